// windowclasses.h: the program's window classes, its menu bars and popups,
// the accelerator table, the frame window with its two hidden full-screen
// windows, and the splash thread. Start-up calls RegisterClassesAndCreateFrame
// once, after both settings groups are loaded.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "resources/resourceids.h"

// Menu bar resources and their indexes in FrameMenus.
const int kEmptyFrameMenuId = IDR_EMPTY_FRAME_MENU, kScoreMenuId = IDR_SCORE_MENU,
          kPageMenuId = IDR_PAGE_MENU, kHandwritingMenuId = IDR_HANDWRITING_MENU;
const int kEmptyFrameMenuIndex = 0, kScoreMenuIndex = 1, kPageMenuIndex = 2, kHandwritingMenuIndex = 3;
const int kMenuBarCount = 4;
const int kAcceleratorTableId = IDR_ACCELERATORS;

struct FrameMenuSet {
    HMENU bars[kMenuBarCount];           // 102, 103, 104, 111
    HMENU windowPopups[kMenuBarCount];   // their "Window" popups; null for 102, which has none
    HMENU pageEditPopup, pageReadPopup;  // of menu 104
    HMENU barLinePopup, symbolPopup;     // owner-drawn
    HMENU scanPopup;                     // shown by the toolbar's scan button
    HACCEL accelerators;
};
extern FrameMenuSet FrameMenus;

// The registered message "MSWHEEL_ROLLMSG", taken as a mouse-wheel message.
extern UINT WheelRollMessage;
// The hidden full-screen handwriting window, of class "Scrivlet"; the
// score's ("Output") is score editing's PerformanceWindow.
extern HWND FullScreenHandwritingWindow;

// Registers the classes, loads and adapts the menus, creates the frame (shown
// with the saved placement) and its full-screen windows, and sets the menus'
// check marks. Relies on both settings groups being loaded.
void RegisterClassesAndCreateFrame(HINSTANCE instance);

// The show state the frame opens with: a saved placement keeps SW_SHOWNORMAL,
// anything else (or an unset placement, length 0) opens maximized.
UINT FrameShowState(const WINDOWPLACEMENT& saved);

// Sets the check marks of menu 103 (and the handwriting placement's in 111)
// from the settings, one position further right when the active MDI child is
// maximized and is the given document window.
void SetMenuCheckMarks();

// Checks the handwriting placement's item (IDM_FIRST_PLACEMENT + placement) in the handwriting menu.
void CheckHandwritingPlacementItem();

// Destroys the menus and the accelerator table (shutdown).
void DestroyFrameMenus();

// The pictures the toolbars, panes and dialogs share, loaded with the menus.
const int kSharedImageListCount = 4;
const int kSharedImageListIds[kSharedImageListCount] = {IDB_BARLINES_18, IDB_CLEFS_18, IDB_CLEFS_23,
                                                        IDB_BARLINES_25};
const int kSharedImageListWidths[kSharedImageListCount] = {18, 18, 23, 25};
const int kSharedIconIds[] = {
    IDI_KEY_SHARPS,          IDI_KEY_FLATS, IDI_LIST_FIRST, IDI_LIST_DOWN,   IDI_LIST_UP,
    IDI_LIST_LAST,           IDI_LIST_UP4,  IDI_LIST_DOWN4, IDI_TEXT_EIGHTH, IDI_TEXT_QUARTER,
    IDI_TEXT_DOTTED_QUARTER, IDI_TEXT_HALF, IDI_STRIP_PLAY, IDI_STRIP_PAUSE, IDI_STRIP_STOP};
const int kSharedIconCount = sizeof kSharedIconIds / sizeof kSharedIconIds[0];
struct SharedPictureSet {
    HIMAGELIST imageLists[kSharedImageListCount];  // bar lines and clefs at two sizes each
    HICON icons[kSharedIconCount];                 // in kSharedIconIds order
    HBITMAP about;                                 // a DIB section
};
extern SharedPictureSet SharedPictures;
// Loads them (RegisterClassesAndCreateFrame does) and releases them (shutdown).
void LoadSharedPictures(HINSTANCE instance);
void ReleaseSharedPictures();

// The splash window while it is shown, and its picture (IDB_SPLASH).
extern HWND SplashWindow;
extern HBITMAP SplashBitmap;

// The splash thread's entry: shows the "Loader" window for 3.5 seconds.
DWORD WINAPI SplashThread(void* instance);
