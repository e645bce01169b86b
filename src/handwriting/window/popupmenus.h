// popupmenus.h: the handwriting window's own-drawn popup menus: white boxes
// of rows that open under a button or at a point, follow the pen while it is
// down and run the chosen row when it comes up. A menu is built from a list
// of codes (the instrument menu, the transposition menu, the formatted
// display's menu) or from texts (the staff-row menu), fitted into the window
// (moved, its margins dropped, its rows squeezed), hit-tested, pressed,
// drawn and closed here; what a chosen row does to the score goes through
// PopupMenuHooks, which the shell installs.
//
// Coordinates are window pixels (the raw client y, never panel-relative).
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

const int32_t kPopupMenuCapacity = 10;
const int32_t kMenuLabelChars = 128;

// Menu sets: the toolbar strip, the area's part buttons, the formatted
// display, free-standing menus opened at a point; 8 in queries means any.
const int32_t kMenuSetToolbar = 0, kMenuSetArea = 3, kMenuSetFormatted = 4, kMenuSetFree = 5, kAnyMenuSet = 8;
// Menu ids.
const int32_t kInstrumentMenu = 0, kFormattedMenu = 3, kChordMenu = 7, kStaffRowMenu = 8,
              kTranspositionMenu = 9;

// Row codes besides the instrument rows 0..47.
const int32_t kFirstTransposeDown = 49, kLastTransposeDown = 60, kNoTransposition = 61,
              kFirstTransposeUp = 62, kLastTransposeUp = 73;
const int32_t kEditScoreCode = 2024, kNewScoreCode = 2025;
const int32_t kStaffRowCodeBase = 2042;  // staff s is code base + s
const int32_t kOtherStaffCode = 2065, kRenameStaffCode = 2066;
const int32_t kMenuSeparator = 10001;  // a 24-pixel gap, neither drawn nor chosen
const int32_t kMenuColumnBreak = 10002;
const int32_t kMenuMissed = 10003;  // a hit inside a menu but on no selectable row
const int32_t kNothingChosen = 10004;
const int32_t kMenuListEnd = 10005;

// Instrument rows that are actions.
const int32_t kOrchestraRow = 19, kChoirRow = 36, kOrganRow = 42, kTranspositionRow = 46, kOtherRow = 47;

// Row flags.
const uint16_t kRowSelectable = 1, kRowChecked = 2, kRowPressed = 4, kRowBold = 8;

struct PopupMenuRow {
    int32_t code;
    wchar_t* label;                    // text menus only: the row's own 128-character buffer
    int32_t left, top, right, bottom;  // relative to the menu's left and top
    uint16_t flags;
};

struct HandwritingPopupMenu {
    int32_t set;
    int32_t id;
    PopupMenuRow* rows;  // owned by the menu
    int32_t rowCount;
    int32_t left, top, right, bottom;
    uint8_t open;
};

struct PopupMenuTableRecord {
    HandwritingPopupMenu menus[kPopupMenuCapacity];
    int32_t count;
};
extern PopupMenuTableRecord PopupMenuTable;
extern int32_t ChosenMenuCode;             // kNothingChosen when none
extern HandwritingPopupMenu* PressedMenu;  // the menu whose row is pressed, or null
extern RECT MenuAnchorRect;                // where the last menu was opened from

// One row of the instrument choices: its code, name, staves, the clef code
// of each staff (1 treble, 4 alto, 7 bass, 9 percussion; 128 none), the
// second per-staff value (1 for an octave-down treble) and the recogniser's
// instrument code (-1 standing for 75520). Rows of 0 staves stand for
// several instruments or for an action.
struct InstrumentChoice {
    int32_t code;
    const wchar_t* name;
    uint8_t staffCount;
    int32_t clef[2];
    int32_t second[2];
    int32_t instrumentCode;
};
const int32_t kInstrumentChoiceCount = 48;
extern const InstrumentChoice InstrumentChoiceTable[kInstrumentChoiceCount + 1];  // ends with kMenuListEnd

// One instrument to insert: after the instrument that holds part
// `position` - 1, with its staves (at most 2), clef codes and second values,
// the name (null: none) and the recogniser's options word. `final` marks the
// last insertion of a series (the area is laid out again then).
struct InstrumentInsertion {
    int32_t position;
    int32_t staffCount;
    bool final;
    const wchar_t* name;
    int32_t clef[2];
    int32_t second[2];
    int32_t options;
};

// What a chosen row does to the score, and what the menus read of it.
// Unset: nothing is inserted, nothing asked, the rows of the staff-row
// menu are absent.
struct PopupMenuHooks {
    // Inserts one instrument and makes its (first) part current; false when
    // the score holds as many parts as it can.
    bool (*insertInstrument)(const InstrumentInsertion& insertion) = nullptr;
    // The current part duplicated after its instrument, transposed by the
    // semitones (0: not transposed); false when nothing was duplicated.
    bool (*duplicatePartTransposed)(int32_t semitones) = nullptr;
    // The formatted display's rows: back to the ink, a new score.
    void (*editScore)() = nullptr;
    void (*newScore)() = nullptr;
    int32_t (*formattedPageCount)() = nullptr;
    // A stored score is current (its empty part list opens the menu).
    bool (*storedScoreCurrent)() = nullptr;
    // The handwriting window's one-line prompt: the answer, or null when
    // cancelled; and the error box.
    const wchar_t* (*prompt)(const wchar_t* question, const wchar_t* defaultText) = nullptr;
    void (*showError)(const wchar_t* text) = nullptr;
    // The instrument list's clef number and octave number of a name; false
    // when the list does not know it.
    bool (*instrumentClef)(const wchar_t* name, int32_t* clef, int32_t* octave) = nullptr;
    // The formatted score's staves (1 .. count - 1) and their names (false:
    // none of its own), the staff a staff row shows, how many rows of the
    // row's system lie above and below it, and a row moved to another staff
    // (a new one named `newName` when it is not null); the display is built
    // again and the state saved after a move.
    int32_t (*staffCount)() = nullptr;
    bool (*staffName)(int32_t staff, wchar_t* name, int32_t capacity) = nullptr;
    int32_t (*rowStaff)(int32_t row) = nullptr;
    void (*rowGroup)(int32_t row, int32_t* above, int32_t* below) = nullptr;
    void (*moveRow)(int32_t row, int32_t fromStaff, int32_t toStaff, const wchar_t* newName) = nullptr;
};
void SetPopupMenuHooks(const PopupMenuHooks& hooks);
PopupMenuHooks GetPopupMenuHooks();

// Building.
bool BuildCodeMenu(int32_t set, int32_t id, const int32_t* codes, int32_t anchorId);
HandwritingPopupMenu* BuildTextMenu(const wchar_t (*labels)[kMenuLabelChars], int32_t id, int32_t set,
                                    int32_t x, int32_t y, const int32_t* codes, int32_t count, bool centred);
void DeletePopupMenu(int32_t set, int32_t id);
void DeleteAllPopupMenus();
void RebuildPopupMenus();
void RebuildAddPartMenu();
// The instrument name for codes below 48, the fixed texts of the other
// codes, an empty text for unknown ones (out holds kMenuLabelChars).
void GetMenuItemLabel(int32_t code, wchar_t* out);
int32_t MenuColumnWidth(const int32_t* codes, int32_t start);
int32_t MeasureMenuText(const wchar_t* text);
// Moves a menu taller or wider than the window into it: up (never above
// 48 pixels in a portrait window), then without its margins, then with its
// rows squeezed; left, then with narrower columns.
void FitPopupMenuToWindow(HandwritingPopupMenu* menu);

// Opening, closing, queries.
void OpenPopupMenu(int32_t set, int32_t id, int32_t x, int32_t y);
void CloseAddPartMenu();
void CloseMenusOfSet(int32_t set, bool* anyClosed, bool* setClosed);
bool CloseHandwritingMenus(int32_t set);
HandwritingPopupMenu* FindPopupMenu(int32_t set, int32_t id);
HandwritingPopupMenu* HitTestPopupMenu(int32_t set, int32_t x, int32_t y, int32_t* code);
bool GetMenuItemRect(const HandwritingPopupMenu* menu, int32_t code, RECT* rect);
void SetMenuItemEnabled(HandwritingPopupMenu* menu, int32_t code, bool on);
void SetMenuItemBold(HandwritingPopupMenu* menu, int32_t code, bool on);
void PressMenuItem(HandwritingPopupMenu* menu, int32_t code, bool on);
void ClearPressedRows(HandwritingPopupMenu* menu);
// The first open menu not of set 5, or of set 5; false when none.
bool OpenMenuBox(RECT* rect);
bool OpenSet5MenuBox(RECT* rect);

// The pen over the menus: presses (true when a menu took it), moves and the
// release (true when the menus took it).
bool PressMenuInSet0(int32_t x, int32_t y);
bool PressMenuInSet3(int32_t x, int32_t y);
bool PressMenuInSet4(int32_t x, int32_t y);
bool PressMenuInSet5(int32_t x, int32_t y);
// The pen input's press in the writing area: sets 5, 0 and 3 in turn.
bool PressPopupMenus(int32_t x, int32_t y);
bool TrackMenuPress(int32_t x, int32_t y);
bool OnPopupMenuItemChosen();

// Draws the first open menu of the set on the context.
void DrawPopupMenu(HDC dc, int32_t set);

// No parts (and no formatted display): the instrument menu opens under Add
// part by itself; otherwise it closes.
void UpdateEmptyScoreControls();

// The formatted display's staff-row menu for a tap on a row's name.
bool OpenStaffRowMenu(int32_t row, int32_t x, int32_t y);
void OnStaffRowMenuItem();
