// filedialogs.h: the frame's file commands: Open and Open PDFs into the open
// queue, Save, Save As and Save MusicXML for each kind of document window (one
// shared common-dialog record, a filter list per document, hooks that keep the
// name's extension in step with the chosen type), and files dropped on the
// frame. The writers and the queue's opener belong to their subsystems.
// UI thread only.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "score/scorefile.h"

// The score Save As types (1-based filter indexes). The first three are the
// program's own score file in the current format and in versions 4 and 3.
enum ScoreSaveType {
    kSaveScoreCurrent = 1,
    kSaveScoreVersion4 = 2,
    kSaveScoreVersion3 = 3,
    kSaveMidi = 4,
    kSaveMusicXml = 5,
    kSaveNiff = 6,
};
const int kLastScoreSaveType = kSaveNiff;
// lParam of the save commands that targets the score window whatever is active.
const LPARAM kTargetScoreWindow = kSaveTargetScoreWindow;

// How many older score-file versions the score save dialog offers; set to 2
// before every score Save As.
extern int32_t OlderScoreVersionTypes;
// The score-file version chosen at the last save (0: current, 4 or 3).
extern int ScoreSaveVersion;
// The last names the score was saved under as MusicXML and as NIFF (the MIDI
// writer keeps its own, the score file is ScoreFilePath).
extern std::wstring ScoreMusicXmlFileName, ScoreNiffFileName;
// The page image's save kind chosen last in its Save As: 1 TIFF, 2 BMP.
extern int PageSaveType;

// Appends "description (pattern)", NUL, pattern, NUL and a closing NUL at
// *length (wide characters) and advances *length past the pair.
void AppendFileFilter(wchar_t* buffer, const wchar_t* description, const wchar_t* pattern, int* length);

// The remembered save type as the score dialog offers it: a type outside
// 1..6 (the PDF and Wave types of older settings) reads as 1.
int RememberedScoreSaveType();

// Open (40017) or Open PDFs (42271).
void OpenFilesCommand(int command);
// Save, Save As and Save MusicXML for the active document window (or the score
// window with lParam kTargetScoreWindow).
void SaveCommand(HWND active, LPARAM lParam);
void SaveAsCommand(HWND active, LPARAM lParam);
void SaveMusicXmlCommand(HWND active, LPARAM lParam);

UINT_PTR CALLBACK ScoreSaveDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
UINT_PTR CALLBACK PageSaveDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
UINT_PTR CALLBACK HandwritingSaveDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);

// The extension a file without one has by its first four bytes: ".tif",
// ".pdf" or ".jpg"; empty for anything else or a file that cannot be read.
std::wstring GuessExtensionFromContents(const wchar_t* path);
// WM_DROPFILES: queues the dropped files of the program's types and opens
// them; true when at least one file was queued. Always releases the drop.
bool AcceptDroppedFiles(HDROP drop);
