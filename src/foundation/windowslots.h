// windowslots.h: the process-wide handles of the program's panes, documents,
// toolbars and floating windows, and the hooks through which the window
// helpers reach the subsystems that own those windows.
//
// A slot holds a window handle, or a small number from 0 to 9 while its window
// does not exist. The document slots go back to distinct small numbers when
// their document is closed (score 1, page 2, handwriting 4), so a slot value
// alone tells "never opened" from "closed". Only values above 9 that name an
// existing window are ever used as handles.
#pragma once

#include <windows.h>

#include <cstdint>

// The value a slot holds while its window does not exist.
inline HWND AbsentSlot(int value) { return reinterpret_cast<HWND>(static_cast<intptr_t>(value)); }
const int kLargestAbsentSlot = 9;
// What a closed document's view and child slots hold.
const int kClosedScoreSlot = 1, kClosedPageSlot = 2, kClosedHandwritingSlot = 4;

// True for a slot above 9 that names an existing window.
bool IsLiveWindow(HWND slot);
// IsLiveWindow and visible.
bool IsLiveVisibleWindow(HWND slot);
// The owner of a dialog about the score: the score view while it exists, else
// the frame (a closed view's slot holds a marker, and a dialog owned by it
// never opens).
HWND ScoreDialogOwner();

// Score document: "OutputM" MDI child with the "Output" view, the "OutImage"
// strip above it and the document's toolbar strip.
extern HWND OutputChildWindow;
extern HWND ScoreViewWindow;
extern HWND ImageStripWindow;
extern HWND ScoreToolbarWindow;
// Scanned-page document: "ScannedM" MDI child with the "Scanned" view and its strip.
extern HWND ScannedChildWindow;
extern HWND ScannedPageWindow;
extern HWND PageToolbarWindow;
// Handwriting document: "ScrivletM" MDI child with the "Scrivlet" area and its strip.
extern HWND HandwritingChildWindow;
extern HWND HandwritingWindow;
extern HWND HandwritingToolbarWindow;
// Frame panes.
extern HWND MdiClientWindow;
extern HWND PageListWindow;  // "ViewPages", left of the MDI client
extern HWND ToolbarWindow;   // the frame's main toolbar
extern HWND StatusBarWindow;
extern HWND FullScreenWindow;  // the frame's full-screen window while it is shown
// The two page fields of the toolbar (its items 10 and 11).
extern HWND PageNumberFieldWindow;
extern HWND PageCountFieldWindow;
// Floating tool windows of the score document.
extern HWND DetailWindow;       // Full Detail
extern HWND RhythmErrorWindow;  // Bad Timing Navigator
extern HWND KeypadWindow;       // "TambKeypad"
// The preferences dialog and its four pages (dialogs 301 to 304).
extern HWND PreferencesWindow;
const int kPreferencePageCount = 4;
extern HWND PreferencePageWindows[kPreferencePageCount];

// The button images of the score window's strip, as the views lend them.
struct ScoreStripImages {
    int* images;  // one image number per button
    int count;
    int playback[3];  // the idle, paused and playing images
    // Bytes from one button's image number to the next: the numbers may sit
    // inside the buttons' own records. 0 means packed ints.
    size_t stride;
};

// What the window helpers need of later subsystems. Each subsystem fills in
// its own entries at start-up (copy GetWindowHooks(), set the entries, pass it
// to SetWindowHooks). Unset entries do nothing: the image strip is taken as
// off, no toolbar button or strip is found and no file name is known.
struct WindowHooks {
    void (*showScoreDocument)() = nullptr;
    void (*showScannedPageDocument)() = nullptr;
    void (*showHandwritingDocument)() = nullptr;
    // Pixel height of the image strip above the score view (0 while it is off).
    int (*imageStripHeightPixels)() = nullptr;
    // Finds a command's button on a toolbar: its state word (0 normal, 3
    // greyed) and its box in the toolbar's client area.
    bool (*findToolbarButton)(HWND toolbar, int command, int16_t** state, RECT* box) = nullptr;
    // The score window's strip images; false while the strip does not exist.
    bool (*scoreStripImages)(ScoreStripImages* strip) = nullptr;
    // Path of the file being processed, shown in the progress window's caption.
    const wchar_t* (*currentFilePath)() = nullptr;
};

void SetWindowHooks(const WindowHooks& hooks);
const WindowHooks& GetWindowHooks();

int ImageStripHeightPixels();
