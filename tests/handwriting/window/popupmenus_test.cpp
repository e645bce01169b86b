// The window's own popup menus in a real window driven by mouse messages:
// a menu taller than the window is fitted into it step by step, the
// formatted display's Menu opens its menu under the button and its rows run,
// a pressed row the pen leaves, a gap and a disabled row choose nothing,
// Transposition... opens the transposition menu at its row, and the
// staff-row menu offers only the staves a row can move to.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "handwriting/window/popupmenus.h"
#include "windowfixture.h"

namespace popupmenus_test {

using windowfixture::gCalls;
using windowfixture::Record;

class PopupMenus : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        HandwritingWindowTest::SetUp();
        PopupMenuHooks h;
        h.insertInstrument = [](const InstrumentInsertion& in) {
            Record(std::string("insert ") + std::to_string(in.position) + " " +
                   std::to_string(in.staffCount) + (in.final ? " final" : ""));
            return true;
        };
        h.editScore = [] { Record("edit score"); };
        h.newScore = [] { Record("new score"); };
        h.duplicatePartTransposed = [](int32_t k) {
            Record("duplicate " + std::to_string(k));
            return true;
        };
        SetPopupMenuHooks(h);
        ControlHooks c = GetControlHooks();
        c.closeMenus = CloseHandwritingMenus;
        c.openPopupMenu = [](int32_t set, int32_t which, const RECT& anchor) {
            MenuAnchorRect = anchor;
            OpenPopupMenu(set, which, anchor.left, anchor.top);
        };
        c.rebuildPopupMenus = RebuildPopupMenus;
        c.rebuildAddPartMenu = RebuildAddPartMenu;
        SetControlHooks(c);
        PenInputHooks p = GetPenInputHooks();
        p.popupMenuOpen = [] { return OpenMenuBox(nullptr); };
        SetPenInputHooks(p);
        BuildHandwritingControls();
    }
    void TearDown() override {
        DeleteAllPopupMenus();
        SetPopupMenuHooks({});
        HandwritingWindowTest::TearDown();
    }
    // A press and release of the left button at a window point, as the mouse gives them.
    void Press(POINT p) { SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    void Move(POINT p) { SendMessageW(window_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y)); }
    void Release(POINT p) { SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y)); }
    void MouseClick(POINT p) {
        Press(p);
        Release(p);
    }
    static POINT RowCentre(int32_t set, int32_t id, int32_t code) {
        RECT r{};
        EXPECT_TRUE(GetMenuItemRect(FindPopupMenu(set, id), code, &r)) << code;
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static bool IsOpen(int32_t set, int32_t id) {
        const HandwritingPopupMenu* m = FindPopupMenu(set, id);
        return m && m->open;
    }
    static std::string Calls() {
        std::string all;
        for (const std::string& c : gCalls) all += (all.empty() ? "" : "; ") + c;
        return all;
    }
};

// One column of n rows 48 pixels tall with 8-pixel margins, its top at `top`,
// in the table's free entry; fitted into a window of w x h.
struct Fitted {
    int32_t top, bottom, firstRowTop, rowHeight, lastRowBottom;
};
Fitted FitColumn(int32_t n, int32_t top) {
    static PopupMenuRow rows[16];
    HandwritingPopupMenu m{};
    m.rows = rows;
    m.rowCount = n;
    for (int32_t i = 0; i < n; i++)
        rows[i] = {i, nullptr, 80, 8 + 48 * i, 200, 8 + 48 * (i + 1), kRowSelectable};
    m.left = 0;
    m.right = 248;
    m.top = top;
    m.bottom = top + 8 + 48 * n + 8;
    FitPopupMenuToWindow(&m);
    return {m.top, m.bottom, rows[0].top, rows[0].bottom - rows[0].top, m.top + rows[n - 1].bottom};
}

TEST_F(PopupMenus, AMenuTallerThanTheWindowMovesThenDropsItsMarginsThenSqueezesItsRows) {
    const struct {
        const char* what;
        int w, h;
        int32_t rows, top;
        Fitted fitted;
    } cases[] = {
  // 96 pixels too low: it moves up that far and keeps its rows.
        {"moved",                    800, 600, 10, 200, {104, 600, 8, 48, 0}},
 // 64 pixels too low: a landscape window lets it move up that far...
        {"landscape: moved",         800, 580, 11, 100, {36, 580, 8, 48, 0} },
 // ... a portrait window stops it 48 pixels down, so it loses 4 of each
  // margin, then a pixel of each row, and gets 3 of each margin back.
        {"portrait: 48 pixels down", 400, 580, 11, 100, {48, 579, 7, 47, 0} },
 // At the top already: the margins go (at most 4 pixels of each).
        {"margins dropped",          800, 586, 12, 0,   {0, 586, 5, 48, 0}  },
 // Still too tall: every row gives up the same height.
        {"rows squeezed",            800, 400, 12, 0,   {0, 400, 8, 32, 0}  },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetWindowPos(window_, nullptr, 0, 0, c.w, c.h, SWP_NOZORDER | SWP_NOACTIVATE);
        const Fitted f = FitColumn(c.rows, c.top);
        EXPECT_EQ(c.fitted.top, f.top);
        EXPECT_EQ(c.fitted.bottom, f.bottom);
        EXPECT_EQ(c.fitted.firstRowTop, f.firstRowTop);
        EXPECT_EQ(c.fitted.rowHeight, f.rowHeight);
        EXPECT_LE(f.lastRowBottom, f.bottom) << "every row inside the box";
        EXPECT_LE(f.bottom, c.h) << "inside the window";
    }
}

TEST_F(PopupMenus, TheInstrumentMenuOfAShortWindowFitsAndItsRowsStayApart) {
    Resize(800, 420);
    RebuildPopupMenus();
    const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetArea, kInstrumentMenu);
    ASSERT_NE(nullptr, m);
    EXPECT_LE(m->bottom, 420);
    EXPECT_GE(m->top, 0);
    RECT flute{}, bass{};
    ASSERT_TRUE(GetMenuItemRect(m, 0, &flute));
    ASSERT_TRUE(GetMenuItemRect(m, 10, &bass));
    EXPECT_LT(flute.bottom - flute.top, 48) << "twelve rows squeezed into the column";
    EXPECT_LT(bass.bottom, flute.top + 1) << "Bass Guitar still above Flute";
    EXPECT_GT(flute.bottom - flute.top, 20);
}

TEST_F(PopupMenus, TheFormattedDisplaysMenuOpensUnderItsButtonAndItsRowsRun) {
    windowfixture::gFormatted = true;
    MakeParts(1);
    const POINT button = Centre(kFormattedSet, kFormattedMenuControl);
    MouseClick(button);
    ASSERT_TRUE(IsOpen(kMenuSetFormatted, kFormattedMenu));
    const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetFormatted, kFormattedMenu);
    RECT control{};
    ASSERT_TRUE(GetControlRect(kFormattedSet, kFormattedMenuControl, &control));
    EXPECT_EQ(control.right, m->right) << "a right-hand button's menu ends at its right edge";
    EXPECT_EQ(control.bottom, m->top);
    RECT edit{};
    ASSERT_TRUE(GetMenuItemRect(m, kEditScoreCode, &edit));
    EXPECT_TRUE(m->rows[0].flags & kRowBold) << "Edit Score is the row that the score has parts for";

    MouseClick(RowCentre(kMenuSetFormatted, kFormattedMenu, kEditScoreCode));
    EXPECT_EQ("edit score", Calls());
    EXPECT_FALSE(IsOpen(kMenuSetFormatted, kFormattedMenu));

    gCalls.clear();
    MouseClick(button);
    MouseClick(RowCentre(kMenuSetFormatted, kFormattedMenu, kNewScoreCode));
    EXPECT_EQ("new score", Calls());
}

// Nothing is chosen where no live row is under the release: the menus close.
TEST_F(PopupMenus, AReleaseOnAGapADisabledRowOrOffThePressedRowChoosesNothing) {
    struct Case {
        const char* what;
        POINT (*press)();
        POINT (*release)();
    };
    const Case cases[] = {
        {"the gap above Choir",
         [] {
             RECT r{};
             GetMenuItemRect(FindPopupMenu(kMenuSetArea, kInstrumentMenu), kChoirRow, &r);
             return POINT{(r.left + r.right) / 2, r.top - 12};
         },                                                                                                nullptr},
        {"Transposition... without parts",
         [] { return RowCentre(kMenuSetArea, kInstrumentMenu, kTranspositionRow); },                       nullptr},
        {"pressed on Flute, released on Oboe", [] { return RowCentre(kMenuSetArea, kInstrumentMenu, 0); },
         [] { return RowCentre(kMenuSetArea, kInstrumentMenu, 1); }                                               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gCalls.clear();
        MakeParts(0);
        UpdateEmptyScoreControls();
        ASSERT_TRUE(IsOpen(kMenuSetArea, kInstrumentMenu)) << "an empty score shows the instruments";
        const POINT p = c.press();
        Press(p);
        const POINT q = c.release ? c.release() : p;
        Move(q);
        Release(q);
        EXPECT_EQ("", Calls()) << "no instrument inserted";
        EXPECT_FALSE(OpenMenuBox(nullptr)) << "the menus closed";
        EXPECT_EQ(kNothingChosen, ChosenMenuCode);
    }
}

TEST_F(PopupMenus, TranspositionOpensItsMenuAtTheRowAndNoneDuplicatesUntransposed) {
    MakeParts(1);
    MouseClick(Centre(kPartButtonSet, kAddPartControl));
    ASSERT_TRUE(IsOpen(kMenuSetArea, kInstrumentMenu));
    RECT row{};
    ASSERT_TRUE(GetMenuItemRect(FindPopupMenu(kMenuSetArea, kInstrumentMenu), kTranspositionRow, &row));
    MouseClick(RowCentre(kMenuSetArea, kInstrumentMenu, kTranspositionRow));
    EXPECT_FALSE(IsOpen(kMenuSetArea, kInstrumentMenu)) << "the transposition menu takes its place";
    ASSERT_TRUE(IsOpen(kMenuSetFree, kTranspositionMenu));
    const HandwritingPopupMenu* t = FindPopupMenu(kMenuSetFree, kTranspositionMenu);
    const int32_t height = t->bottom - t->top;
    EXPECT_EQ(std::max(0, std::min<int32_t>(row.top, AreaWindowHeight() - height)), t->top)
        << "opened at the row, as far down as the window lets it";
    EXPECT_EQ(std::max<int32_t>(row.left, t->right - t->left), t->right);

    for (const auto& [code, expected] : {
             std::pair{kNoTransposition,        "duplicate 0" },
             {kFirstTransposeDown + 1, "duplicate -2"},
             {kFirstTransposeUp + 11,  "duplicate 12"}
    }) {
        if (!IsOpen(kMenuSetFree, kTranspositionMenu)) {
            MouseClick(Centre(kPartButtonSet, kAddPartControl));
            MouseClick(RowCentre(kMenuSetArea, kInstrumentMenu, kTranspositionRow));
        }
        gCalls.clear();
        MouseClick(RowCentre(kMenuSetFree, kTranspositionMenu, code));
        EXPECT_EQ(expected, Calls());
        EXPECT_FALSE(IsOpen(kMenuSetFree, kTranspositionMenu));
    }
}

// A scanned score of four staves shown as pages; row 7 shows staff 2 and
// shares its system with one row above it and none below.
TEST_F(PopupMenus, TheStaffRowMenuOffersTheStavesTheRowCanMoveToAndMovesIt) {
    windowfixture::gFormatted = true;
    PopupMenuHooks h = GetPopupMenuHooks();
    h.staffCount = [] { return int32_t(5); };
    h.staffName = [](int32_t staff, wchar_t* name, int32_t capacity) {
        if (staff != 1) return false;
        wcsncpy(name, L"Violin", size_t(capacity));
        return true;
    };
    h.rowStaff = [](int32_t row) { return row == 7 ? int32_t(2) : int32_t(-1); };
    h.rowGroup = [](int32_t, int32_t* above, int32_t* below) {
        *above = 1;
        *below = 0;
    };
    h.moveRow = [](int32_t row, int32_t from, int32_t to, const wchar_t* name) {
        std::string named;
        for (const wchar_t* c = name; c && *c; c++) named += char(*c);
        Record("move " + std::to_string(row) + " " + std::to_string(from) + " " + std::to_string(to) +
               (name ? " " + named : ""));
    };
    h.prompt = [](const wchar_t*, const wchar_t*) -> const wchar_t* { return L"Viola da gamba"; };
    SetPopupMenuHooks(h);
    BuildHandwritingControls();

    ASSERT_TRUE(OpenStaffRowMenu(7, 300, 200));
    const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetFormatted, kStaffRowMenu);
    ASSERT_TRUE(m && m->open);
    ASSERT_EQ(6, m->rowCount) << "staves 1 to 4, a gap and Other...";
    EXPECT_EQ(std::wstring(L"Violin"), m->rows[0].label);
    EXPECT_EQ(std::wstring(L"Part 3"), m->rows[2].label);
    EXPECT_EQ(kOtherStaffCode, m->rows[5].code) << "the row's staff has no name of its own";
    const struct {
        int32_t staff;
        uint16_t flags;
    } rows[] = {
        {1, 0             }, // the row above would have to move below it
        {2, kRowChecked   }, // its own staff
        {3, kRowSelectable},
        {4, kRowSelectable},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.staff);
        EXPECT_EQ(r.flags, m->rows[r.staff - 1].flags & (kRowSelectable | kRowChecked));
    }

    MouseClick(RowCentre(kMenuSetFormatted, kStaffRowMenu, kStaffRowCodeBase + 1));
    EXPECT_EQ("", Calls()) << "a staff it cannot move to";
    ASSERT_TRUE(OpenStaffRowMenu(7, 300, 200));
    MouseClick(RowCentre(kMenuSetFormatted, kStaffRowMenu, kStaffRowCodeBase + 4));
    EXPECT_EQ("move 7 2 4", Calls());
    gCalls.clear();
    ASSERT_TRUE(OpenStaffRowMenu(7, 300, 200));
    MouseClick(RowCentre(kMenuSetFormatted, kStaffRowMenu, kOtherStaffCode));
    EXPECT_EQ("move 7 2 5 Viola da gamba", Calls()) << "a new staff of the name given";
    EXPECT_FALSE(OpenMenuBox(nullptr));
}

}  // namespace popupmenus_test
