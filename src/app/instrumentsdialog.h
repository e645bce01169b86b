// instrumentsdialog.h: the Instruments dialog (1123), which lists the main
// score's staves by name and renames, adds, deletes and reorders them, and the
// Instrument dialog (1281), which names one staff from the section and
// instrument word lists in English, German or Italian.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "score/score.h"
#include "text/wordlists.h"

// The staff (list index) the Instrument dialog works on: the stave count − 1
// while a new staff is being created.
extern int CurrentInstrumentIndex;
// The open Instruments dialog; null while it is closed.
extern HWND InstrumentsDialogWindow;
// The selected section of the Instrument dialog (−1: none); kept for the run.
extern int CurrentSection;
extern wchar_t InstrumentNameBuffer[kStaveNameChars];
// Set: naming a staff respells its notes for the instrument's transposition.
extern bool RewriteNotesFlag;

// Instrument languages as the setting stores them.
const int kLanguageEnglish = 0, kLanguageGerman = 1, kLanguageItalian = 4;
const int kInstrumentSectionCount = 9;

// The nine section names of a section list; missing names (a short or absent
// list) are empty. Never reads past the list's size.
std::vector<std::string> InstrumentSectionNames(const WordList* list);
// The first names of the instruments of one section of an instrument list. A
// separator that comes before any instrument opens section 0 and is not
// counted. The walk stops at the list's end byte, at its size, and at a name
// without its terminator.
std::vector<std::string> SectionInstrumentNames(const WordList* list, int section);

void FillInstrumentList(HWND dialog, bool rebuild);
void UpdateInstrumentButtons(HWND dialog);
// Moves one staff name to insertion point `to` (0..staff count); the streams
// and the other attributes stay.
void MoveStaffName(HWND dialog, int from, int to);
// Removes the staff (1-based), which holds only bar lines, page starts and the
// end mark, from the main score: the later staves move up one slot with their
// streams, page starts, names and attributes. Returns the new stave count.
int DeleteStaff(int staff);
// Stores InstrumentNameBuffer as the name of staff CurrentInstrumentIndex + 1,
// creating the staff when it is one past the last.
void ApplyInstrumentName();

INT_PTR CALLBACK InstrumentsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK InstrumentDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The modal Instruments dialog; fromStaffClick starts at the staff of the
// editor's current staff row instead of the first staff.
void OpenInstrumentsDialog(HWND owner, bool fromStaffClick);

// The calls that reach the rest of the program. Null members are skipped; the
// program's defaults are the editor's undo snapshot and the renderer's layout.
struct InstrumentDialogHooks {
    void (*takeUndoSnapshot)() = nullptr;
    void (*relayoutScoreView)() = nullptr;
    // Respells the staff's notes from its start for the transposition.
    void (*respellStaff)(int staff, int transposition) = nullptr;
};
void SetInstrumentDialogHooks(const InstrumentDialogHooks& hooks);
// The program's hooks (the editor and the renderer).
InstrumentDialogHooks DefaultInstrumentDialogHooks();
