// popupmenus.cpp: the handwriting window's own-drawn popup menus (popupmenus.h).
#include "handwriting/window/popupmenus.h"

// clang-format off
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "building/tracks.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/window/chordmenus.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/hookcalls.h"
#include "render/fonts.h"
#include "render/primitives.h"
#include "render/textstyles.h"

// Shared state of the whole menu code: the builders append entries, the press functions mark a row
// in one, and the release handler acts on the mark. Entries stay packed from 0 to count - 1 and
// each owns its heap-allocated rows. DeletePopupMenu shifts later entries down, so a menu pointer
// held across a deletion may point at another menu.
PopupMenuTableRecord PopupMenuTable{};
// Belongs with PressedMenu: PressMenuItem sets both, and every place that drops one drops the
// other. A code without a menu, or a menu without a code, counts as no press in the release
// handler.
int32_t ChosenMenuCode = kNothingChosen;
HandwritingPopupMenu* PressedMenu = nullptr;
// The rectangle a following step is anchored to. It is taken from the pressed row or control
// before the choice is cleared, because afterwards the row can no longer be found.
RECT MenuAnchorRect{};

// clang-format off
const InstrumentChoice InstrumentChoiceTable[kInstrumentChoiceCount + 1] = {
    {0,  L"Flute",            1, {1, 128},   {0, 0}, 17664},
    {1,  L"Oboe",             1, {1, 128},   {0, 0}, 17664},
    {2,  L"Clarinet",         1, {1, 128},   {0, 0}, 17664},
    {3,  L"Bassoon",          1, {7, 128},   {0, 0}, 17664},
    {4,  L"French Horn",      1, {1, 128},   {0, 0}, 17664},
    {5,  L"Trumpet",          1, {1, 128},   {0, 0}, 17664},
    {6,  L"Trombone",         1, {7, 128},   {0, 0}, 18176},
    {7,  L"Timpani",          1, {7, 128},   {0, 0}, 9984},
    {8,  L"Piano",            2, {1, 7},     {0, 0}, 9472},
    {9,  L"Guitar",           1, {1, 128},   {0, 0}, 9472},
    {10, L"Bass Guitar",      1, {7, 128},   {0, 0}, 9472},
    {11, L"Violin",           1, {1, 128},   {0, 0}, -1},
    {12, L"Viola",            1, {4, 128},   {0, 0}, -1},
    {13, L"Cello",            1, {7, 128},   {0, 0}, -1},
    {14, L"Double Bass",      1, {7, 128},   {0, 0}, -1},
    {15, L"Voice",            1, {1, 128},   {0, 0}, 18176},
    {16, L"Saxophone",        1, {1, 128},   {0, 0}, 17664},
    {17, L"Drum Set",         1, {9, 128},   {0, 0}, 9472},
    {18, L"Percussion",       1, {9, 128},   {0, 0}, 9472},
    {19, L"Orchestra",        0, {128, 128}, {0, 0}, 0},
    {20, L"Flutes",           1, {1, 128},   {0, 0}, 9472},
    {21, L"Oboes",            1, {1, 128},   {0, 0}, 9472},
    {22, L"Clarinets",        1, {1, 128},   {0, 0}, 9472},
    {23, L"Bassoons",         1, {7, 128},   {0, 0}, 9472},
    {24, L"French Horns",     1, {1, 128},   {0, 0}, 9472},
    {25, L"French Horns",     1, {1, 128},   {0, 0}, 9472},
    {26, L"Trumpets",         1, {1, 128},   {0, 0}, 9472},
    {27, L"Trombones",        1, {7, 128},   {0, 0}, 9984},
    {28, L"Tuba",             1, {7, 128},   {0, 0}, 9472},
    {29, L"Timpani",          1, {7, 128},   {0, 0}, 9984},
    {30, L"Violins I",        1, {1, 128},   {0, 0}, -1},
    {31, L"Violins II",       1, {1, 128},   {0, 0}, -1},
    {32, L"Violas",           1, {4, 128},   {0, 0}, -1},
    {33, L"Violoncellos",     1, {7, 128},   {0, 0}, -1},
    {34, L"Double Basses",    1, {7, 128},   {0, 0}, -1},
    {35, L"Orchestra",        0, {128, 128}, {0, 0}, 0},
    {36, L"Choir (SATB)",     0, {128, 128}, {0, 0}, 0},
    {37, L"Soprano",          1, {1, 128},   {0, 0}, 1792},
    {38, L"Alto",             1, {1, 128},   {0, 0}, 1792},
    {39, L"Tenor",            1, {1, 128},   {1, 0}, 1792},
    {40, L"Bass",             1, {7, 128},   {0, 0}, 1792},
    {41, L"Choir (SATB)",     0, {128, 128}, {0, 0}, 0},
    {42, L"Organ",            0, {128, 128}, {0, 0}, 0},
    {43, L"Organ",            2, {1, 7},     {0, 0}, 9472},
    {44, L"Pedals",           1, {7, 128},   {0, 0}, 9472},
    {45, L"Organ",            0, {128, 128}, {0, 0}, 0},
    {46, L"Transposition...", 0, {128, 128}, {0, 0}, 0},
    {47, L"Other...",         1, {1, 128},   {0, 0}, 0},
    {kMenuListEnd, L"",       0, {128, 128}, {0, 0}, 0},
};
// clang-format on

namespace {

namespace gp = Gdiplus::DllExports;

PopupMenuHooks gMenuHooks;

// The heights and margins here are the unsqueezed layout in pixels; FitPopupMenuToWindow reduces
// them only when the window is too small.
const int32_t kRowHeight = 48, kSeparatorHeight = 24;
const int32_t kMenuMinWidth = 128, kMenuMinHeight = 16;
const int32_t kLeftMargin = 80, kRightMargin = 48, kColumnGap = 128, kRowPadding = 24;
const int32_t kVerticalMargin = 8, kLeastMargin = 4;
const int32_t kPortraitTopLimit = 48;
const int32_t kMenuTextStyle = 4;  // Arial 18
const int32_t kTextMenuSplit = 7;  // a text menu of more rows takes two columns
const int32_t kAnchorControlId = 11;
const int32_t kMaxParts = 64;
const int32_t kDefaultOptions = 75520;
const COLORREF kColumnLine = RGB(253, 251, 243);
// A pressed row swaps the normal pair: it is filled with 7, the text colour, and its text is drawn
// in 0, the box colour.
const int32_t kBoxColour = 0, kEdgeColour = 1, kDisabledColour = 3, kTextColour = 7, kPressedFill = 7;

// The codes are row numbers of InstrumentChoiceTable, listed in the order shown. Both columns
// begin with single instruments in alphabetical order of their names, so a new one has to be put
// in by name and not by number. The list must end with kMenuListEnd, since the builder and the
// width measurement scan until they meet it.
const int32_t kAddPartCodes[] = {10,
                                 3,
                                 13,
                                 2,
                                 17,
                                 0,
                                 4,
                                 9,
                                 1,
                                 42,
                                 18,
                                 8,
                                 kMenuColumnBreak,
                                 16,
                                 6,
                                 5,
                                 12,
                                 11,
                                 15,
                                 kMenuSeparator,
                                 36,
                                 19,
                                 kMenuSeparator,
                                 47,
                                 kMenuSeparator,
                                 46,
                                 kMenuListEnd};
// The ten separators of the middle column place code 61: they take 10 * 24 = 240 pixels, so its
// row ends at 288, half of the 576 pixels that twelve rows of 48 fill in the columns beside it.
const int32_t kTranspositionCodes[] = {49,
                                       50,
                                       51,
                                       52,
                                       53,
                                       54,
                                       55,
                                       56,
                                       57,
                                       58,
                                       59,
                                       60,
                                       kMenuColumnBreak,
                                       kMenuSeparator,
                                       kMenuSeparator,
                                       kMenuSeparator,
                                       kMenuSeparator,
                                       kMenuSeparator,
                                       kMenuSeparator,
                                       kMenuSeparator,
                                       kMenuSeparator,
                                       kMenuSeparator,
                                       kMenuSeparator,
                                       61,
                                       kMenuColumnBreak,
                                       62,
                                       63,
                                       64,
                                       65,
                                       66,
                                       67,
                                       68,
                                       69,
                                       70,
                                       71,
                                       72,
                                       73,
                                       kMenuListEnd};
const int32_t kFormattedCodes[] = {kEditScoreCode, kMenuSeparator, kNewScoreCode, kMenuListEnd};
// The menus nothing opens keep their places in the table.
const int32_t kUnopenedCodes[] = {kMenuSeparator, kMenuListEnd};

bool MenuHasParts() { return InkPartCount() > 0; }

int32_t WindowHeight() { return AreaWindowHeight(); }
int32_t MenuWindowWidth() { return AreaWindowWidth(); }

bool MenuFormatted() { return AskHook(false, GetControlHooks().formattedDisplayShown); }

int32_t RowHeightOf(int32_t code) { return code == kMenuSeparator ? kSeparatorHeight : kRowHeight; }

// Only text menus have labels of their own; in code menus the pointer is null and deleting it does
// nothing. Clearing rows and rowCount makes a second call harmless.
void FreeRows(HandwritingPopupMenu* menu) {
    if (!menu->rows) return;
    for (int32_t i = 0; i < menu->rowCount; i++) delete[] menu->rows[i].label;
    delete[] menu->rows;
    menu->rows = nullptr;
    menu->rowCount = 0;
}

// The table's next entry, null when it is full.
HandwritingPopupMenu* NewMenu(int32_t set, int32_t id, int32_t rowCount) {
    // The entry is claimed only after the rows are allocated, so a failure leaves the table as it
    // was. Callers must handle the null.
    if (PopupMenuTable.count >= kPopupMenuCapacity) return nullptr;
    // At least one row is allocated, so that a menu of no rows still has a valid array.
    PopupMenuRow* rows = new (std::nothrow) PopupMenuRow[std::max(rowCount, 1)];
    if (!rows) return nullptr;
    // Zeroed rows have null labels, which lets FreeRows run on a menu whose labels were only
    // partly allocated.
    std::memset(rows, 0, sizeof(PopupMenuRow) * size_t(std::max(rowCount, 1)));
    HandwritingPopupMenu* m = &PopupMenuTable.menus[PopupMenuTable.count++];
    *m = {};
    m->set = set;
    m->id = id;
    m->rows = rows;
    m->rowCount = rowCount;
    return m;
}

// The builders lay rows out in window pixels and call this once, when left and top of the box are
// settled. From then on the box can be moved by its own four edges: a row at 180 in a box starting
// at 100 is kept as 80. A second call would shift the rows again.
void MakeRowsRelative(HandwritingPopupMenu* m) {
    for (int32_t i = 0; i < m->rowCount; i++) {
        PopupMenuRow& r = m->rows[i];
        r.left -= m->left;
        r.right -= m->left;
        r.top -= m->top;
        r.bottom -= m->top;
    }
}

// A row that lies right of the row before it starts a column.
bool StartsColumn(const HandwritingPopupMenu* m, int32_t i) {
    return i > 0 && m->rows[i].left > m->rows[i - 1].left;
}

int32_t ColumnCount(const HandwritingPopupMenu* m) {
    int32_t c = m->rowCount > 0 ? 1 : 0;
    for (int32_t i = 1; i < m->rowCount; i++)
        if (StartsColumn(m, i)) c++;
    return c;
}

// The way back from MakeRowsRelative; drawing and hit testing both go through it, so what is seen
// and what is pressed stay the same place.
RECT AbsoluteRow(const HandwritingPopupMenu* m, const PopupMenuRow& r) {
    return {m->left + r.left, m->top + r.top, m->left + r.right, m->top + r.bottom};
}

// The first row with the code wins, which matters for separators, as they share one code. A null
// menu gives null, so the setters built on this do nothing for a menu that could not be built.
PopupMenuRow* FindRow(HandwritingPopupMenu* m, int32_t code) {
    if (!m) return nullptr;
    for (int32_t i = 0; i < m->rowCount; i++)
        if (m->rows[i].code == code) return &m->rows[i];
    return nullptr;
}

bool IsSet5(const HandwritingPopupMenu& m) { return m.set == kMenuSetFree; }

void RepaintAfterMenu() { InvalidateHandwritingWindow(); }

// Shows the window's new state before the pen moves on.
void RepaintNow() {
    // InvalidateRect only marks the window; UpdateWindow then has it painted before returning,
    // without waiting for the message queue. The lock is held through that painting.
    if (!IsLiveVisibleWindow(HandwritingWindow)) return;
    GdiMutexLock lock;
    InvalidateRect(HandwritingWindow, nullptr, FALSE);
    UpdateWindow(HandwritingWindow);
}

// The pressed flags have to be cleared while PressedMenu still tells which menu has them. Callers
// that need the code or the row's rectangle must read them before this call.
void ClearChoice() {
    if (PressedMenu) ClearPressedRows(PressedMenu);
    PressedMenu = nullptr;
    ChosenMenuCode = kNothingChosen;
}

// A name the parts can carry: some text, shorter than the name field, of
// letters, digits, spaces and punctuation only.
bool IsUsableInstrumentName(const wchar_t* name) {
    if (!name || !*name) return false;
    const size_t n = std::wcslen(name);
    // A name of exactly kMenuLabelChars characters is refused too, because the terminating zero
    // needs a place in the field.
    if (n >= size_t(kMenuLabelChars)) return false;
    for (size_t i = 0; i < n; i++) {
        // The character classes follow the C locale in force, so which accented letters pass
        // depends on it.
        const wint_t c = wint_t(name[i]);
        if (!std::iswalnum(c) && !std::iswspace(c) && !std::iswpunct(c)) return false;
    }
    return true;
}

// Asks for an instrument name until it is usable; null when cancelled.
const wchar_t* AskInstrumentName(const wchar_t* question, const wchar_t* defaultText) {
    // Without a prompt hook the result is the same as a cancelled question, so callers have a
    // single case to handle.
    if (!gMenuHooks.prompt) return nullptr;
    for (;;) {
        const wchar_t* answer = gMenuHooks.prompt(question, defaultText);
        if (!answer) return nullptr;
        // The pointer returned is the one the prompt gave, not a copy. InsertOther copies it into
        // its own buffer before it calls further hooks.
        if (IsUsableInstrumentName(answer)) return answer;
        CallHook(gMenuHooks.showError, L"This instrument name is not valid.");
    }
}

// All insertions end here, so the limit of 64 parts and the range of one or two staves are
// enforced in one place. Options of -1, as the string instruments have in the table, are replaced
// by kDefaultOptions. False means that nothing was inserted, and a series stops on it.
bool Insert(int32_t position, int32_t staves, bool final, const wchar_t* name, const int32_t clef[2],
            const int32_t second[2], int32_t options) {
    if (!gMenuHooks.insertInstrument || InkPartCount() >= kMaxParts) return false;
    InstrumentInsertion in{
        position,
        std::clamp(staves, 1, 2),
        final,
        name,
        {clef[0],   clef[1]  },
        {second[0], second[1]},
        options == -1 ? kDefaultOptions : options
    };
    return gMenuHooks.insertInstrument(in);
}

// The position an insertion takes: the first of a series after the current
// part, each further one before the part just inserted.
int32_t InsertPosition(bool first) {
    // With part 2 current, the first insertion takes position 3; the next takes the position of
    // the part then current, which pushes that one down. With no current part (-1) the first takes
    // position 0. The scheme depends on the insertion making the new part the current one.
    return first ? std::max(CurrentInkPart, -1) + 1 : std::max(CurrentInkPart, 0);
}

void MarkContinuation(int32_t part) {
    // An index past the last part is ignored, so callers may pass CurrentInkPart + 1 without
    // checking it.
    if (part >= 0 && part < InkPartCount()) NoteTracks[part].flags |= kTrackContinuationFlag;
}

// One staff at a time in a window too short for two: the last staff first,
// so that the treble ends up above the bass; the part after the first then
// continues its instrument.
bool InsertStaffByStaff(bool first, bool final, const wchar_t* name, const int32_t clef[2],
                        const int32_t second[2], int32_t options) {
    const int32_t none[2] = {128, 128}, zero[2] = {0, 0};
    // Each half is made into a one-staff instrument, with 128 in the second clef place as in the
    // one-staff rows of the table. Clefs {1, 7} become {7, 128} for the first insertion and {1,
    // 128} for the second.
    const int32_t bassClef[2] = {clef[1], none[1]}, bassSecond[2] = {second[1], zero[1]};
    // Final is false here whatever the caller asked, because the upper staff is still to come.
    if (!Insert(InsertPosition(first), 1, false, name, bassClef, bassSecond, options)) return false;
    const int32_t trebleClef[2] = {clef[0], none[1]}, trebleSecond[2] = {second[0], zero[1]};
    // If this second insertion is refused, the lower staff already inserted stays and gets no
    // continuation mark.
    if (!Insert(InsertPosition(false), 1, final, name, trebleClef, trebleSecond, options)) return false;
    // The upper staff was put in before the lower one, so the lower one now follows the current
    // part.
    MarkContinuation(CurrentInkPart + 1);
    return true;
}

bool InsertChoice(const InstrumentChoice& c, bool first, bool final) {
    // Of the table's rows, Piano and the two-staff Organ (row 43) take this branch when the window
    // is too short.
    if (c.staffCount == 2 && !IsWindowTallEnough())
        return InsertStaffByStaff(first, final, c.name, c.clef, c.second, c.instrumentCode);
    return Insert(InsertPosition(first), c.staffCount, final, c.name, c.clef, c.second, c.instrumentCode);
}

// Rows from `from` down to `to`, each before the one inserted last, so that
// they read from `to` to `from`; stops at the first refused insertion.
void InsertSeries(int32_t from, int32_t to) {
    // The orchestra runs from 34 to 20: Double Basses go in first and each further part above the
    // last, so Flutes end up on top. Inserting in this order needs only the current part and no
    // count of positions.
    for (int32_t row = from; row >= to; row--) {
        // The last insertion must be marked final. That is the row `to`, or an earlier one if it
        // fills the last of the 64 places: with 63 parts present, 63 + 1 reaches the limit.
        const bool final = row == to || InkPartCount() + 1 >= kMaxParts;
        if (!InsertChoice(InstrumentChoiceTable[row], row == from, final)) return;
    }
}

void InsertOther() {
    // A null answer covers both a cancelled prompt and an absent one, and leaves the score
    // unchanged.
    const wchar_t* answer = AskInstrumentName(L"Enter instrument", L"");
    if (!answer) return;
    wchar_t name[kMenuLabelChars];
    std::wcsncpy(name, answer, kMenuLabelChars - 1);
    // wcsncpy writes no terminating zero when the source fills the space, so it is set by hand.
    name[kMenuLabelChars - 1] = 0;
    // These defaults, one staff with clef 1, stay in force when the hook finds nothing for the
    // name or gives a value outside the cases below.
    int32_t clef[2] = {1, 128}, second[2] = {0, 0}, staves = 1;
    int32_t c = 0, o = 0;
    if (AskHook(false, gMenuHooks.instrumentClef, name, &c, &o)) {
        // The hook numbers clefs differently from the table: 1 to 8 become 0 to 7, so 2 gives clef
        // 1, and 11 becomes 9. Value 12 means two staves, with clefs 1 and 7 as the piano row has
        // them.
        if (c >= 1 && c <= 8)
            clef[0] = c - 1;
        else if (c == 11)
            clef[0] = 9;
        else if (c == 12) {
            clef[0] = 1;
            clef[1] = 7;
            staves = 2;
        }
        // The value goes to both staves, so that it also holds when the instrument is inserted
        // staff by staff.
        if (o >= 1 && o <= 4) second[0] = second[1] = o;
    }
    // The same choice as in InsertChoice, repeated because a typed instrument has no table row.
    // The -1 lets Insert supply the default options.
    if (staves == 2 && !IsWindowTallEnough()) {
        InsertStaffByStaff(true, true, name, clef, second, -1);
        return;
    }
    Insert(InsertPosition(true), staves, true, name, clef, second, -1);
}

// The instrument menu's row; false when it opened the transposition menu
// and the menus stay as they are.
bool ChooseInstrumentRow(int32_t code) {
    // A code outside the table inserts nothing, but still returns true so that the caller closes
    // the menus.
    if (code < 0 || code >= kInstrumentChoiceCount) return true;
    switch (code) {
    case kOrchestraRow: InsertSeries(34, 20); return true;
    case kChoirRow: InsertSeries(40, 37); return true;
    case kOrganRow: InsertSeries(44, 43); return true;
    case kOtherRow: InsertOther(); return true;
    case kTranspositionRow: {
        RECT r{};
        // The rectangle has to be read first: ClearChoice sets PressedMenu to null, and the row
        // could then not be found.
        GetMenuItemRect(PressedMenu, code, &r);
        MenuAnchorRect = r;
        ClearChoice();
        // Opening a free-standing menu also closes the instrument menu, through CloseAddPartMenu.
        // The false that follows keeps the caller from closing every menu, this new one included.
        OpenPopupMenu(kMenuSetFree, kTranspositionMenu, r.left, r.top);
        return false;
    }
    }
    // A single instrument is both the first and the last of its series.
    InsertChoice(InstrumentChoiceTable[code], true, true);
    return true;
}

int32_t TranspositionOf(int32_t code) {
    // Codes below the middle one count down from 48, so 49 gives -1 and 60 gives -12, matching the
    // labels of GetMenuItemLabel. The two functions must change together.
    if (code >= kFirstTransposeDown && code <= kLastTransposeDown) return -(code - 48);
    if (code >= kFirstTransposeUp && code <= kLastTransposeUp) return code - kNoTransposition;
    return 0;
}

// The staff-row menu's row and the staff it showed when it opened.
int32_t gStaffRow = -1;

void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, GraphicsTarget* target) {
    // Menus are laid out with y growing downward, while the drawing primitives take it growing
    // upward; hence the minus signs here and in the fill and text calls of DrawPopupMenu.
    DrawLineBetween(x0, -y0, x1, -y1, width, kCapRoundBoth, target);
}

}  // namespace

void SetPopupMenuHooks(const PopupMenuHooks& hooks) { gMenuHooks = hooks; }
PopupMenuHooks GetPopupMenuHooks() { return gMenuHooks; }

// ---- Labels and measures -----------------------------------------------------------

void GetMenuItemLabel(int32_t code, wchar_t* out) {
    // The buffer must hold kMenuLabelChars characters. It is emptied first, so a code that matches
    // no case, such as a separator, yields an empty label and not leftover text.
    out[0] = 0;
    if (code >= 0 && code < kInstrumentChoiceCount) {
        std::wcsncpy(out, InstrumentChoiceTable[code].name, kMenuLabelChars - 1);
        out[kMenuLabelChars - 1] = 0;
    } else if (code >= kFirstTransposeDown && code <= kLastTransposeDown) {
        std::swprintf(out, kMenuLabelChars, L"-%d", code - 48);
    } else if (code == kNoTransposition) {
        std::wcscpy(out, L"None");
    } else if (code >= kFirstTransposeUp && code <= kLastTransposeUp) {
        std::swprintf(out, kMenuLabelChars, L"+%d", code - kNoTransposition);
    } else if (code == kEditScoreCode) {
        std::wcscpy(out, L"Edit Score");
    } else if (code == kNewScoreCode) {
        std::wcscpy(out, L"New Score");
    }
}

// The width is taken with the same text style that DrawPopupMenu draws with; if one changes, the
// other must too, or rows no longer fit their text.
int32_t MeasureMenuText(const wchar_t* text) {
    if (!text || !*text) return 0;
    // Without a live window, GetDC(nullptr) gives the screen's context, so menus can be measured
    // before the window exists. The same handle has to go to ReleaseDC.
    const HWND window = IsLiveWindow(HandwritingWindow) ? HandwritingWindow : nullptr;
    HDC dc = GetDC(window);
    if (!dc) return 0;
    wchar_t face[kTextStyleFaceChars] = {};
    int height = 0, width = 0, bits = 0;
    GetTextStyleFont(face, &height, &width, &bits, kMenuTextStyle);
    HFONT font = CreateScaledFont(dc, face, height * 10, 0, bits, false, false);
    HGDIOBJ kept = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, text, int(std::wcslen(text)), &size);
    // GDI cannot properly delete a font that is still selected, so the old one is put back first.
    if (kept) SelectObject(dc, kept);
    if (font) DeleteObject(font);
    ReleaseDC(window, dc);
    return size.cx;
}

int32_t MenuColumnWidth(const int32_t* codes, int32_t start) {
    // Measures one column: from `start` to the next column break or the list end. Codes from 10000
    // up are passed over, as in drawing, so a column of nothing but separators is just the 24
    // pixels of padding wide.
    int32_t widest = 0;
    wchar_t label[kMenuLabelChars];
    for (int32_t i = start; codes[i] != kMenuListEnd && codes[i] != kMenuColumnBreak; i++) {
        if (codes[i] >= 10000) continue;
        GetMenuItemLabel(codes[i], label);
        widest = std::max(widest, MeasureMenuText(label));
    }
    return widest + kRowPadding;
}

// ---- Building -----------------------------------------------------------------------

bool BuildCodeMenu(int32_t set, int32_t id, const int32_t* codes, int32_t anchorId) {
    // A first pass over the list finds its length n and the number of rows. Column breaks only
    // move the layout position and get no row, so the two can differ.
    int32_t count = 0, n = 0;
    for (; codes[n] != kMenuListEnd; n++)
        if (codes[n] != kMenuColumnBreak) count++;
    HandwritingPopupMenu* m = NewMenu(set, id, count);
    if (!m) return false;
    const HandwritingControl* anchor = FindControl(set, anchorId);
    // An area menu whose control is missing from its own set may hang from the toolbar's control
    // of the same id.
    if (!anchor && set == kMenuSetArea) anchor = FindControl(kToolbarSet, anchorId);
    const bool rightAligned = anchor && anchor->layer == kRightRow;
    int32_t x = kLeftMargin;
    // The box hangs below its control. For a control at left 100 and a text 70 wide, the row is 70
    // + 24 = 94 wide and runs from 180 to 274, and the box ends at 274 + 48 = 322. Without a
    // control the box starts at 0, 0 and is placed at the end.
    if (anchor) {
        m->top = anchor->bottom;
        m->bottom = m->top + kMenuMinHeight;
        if (rightAligned) {
            m->right = anchor->right;
            m->left = m->right - kMenuMinWidth;
            // In a right-aligned menu x is the right edge of the column, and rows are laid out to
            // the left from it.
            x = m->right - kRightMargin;
        } else {
            m->left = anchor->left;
            m->right = m->left + kMenuMinWidth;
            x = m->left + kLeftMargin;
        }
    }
    int32_t y = m->top + kVerticalMargin;
    int32_t width = MenuColumnWidth(codes, 0);
    int32_t row = 0;
    for (int32_t i = 0; i < n; i++) {
        const int32_t code = codes[i];
        if (code == kMenuColumnBreak) {
            // The box edge at this point is the edge of the widest row so far, since the outer
            // margin is added only after the loop. Adding it earlier would widen every gap.
            x = rightAligned ? m->left - kColumnGap : m->right + kColumnGap;
            y = m->top + kVerticalMargin;
            width = MenuColumnWidth(codes, i + 1);
            continue;
        }
        PopupMenuRow& r = m->rows[row++];
        const int32_t h = RowHeightOf(code);
        r.code = code;
        r.flags = code == kMenuSeparator ? 0 : kRowSelectable;
        r.left = rightAligned ? x - width : x;
        r.right = r.left + width;
        r.top = y;
        r.bottom = y + h;
        y += h;
        // The box grows with its rows and never gets smaller than the minimum size it started
        // with.
        m->bottom = std::max(m->bottom, y);
        if (rightAligned)
            m->left = std::min<int32_t>(m->left, r.left);
        else
            m->right = std::max<int32_t>(m->right, r.right);
    }
    if (rightAligned)
        m->left -= kLeftMargin;
    else
        m->right += kRightMargin;
    m->bottom += kVerticalMargin;
    // Must come after the left margin is taken off, as a right-aligned box moves its left edge
    // until then, and before the fitting, which expects relative rows.
    MakeRowsRelative(m);
    FitPopupMenuToWindow(m);
    // A menu without a control is centred at the bottom of the window. This comes after the
    // fitting so that it uses the final size.
    if (!anchor) {
        const int32_t w = m->right - m->left, h = m->bottom - m->top;
        m->left = (MenuWindowWidth() - w) / 2;
        m->right = m->left + w;
        m->bottom = WindowHeight();
        m->top = m->bottom - h;
    }
    // Menus are built closed; the rebuild functions put back the open state they saved beforehand.
    m->open = 0;
    return true;
}

HandwritingPopupMenu* BuildTextMenu(const wchar_t (*labels)[kMenuLabelChars], int32_t id, int32_t set,
                                    int32_t x, int32_t y, const int32_t* codes, int32_t count, bool centred) {
    // An earlier menu of the same set and id goes first, so a lookup cannot find the old one. It
    // has to happen before NewMenu, because a deletion shifts the table's entries.
    DeletePopupMenu(set, id);
    HandwritingPopupMenu* m = NewMenu(set, id, count);
    if (!m) return nullptr;
    m->left = x;
    m->top = y;
    m->right = x + kMenuMinWidth;
    m->bottom = y + kMenuMinHeight;
    int32_t w = 0;
    // All rows share the width of the widest label, in both columns, unlike code menus, which
    // measure each column by itself.
    for (int32_t i = 0; i < count; i++) w = std::max(w, MeasureMenuText(labels[i]));
    int32_t rx = x + kLeftMargin, ry = y + kVerticalMargin, widest = m->right, lowest = m->bottom;
    // Up to seven rows stay in one column. Nine rows split at 9 / 2 = 4, giving four in the first
    // column and five in the second.
    const int32_t split = count > kTextMenuSplit ? count / 2 : count;
    for (int32_t i = 0; i < count; i++) {
        if (i == split && split < count) {
            rx = widest + kColumnGap;
            ry = y + kVerticalMargin;
        }
        PopupMenuRow& r = m->rows[i];
        r.code = codes[i];
        // Each row keeps its own copy, so the caller may free its labels after the call. If the
        // allocation fails the label stays null, and drawing falls back to the name for the code.
        r.label = new (std::nothrow) wchar_t[kMenuLabelChars];
        if (r.label) {
            std::wcsncpy(r.label, labels[i], kMenuLabelChars - 1);
            r.label[kMenuLabelChars - 1] = 0;
        }
        const int32_t h = RowHeightOf(r.code);
        r.flags = r.code == kMenuSeparator ? 0 : kRowSelectable;
        r.left = rx;
        r.right = rx + w;
        r.top = ry;
        r.bottom = ry + h;
        ry += h;
        widest = std::max<int32_t>(widest, r.right);
        lowest = std::max<int32_t>(lowest, r.bottom);
    }
    m->right = widest + kRightMargin;
    m->bottom = lowest + kVerticalMargin;
    MakeRowsRelative(m);
    // For a centred menu x and y were the wanted middle, not the corner. The box is moved there
    // with its size kept, but not past the left or top edge of the window.
    if (centred) {
        const int32_t mw = m->right - m->left, mh = m->bottom - m->top;
        m->left = std::max(x - mw / 2, 0);
        m->top = std::max(y - mh / 2, 0);
        m->right = m->left + mw;
        m->bottom = m->top + mh;
    }
    FitPopupMenuToWindow(m);
    m->open = 0;
    return m;
}

void FitPopupMenuToWindow(HandwritingPopupMenu* m) {
    // Each step below runs only if the box is still too large after those before it, so the
    // gentlest change comes first. Rows are relative to the box: moving the box leaves them alone,
    // while shrinking it has to change them too.
    if (!m) return;
    const int32_t H = WindowHeight(), W = MenuWindowWidth();
    // A window without a size, such as a minimised one, gives nothing to fit to.
    if (H <= 0 || W <= 0) return;
    // 1. Up, never above 48 pixels in a portrait window.
    if (m->bottom > H) {
        // In a window 600 high, a box from 100 to 750 moves up by 100 in landscape, to 0 to 650,
        // and by 52 in portrait, to 48 to 698. The inner maximum keeps a box already above the
        // limit from being pushed down.
        const int32_t d =
            std::min(std::max(m->top - (IsPortrait() ? kPortraitTopLimit : 0), 0), m->bottom - H);
        m->top -= d;
        m->bottom -= d;
    }
    // 2. Without the margins above and below the rows.
    if (m->bottom > H && m->rowCount > 0) {
        // Each margin gives up at most 4 pixels. An overflow of 3 gives over = 1 and t = 2, so 4
        // pixels go; an overflow of 7 or more gives the full 4 on each side, 8 in all.
        const int32_t over = (m->bottom - H - 1) / 2;
        const int32_t t = std::min(over < 3 ? over + 1 : kLeastMargin, m->rows[0].top);
        for (int32_t i = 0; i < m->rowCount; i++) {
            m->rows[i].top -= t;
            m->rows[i].bottom -= t;
        }
        m->bottom -= 2 * t;
    }
    // 3. The rows squeezed, each column by the same amount a row.
    if (m->bottom > H && m->rowCount > 0) {
        // Finds the tallest column, counted in rows with a separator as half a row, because
        // separators lose half as much below.
        double most = 0, column = 0;
        for (int32_t i = 0; i < m->rowCount; i++) {
            if (StartsColumn(m, i)) column = 0;
            column += m->rows[i].code == kMenuSeparator ? 0.5 : 1.0;
            most = std::max(most, column);
        }
        const int32_t n = std::max(int32_t(std::ceil(most)), 1);
        // Rounds the share of each row up. Twelve rows that are 100 pixels too tall lose 99 / 12 +
        // 1 = 9 each, 108 together.
        const int32_t v = (m->bottom - H - 1) / n + 1;
        int32_t acc = 0, largest = 0;
        for (int32_t i = 0; i < m->rowCount; i++) {
            // Every column starts again at the top. A row moves up by what the rows above it lost,
            // and its bottom also by its own loss, so the rows stay joined without gaps.
            if (StartsColumn(m, i)) acc = 0;
            PopupMenuRow& r = m->rows[i];
            const int32_t shrink = r.code == kMenuSeparator ? v / 2 : v;
            r.top -= acc;
            r.bottom -= acc + shrink;
            acc += shrink;
            largest = std::max(largest, acc);
        }
        m->bottom -= largest;
        // What the squeeze left over goes back to the margins, at most 8 pixels.
        const int32_t mm = std::max(std::min((H - m->bottom) / 2, kVerticalMargin - m->rows[0].top), 0);
        // In the twelve-row example 8 pixels are left over, so the rows move down by 4 and the box
        // grows by 8, exactly to the window's height.
        for (int32_t i = 0; i < m->rowCount; i++) {
            m->rows[i].top += mm;
            m->rows[i].bottom += mm;
        }
        m->bottom += 2 * mm;
    }
    // 4. Left.
    if (m->right > W) {
        // The shift is limited by the box's own left, so a box wider than the window ends at the
        // left edge.
        const int32_t d = std::min<int32_t>(m->left, m->right - W);
        m->left -= d;
        m->right -= d;
    }
    // 5. Narrower columns and margins.
    if (m->right > W && m->rowCount > 0) {
        const int32_t c = ColumnCount(m);
        const int32_t g = std::min(kColumnGap * c, m->right - W);
        const int32_t u = kLeftMargin * g / kColumnGap / c, v = kRightMargin * g / kColumnGap / c;
        int32_t column = 0;
        for (int32_t i = 0; i < m->rowCount; i++) {
            if (StartsColumn(m, i)) column++;
            PopupMenuRow& r = m->rows[i];
            const int32_t before = column * (u + v);
            r.left -= before + u;
            r.right -= before + u + v;
        }
        m->right -= (u + v) * c;
    }
}

void DeletePopupMenu(int32_t set, int32_t id) {
    for (int32_t i = 0; i < PopupMenuTable.count; i++) {
        HandwritingPopupMenu* m = &PopupMenuTable.menus[i];
        if (m->set != set || m->id != id) continue;
        // The press would refer to rows that are about to be freed, so menu and code are dropped
        // together.
        if (PressedMenu == m) {
            PressedMenu = nullptr;
            ChosenMenuCode = kNothingChosen;
        }
        // Must come before the shifting, which overwrites this entry and with it the only pointer
        // to its rows.
        FreeRows(m);
        for (int32_t j = i; j + 1 < PopupMenuTable.count; j++) {
            // The copy hands the row array to the slot before. A press on a shifted menu has to
            // follow it, or PressedMenu would point at its neighbour.
            PopupMenuTable.menus[j] = PopupMenuTable.menus[j + 1];
            if (PressedMenu == &PopupMenuTable.menus[j + 1]) PressedMenu = &PopupMenuTable.menus[j];
        }
        PopupMenuTable.count--;
        // The last slot is cleared without freeing anything: its rows were either handed on by the
        // shift or freed above.
        PopupMenuTable.menus[PopupMenuTable.count] = {};
        return;
    }
}

void DeleteAllPopupMenus() {
    // The rows are freed one by one because resetting the table only forgets the pointers.
    for (int32_t i = 0; i < PopupMenuTable.count; i++) FreeRows(&PopupMenuTable.menus[i]);
    PopupMenuTable = {};
    PressedMenu = nullptr;
    ChosenMenuCode = kNothingChosen;
}

void RebuildPopupMenus() {
    // A score without parts keeps offering its instruments across a rebuild
    // (a resized window, a relaid area); once it has parts (a file read into
    // it) the menu closes with the others.
    const HandwritingPopupMenu* old = FindPopupMenu(kMenuSetArea, kInstrumentMenu);
    // The state is copied out here because `old` points into the table that the next line empties.
    const bool instrumentsOpen = old && old->open && !MenuHasParts();
    DeleteAllPopupMenus();
    BuildCodeMenu(kMenuSetArea, kInstrumentMenu, kAddPartCodes, kAnchorControlId);
    BuildCodeMenu(kMenuSetFree, kTranspositionMenu, kTranspositionCodes, 36);
    BuildCodeMenu(kMenuSetArea, 1, kUnopenedCodes, 13);
    BuildCodeMenu(kMenuSetFree, 4, kUnopenedCodes, 36);
    BuildCodeMenu(kMenuSetFree, 5, kUnopenedCodes, 36);
    BuildCodeMenu(kMenuSetFree, 6, kUnopenedCodes, 36);
    BuildCodeMenu(kMenuSetFormatted, 2, kUnopenedCodes, 15);
    BuildCodeMenu(kMenuSetFormatted, kFormattedMenu, kFormattedCodes, kFormattedMenuControl);
    if (HandwritingPopupMenu* m = FindPopupMenu(kMenuSetArea, kInstrumentMenu)) m->open = instrumentsOpen;
}

void RebuildAddPartMenu() {
    const HandwritingPopupMenu* old = FindPopupMenu(kMenuSetArea, kInstrumentMenu);
    // The menu also opens when the stored score is the current one and has no parts yet, even if
    // it was closed before.
    const bool wasOpen =
        (old && old->open) || (AskHook(false, gMenuHooks.storedScoreCurrent) && !MenuHasParts());
    DeletePopupMenu(kMenuSetArea, kInstrumentMenu);
    BuildCodeMenu(kMenuSetArea, kInstrumentMenu, kAddPartCodes, kAnchorControlId);
    if (HandwritingPopupMenu* m = FindPopupMenu(kMenuSetArea, kInstrumentMenu)) m->open = wasOpen;
}

// ---- Opening, closing, queries -------------------------------------------------------

HandwritingPopupMenu* FindPopupMenu(int32_t set, int32_t id) {
    // With kAnyMenuSet the first menu with the id is returned, whichever set it is in. The result
    // is good only until the next deletion.
    for (int32_t i = 0; i < PopupMenuTable.count; i++) {
        HandwritingPopupMenu& m = PopupMenuTable.menus[i];
        if ((set == kAnyMenuSet || m.set == set) && m.id == id) return &m;
    }
    return nullptr;
}

void OpenPopupMenu(int32_t set, int32_t id, int32_t x, int32_t y) {
    HandwritingPopupMenu* m = FindPopupMenu(set, id);
    if (!m) return;
    // Any other menu replaces the instrument menu, so that the two do not lie open together.
    if (!(set == kMenuSetArea && id == kInstrumentMenu)) CloseAddPartMenu();
    m->open = 1;
    // A row left pressed when the menu was last closed must not show as pressed now.
    ClearPressedRows(m);
    // That row leads to copying an existing part, so it can be chosen only when there is one.
    if (id == kInstrumentMenu) SetMenuItemEnabled(m, kTranspositionRow, MenuHasParts());
    if (id == kFormattedMenu)
        SetMenuItemBold(m, kEditScoreCode,
                        MenuHasParts() || AskHook(int32_t(0), gMenuHooks.formattedPageCount) >= 1);
    // Only free-standing menus are placed here, with x, y as their upper right corner; the others
    // stay where they were built. A box 200 high opened at y = 450 in a window 600 high moves up
    // to 400. One 300 wide opened at x = 200 would start at -100, so it is put at 0.
    if (set == kMenuSetFree) {
        const int32_t w = m->right - m->left, h = m->bottom - m->top;
        m->top = y;
        m->bottom = y + h;
        if (m->bottom >= WindowHeight()) {
            m->bottom = WindowHeight();
            m->top = std::max(m->bottom - h, 0);
        }
        m->right = x;
        m->left = x - w;
        if (m->left < 0) {
            m->left = 0;
            m->right = std::min(w, MenuWindowWidth());
        }
    }
    RepaintAfterMenu();
}

void CloseAddPartMenu() {
    if (HandwritingPopupMenu* m = FindPopupMenu(kMenuSetArea, kInstrumentMenu)) m->open = 0;
    RepaintAfterMenu();
}

void CloseMenusOfSet(int32_t set, bool* anyClosed, bool* setClosed) {
    for (int32_t i = 0; i < PopupMenuTable.count; i++) {
        HandwritingPopupMenu& m = PopupMenuTable.menus[i];
        // The set narrows the closing only for free-standing menus. For any other set every open
        // menu closes, and the set merely decides what setClosed reports.
        if (!m.open || (set == kMenuSetFree && !IsSet5(m))) continue;
        m.open = 0;
        if (anyClosed) *anyClosed = true;
        if (setClosed && (set == kAnyMenuSet || m.set == set)) *setClosed = true;
    }
    // The choice is dropped even when the pressed menu itself stayed open.
    if (PressedMenu) ClearPressedRows(PressedMenu);
    ChosenMenuCode = kNothingChosen;
    PressedMenu = nullptr;
}

bool CloseHandwritingMenus(int32_t set) {
    ReleasePressedControl(false);
    // Asked before the loop, which hides the controls of the popup layer.
    const bool editButtons = ArePartEditButtonsShown();
    bool closed = false;
    for (int32_t i = 0; i < HandwritingControls.count; i++) {
        HandwritingControl& c = HandwritingControls.records[i];
        // Popup controls of all sets are hidden, but only those of the requested set count toward
        // the result.
        if (c.layer != kPopupLayer || !c.visible) continue;
        c.visible = c.enabled = 0;
        if (set == kAnyMenuSet || c.set == set) closed = true;
    }
    // Selects the current part again when its edit buttons were showing before the loop.
    if (editButtons) CallHook(GetControlHooks().selectPart, CurrentInkPart);
    bool any = false, ofSet = false;
    CloseMenusOfSet(set, &any, &ofSet);
    closed = closed || ofSet;
    // When nothing of the requested set was open, the selection is kept and no repaint is made.
    if (!closed) return false;
    if (HasSelectedBarRange()) {
        SelectionFirstBar = SelectionLastBar = nullptr;
        ClearStrokeSelection(false);
        ClearLiveStroke();
    }
    // Painted at once, because callers often go on to a hook or a prompt, and the closed menu
    // should be gone by then.
    RepaintNow();
    return true;
}

// There are three outcomes: null outside every open menu, the menu with kMenuMissed on a margin,
// separator or disabled row, and the menu with the row's code. Callers need the second one to
// swallow a press that chooses nothing.
HandwritingPopupMenu* HitTestPopupMenu(int32_t set, int32_t x, int32_t y, int32_t* code) {
    for (int32_t i = 0; i < PopupMenuTable.count; i++) {
        HandwritingPopupMenu& m = PopupMenuTable.menus[i];
        if (!m.open || (set != kAnyMenuSet && m.set != set)) continue;
        if (x < m.left || x >= m.right || y < m.top || y >= m.bottom) continue;
        int32_t found = kMenuMissed;
        for (int32_t r = 0; r < m.rowCount; r++) {
            const RECT box = AbsoluteRow(&m, m.rows[r]);
            // Left and top belong to the row, right and bottom do not, so a point on the border of
            // two joined rows hits just one.
            if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
                if (m.rows[r].flags & kRowSelectable) found = m.rows[r].code;
                break;
            }
        }
        if (code) *code = found;
        return &m;
    }
    return nullptr;
}

// The rectangle is left untouched when the row is not found, so callers set it to zero beforehand.
bool GetMenuItemRect(const HandwritingPopupMenu* menu, int32_t code, RECT* rect) {
    if (!menu) return false;
    for (int32_t i = 0; i < menu->rowCount; i++)
        if (menu->rows[i].code == code) {
            *rect = AbsoluteRow(menu, menu->rows[i]);
            return true;
        }
    return false;
}

// The selectable flag decides both whether HitTestPopupMenu reports the row and whether it is
// drawn in the disabled colour.
void SetMenuItemEnabled(HandwritingPopupMenu* menu, int32_t code, bool on) {
    if (PopupMenuRow* r = FindRow(menu, code))
        r->flags = on ? (r->flags | kRowSelectable) : (r->flags & ~kRowSelectable);
}

void SetMenuItemBold(HandwritingPopupMenu* menu, int32_t code, bool on) {
    if (PopupMenuRow* r = FindRow(menu, code)) r->flags = on ? (r->flags | kRowBold) : (r->flags & ~kRowBold);
}

// Marks the row and records the choice in one step. Turning a row off drops the whole choice,
// whichever menu it was in.
void PressMenuItem(HandwritingPopupMenu* menu, int32_t code, bool on) {
    if (PopupMenuRow* r = FindRow(menu, code))
        r->flags = on ? (r->flags | kRowPressed) : (r->flags & ~kRowPressed);
    PressedMenu = on ? menu : nullptr;
    ChosenMenuCode = on ? code : kNothingChosen;
}

void ClearPressedRows(HandwritingPopupMenu* menu) {
    if (!menu) return;
    for (int32_t i = 0; i < menu->rowCount; i++) menu->rows[i].flags &= ~kRowPressed;
}

// Free-standing menus are left out and have OpenSet5MenuBox instead. A null rectangle just asks
// whether such a menu is open.
bool OpenMenuBox(RECT* rect) {
    for (int32_t i = 0; i < PopupMenuTable.count; i++) {
        const HandwritingPopupMenu& m = PopupMenuTable.menus[i];
        if (!m.open || IsSet5(m)) continue;
        if (rect) *rect = {m.left, m.top, m.right, m.bottom};
        return true;
    }
    return false;
}

bool OpenSet5MenuBox(RECT* rect) {
    for (int32_t i = 0; i < PopupMenuTable.count; i++) {
        const HandwritingPopupMenu& m = PopupMenuTable.menus[i];
        if (!m.open || !IsSet5(m)) continue;
        if (rect) *rect = {m.left, m.top, m.right, m.bottom};
        return true;
    }
    return false;
}

// ---- The pen ---------------------------------------------------------------------------

namespace {

// A press on a menu of the set: a row pressed, or swallowed inside the menu.
bool PressInSet(int32_t set, int32_t x, int32_t y) {
    int32_t code = kMenuMissed;
    HandwritingPopupMenu* m = HitTestPopupMenu(set, x, y, &code);
    if (!m) return false;
    // A press on a gap is taken and the menu stays open, so it does not reach the ink underneath.
    if (code == kMenuMissed) return true;
    PressMenuItem(m, code, true);
    RepaintNow();
    return true;
}

// Sets 3 and 4: a press on them while a free-standing menu is open closes
// that menu and is taken.
bool PressInAreaSet(int32_t set, int32_t x, int32_t y) {
    // A free-standing menu lies over the others, so it gets the press first.
    if (PressMenuInSet5(x, y)) return true;
    int32_t code = kMenuMissed;
    HandwritingPopupMenu* m = HitTestPopupMenu(set, x, y, &code);
    if (!m) return false;
    if (OpenSet5MenuBox(nullptr)) {
        CloseHandwritingMenus(kMenuSetFree);
        // Closing only clears the open flag and moves no entries, so m still points at the same
        // menu.
        ClearPressedRows(m);
        RepaintNow();
        return true;
    }
    if (code == kMenuMissed) return true;
    PressMenuItem(m, code, true);
    RepaintNow();
    return true;
}

}  // namespace

bool PressMenuInSet5(int32_t x, int32_t y) { return PressInSet(kMenuSetFree, x, y); }

bool PressMenuInSet0(int32_t x, int32_t y) {
    // The order matters where the menus overlap: the free-standing one is asked before the
    // toolbar's.
    return PressMenuInSet5(x, y) || PressInSet(kMenuSetToolbar, x, y);
}

bool PressMenuInSet3(int32_t x, int32_t y) { return PressInAreaSet(kMenuSetArea, x, y); }

bool PressMenuInSet4(int32_t x, int32_t y) { return PressInAreaSet(kMenuSetFormatted, x, y); }

bool PressPopupMenus(int32_t x, int32_t y) { return PressMenuInSet0(x, y) || PressMenuInSet3(x, y); }

bool TrackMenuPress(int32_t x, int32_t y) {
    if (PressedMenu && ChosenMenuCode != kNothingChosen) {
        int32_t code = kMenuMissed;
        HandwritingPopupMenu* m = HitTestPopupMenu(PressedMenu->set, x, y, &code);
        // Leaving the row drops the press for good: coming back finds no PressedMenu, so the row
        // does not light up again until the next press.
        if (m != PressedMenu || code != ChosenMenuCode) {
            ClearPressedRows(PressedMenu);
            PressedMenu = nullptr;
            ChosenMenuCode = kNothingChosen;
            RepaintAfterMenu();
            return true;
        }
    }
    // With the press unchanged or absent, the move counts as taken while a menu that is not
    // free-standing is open.
    return OpenMenuBox(nullptr);
}

bool OnPopupMenuItemChosen() {
    const bool pressed = PressedMenu && ChosenMenuCode != kNothingChosen;
    // OpenMenuBox does not see free-standing menus, so the transposition menu, which is one, needs
    // its own test. Without it a choice there would be passed over.
    if (!OpenMenuBox(nullptr) && !(pressed && PressedMenu->id == kTranspositionMenu)) return false;
    // A release on a gap, a disabled row or off the row the pen pressed
    // chooses nothing and closes the menus.
    if (!pressed) {
        CloseHandwritingMenus(kAnyMenuSet);
        return true;
    }
    // Copied because closing the menus resets ChosenMenuCode before the hooks run.
    const int32_t code = ChosenMenuCode;
    switch (PressedMenu->id) {
    case kInstrumentMenu:
        // The transposition menu has just opened in place of this one, and the closing at the end
        // would shut it again.
        if (!ChooseInstrumentRow(code)) return true;
        break;
    case kFormattedMenu:
        // Closed and repainted before the hook starts, so that the menu is not left on the screen
        // while it works.
        CloseHandwritingMenus(kMenuSetFormatted);
        if (code == kEditScoreCode) CallHook(gMenuHooks.editScore);
        if (code == kNewScoreCode) CallHook(gMenuHooks.newScore);
        return true;
    case kStaffRowMenu: OnStaffRowMenuItem(); return true;
    case kChordMenu: OnChordMenuItemChosen(); return true;
    case kTranspositionMenu: {
        // Read from the copied code, then handed on after closing. The value is negative for down,
        // positive for up, and 0 for the row labelled None, which still makes the copy.
        const int32_t k = TranspositionOf(code);
        ClearChoice();
        CloseHandwritingMenus(kAnyMenuSet);
        AskHook(false, gMenuHooks.duplicatePartTransposed, k);
        return true;
    }
    }
    ClearChoice();
    CloseHandwritingMenus(kAnyMenuSet);
    return true;
}

// ---- Drawing ----------------------------------------------------------------------------

void DrawPopupMenu(HDC dc, int32_t set) {
    const HandwritingPopupMenu* m = nullptr;
    for (int32_t i = 0; i < PopupMenuTable.count && !m; i++)
        if (PopupMenuTable.menus[i].open && PopupMenuTable.menus[i].set == set) m = &PopupMenuTable.menus[i];
    if (!m || !dc) return;
    const RECT box{m->left, m->top, m->right, m->bottom};
    // Nothing is set up for a box outside the area being painted. The returns up to here come
    // before the shared drawing state is changed, so they have nothing to restore.
    if (!ReachesPaintedArea(dc, box)) return;
    Gdiplus::GpGraphics* g = nullptr;
    if (gp::GdipCreateFromHDC(dc, &g) != Gdiplus::Ok) return;
    gp::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
    GraphicsTarget target{g, Gdiplus::Ok};
    // The primitives take context, colour and opacity from globals. They are kept here and put
    // back at the end, so that the rest of the painting is not affected.
    const HDC keptDc = CurrentDrawDC;
    const COLORREF keptColour = CurrentDrawColour;
    const uint8_t keptAlpha = DrawAlpha;
    CurrentDrawDC = dc;
    DrawAlpha = 255;

    SetDrawColour(kBoxColour);
    // Filled one pixel inside each edge, given by the lower left corner and a size, with y
    // negated.
    FillRectangleClipped(m->left + 1, -(m->bottom - 1), m->right - m->left - 2, m->bottom - m->top - 2,
                         &target);
    if (IsSet5(*m)) {
        SetDrawColour(kEdgeColour);
        DrawLine(m->left, m->top, m->right, m->top, 1, &target);
        DrawLine(m->left, m->bottom - 1, m->right, m->bottom - 1, 1, &target);
    }
    const bool freeOpen = OpenSet5MenuBox(nullptr);
    // The graphics object is released before any text is drawn and made anew around each shape
    // below, so it is never alive during a text call on the same context.
    gp::GdipDeleteGraphics(g);
    g = nullptr;
    DrawStyledText(nullptr, 0, 0, false, false, false, -1, 0, 0);  // device-pixel fonts, baseline aligned
    wchar_t label[kMenuLabelChars];
    for (int32_t i = 0; i < m->rowCount; i++) {
        const PopupMenuRow& r = m->rows[i];
        const RECT a = AbsoluteRow(m, r);
        // The line stands between two columns, 48 pixels right of the last row of the left one. A
        // column that begins with a separator gets none, so the middle column of the transposition
        // menu has no line before it.
        if (StartsColumn(m, i) && r.code != kMenuSeparator) {
            const RECT p = AbsoluteRow(m, m->rows[i - 1]);
            if (gp::GdipCreateFromHDC(dc, &g) == Gdiplus::Ok) {
                GraphicsTarget t{g, Gdiplus::Ok};
                // Set directly because it is a plain RGB value, while SetDrawColour is given
                // colour numbers.
                CurrentDrawColour = kColumnLine;
                DrawLine(p.right + kRightMargin, m->top, p.right + kRightMargin, m->bottom, 2, &t);
                gp::GdipDeleteGraphics(g);
                g = nullptr;
            }
        }
        if (r.code >= 10000) continue;
        const bool pressed = r.flags & kRowPressed;
        if (pressed && gp::GdipCreateFromHDC(dc, &g) == Gdiplus::Ok) {
            GraphicsTarget t{g, Gdiplus::Ok};
            SetDrawColour(kPressedFill);
            FillRectangleClipped(a.left, -a.bottom, a.right - a.left, a.bottom - a.top, &t);
            gp::GdipDeleteGraphics(g);
            g = nullptr;
        }
        // Text menus carry their own labels; code menus name their rows by code.
        if (r.label)
            std::wcsncpy(label, r.label, kMenuLabelChars);
        else
            GetMenuItemLabel(r.code, label);
        label[kMenuLabelChars - 1] = 0;
        // Rows of an ordinary menu also look disabled while a free-standing menu is open, since a
        // press on them then only closes that menu.
        const int32_t colour = pressed                                                      ? kBoxColour
                               : (!(r.flags & kRowSelectable) || (!IsSet5(*m) && freeOpen)) ? kDisabledColour
                                                                                            : kTextColour;
        const int32_t h = a.bottom - a.top;
        // A quarter of the row's height is left below the baseline, 12 pixels in a row of 48, so
        // the text stays in place when rows are squeezed.
        const int32_t baseline = a.bottom - h / 4;
        DrawStyledText(label, colour, kMenuTextStyle, false, false, false, -1, a.left, -baseline);
        // Bold is made by drawing the text a second time one pixel to the right, so it needs no
        // other font and no new measurement.
        if (r.flags & kRowBold)
            DrawStyledText(label, colour, kMenuTextStyle, false, false, false, -1, a.left + 1, -baseline);
        if ((r.flags & kRowChecked) && gp::GdipCreateFromHDC(dc, &g) == Gdiplus::Ok) {
            GraphicsTarget t{g, Gdiplus::Ok};
            gp::GdipSetSmoothingMode(g, Gdiplus::SmoothingModeAntiAlias);
            SetDrawColour(colour);
            const int32_t mid = (a.top + a.bottom) / 2;
            // The check mark lies in the 80-pixel left margin, from 45 to 18 pixels before the
            // text. In a row of 48 it goes from 24 down to 36 and then up to 12.
            DrawLine(a.left - 45, mid, a.left - 35, a.bottom - h / 4, 3, &t);
            DrawLine(a.left - 35, a.bottom - h / 4, a.left - 18, a.top + h / 4, 3, &t);
            gp::GdipDeleteGraphics(g);
            g = nullptr;
        }
    }
    DrawStyledText(nullptr, 0, 0, false, false, false, -1, 0, 0);
    CurrentDrawDC = keptDc;
    CurrentDrawColour = keptColour;
    DrawAlpha = keptAlpha;
}

// ---- The empty score, the staff rows ------------------------------------------------------

void UpdateEmptyScoreControls() {
    // An empty score that is not shown formatted offers its instruments at once; in any other case
    // the menu is closed.
    if (!MenuHasParts() && !MenuFormatted()) {
        // The buttons are placed first because the menu takes its position from a control, and the
        // anchor rectangle below is read from one as well.
        PlaceAddPartButtons();
        RebuildAddPartMenu();
        RECT r{};
        GetControlRect(kPartButtonSet, kAddPartControl, &r);
        MenuAnchorRect = r;
        OpenPopupMenu(kMenuSetArea, kInstrumentMenu, r.left, r.top);
        return;
    }
    if (HandwritingPopupMenu* m = FindPopupMenu(kMenuSetArea, kInstrumentMenu)) m->open = 0;
    RepaintAfterMenu();
}

bool OpenStaffRowMenu(int32_t row, int32_t x, int32_t y) {
    // Staff 0 is not offered, so with fewer than two staves there would be nothing to choose.
    const int32_t n = AskHook(int32_t(0), gMenuHooks.staffCount);
    if (n < 2) return false;
    const int32_t present = AskHook(int32_t(-1), gMenuHooks.rowStaff, row);
    int32_t above = 0, below = 0;
    CallHook(gMenuHooks.rowGroup, row, &above, &below);
    // The n - 1 staves from 1 up, a separator and the last row. For n = 4 that is 5 entries:
    // staves at 0 to 2, the separator at 3 and the last row at 4.
    const int32_t count = n - 1 + 2;
    auto* labels = new (std::nothrow) wchar_t[count][kMenuLabelChars];
    int32_t* codes = new (std::nothrow) int32_t[count];
    // Either allocation may have failed; deleting the null one does nothing.
    if (!labels || !codes) {
        delete[] labels;
        delete[] codes;
        return false;
    }
    bool ownName = false;
    for (int32_t staff = 1; staff < n; staff++) {
        wchar_t* label = labels[staff - 1];
        label[0] = 0;
        // A hook that succeeds but leaves the label empty counts as having no name, and the
        // numbered one is used.
        const bool named = AskHook(false, gMenuHooks.staffName, staff, label, kMenuLabelChars) && label[0];
        if (!named) std::swprintf(label, kMenuLabelChars, L"Part %d", staff);
        // Remembers whether the staff now in the row has a real name, which decides between Rename
        // and Other below. If no staff is present it stays false.
        if (staff == present) ownName = named;
        codes[staff - 1] = kStaffRowCodeBase + staff;
    }
    std::wcscpy(labels[n - 1], L"-");
    codes[n - 1] = kMenuSeparator;
    std::wcscpy(labels[n], ownName ? L"Rename..." : L"Other...");
    codes[n] = ownName ? kRenameStaffCode : kOtherStaffCode;
    HandwritingPopupMenu* m =
        BuildTextMenu(labels, kStaffRowMenu, kMenuSetFormatted, x, y, codes, count, false);
    // The menu made its own copies of the labels and codes, so both arrays can go even when
    // building failed.
    delete[] labels;
    delete[] codes;
    if (!m) return false;
    for (int32_t staff = 1; staff < n; staff++) {
        PopupMenuRow* r = FindRow(m, kStaffRowCodeBase + staff);
        if (!r) continue;
        // A move that would split the rows its system shares stays out.
        const bool splits = staff - 1 < above || n - staff - 1 < below;
        // With n = 5 and one row above and one below in the group, staff 1 has 0 staves before it
        // and staff 4 has 0 after it, so both are disabled and 2 and 3 remain. The staff already
        // in the row is checked and cannot be chosen either.
        if (staff == present) {
            r->flags = (r->flags | kRowChecked) & ~kRowSelectable;
        } else if (splits) {
            r->flags &= ~kRowSelectable;
        }
    }
    // The menu holds only staff codes, so the row it was opened for is kept here until the choice
    // is made.
    gStaffRow = row;
    MenuAnchorRect = {x, y, x, y};
    OpenPopupMenu(kMenuSetFormatted, kStaffRowMenu, x, y);
    return true;
}

void OnStaffRowMenuItem() {
    const int32_t code = ChosenMenuCode;
    RECT r{};
    // Read before ClearChoice, which forgets the menu the row belongs to. If the row is not found,
    // the anchor stays at the point where the menu opened.
    if (GetMenuItemRect(PressedMenu, code, &r)) MenuAnchorRect = r;
    ClearChoice();
    CloseHandwritingMenus(kAnyMenuSet);
    const int32_t row = gStaffRow;
    // The staff and the count are asked again at the moment of the choice, not kept from the
    // opening of the menu.
    const int32_t present = AskHook(int32_t(-1), gMenuHooks.rowStaff, row);
    const int32_t n = AskHook(int32_t(0), gMenuHooks.staffCount);
    if (code == kRenameStaffCode || code == kOtherStaffCode) {
        wchar_t current[kMenuLabelChars] = L"";
        // Renaming starts from the present name, while a new instrument starts from an empty
        // field.
        if (code == kRenameStaffCode) AskHook(false, gMenuHooks.staffName, present, current, kMenuLabelChars);
        const wchar_t* name =
            AskInstrumentName(code == kRenameStaffCode ? L"Rename instrument" : L"Enter instrument", current);
        // A typed name goes with target n, one past the last staff. A cancelled prompt changes
        // nothing.
        if (name) CallHook(gMenuHooks.moveRow, row, present, n, name);
    } else if (code > kStaffRowCodeBase && code < kOtherStaffCode) {
        // The reverse of the coding in OpenStaffRowMenu: base + 3 is staff 3. Moving to an
        // existing staff passes no name, and the staff already there needs no move.
        const int32_t staff = code - kStaffRowCodeBase;
        if (staff != present)
            CallHook(gMenuHooks.moveRow, row, present, staff, static_cast<const wchar_t*>(nullptr));
    }
    // Repainted in every case, also after a cancelled prompt.
    RepaintHandwritingWindow(true);
}
