// The style table: New's numbering and insertion, sorting, deleting, the
// styles file's lines, and the option grid's layout and clicks, with a small
// option catalogue installed.
#include "handwriting/window/styletable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stylefixture.h"

namespace styletable_test {

using namespace stylefixture;

// Exercises the global style table through its whole life: copying, sorting, deleting, listing as
// file lines, and editing through the option grid. Table functions take their position from
// SelectedStyleIndex, which tests set after filling the table, sometimes to a value outside it.
// Grid tests go the way of a click: the layout turns a style into hit boxes, and
// ToggleStyleOptionAt uses those boxes to change the style's selections. Options are indexes into
// the fixture's small catalogue, where the text before the underscore decides which options share
// a row and exclude one another.
struct NumberingCase {
    const char* name;
    std::vector<std::wstring> table;
    int selected;
    std::wstring expected;
};

// The new number is one above the highest found among names that begin with the base, where a name
// without a number counts as 1. For Style, Style 2 and Style 7 the highest is 7, giving Style 8;
// Alto voice 5 also counts for Alto, giving Alto 6. A space is put in only after a letter, so
// Take-2 becomes Take-3. The 254-letter name would reach 256 characters with " 2" and is copied
// unchanged.
TEST_F(StyleTableTest, NewNumbersTheCopyPastEveryNameOfItsBase) {
    const std::wstring longName(254, L'A');
    const NumberingCase cases[] = {
        {"beside Style 2 and Style 7",                  {L"Style", L"Style 2", L"Style 7"}, 0, L"Style 8"},
        {"Style 3 alone",                               {L"Style 3", L"Other"},             0, L"Style 4"},
        {"the copied entry counts as 1",                {L"Piano"},                         0, L"Piano 2"},
        {"a number after a non-letter is joined",       {L"Take-2"},                        0, L"Take-3" },
        {"digits are read after the base's other text", {L"Alto", L"Alto voice 5"},         0, L"Alto 6" },
        {"a number that would not fit is left off",     {longName},                         0, longName  },
    };
    for (const NumberingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the table is emptied each time; a leftover Style 7 would
        // turn the second case's Style 4 into Style 8.
        ResetHandwritingStyles();
        for (const std::wstring& n : c.table) AddStyle(n.c_str());
        SelectedStyleIndex = c.selected;
        int fresh = InsertHandwritingStyleCopy();
        ASSERT_EQ(c.selected + 1, fresh);
        EXPECT_EQ(fresh, SelectedStyleIndex);
        EXPECT_EQ(int(c.table.size()) + 1, HandwritingStyleTable.count);
        EXPECT_EQ(c.expected, std::wstring(HandwritingStyleTable.entries[fresh].name));
        EXPECT_EQ(c.table[c.selected], std::wstring(HandwritingStyleTable.entries[c.selected].name));
    }
}

// The copy goes in at index 2, right behind its source, and Last moves from 2 to 3. The built-in
// mark must not be copied, because built-in styles are left out of the styles file and the user's
// new style would not be written.
TEST_F(StyleTableTest, NewCopiesTheSelectionsBehindTheSelectedEntryAndClearsBuiltIn) {
    AddStyle(L"First");
    HandwritingStyle& base = AddStyle(L"Given", true);
    Select(base, kStyleNoteHeads, {1, 3});
    AddStyle(L"Last");
    SelectedStyleIndex = 1;
    ASSERT_EQ(2, InsertHandwritingStyleCopy());
    const HandwritingStyle& fresh = HandwritingStyleTable.entries[2];
    EXPECT_EQ(0, fresh.builtIn);
    EXPECT_EQ(2, fresh.selections[kStyleNoteHeads].count);
    EXPECT_EQ(3, fresh.selections[kStyleNoteHeads].options[1]);
    EXPECT_EQ(std::wstring(L"Last"), HandwritingStyleTable.entries[3].name);
}

// An empty table first gets a blank entry at index 0, which is then copied to 1. The blank name
// counts as 1 and has no letter to set a space after, so the copy is called just "2".
TEST_F(StyleTableTest, NewOnAnEmptyTableStartsFromAnEmptyEntry) {
    SelectedStyleIndex = 5;  // as the settings may hold it while the table is empty
    ASSERT_EQ(1, InsertHandwritingStyleCopy());
    ASSERT_EQ(2, HandwritingStyleTable.count);
    EXPECT_EQ(std::wstring(L""), HandwritingStyleTable.entries[0].name);
    EXPECT_EQ(0, HandwritingStyleTable.entries[0].selections[kStyleNoteHeads].count);
    EXPECT_EQ(std::wstring(L"2"), HandwritingStyleTable.entries[1].name);
    EXPECT_EQ(1, SelectedStyleIndex);
}

TEST_F(StyleTableTest, NewStaysInsideTheTable) {
    AddStyle(L"One");
    AddStyle(L"Two");
    SelectedStyleIndex = 7;  // a stored choice from a longer table of an earlier run
    // An index of 7 with two entries falls back to the last one, so Two is copied and the result
    // lands at 2.
    EXPECT_EQ(2, InsertHandwritingStyleCopy());
    EXPECT_EQ(std::wstring(L"Two 2"), HandwritingStyleTable.entries[2].name);

    ResetHandwritingStyles();
    for (int i = 0; i < kMaxHandwritingStyles; i++) AddStyle(L"Full");
    // A full table refuses the copy with -1 and keeps its count.
    EXPECT_EQ(-1, InsertHandwritingStyleCopy());
    EXPECT_EQ(kMaxHandwritingStyles, HandwritingStyleTable.count);
}

TEST_F(StyleTableTest, SortIgnoresCaseAndTheIndexesFollowTheirEntries) {
    AddStyle(L"beta");
    AddStyle(L"Gamma");
    AddStyle(L"alpha");
    AddStyle(L"Beta");  // equal to "beta" but for case: stays behind it
    SelectedStyleIndex = 0;
    EditedStyleIndex = 2;
    // Both indexes must keep pointing at the same style, not the same slot: beta moves from 0 to 1
    // and alpha from 2 to 0.
    SortHandwritingStyles();
    const wchar_t* order[] = {L"alpha", L"beta", L"Beta", L"Gamma"};
    for (int i = 0; i < 4; i++) EXPECT_EQ(std::wstring(order[i]), HandwritingStyleTable.entries[i].name) << i;
    EXPECT_EQ(1, SelectedStyleIndex);
    EXPECT_EQ(0, EditedStyleIndex);
}

TEST_F(StyleTableTest, DeleteKeepsTheSelectionInsideTheTable) {
    AddStyle(L"A");
    AddStyle(L"B");
    AddStyle(L"C");
    SelectedStyleIndex = 2;
    // The selected entry was the last, so the selection steps back to the new last one, index 1.
    DeleteHandwritingStyle(2);
    EXPECT_EQ(2, HandwritingStyleTable.count);
    EXPECT_EQ(1, SelectedStyleIndex);
    // Removing an entry in front of the selected one shifts B from 1 to 0, and the selection ends
    // at 0 with it.
    DeleteHandwritingStyle(0);
    EXPECT_EQ(std::wstring(L"B"), HandwritingStyleTable.entries[0].name);
    EXPECT_EQ(0, SelectedStyleIndex);
    DeleteHandwritingStyle(5);  // outside the table: nothing
    EXPECT_EQ(1, HandwritingStyleTable.count);
    DeleteHandwritingStyle(0);
    DeleteHandwritingStyle(0);  // empty: nothing
    EXPECT_EQ(0, HandwritingStyleTable.count);
}

// Stops before the blank lines, since what follows depends on the styles. These lines carry no
// line ends.
const std::vector<std::wstring> kHeader = {
    L"// This file contains handwriting styles",
    L"// that can be selected to optimize the",
    L"// handwritten recognition results in",
    L"// Merrowdale",
    L"",
    L"// Key to symbols at beginning of lines:",
    L"// \t// \tRemark",
    L"// \t>> \tStyle name",
    L"// \t|| \tObject type",
    L"// \t-- \tOption type",
    L"// \t<< \tEnd of file",
};
const wchar_t kEndLine[] = L"<< End of file - this line must be followed by a carriage-return";

TEST_F(StyleTableTest, FileOfBuiltInStylesHoldsOnlyTheHeaderAndTheEnd) {
    AddStyle(L"Neat", true);
    AddStyle(L"Scrawl", true);
    std::vector<std::wstring> expected = kHeader;
    expected.insert(expected.end(), {L"", L"", kEndLine});
    EXPECT_EQ(expected, ComposeStylesFileLines());
}

// A style opens with two empty lines and its name, and each type with a choice adds an empty line,
// a heading and its options. Types without a choice get no heading, so Bare is only a name.
// Shipped is built in and does not appear.
TEST_F(StyleTableTest, FileListsEachStyleWithItsChosenOptionsByType) {
    HandwritingStyle& mine = AddStyle(L"Mine");
    Select(mine, kStyleNoteHeads, {1, 2});
    Select(mine, kStyleBeamGroups, {0});
    AddStyle(L"Shipped", true);
    AddStyle(L"Bare");
    std::vector<std::wstring> expected = kHeader;
    expected.insert(expected.end(),
                    {L"", L"", L">> Mine", L"", L"|| NoteHeads", L"-- Notehead_Oblique", L"-- Voices_One",
                     L"", L"|| BeamGroups", L"-- Stems_Upright", L"", L"", L">> Bare", L"", L"", kEndLine});
    EXPECT_EQ(expected, ComposeStylesFileLines());
}

// The search skips the first character, so a leading underscore stays part of the group:
// _Hidden_Value gives _Hidden.
TEST(OptionNamePrefix, IsTheTextBeforeTheFirstUnderscoreAfterTheStart) {
    const struct {
        const wchar_t *name, *group;
    } cases[] = {
        {L"Notehead_Bulb",  L"Notehead"},
        {L"Beam_gap_Close", L"Beam"    },
        {L"_Hidden_Value",  L"_Hidden" },
        {L"Plain",          L"Plain"   },
    };
    for (const auto& c : cases) {
        wchar_t out[kStyleOptionNameChars];
        GetOptionNamePrefix(c.name, out, kStyleOptionNameChars);
        EXPECT_EQ(std::wstring(c.group), out);
    }
    wchar_t small[4];
    // The size includes the terminator, so room for 4 keeps three letters.
    GetOptionNamePrefix(L"Notehead_Bulb", small, 4);
    EXPECT_EQ(std::wstring(L"Not"), small);
}

// The four note head options form two groups, Notehead and Voices, so the third box starts a new
// row back at the left margin.
TEST_F(StyleTableTest, GridPutsEachGroupOnARowOfItsOwn) {
    std::vector<StyleOptionHitBox> boxes = LayOutStyleOptionGrid(kStyleNoteHeads, StyleWorkingCopy);
    ASSERT_EQ(4u, boxes.size());
    EXPECT_EQ(kGridFirstBaseline, boxes[0].baseline);
    EXPECT_EQ(kGridFirstBoxX, boxes[0].left);
    EXPECT_EQ(kGridFirstBoxX + kGridBoxPitch, boxes[1].left);
    EXPECT_EQ(boxes[1].left + kGridBoxWidth + 1, boxes[1].right) << "a pixel wider than the drawn box";
    EXPECT_EQ(0, boxes[1].row);
    EXPECT_EQ(1, boxes[2].row);
    EXPECT_TRUE(boxes[2].startsRow);
    EXPECT_FALSE(boxes[3].startsRow);
    EXPECT_EQ(kGridFirstBaseline + kGridRowStep, boxes[2].baseline);
    EXPECT_EQ(kGridFirstBoxX, boxes[2].left);
    EXPECT_EQ(boxes[2].baseline - kGridBoxAboveBaseline, boxes[2].top);
}

// Clicks at a box's middle, as the grid lays it out for the style now.
bool ClickOption(HandwritingStyle& style, int type, int option) {
    // Laid out afresh for each click, so the boxes carry the states left by the previous one.
    std::vector<StyleOptionHitBox> boxes = LayOutStyleOptionGrid(type, style);
    const StyleOptionHitBox& b = boxes.at(size_t(option));
    return ToggleStyleOptionAt(style, boxes, type, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
}

TEST_F(StyleTableTest, ClickMovesTheRowsSelectionAndKeepsASelectedOption) {
    HandwritingStyle s = {};
    Select(s, kStyleNoteHeads, {0, 2});  // bulb heads, one voice
    ASSERT_TRUE(ClickOption(s, kStyleNoteHeads, 0));
    EXPECT_EQ(2, s.selections[kStyleNoteHeads].count) << "a selected option stays selected";
    ASSERT_TRUE(ClickOption(s, kStyleNoteHeads, 1));
    const StyleSelection& heads = s.selections[kStyleNoteHeads];
    ASSERT_EQ(2, heads.count);
    EXPECT_EQ(2, heads.options[0]) << "the other row's choice is kept";
    // The replaced choice is removed and the new one appended, so {0, 2} becomes {2, 1}; the order
    // matters because later options win.
    EXPECT_EQ(1, heads.options[1]) << "the clicked option replaces its row's";
    std::vector<StyleOptionHitBox> boxes = LayOutStyleOptionGrid(kStyleNoteHeads, s);
    // A miss returns false, while a click on an already selected option returned true above
    // without changing anything.
    EXPECT_FALSE(ToggleStyleOptionAt(s, boxes, kStyleNoteHeads, 2, 2)) << "beside every box";
    EXPECT_FALSE(ToggleStyleOptionAt(s, boxes, kStyleNoteHeads, boxes[1].right, boxes[1].top))
        << "the right edge is outside";
}

// Applying the preset works row by row: in {1, 3} only the head choice gives way, leaving {3, 0}.
// Its state comes from comparing its named options with the current selections, so a later click
// elsewhere can turn it to changed.
TEST_F(StyleTableTest, PresetSelectsItsOptionsAndShowsWhenOneWasChangedSince) {
    HandwritingStyle s = {};
    Select(s, kStyleNoteHeads, {1, 3});
    Select(s, kStyleBeamGroups, {1});
    ASSERT_TRUE(ClickOption(s, kStylePresets, 0));
    EXPECT_EQ(kOptionSelected, LayOutStyleOptionGrid(kStylePresets, s)[0].state);
    const StyleSelection& heads = s.selections[kStyleNoteHeads];
    ASSERT_EQ(2, heads.count);
    EXPECT_EQ(3, heads.options[0]);
    EXPECT_EQ(0, heads.options[1]) << "the preset's head replaces the oblique one";
    ASSERT_EQ(1, s.selections[kStyleBeamGroups].count);
    EXPECT_EQ(0, s.selections[kStyleBeamGroups].options[0]);

    ASSERT_TRUE(ClickOption(s, kStyleBeamGroups, 1));
    EXPECT_EQ(kPresetChanged, LayOutStyleOptionGrid(kStylePresets, s)[0].state);
    ASSERT_TRUE(ClickOption(s, kStylePresets, 0));  // selected, yet applied again
    EXPECT_EQ(kOptionSelected, LayOutStyleOptionGrid(kStylePresets, s)[0].state);
}

TEST_F(StyleTableTest, CatalogueCountsOnlyItsLowByteAndSkipsMissingOptions) {
    // 0x102 has the low byte 2, so two slots count as usable although Install left both empty.
    StyleOptionCatalogue[kStyleRests].count = 0x100 + 2;
    EXPECT_EQ(2, UsableStyleOptionCount(kStyleRests));
    EXPECT_EQ(nullptr, FindStyleOption(kStyleRests, 0)) << "an empty slot";
    EXPECT_EQ(nullptr, FindStyleOption(kStyleNoteHeads, 4));
    HandwritingStyle& s = AddStyle(L"Stale");
    Select(s, kStyleNoteHeads, {1, 40});  // 40: an option this catalogue does not hold
    std::vector<std::wstring> lines = ComposeStylesFileLines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), std::wstring(L"-- Notehead_Oblique")));
    // The nine lines are two empty ones, the name, an empty one, the heading, one option, two
    // empty ones and the end line; index 40 adds nothing.
    EXPECT_EQ(kHeader.size() + 9, lines.size());
}

}  // namespace styletable_test
