// The chord symbol menus in a real handwriting window: a tap with the text
// tool in its upper band opens the root menu, and mouse clicks on the rows
// of each menu build the chord, which is written into the bar as a chord
// symbol (or changes the one tapped twice).
#include "handwriting/window/chordmenus.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/textsymbols.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"
#include "text/chordsymbols.h"
#include "windowfixture.h"

namespace chordmenus_test {

using windowfixture::Count;
using windowfixture::gNow;
using windowfixture::Record;

// Cuts each wide character to a char, which is enough for the ASCII labels compared here. A null
// pointer gives an empty string.
std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; w && *w; w++) s += char(*w);
    return s;
}

// One part, zoomed in three times and scrolled so both tool bands show, of a
// header bar and three music bars of 600 units, the last much wider; the
// first music bar is current and the text tool chosen.
class ChordMenus : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        // The pen and control hooks are fetched, changed and set again, so entries the base
        // fixture installed stay in place. The edit, ink and recognition hooks start from empty
        // records instead, and TearDown empties them again.
        PenInputHooks p = GetPenInputHooks();
        p.penDown = HandwritingPenDown;
        p.penMove = HandwritingPenMove;
        p.penUp = HandwritingPenUp;
        p.endDragGesture = EndDragGesture;
        p.popupMenuOpen = [] { return OpenMenuBox(nullptr); };
        SetPenInputHooks(p);
        ControlHooks c = GetControlHooks();
        c.closeMenus = CloseHandwritingMenus;
        SetControlHooks(c);
        PenEditHooks e;
        e.pressPopupMenu = PressPopupMenus;
        e.startChordEntry = StartChordEntryAtPen;
        SetPenEditHooks(e);
        InkEditHooks ink;
        ink.recordUndoStep = [] { Record("record"); };
        ink.gestureState = [] { return GestureState; };
        SetInkEditHooks(ink);
        RecognitionHooks recognition;
        recognition.formattedDisplayOn = [] { return true; };
        SetRecognitionHooks(recognition);
        // The last press and tap time are globals, so they are reset here to keep an earlier
        // test's tap from pairing with the first one of this test.
        PenPress = PenPressRecord{};
        TapUpTime = 0;
        ClearLiveStroke();
        windowfixture::gZoom = 3.0;
        UsePartHeightsAsDrawn();
        MakeParts(1);
        NoteTrack& part = NoteTracks[0];
        part.firstBar->width = 450;
        // MakeParts leaves the header bar and one music bar, so two insertions make the three
        // music bars.
        for (int i = 0; i < 2; i++) ASSERT_TRUE(InsertBar(nullptr, false, 0, false, false));
        for (InkBar* b = part.firstBar->next; b; b = b->next) b->width = 600;
        // Must follow the loop, which would otherwise set this bar back to 600.
        part.lastBar->width = 20000;
        part.currentBar = part.firstBar->next;
        // The extents depend on the bar widths, so they are updated once those are final and
        // before the scroll position is set.
        UpdateHandwritingScrollExtents();
        SetHandwritingScrollY(-150, false);
        PlaceWritingPanel();
        CurrentTool = PreviousTool = kTextTool;
        ToolChangeTime = gNow - 1000;
        BuildHandwritingControls();
        s_ = GetPartScale(kCurrentInkPart);
        ASSERT_GT(s_, 0);
    }
    void TearDown() override {
        DeleteAllPopupMenus();
        SetPenEditHooks({});
        SetInkEditHooks({});
        SetRecognitionHooks({});
        ClearLiveStroke();
        HandwritingWindowTest::TearDown();
    }

    static InkBar* Bar(int index) { return GetBarAtIndex(0, index); }
    // Turns a bar-local x into a window point: add the bar's start, scale, then take off the
    // scroll. With a bar starting at 450, x 300, a scale of 0.5 and no scroll, this gives 375. The
    // y is the middle of a button at the top of the tool band.
    POINT At(int bar, int32_t x) const {
        InkPoint at{};
        GetBarX(&at, kCurrentInkPart, Bar(bar));
        return {int32_t(std::lround((at.x + x) * s_)) - HandwritingViewScroll.x,
                CurrentToolBandRows().top + kButtonSize / 2};
    }
    // Moves the test clock as well as the mouse: 40 between press and release makes a short tap,
    // and the 1000 afterwards keeps the next one from counting as a double tap.
    void Tap(POINT p) {
        SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        gNow += 40;
        SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        gNow += 1000;
    }
    // Null both when the chord menu does not exist and when it exists but is closed, so a test can
    // check for "no menu" with one comparison.
    static const HandwritingPopupMenu* Menu() {
        const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetToolbar, kChordMenu);
        return m && m->open ? m : nullptr;
    }
    static std::vector<std::string> Labels() {
        std::vector<std::string> out;
        if (const HandwritingPopupMenu* m = Menu())
            for (int32_t i = 0; i < m->rowCount; i++) out.push_back(Narrow(m->rows[i].label));
        return out;
    }
    // Clicks the row of the open chord menu with that label.
    void Choose(const std::string& label) {
        // Labels must match exactly, since "Eb" ends the entry while "Eb..." opens the next menu.
        // The function returns straight after the tap because the tap can close or refill the menu
        // that m points to. A failed ASSERT leaves only this function, not the calling test.
        const HandwritingPopupMenu* m = Menu();
        ASSERT_TRUE(m) << "a chord menu is open for " << label;
        for (int32_t i = 0; i < m->rowCount; i++) {
            if (Narrow(m->rows[i].label) != label) continue;
            RECT r{};
            ASSERT_TRUE(GetMenuItemRect(m, m->rows[i].code, &r));
            Tap({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            return;
        }
        FAIL() << "no row " << label;
    }
    // The chord symbols of a bar: their texts.
    static std::vector<std::string> Chords(InkBar* bar) {
        std::vector<std::string> out;
        for (InkStroke* s = bar->firstStroke; s; s = s->next) {
            // Other ink in the bar is passed over. The chord's text is rebuilt from the three
            // words at offsets 0, 4 and 8 of its payload, so the tests compare what was stored,
            // not what was drawn.
            if (!s->link || s->link->kind != kChordSymbolLink) continue;
            const auto* payload = static_cast<const uint8_t*>(s->link->payload);
            out.push_back(Narrow(
                GetChordSymbolText(RecordWord(payload, 0), RecordWord(payload, 4), RecordWord(payload, 8))));
        }
        return out;
    }

    double s_ = 1.0;
};

// A row ending in "..." leads to a further menu, and one without it writes the chord. "F#m7/C#"
// therefore takes four taps: root, quality, variant and bass. "E5/B" takes three because its
// quality goes straight to the bass menu.
TEST_F(ChordMenus, EachMenuBuildsTheChordAndItsFirstRowEndsIt) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;  // chosen in turn
        const char* chord;
    };
    const Case cases[] = {
        {"the first quality row: plain major", {"D...", "D"},                             "D"      },
        {"a variant and a bass",               {"F#...", "F#m...", "F#m7...", "F#m7/C#"}, "F#m7/C#"},
        {"a variant, no bass",                 {"Bb...", "Bb7...", "Bb7b9...", "Bb7b9"},  "Bb7b9"  },
        {"sus without a variant is sus4",      {"G...", "Gsus...", "Gsus4"},              "Gsus4"  },
        {"5 skips the variants",               {"E...", "E5...", "E5/B"},                 "E5/B"   },
        {"add9 skips the variants",            {"C...", "Cadd9...", "Cadd9/G"},           "Cadd9/G"},
        {"11 skips the variants",              {"A...", "A11...", "A11"},                 "A11"    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the bar between cases; the check below expects exactly one chord in it.
        DeleteStrokesAfter(nullptr, Bar(1), false);
        NoteTracks[0].currentBar = Bar(1);
        Tap(At(1, 300));
        ASSERT_EQ(17u, Labels().size()) << "the roots";
        for (const std::string& row : c.rows) Choose(row);
        EXPECT_EQ(nullptr, Menu()) << "the entry ended";
        EXPECT_EQ(std::vector<std::string>{c.chord}, Chords(Bar(1)));
        // A root of -1 means that no chord is being built.
        EXPECT_EQ(-1, ChordEntryState.root);
    }
}

TEST_F(ChordMenus, TheMenusOfEachStepListTheirChoices) {
    Tap(At(1, 300));
    const std::vector<std::string> roots = Labels();
    ASSERT_EQ(17u, roots.size());
    EXPECT_EQ("C...", roots.front());
    EXPECT_EQ("B...", roots.back());
    Choose("Eb...");
    const std::vector<std::string> qualities = {"Eb",      "Eb...",    "Ebm...", "Eb5...",    "Ebsus...",
                                                "Eb6...",  "Eb7...",   "Eb9...", "Ebadd9...", "Eb11...",
                                                "Eb13...", "Ebaug...", "Eb+...", "Ebdim..."};
    EXPECT_EQ(qualities, Labels()) << "the chord so far, then 13 qualities";
    Choose("Eb9...");
    EXPECT_EQ((std::vector<std::string>{"Eb9", "Eb9...", "Eb9sus4..."}), Labels());
    Choose("Eb9sus4...");
    const std::vector<std::string> bass = Labels();
    ASSERT_EQ(17u, bass.size()) << "the chord so far and the 16 other roots";
    EXPECT_EQ("Eb9sus4", bass[0]);
    EXPECT_EQ("Eb9sus4/C", bass[1]);
    // The chord's own root is left out of the bass menu, which is why 17 rows hold the chord so
    // far and only 16 roots.
    for (const std::string& row : bass) EXPECT_NE("Eb9sus4/Eb", row);
    // A press beside the menu closes it and leaves the entry as it was; the
    // next tap starts afresh.
    const HandwritingPopupMenu* m = Menu();
    // Presses 10 pixels right of the menu if that stays left of 790, else 10 pixels left of it: a
    // right edge of 700 gives 710, but 785 would give 795 and so switches sides.
    Tap({m->right + 10 < 790 ? m->right + 10 : m->left - 10, (m->top + m->bottom) / 2});
    EXPECT_EQ(nullptr, Menu());
    EXPECT_EQ(1, ChordEntryState.variant) << "the entry as it was";
    Tap(At(1, 300));
    ASSERT_EQ(17u, Labels().size());
    EXPECT_EQ(-1, ChordEntryState.root);
}

TEST_F(ChordMenus, AChordTappedInTheHeaderGoesIntoTheFirstMusicBar) {
    Tap(At(0, 200));
    EXPECT_EQ(Bar(1), NoteTracks[0].currentBar) << "the first music bar becomes current";
    ASSERT_TRUE(Menu());
    EXPECT_EQ(Bar(1), ChordEntryState.bar);
    Choose("G...");
    Choose("G");
    EXPECT_EQ(std::vector<std::string>{"G"}, Chords(Bar(1)));
    EXPECT_TRUE(Chords(Bar(0)).empty());
    ASSERT_TRUE(Bar(1)->lastStroke);
    // Ink is stored relative to its bar, and the tap lay in the header, left of this bar. Taken
    // over unchanged, that position would be negative.
    EXPECT_GE(Bar(1)->lastStroke->points[0].x, 0) << "written inside the music bar";

    // A part of only its header bar gets no menu.
    MakeParts(0);
    // With no parts left, the single InsertBar gives the part its header bar and nothing after it.
    // StartChordEntry is called directly, so no tap position matters.
    TrackCount = 1;
    ASSERT_TRUE(InsertBar(nullptr, false, 0, false, false));
    CurrentInkPart = 0;
    StartChordEntry(NoteTracks[0].firstBar, 300, 200, 100, nullptr);
    EXPECT_EQ(nullptr, Menu());
}

TEST_F(ChordMenus, AnEditedChordKeepsItsTopLeftAndFitsItsNewText) {
    ASSERT_TRUE(AddChordSymbolInk(Bar(1), 0, 0, 0, 200, 40, true));
    InkStroke* chord = Bar(1)->lastStroke;
    const InkPoint topLeft = chord->points[0];
    const int32_t narrow = chord->points[1].x - topLeft.x;
    // Passing the existing stroke makes this an edit: the finished chord replaces that stroke's
    // text instead of adding a symbol. The pointer is still used after the last choice, so the
    // edit has to keep the same stroke.
    StartChordEntry(Bar(1), 300, 200, 0, chord);
    Choose("Ab...");
    Choose("Abm...");
    Choose("Abm9(maj7)...");
    Choose("Abm9(maj7)/Eb");
    EXPECT_EQ(std::vector<std::string>{"Abm9(maj7)/Eb"}, Chords(Bar(1))) << "no second symbol";
    EXPECT_EQ(topLeft.x, chord->points[0].x);
    EXPECT_EQ(topLeft.y, chord->points[0].y);
    SIZE size{};
    // The expected size is measured from the new text. Point 0 is the top left corner, point 1
    // gives the old width and point 2 is the bottom right, so both the stroke and its link's box
    // must grow from the unchanged corner.
    const int32_t h = MeasureTextItem(L"Abm9(maj7)/Eb", kChordSymbolLink, &size);
    EXPECT_GT(size.cx, narrow);
    EXPECT_EQ(topLeft.x + size.cx, chord->points[2].x);
    EXPECT_EQ(topLeft.y + h, chord->points[2].y);
    const InkBox box = LinkBox(*chord->link);
    EXPECT_EQ(topLeft.x, box.left);
    EXPECT_EQ(topLeft.y + h, box.bottom);
    // Four menu choices make one undo step.
    EXPECT_EQ(1, Count("record"));
}

// Needs no window, as it only reads the tables. Qualities run from 0 to 12, so 13 is unknown, and
// for quality 1 variant 12 is still found while 13 is not. Unknown pairs give suffix 0, whereas a
// known quality with variant -1 gives its own default, such as 6 for quality 3.
TEST(ChordTables, UnchosenAndUnknownPairsReadAsTheirDefaults) {
    const struct {
        int32_t quality, variant, suffix;
    } cases[] = {
        {-1, -1, 0 },
        {0,  -1, 0 },
        {3,  -1, 6 },
        {1,  12, 34},
        {9,  2,  49},
        {1,  13, 0 },
        {13, 0,  0 },
        {2,  0,  4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + " " + std::to_string(c.variant));
        EXPECT_EQ(c.suffix, ChordSuffixIndex(c.quality, c.variant));
    }
    // The label functions answer an unknown index with "!" instead of a default entry.
    EXPECT_EQ(std::string("!"), Narrow(ChordVariantLabel(1, 13)));
    EXPECT_EQ(std::string("!"), Narrow(ChordQualityLabel(13)));
}

}  // namespace chordmenus_test
