// styletable.h: the handwriting styles the user keeps for the run of the
// program: the table, the option catalogue the styles choose from, the option
// grid's layout and clicks, New with its numbering, sorting, deleting and the
// lines of "QHWStyles.txt". Portable: no window, no file; the dialogs'
// painting and the file's writing sit in styledialogsupport.h.
//
// After any operation here: 0 <= count <= kMaxHandwritingStyles and every
// name is terminated within kStyleNameChars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

const int kMaxHandwritingStyles = 1024;
const int kStyleNameChars = 256;  // with the terminator
const int kStyleObjectTypes = 9;
const int kMaxSelectedOptions = 32;
const int kMaxCatalogueOptions = 512;
const int kStyleOptionNameChars = 65;  // 64 characters and the terminator
const wchar_t kStyleLabelSeparator = L'\u00A6';

// The object types, in the order of a style's selection blocks.
enum StyleObjectType {
    kStylePresets = 0,
    kStyleNoteHeads,
    kStyleAccidentals,
    kStyleRests,
    kStyleUnbeamedNotes,
    kStyleBeamGroups,
    kStyleLegerLines,
    kStyleGeneral,
    kStyleNotation,
};

struct StyleSelection {
    uint16_t options[kMaxSelectedOptions];  // indexes into the type's catalogue, in the order chosen
    uint8_t count;                          // 0..32
    uint8_t pad;
};

struct HandwritingStyle {
    wchar_t name[kStyleNameChars];
    StyleSelection selections[kStyleObjectTypes];
    uint8_t builtIn;  // not editable, not removable, never written to the file
    uint8_t pad;
};

struct HandwritingStyleTableRecord {
    HandwritingStyle entries[kMaxHandwritingStyles];
    int32_t count;
};

extern HandwritingStyleTableRecord HandwritingStyleTable;
extern int32_t SelectedStyleIndex;  // the Select dialog's choice; "QHW Current Style"
extern int32_t EditedStyleIndex;    // the entry the Edit dialog works on
extern int32_t NewStyleIndex;       // the entry New made for the open Edit dialog, or -1
extern HandwritingStyle StyleWorkingCopy;

// One option a style may choose. The name is group, underscore, value; the
// label string id is 0 (the name is shown) or a string-table text "row
// label¦option label". A preset (object type 0) lists the names of the
// options it selects in types 1 to 8.
struct StyleOptionDef {
    wchar_t name[kStyleOptionNameChars];
    uint16_t labelId;
    const wchar_t* const* presetNames;
    uint16_t presetCount;
};

struct StyleOptionCatalogueEntry {
    const StyleOptionDef* options[kMaxCatalogueOptions];
    int32_t count;  // only the low byte counts: at most 255 options are used
};
// Empty in the program: nothing supplies options yet, so the grid shows only
// its frame and the preview the default parameters. Tests install their own.
extern StyleOptionCatalogueEntry StyleOptionCatalogue[kStyleObjectTypes];

// Options of a type that are used (the count's low byte, at most the array).
int UsableStyleOptionCount(int objectType);
// The option at an index of a type's catalogue, or null when the index is not
// a usable one or the slot is empty.
const StyleOptionDef* FindStyleOption(int objectType, int index);
// The type's name in the file ("Presets", "NoteHeads", ...); null outside 0..8.
const wchar_t* StyleObjectFileName(int objectType);

// Copies the group part of an option name (before the first underscore that is
// not the first character; the whole name without one) into out, cut to
// capacity - 1 characters and terminated.
void GetOptionNamePrefix(const wchar_t* name, wchar_t* out, size_t capacity);
// Case-insensitive equality of two texts.
bool SameStyleText(const wchar_t* a, const wchar_t* b);

// ---- The option grid ---------------------------------------------------------

const int kGridFirstBaseline = 13;
const int kGridRowStep = 18;
const int kGridRowLabelX = 2;
const int kGridFirstBoxX = 111;
const int kGridBoxPitch = 104;
const int kGridBoxWidth = 103, kGridBoxHeight = 17;
const int kGridBoxAboveBaseline = 12, kGridBoxBelowBaseline = 6;

enum StyleOptionState : uint8_t { kOptionNotSelected = 0, kPresetChanged = 1, kOptionSelected = 2 };

// Where one option of the grid lies (grid client pixels) and how it shows.
// The hit box is one pixel wider than the drawn box.
struct StyleOptionHitBox {
    int32_t left, top, right, bottom;
    uint16_t row;
    uint8_t state;
    uint8_t pad;
    int32_t baseline;  // the row's baseline, where the labels stand
    bool startsRow;    // the first option of its row: the row label goes before it
};

// The grid of one object type for a style: one box per usable option, in
// catalogue order (box i is option i).
std::vector<StyleOptionHitBox> LayOutStyleOptionGrid(int objectType, const HandwritingStyle& style);

// A click at (x, y) in grid client pixels on the grid laid out in `boxes`:
// moves the row's selection to an unselected option, and a preset's options
// into types 1 to 8. True when a box was hit (whether or not anything changed).
bool ToggleStyleOptionAt(HandwritingStyle& style, const std::vector<StyleOptionHitBox>& boxes, int objectType,
                         int x, int y);

// ---- Table operations --------------------------------------------------------

// New without the dialogs: inserts a copy of the selected style behind it,
// numbers its name and makes it the selected one. An empty table first gets an
// entry with an empty name and no selections; a selected index outside the
// table counts as its last entry. Returns the new entry's index, or -1 when
// the table is full.
int InsertHandwritingStyleCopy();
// The name New gives a copy of entry `index` (the copy not yet in the table).
void NumberStyleName(int index, wchar_t (&name)[kStyleNameChars]);
// Sorts by name, case-insensitively; the selected and edited indexes follow
// their entries.
void SortHandwritingStyles();
// Removes entry i (nothing for an empty table or an index outside it); the
// selected index stays inside the table.
void DeleteHandwritingStyle(int index);
// Empties the table and resets the indexes (start of run, tests).
void ResetHandwritingStyles();

// The lines of "QHWStyles.txt", in order, without their line ends.
std::vector<std::wstring> ComposeStylesFileLines();
