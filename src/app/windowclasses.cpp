// windowclasses.cpp: window classes, menus, accelerators and the frame.
#include "app/windowclasses.h"

#include "app/appstate.h"
#include "app/frame.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/midi.h"
#include "app/scorewindow.h"
#include "app/panewindows.h"
#include "editing/performancemode.h"
#include "views/pagelist.h"
#include "foundation/messages.h"
#include "foundation/outsideprograms.h"
#include "foundation/unicode.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"

// Registers the window classes, loads and edits four menu bars, and creates the frame with two
// hidden full-screen windows. RegisterClassesAndCreateFrame drives this in a fixed order: classes
// first, then the menus and shared pictures, then the frame, and last the windows placed by the
// frame's position. FrameMenus and SharedPictures hold the loaded handles until DestroyFrameMenus
// and ReleaseSharedPictures free them and reset the sets to zero. The two check mark functions
// copy settings into the menus and allow for the extra menu position that a maximized child
// brings.
FrameMenuSet FrameMenus;
SharedPictureSet SharedPictures;
UINT WheelRollMessage = 0;
HWND FullScreenHandwritingWindow = nullptr;

namespace {

// Commands the menus name.
const int kBarLineItems = 7, kSymbolItems = 9;
const int kExpressionItems = 5, kSwingItems = 6;

// Positions of popups in the menu bars (score menu: before a maximized child's system menu).
const int kFilePopup = 0;
// Indexed by menu bar. RemoveSendToItems uses these positions in the File popup after deleting the
// send commands, so they count the items as they stand by then.
const int kSendToPosition[kMenuBarCount] = {7, 8, 7, 7};
const int kWindowPopupPosition[kMenuBarCount] = {3, 6, 4, 5};
const int kScoreViewPopup = 2, kScoreNotesPopup = 3, kScoreCreatePopup = 4, kScorePlayPopup = 5,
          kScoreWindowPopup = 6;
const int kPageEditPopup = 1, kPageReadPopup = 3;
const int kCreateBarLineItem = 1, kCreateSymbolItem = 7;
const int kHandwritingPlacementPopup = 3;
const int kPlacementItems = 4;  // top (no menu item), bottom, overlaid, overlaid and typeset

struct ClassRow {
    const wchar_t* name;
    WNDPROC procedure;
    UINT style;
    int extraBytes;
    int icon, smallIcon;  // 0: none
    // False leaves the class cursor null, so Windows sets no shape by itself and the window's
    // procedure has to.
    bool arrow;
};

// Classes that share a procedure, such as OutputM and Output, differ in style and icons; only rows
// with CS_DBLCLKS receive double-click messages. The rows are registered without a background
// brush, so erasing and painting falls to their procedures. The frame is registered apart because
// it needs a brush and no extra bytes.
const ClassRow kClasses[] = {
    {L"OutputM",     OutputWndProc,      0,           4, IDI_SCORE,       IDI_SCORE_SMALL, false},
    {L"Output",      OutputWndProc,      CS_DBLCLKS,  4, 0,               0,               false},
    {L"OutImage",    ImageStripWndProc,  CS_DBLCLKS,  4, 0,               0,               false},
    {L"Basic",       BasicBoxWndProc,    0,           4, 0,               0,               true },
    {L"Detail",      DetailWndProc,      CS_SAVEBITS, 4, 0,               0,               true },
    {L"RhythmError", RhythmErrorWndProc, CS_SAVEBITS, 4, 0,               0,               true },
    {L"ScannedM",    ScannedWndProc,     0,           4, IDI_SCANNED,     IDI_SCANNED,     false},
    {L"Scanned",     ScannedWndProc,     CS_DBLCLKS,  4, 0,               0,               false},
    {L"ScrivletM",   ScrivletWndProc,    0,           4, IDI_HANDWRITING, IDI_HANDWRITING, false},
    {L"Scrivlet",    ScrivletWndProc,    CS_DBLCLKS,  4, 0,               0,               false},
    {L"OwnToolbar",  OwnToolbarWndProc,  0,           4, 0,               0,               true },
    {L"TambKeypad",  OwnToolbarWndProc,  0,           4, 0,               0,               true },
    {L"ViewPages",   PageListWndProc,    CS_DBLCLKS,  4, 0,               0,               false},
    {L"MyStatic",    StaticLabelWndProc, 0,           4, 0,               0,               true },
};

HICON LoadIconResource(HINSTANCE instance, int id) {
    return id ? static_cast<HICON>(UniLoadImage(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, 0)) : nullptr;
}

void RegisterRow(HINSTANCE instance, const ClassRow& row, HBRUSH background) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = row.style;
    wc.lpfnWndProc = row.procedure;
    wc.cbWndExtra = row.extraBytes;
    wc.hInstance = instance;
    wc.hIcon = LoadIconResource(instance, row.icon);
    wc.hIconSm = LoadIconResource(instance, row.smallIcon);
    // The null instance makes LoadCursorW look among the system's cursors instead of the program's
    // resources.
    wc.hCursor = row.arrow ? LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)) : nullptr;
    wc.hbrBackground = background;
    wc.lpszClassName = row.name;
    UniRegisterClassEx(&wc);
}

void RegisterClasses(HINSTANCE instance) {
    const ClassRow frame = {kFrameClassName, MainFrameWndProc, 0, 0, IDI_PROGRAM, IDI_PROGRAM_SMALL, true};
    // Windows accepts a system colour index plus one in place of a brush; the added one keeps
    // index 0 from reading as no brush.
    RegisterRow(instance, frame, reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1));
    // The number is assigned at run time and is the same for every program that registers this
    // string, so it can't be a constant.
    WheelRollMessage = RegisterWindowMessageW(L"MSWHEEL_ROLLMSG");
    for (const ClassRow& row : kClasses) RegisterRow(instance, row, nullptr);
}

void RemoveSendToItems() {
    bool tamberly = DetectTamberly() != 0;
    for (int i = 0; i < kMenuBarCount; i++) {
        HMENU bar = FrameMenus.bars[i];
        if (!tamberly) DeleteMenu(bar, IDM_SEND_TO_NOTATION, MF_BYCOMMAND);
        DeleteMenu(bar, IDM_SEND_TO_GUITAR, MF_BYCOMMAND);  // the tablature program is never installed
        // Must follow the deletions by command, since those can shift positions. The score bar,
        // for example, loses item 8 of its File popup.
        if (!tamberly) DeleteMenu(GetSubMenu(bar, kFilePopup), kSendToPosition[i], MF_BYPOSITION);
    }
}

// Each item carries its index as item data, passed in the text parameter, which Windows hands back
// when the item is measured and drawn. A break starts a new column: 7 items with a break at 4 give
// columns 0-3 and 4-6, and -1 matches no item.
HMENU OwnerDrawnPopup(UINT firstCommand, int count, int breakBefore1, int breakBefore2) {
    HMENU popup = CreatePopupMenu();
    for (int i = 0; i < count; i++) {
        UINT flags = MF_OWNERDRAW | ((i == breakBefore1 || i == breakBefore2) ? MF_MENUBARBREAK : 0);
        AppendMenuW(popup, flags, firstCommand + i,
                    reinterpret_cast<const wchar_t*>(static_cast<INT_PTR>(i)));
    }
    return popup;
}

// Turns item `position` of popup into one that opens child, keeping its text.
void AttachPopup(HMENU popup, int position, HMENU child) {
    // The text is read first because ModifyMenuW replaces the whole item; anything past 63
    // characters is cut.
    wchar_t text[64] = L"";
    GetMenuStringW(popup, position, text, 64, MF_BYPOSITION);
    // From here the child belongs to the popup and is destroyed along with it, so
    // DestroyFrameMenus doesn't destroy it separately.
    ModifyMenuW(popup, position, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(child),
                text);
}

void BuildPopups() {
    FrameMenus.barLinePopup = OwnerDrawnPopup(IDM_FIRST_BAR_LINE, kBarLineItems, 4, -1);
    FrameMenus.symbolPopup = OwnerDrawnPopup(IDM_FIRST_SYMBOL, kSymbolItems, 2, 7);
    // The bars are freshly loaded and no child is maximized yet, so positions need no shift here.
    HMENU create = GetSubMenu(FrameMenus.bars[kScoreMenuIndex], kScoreCreatePopup);
    AttachPopup(create, kCreateBarLineItem, FrameMenus.barLinePopup);
    AttachPopup(create, kCreateSymbolItem, FrameMenus.symbolPopup);

    for (int i = 0; i < kMenuBarCount; i++) {
        HMENU popup = GetSubMenu(FrameMenus.bars[i], kWindowPopupPosition[i]);
        FrameMenus.windowPopups[i] = i == kEmptyFrameMenuIndex ? nullptr : popup;
    }
    FrameMenus.pageEditPopup = GetSubMenu(FrameMenus.bars[kPageMenuIndex], kPageEditPopup);
    FrameMenus.pageReadPopup = GetSubMenu(FrameMenus.bars[kPageMenuIndex], kPageReadPopup);

    // This popup hangs from no menu bar, so it has to be destroyed on its own at shutdown.
    FrameMenus.scanPopup = CreatePopupMenu();
    for (UINT command : {IDM_SCANNER_SETUP, IDM_SCAN_PAGES, IDM_SCAN_ONE_PAGE}) {
        wchar_t text[64] = L"";
        GetMenuStringW(FrameMenus.bars[kEmptyFrameMenuIndex], command, text, 64, MF_BYCOMMAND);
        AppendMenuW(FrameMenus.scanPopup, MF_STRING, command, text);
    }
}

void LoadMenus(HINSTANCE instance) {
    // The order must match the index constants, because every other use of FrameMenus.bars goes by
    // those.
    const int ids[kMenuBarCount] = {kEmptyFrameMenuId, kScoreMenuId, kPageMenuId, kHandwritingMenuId};
    for (int i = 0; i < kMenuBarCount; i++)
        FrameMenus.bars[i] = LoadMenuW(instance, MAKEINTRESOURCEW(ids[i]));
    RemoveSendToItems();
    BuildPopups();
    FrameMenus.accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(kAcceleratorTableId));
    LoadSharedPictures(instance);
}

void PlaceFrame(HWND frame) {
    WINDOWPLACEMENT placement = MainWindowPlacement;
    if (placement.length == 0) {
        placement = {};
        placement.length = sizeof placement;
        GetWindowPlacement(frame, &placement);
    }
    // A saved record may carry another nonzero length, and SetWindowPlacement expects the
    // structure's real size.
    placement.length = sizeof placement;
    // Judged from the saved record, not the copy: the copy's length is nonzero by now, so an unset
    // placement would no longer be recognised and could open at normal size.
    placement.showCmd = FrameShowState(MainWindowPlacement);
    SetWindowPlacement(frame, &placement);
}

// Covers the monitor under the frame's centre with an owned popup; a frame from x 100 to 900 is
// looked up at 500. The frame must already have its final placement. Without WS_VISIBLE the window
// stays hidden.
HWND CreateFullScreenWindow(HINSTANCE instance, const wchar_t* className, HWND frame) {
    auto& calls = OptionalUser32Entries;
    RECT frameBox{};
    GetWindowRect(frame, &frameBox);
    POINT centre = {(frameBox.left + frameBox.right) / 2, (frameBox.top + frameBox.bottom) / 2};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (calls.monitorFromPoint && calls.getMonitorInfo &&
        calls.getMonitorInfo(calls.monitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &monitor)) {
        // rcMonitor is the whole screen, taskbar area included, where rcWork would leave that out.
        const RECT& r = monitor.rcMonitor;
        return UniCreateWindowEx(0, className, L"", WS_POPUP, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, frame, nullptr, instance, nullptr);
    }
    // Used when the monitor calls are absent or fail. CW_USEDEFAULT works only for overlapped
    // windows, hence style 0 instead of WS_POPUP.
    return UniCreateWindowEx(0, className, L"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             nullptr, nullptr, instance, nullptr);
}

void ClearPaneSlots() {
    PreferencesWindow = nullptr;
    for (HWND& page : PreferencePageWindows) page = nullptr;
    ScoreToolbarWindow = PageToolbarWindow = HandwritingToolbarWindow = nullptr;
    DetailWindow = RhythmErrorWindow = KeypadWindow = nullptr;
}

// One position further right when the active MDI child is `document` and is
// maximized: its system menu then leads the menu bar.
int MaximizedShift(HWND document) {
    BOOL maximized = FALSE;
    HWND active = reinterpret_cast<HWND>(
        SendMessageW(MdiClientWindow, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximized)));
    // Testing active first keeps a null document from matching when no child is open.
    return active && active == document && maximized ? 1 : 0;
}

void CheckItem(HMENU popup, UINT command, bool on) {
    CheckMenuItem(popup, command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

UINT FrameShowState(const WINDOWPLACEMENT& saved) {
    // A frame saved while minimized therefore also comes back maximized.
    return saved.length != 0 && saved.showCmd == SW_SHOWNORMAL ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED;
}

void SetMenuCheckMarks() {
    HMENU bar = FrameMenus.bars[kScoreMenuIndex];
    // With the score maximized, the View popup moves from position 2 to 3, for example.
    int shift = MaximizedShift(OutputChildWindow);
    const GlobalSettingsRecord& g = GlobalSettings;
    HMENU view = GetSubMenu(bar, kScoreViewPopup + shift);
    CheckItem(view, IDM_KEYPAD, g.viewPalette);
    CheckItem(view, IDM_FULL_DETAIL, g.viewFullDetail);
    CheckItem(view, IDM_BAD_TIMING_NAVIGATOR, g.viewRhythmErrors);
    CheckItem(view, IDM_BAD_TIMING, g.showBadTiming);
    CheckItem(view, IDM_VOICE_COLORS, g.showVoiceNumbers);
    CheckItem(view, IDM_ATTACHMENT, g.showAttachment);
    CheckItem(view, IDM_SHADED_MUSIC, g.shadeUnhighlightedMusic);
    if (IsNt5OrLater)
        CheckItem(GetSubMenu(bar, kScoreWindowPopup + shift), IDM_TRANSLUCENT_KEYPAD, g.translucentWindows);
    CheckItem(GetSubMenu(bar, kScoreNotesPopup + shift), IDM_PRINT_GUITAR_TAB_RHYTHM, g.printGuitarTabRhythm);
    HMENU play = GetSubMenu(bar, kScorePlayPopup + shift);
    // The level counts from the IDM_NO_EXPRESSION item, so level 0 checks that item, whatever its
    // place in the run.
    for (int i = 0; i < kExpressionItems; i++)
        CheckItem(play, IDM_FIRST_EXPRESSION + i,
                  int(IDM_FIRST_EXPRESSION + i) == int(IDM_NO_EXPRESSION) + PlaybackExpressionLevel);
    for (int i = 0; i < kSwingItems; i++) CheckItem(play, IDM_FIRST_SWING + i, i == PlaybackSwingKind);
}

void CheckHandwritingPlacementItem() {
    HMENU bar = FrameMenus.bars[kHandwritingMenuIndex];
    HMENU popup = GetSubMenu(bar, kHandwritingPlacementPopup + MaximizedShift(HandwritingChildWindow));
    // Placement 0 has no menu item, so checking it has no effect and the other three end up
    // unchecked.
    for (int p = 0; p < kPlacementItems; p++)
        CheckItem(popup, IDM_FIRST_PLACEMENT + p, p == HandwritingPlacement);
}

void RegisterClassesAndCreateFrame(HINSTANCE instance) {
    RegisterClasses(instance);
    LoadMenus(instance);
    HWND frame =
        UniCreateWindowEx(0, kFrameClassName, ResourceString(IDS_PRODUCT_NAME).c_str(),
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, FrameMenus.bars[kEmptyFrameMenuIndex], instance, nullptr);
    // Stored even when null. While the window is being created, its procedure still sees the
    // former value.
    MainFrameWindow = frame;
    if (!frame) return;
    PlaceFrame(frame);
    // Has to come after PlaceFrame, because the monitor is chosen from the frame's rectangle.
    PerformanceWindow = CreateFullScreenWindow(instance, L"Output", frame);
    FullScreenHandwritingWindow = CreateFullScreenWindow(instance, L"Scrivlet", frame);
    ClearPaneSlots();
    SetMenuCheckMarks();
}

void DestroyFrameMenus() {
    // The bar the frame showed went with the frame.
    for (HMENU bar : FrameMenus.bars)
        if (bar && IsMenu(bar)) DestroyMenu(bar);
    if (FrameMenus.scanPopup) DestroyMenu(FrameMenus.scanPopup);
    if (FrameMenus.accelerators) DestroyAcceleratorTable(FrameMenus.accelerators);
    // Clearing the set drops the popup handles that died with their bars and lets a second call do
    // nothing.
    FrameMenus = {};
}

void LoadSharedPictures(HINSTANCE instance) {
    // Frees an earlier set first, so loading again doesn't leak handles.
    ReleaseSharedPictures();
    // The image count follows from the bitmap's width: a strip 180 pixels wide loaded at width 18
    // gives 10 images. CLR_NONE means no mask is made.
    for (int i = 0; i < kSharedImageListCount; i++)
        SharedPictures.imageLists[i] =
            ImageList_LoadImageW(instance, MAKEINTRESOURCEW(kSharedImageListIds[i]),
                                 kSharedImageListWidths[i], 0, CLR_NONE, IMAGE_BITMAP, 0);
    for (int i = 0; i < kSharedIconCount; i++)
        SharedPictures.icons[i] = LoadIconResource(instance, kSharedIconIds[i]);
    SharedPictures.about = static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDB_ABOUT), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

void ReleaseSharedPictures() {
    for (HIMAGELIST& list : SharedPictures.imageLists)
        if (list) ImageList_Destroy(list);
    for (HICON& icon : SharedPictures.icons)
        if (icon) DestroyIcon(icon);
    if (SharedPictures.about) DeleteObject(SharedPictures.about);
    SharedPictures = {};
}
