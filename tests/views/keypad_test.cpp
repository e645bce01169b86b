// The keypad's tools on a keypad strip laid out as the shell lays it out:
// group exclusions, the looks a layout gives its keys, keys from the keyboard
// and the tooltips of both layouts.
#include "views/keypad.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keypadtesting.h"
#include "views/toolbar.h"

namespace keypad_test {

// What RecordApply was last given; an item of -1 means that no key has been applied since SetUp.
// The hooks read and write globals because they carry no state of their own.
int gApplied = -1, gAppliedCode = 0;
bool gTarget = false;
void RecordApply(int item, int code) {
    gApplied = item;
    gAppliedCode = code;
}

// Each test starts with a narrow strip in layout 0 and with hooks that record instead of changing
// a score.
class Keypad : public keypadtesting::KeypadFixture {
protected:
    void SetUp() override {
        KeypadHooks hooks;
        hooks.applyKey = RecordApply;
        hooks.hasTarget = [] { return gTarget; };
        OpenKeypad(112, 189, kNarrowKeypadKeys, hooks);
        gApplied = -1;
        gTarget = false;
        SelectKeypadLayout(0);
    }
    // As the toolbar's pointer does it: the toggle's look flips, then the press.
    void Press(int item) {
        ToolbarItem& it = strip->items[size_t(item)];
        // Only a checked item goes back to normal; one in another state, a disabled one included,
        // becomes checked.
        it.state = it.state == kItemChecked ? kItemNormal : kItemChecked;
        KeypadPressButton(item);
    }
    std::wstring Tip(int item) {
        wchar_t text[80];
        GetKeypadTooltipText(text, item);
        return text;
    }
};

TEST_F(Keypad, ToolsOfOneGroupExcludeEachOther) {
    // These are positions on the strip, while KeypadToolFlags is indexed by tool code: item 18 has
    // code 0, item 19 code 3, item 11 code 6 and item 12 code 8.
    const int quarter = 18, half = 19, accent = 11, staccato = 12;
    Press(quarter);
    Press(half);
    EXPECT_EQ(0, KeypadToolFlags[0]) << "quarter";
    EXPECT_EQ(1, KeypadToolFlags[3]) << "half";
    // Pressing the half note has to reset the quarter's look as well as its flag, since the
    // quarter key was not pressed again.
    EXPECT_EQ(kItemNormal, strip->items[quarter].state);
    EXPECT_EQ(kItemChecked, strip->items[half].state);
    Press(accent);
    Press(staccato);
    EXPECT_EQ(1, KeypadToolFlags[6]);
    EXPECT_EQ(1, KeypadToolFlags[8]);
    EXPECT_EQ(1, KeypadToolFlags[3]) << "articulations leave durations alone";
    EXPECT_EQ(staccato, gApplied);
    EXPECT_EQ(8, gAppliedCode);
}

TEST_F(Keypad, BarRestClearsDurationsAndRest) {
    // One key, item 26, is the rest (code 128) in layout 0 and the bar rest (code 134) in layout
    // 1.
    const int quarter = 18, rest = 26, barRestInLayout1 = 26;
    Press(quarter);
    Press(rest);
    ASSERT_EQ(1, KeypadToolFlags[128]);
    // Changing the layout leaves the flags set, so the bar rest still finds the quarter and the
    // rest to clear.
    SelectKeypadLayout(1);
    EXPECT_EQ(134, strip->items[barRestInLayout1].code);
    Press(barRestInLayout1);
    EXPECT_EQ(0, KeypadToolFlags[0]);
    EXPECT_EQ(0, KeypadToolFlags[128]);
    EXPECT_EQ(1, KeypadToolFlags[134]);
}

TEST_F(Keypad, ALayoutGivesCodesBlanksAndCheckedLooks) {
    // The flag is set before the layout is chosen, so the checked look below must come from the
    // flags and not from a press.
    KeypadToolFlags[61] = 1;  // start beam
    SelectKeypadLayout(2);
    EXPECT_EQ(kItemChecked, strip->items[2].state) << "its tab";
    EXPECT_EQ(61, strip->items[14].code);
    EXPECT_EQ(kItemChecked, strip->items[14].state);
    EXPECT_EQ(kItemDisabled, strip->items[11].state) << "blank key 60";
    EXPECT_EQ(16, strip->items[11].skin);
    EXPECT_EQ(kItemChecked, strip->items[5].state) << "voice 1 chosen at first";
    EXPECT_EQ(0, voice);
    // Layout 2 holds the one tool set here besides the voice, code 61; layout 4 has none.
    EXPECT_TRUE(KeypadLayoutHasTool(2));
    EXPECT_FALSE(KeypadLayoutHasTool(4));
}

TEST_F(Keypad, LayoutKeysStepThroughTheNarrowLayouts) {
    SelectKeypadLayout(4);
    Press(21);  // next layout wraps
    EXPECT_EQ(0, KeypadLayout);
    // This moves on to layout 1, so that the key for the first layout has a way to go back.
    Press(21);
    Press(17);  // first layout
    EXPECT_EQ(0, KeypadLayout);
    // Press left this key checked, but it is a command and not a toggle, so handling it must
    // restore the normal look.
    EXPECT_EQ(kItemNormal, strip->items[17].state);
}

TEST_F(Keypad, KeysFromTheKeyboard) {
    struct Case {
        int key;
        // Bit 24 marks an extended key. VK_LEFT without it is the numeric pad's 4 with Num Lock
        // off and gives the same item as VK_NUMPAD4; with it, it is the separate arrow key, which
        // is no keypad key.
        LPARAM flags;
        bool wide, shift, alt;
        int item;
    } cases[] = {
        {VK_NUMPAD4, 0,       false, false, false, 18},
        {VK_LEFT,    0,       false, false, false, 18},
        {VK_LEFT,    1 << 24, false, false, false, -1},
        {VK_ADD,     0,       false, true,  false, 17},
        {VK_ADD,     0,       false, false, false, 21},
        {VK_F12,     0,       false, false, false, 4 },
        {'3',        0,       false, false, true,  7 },
        {'3',        0,       false, false, false, -1},
        {VK_NUMPAD4, 0,       true,  false, false, -1},
        {VK_RETURN,  0,       true,  false, false, -1},
        {'2',        0,       true,  false, true,  6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.item, KeypadItemOfKey(c.key, c.flags, c.wide, c.shift, c.alt));
    }
}

TEST_F(Keypad, TooltipsComeFromTheFirstNarrowLayoutHoldingTheCode) {
    EXPECT_EQ(L"Common notes (F7)", Tip(0));
    EXPECT_EQ(L"Quarter note", Tip(18));
    SelectKeypadLayout(2);
    EXPECT_EQ(L"", Tip(11)) << "a blank key";
    EXPECT_EQ(L"Flip stem", Tip(27));
    RemakeStrip(kWideKeypadKeys);
    SelectKeypadLayout(kWideKeypad);
    // Tooltips are looked up by code, not by position. Code 5 is in more than one narrow layout,
    // and the search from layout 0 upwards decides whose text is shown.
    EXPECT_EQ(5, strip->items[42].code);
    EXPECT_EQ(L"Rhythm dot", Tip(42)) << "layout 0's text, not layout 1's";
    EXPECT_EQ(L"", Tip(29)) << "a blank key of the wide layout";
}

TEST_F(Keypad, TheWideLayoutTakesOnlyVoicesAndEscFromTheKeyboard) {
    RemakeStrip(kWideKeypadKeys);
    SelectKeypadLayout(kWideKeypad);
    // False leaves the key to others; true means the keypad has used it.
    EXPECT_FALSE(KeypadHandleKey(VK_NUMPAD4, 0));
    EXPECT_TRUE(KeypadHandleKey(VK_ESCAPE, 0));
}

}  // namespace keypad_test
