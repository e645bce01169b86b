// documentwindows.cpp: see documentwindows.h.
#include "app/documentwindows.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/stubs/handwriting.h"
#include "app/stubs/reading.h"
#include "app/stubs/scanning.h"
#include "app/windowclasses.h"
#include "editing/editstate.h"
#include "editing/standins.h"
#include "pages/currentpages.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "foundation/messages.h"
#include "foundation/outsideprograms.h"
#include "foundation/timers.h"
#include "foundation/windowslots.h"
#include "views/badtiming.h"
#include "views/keypad.h"
#include "views/panehover.h"
#include "views/panepainting.h"
#include "views/standins.h"
#include "views/toolbar.h"
#include "views/scorewindowlayout.h"
#include "views/viewcoords.h"
#include "views/viewhooks.h"

// Builds and looks after the MDI document windows for the score, the scanned page and handwriting.
// Each Show function first tries ActivateIfOpen and otherwise creates the child, its toolbar
// strip, the strip's items and the view, storing the handles in shared slots that later steps
// read. The score also brings three floating windows, whose records live here because the windows
// are created and placed through their addresses. InstallDocumentWindowHooks makes the Show
// functions reachable from the views. Hover tracking and closing work on the same windows, while
// key mapping needs none of them.
FloatingWindowRecord DetailFloating, RhythmErrorFloating, KeypadFloating;
// Read when the page window is created: true gives its strip a single button instead of the full
// set.
bool ScanPreviewOpen = false;
// The pane that last received the pointer, null when there is none; TrackPaneHover and
// EndPaneHover keep it.
HWND HoveredPane = nullptr;
HWND ScoreViewTooltipWindow = nullptr, KeypadTooltipWindow = nullptr;

namespace {

// WS_MAXIMIZE makes a new document open filling the MDI client area.
const DWORD kDocumentStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MAXIMIZE | WS_CAPTION |
                             WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
const int kStripId = 1;
const int kTitleChars = 64;
const int kKeySkin = 19, kButtonSkin = 16;
// The large keys all carry this one id, so the id does not tell them apart; their place in the
// item list does.
const int kKeypadKeyId = 18;

// Keypad sizes and translucency by layout.
const int kCompactKeypadWidth = 112, kCompactKeypadHeight = 189;
// Twelve keys of 28 pixels make the width of 336, and four rows of them the height of 112.
const int kWideKeypadWidth = 336, kWideKeypadHeight = 112;
const int kWideKeypadLayout = 5;

// The Detail and RhythmError windows' content sizes when the settings hold none.
const int kDefaultDetailWidth = 340, kDefaultDetailHeight = 200;
const int kDefaultRhythmErrorWidth = 220, kDefaultRhythmErrorHeight = 160;

// Gives null when the child cannot be created, and the callers then stop before they touch their
// slots. A new child is shown and activated before its strip and view exist.
HWND CreateDocument(const wchar_t* className, const std::wstring& title) {
    MDICREATESTRUCTW mcs{};
    mcs.szClass = className;
    // The cut title is kept in a local string because mcs only points to it; WM_MDICREATE is sent,
    // not posted, so the string outlives its use.
    std::wstring shortTitle = title.substr(0, kTitleChars);
    mcs.szTitle = shortTitle.c_str();
    mcs.hOwner = AppInstance;
    mcs.x = mcs.y = mcs.cx = mcs.cy = CW_USEDEFAULT;
    mcs.style = kDocumentStyle;
    HWND document = reinterpret_cast<HWND>(
        SendMessageW(MdiClientWindow, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    if (document) {
        ShowWindow(document, SW_SHOW);
        SendMessageW(MdiClientWindow, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(document), 0);
    }
    return document;
}

HWND CreateTooltip(HWND owner) {
    HWND tooltip =
        CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, AppInstance, nullptr);
    if (tooltip) {
        // Raises the tooltip above other windows without moving it or taking the activation from
        // the user's window.
        SetWindowPos(tooltip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageW(tooltip, TTM_ACTIVATE, TRUE, 0);
    }
    return tooltip;
}

// The document's toolbar strip along its top, with an empty item list.
ToolbarStrip* CreateDocumentStrip(HWND document, DWORD visible, HWND* slot) {
    // The callers pass WS_VISIBLE for a strip that shows at once, or 0 for one that stays hidden
    // until RevealStripAndView.
    RECT client{};
    GetClientRect(document, &client);
    *slot = CreateWindowExW(0, L"OwnToolbar", L"", WS_CHILD | WS_CLIPSIBLINGS | visible, 0, 0, client.right,
                            kDocumentStripHeight, document,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStripId)), AppInstance, nullptr);
    // The slot is filled first, because both the tooltip and the strip are attached to the window
    // it holds.
    return CreateToolbarStrip(*slot, CreateTooltip(*slot), false);
}

// Measures in the default GUI font. The widths of the two page labels position the fields beside
// them, so the strip adapts when the resource texts are longer or shorter.
int TextWidth(const std::wstring& text) {
    HDC dc = GetDC(MainFrameWindow);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    // The old font goes back before the DC is released, as a borrowed DC has to be returned in its
    // former state.
    SelectObject(dc, old);
    ReleaseDC(MainFrameWindow, dc);
    return size.cx;
}

// A separator is a label with no text and both numbers zero.
void AddSeparator(ToolbarStrip* strip) { AddToolbarLabel(strip, 0, 0, L""); }

// Takes the same two text widths as CreatePageFields; both must use the same values, or the labels
// and the fields drift apart.
void AddScoreStripItems(ToolbarStrip* strip, int pageWidth, int ofWidth) {
    AddToolbarLabel(strip, 8, pageWidth + 2, ResourceString(IDS_PAGE_LABEL).c_str());
    AddToolbarLabel(strip, 28, ofWidth + 2, ResourceString(IDS_OF_LABEL).c_str());
    AddToolbarButton(strip, 23, 22, 19, kAutoRepeatButton, 1);
    AddToolbarButton(strip, 0, 22, 20, kAutoRepeatButton, 1);
    AddSeparator(strip);
    AddToolbarButton(strip, 2, 22, 26, kPushButton, 1);
    AddToolbarButton(strip, 0, 22, 27, kPushButton, 1);
    AddToolbarButton(strip, 0, 22, 28, kPushButton, 1);
    AddSeparator(strip);
    AddToolbarButton(strip, 2, 22, 21, kPushButton, 1);
    AddToolbarButton(strip, 0, 27, 49, kPushButton, 1);
    // This button exists only when DetectTamberly finds its program, so later items may sit one
    // place further along the list.
    if (DetectTamberly()) AddToolbarButton(strip, 0, 27, 22, kPushButton, 1);
    AddToolbarButton(strip, 0, 22, 24, kPushButton, 1);
    AddSeparator(strip);
    AddToolbarButton(strip, 2, 27, 46, kPushButton, 1);
    AddSeparator(strip);
    AddToolbarButton(strip, 2, 27, 29, kPushButton, 1);
    AddToolbarButton(strip, 0, 27, 39, kPushButton, 1);
    AddSeparator(strip);
    AddToolbarButton(strip, 2, 22, 35, kPushButton, 1);
}

// The page number field, the page count label and the box behind both.
void CreatePageFields(int pageWidth, int ofWidth) {
    // With pageWidth 30 and ofWidth 12 the number field covers x 43 to 70, the count x 88 to 113
    // and the box x 42 to 114, so the box reaches one pixel beyond them on either side. A change
    // to one offset calls for the others.
    PageNumberFieldWindow = CreateWindowExW(
        0, L"EDIT", L"888",
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | ES_NUMBER | ES_RIGHT | ES_MULTILINE,
        pageWidth + 13, 3, 28, 20, ScoreToolbarWindow, nullptr, AppInstance, nullptr);
    PageCountFieldWindow =
        CreateWindowExW(0, L"MyStatic", L"888", WS_CHILD | WS_VISIBLE, pageWidth + 12 + ofWidth + 34, 6, 26,
                        17, ScoreToolbarWindow, nullptr, AppInstance, nullptr);
    CreateWindowExW(WS_EX_TRANSPARENT | WS_EX_STATICEDGE, L"Basic", L"", WS_CHILD | WS_VISIBLE,
                    pageWidth + 12, 2, ofWidth + 61, 22, ScoreToolbarWindow, nullptr, AppInstance, nullptr);
}

// Fills what the three records have in common. OutputChildWindow becomes the parent, so the
// score's child must be in its slot by now. thickFrame stays false here and is switched on
// afterwards for the windows that the user may resize.
FloatingWindowRecord FloatingRecord(int anchor, int offsetX, int offsetY, int width, int height, int alpha) {
    FloatingWindowRecord record{};
    record.anchor = anchor;
    record.offsetX = offsetX;
    record.offsetY = offsetY;
    record.width = width;
    record.height = height;
    record.alpha = alpha;
    record.systemMenu = true;
    record.parent = OutputChildWindow;
    record.instance = AppInstance;
    return record;
}

int KeypadAlpha(bool wide) {
    // 255 is fully opaque; the wide keypad lets less show through than the narrow one.
    if (!GlobalSettings.translucentWindows) return 255;
    return wide ? 235 : 220;
}

void CreateFloatingWindows() {
    const GlobalSettingsRecord& g = GlobalSettings;
    // A width or height of zero or less counts as not set, each on its own: a saved 500 by 0 gives
    // 500 by 200.
    int detailWidth = g.detailWidth > 0 ? g.detailWidth : kDefaultDetailWidth;
    int detailHeight = g.detailHeight > 0 ? g.detailHeight : kDefaultDetailHeight;
    DetailFloating =
        FloatingRecord(g.detailAnchor, g.detailOffsetX, g.detailOffsetY, detailWidth, detailHeight, 255);
    DetailFloating.thickFrame = true;
    // The record is complete, thickFrame included, before its address is handed over.
    DetailWindow = CreateFloatingWindow(&DetailFloating, L"Detail", ResourceString(IDS_DETAIL_TITLE).c_str());

    int errorsWidth = g.rhythmErrorsWidth > 0 ? g.rhythmErrorsWidth : kDefaultRhythmErrorWidth;
    int errorsHeight = g.rhythmErrorsHeight > 0 ? g.rhythmErrorsHeight : kDefaultRhythmErrorHeight;
    RhythmErrorFloating = FloatingRecord(g.rhythmErrorsAnchor, g.rhythmErrorsOffsetX, g.rhythmErrorsOffsetY,
                                         errorsWidth, errorsHeight, 255);
    RhythmErrorFloating.thickFrame = true;
    RhythmErrorWindow = CreateFloatingWindow(&RhythmErrorFloating, L"RhythmError",
                                             ResourceString(IDS_RHYTHM_ERRORS_TITLE).c_str());

    // "Use Merrowdale Keypad" chooses the wide layout.
    bool wide = KeypadWideLayout = GeneralSettings.useOwnKeypad;
    KeypadFloating = FloatingRecord(g.paletteAnchor, g.paletteOffsetX, g.paletteOffsetY,
                                    wide ? kWideKeypadWidth : kCompactKeypadWidth,
                                    wide ? kWideKeypadHeight : kCompactKeypadHeight, KeypadAlpha(wide));
    KeypadWindow =
        CreateFloatingWindow(&KeypadFloating, L"TambKeypad", ResourceString(IDS_KEYPAD_TITLE).c_str());
    KeypadTooltipWindow = CreateTooltip(KeypadWindow);
    // The strip has to exist before LayoutKeypadButtons, which looks it up from the window and
    // does nothing when there is none.
    CreateToolbarStrip(KeypadWindow, KeypadTooltipWindow, false);
    LayoutKeypadButtons(wide);
    // No layout counts as current, and the key table is empty, until SelectKeypadLayout sets the
    // first one.
    KeypadLayout = PreviousKeypadLayout = -1;
    std::memset(KeypadKeyTable, 0, sizeof KeypadKeyTable);
    SelectKeypadLayout(wide ? kWideKeypadLayout : 0);
}

void ShowIfFlagged(HWND window, bool flag) {
    // SW_SHOWNA shows the window without activating it, so the score keeps the keyboard.
    if (flag && IsLiveWindow(window)) ShowWindow(window, SW_SHOWNA);
}

// Adds an item of the keypad by its geometry.
void AddKeypadItem(ToolbarStrip* strip, int x, int y, int width, int height, int id, int skin) {
    ToolbarItem item{};
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.image = -1;
    item.code = id;
    item.visible = true;
    // Every keypad item is a toggle: a press checks or releases it as it goes down.
    item.behaviour = kToggleButton;
    item.skin = skin;
    // A group of one: pressing an item does not release its neighbours.
    item.groupIndex = item.groupSize = 1;
    item.key = id;
    // Taken before the item is added, so it equals the item's index. LayoutKeypadButtons registers
    // the tools under the same numbers, which ties a tool to its item.
    item.tooltipId = uint16_t(strip->items.size());
    strip->items.push_back(item);
}

// Serves for both adding and deleting: the tooltip control knows a tool by hwnd and uId, so a
// deletion can pass an empty box.
void KeypadTool(HWND tooltip, UINT message, UINT id, const RECT& box) {
    if (!tooltip) return;
    TOOLINFOW info{};
    // The size of the structure's first version, which older common controls accept as well.
    info.cbSize = TTTOOLINFOW_V1_SIZE;
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = KeypadWindow;
    info.uId = id;
    info.rect = box;
    // The text is not stored; the control asks KeypadWindow for it when the tip is about to show,
    // so it can follow the current layout.
    info.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip, message, 0, reinterpret_cast<LPARAM>(&info));
}

// The key buttons in rows of `columns` from x 0, each 28 pixels apart.
void AddKeyRow(ToolbarStrip* strip, int y, int columns) {
    for (int c = 0; c < columns; c++) AddKeypadItem(strip, c * 28, y, 28, 28, kKeypadKeyId, kKeySkin);
}

// The navigator's chosen bar, centred in the score view when it is drawn.
void ShowObjectOfToken(int staff, int offset) {
    // A token without a drawn box gives a negative index, and the view then stays where it is.
    int box = FindHitBoxByStaffOffset(staff, offset);
    if (box >= 0) ScrollObjectIntoView(box, true);
}

// Brings the document forward when its view is open already: true when it
// was, so that there is nothing to create.
bool ActivateIfOpen(HWND view, HWND document) {
    // The view decides, not the document: a slot left over from a destroyed window fails this
    // test, and the caller builds a new one.
    if (!IsLiveWindow(view)) return false;
    SendMessageW(MdiClientWindow, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(document), 0);
    return true;
}

// The floating windows of the score that the settings show, once the score
// has a page: an empty score hides them.
void ShowScoreFloatingWindows() {
    if (ScoreIsEmpty()) return;
    ShowIfFlagged(KeypadWindow, GlobalSettings.viewPalette);
    ShowIfFlagged(DetailWindow, GlobalSettings.viewFullDetail);
    ShowIfFlagged(RhythmErrorWindow, GlobalSettings.viewRhythmErrors);
}

// A new document's strip and view appear together, the view with the focus.
void RevealStripAndView(HWND strip, HWND view) {
    ShowWindow(strip, SW_SHOWNA);
    ShowWindow(view, SW_SHOWNA);
    SetFocus(view);
}

}  // namespace

bool ScoreIsEmpty() { return ScorePages.pageCount == 0; }

// The order matters: the document's slot is filled before the floating windows take it as parent,
// the strip before the page fields are placed in it, and the view before its tooltip and timer.
// The view and image strip stay hidden until everything has been set up.
void ShowScoreWindow() {
    if (ActivateIfOpen(ScoreViewWindow, OutputChildWindow)) {
        // Already the active one, the window had no activation to bring back
        // the floating windows that an emptied score hid.
        ShowScoreFloatingWindows();
        return;
    }
    HWND document = CreateDocument(L"OutputM", ResourceString(IDS_SCORE_WINDOW_TITLE));
    if (!document) return;
    OutputChildWindow = document;
    ToolbarStrip* strip = CreateDocumentStrip(document, WS_VISIBLE, &ScoreToolbarWindow);
    int pageWidth = TextWidth(ResourceString(IDS_PAGE_LABEL)),
        ofWidth = TextWidth(ResourceString(IDS_OF_LABEL));
    AddScoreStripItems(strip, pageWidth, ofWidth);
    CreatePageFields(pageWidth, ofWidth);

    RECT client{};
    GetClientRect(document, &client);
    int stripHeight = ImageStripHeightPixels();
    const RECT view = ScoreViewPaneRect();
    ScoreViewWindow = CreateWindowExW(0, L"Output", L"", WS_CHILD | WS_CLIPSIBLINGS | WS_HSCROLL | WS_VSCROLL,
                                      view.left, view.top, view.right - view.left, view.bottom - view.top,
                                      document, nullptr, AppInstance, nullptr);
    // Timer 0 ticks every 100 milliseconds; without a callback it arrives as WM_TIMER in the
    // view's window procedure.
    SetTimer(ScoreViewWindow, 0, 100, nullptr);
    // Starting at x -1 with a width of client.right + 1 puts the left edge just outside and the
    // right edge exactly on the client's border.
    ImageStripWindow =
        CreateWindowExW(0, L"OutImage", L"", WS_CHILD, -1, kDocumentStripHeight, client.right + 1,
                        stripHeight, document, nullptr, AppInstance, nullptr);
    CreateFloatingWindows();

    ScoreViewTooltipWindow = CreateTooltip(ScoreViewWindow);
    // The list outlives the window, so buttons of an earlier score window are dropped before the
    // two are added.
    ScoreStripButtons.clear();
    AddStripButton(1, 30);
    AddStripButton(25, 40);
    UpdatePageCounter();
    UpdateViewScrollBars(ScoreViewWindow);
    for (HWND w : {ScoreViewWindow, ScoreToolbarWindow, ImageStripWindow}) ShowWindow(w, SW_SHOWNA);
    ShowScoreFloatingWindows();
    SetFocus(ScoreViewWindow);
    UpdateCommandStates();
    PlaceScoreViewPane();
}

void ShowPageWindow() {
    if (ActivateIfOpen(ScannedPageWindow, ScannedChildWindow)) return;
    HWND document = CreateDocument(L"ScannedM", L"Scanned page");
    if (!document) return;
    ScannedChildWindow = document;
    ToolbarStrip* strip = CreateDocumentStrip(document, 0, &PageToolbarWindow);
    // Decided only when the window is created: for an open window ActivateIfOpen has returned
    // already, and its strip keeps the buttons it has.
    if (ScanPreviewOpen) {
        AddToolbarButton(strip, 3, 27, 34, kPushButton, 1);
    } else {
        AddToolbarButton(strip, 3, 26, 8, kPushButton, 2);
        AddToolbarButton(strip, 0, 8, 9, kToggleButton, 2);
        AddSeparator(strip);
        AddToolbarButton(strip, 2, 22, 10, kPushButton, 1);
        AddToolbarButton(strip, 0, 22, 11, kPushButton, 1);
        AddSeparator(strip);
        AddToolbarButton(strip, 2, 22, 13, kPushButton, 1);
        AddToolbarButton(strip, 0, 22, 14, kPushButton, 1);
        AddToolbarButton(strip, 0, 22, 15, kPushButton, 1);
        AddSeparator(strip);
        AddToolbarButton(strip, 2, 22, 16, kPushButton, 1);
        AddToolbarButton(strip, 0, 22, 37, kPushButton, 1);
        AddToolbarButton(strip, 0, 22, 17, kPushButton, 1);
        AddSeparator(strip);
        AddToolbarButton(strip, 2, 27, 38, kPushButton, 1);
        AddSeparator(strip);
        AddToolbarButton(strip, 2, 27, 18, kPushButton, 1);
    }
    RECT client{};
    GetClientRect(document, &client);
    // Takes the whole client area below the strip, with the left edge one pixel outside.
    ScannedPageWindow = CreateWindowExW(
        0, L"Scanned", L"", WS_CHILD | WS_CLIPSIBLINGS | WS_HSCROLL | WS_VSCROLL, -1, kDocumentStripHeight,
        client.right + 1, client.bottom - kDocumentStripHeight, document, nullptr, AppInstance, nullptr);
    RevealStripAndView(PageToolbarWindow, ScannedPageWindow);
    EnableScanCommands();
}

// Works like ShowPageWindow, except that its view has no scroll bars and its strip does not depend
// on ScanPreviewOpen.
void ShowHandwritingWindow() {
    if (ActivateIfOpen(HandwritingWindow, HandwritingChildWindow)) return;
    HWND document = CreateDocument(L"ScrivletM", L"Scrivlet");
    if (!document) return;
    HandwritingChildWindow = document;
    ToolbarStrip* strip = CreateDocumentStrip(document, 0, &HandwritingToolbarWindow);
    AddToolbarButton(strip, 3, 22, 42, kPushButton, 1);
    if (DetectTamberly()) AddToolbarButton(strip, 0, 27, 22, kPushButton, 1);
    AddSeparator(strip);
    AddToolbarButton(strip, 2, 22, 47, kPushButton, 1);
    RECT client{};
    GetClientRect(document, &client);
    HandwritingWindow =
        CreateWindowExW(0, L"Scrivlet", L"", WS_CHILD, -1, kDocumentStripHeight, client.right + 1,
                        client.bottom - kDocumentStripHeight, document, nullptr, AppInstance, nullptr);
    RevealStripAndView(HandwritingToolbarWindow, HandwritingWindow);
    InvalidateRect(HandwritingWindow, nullptr, FALSE);
}

namespace {

// The keypad changes between a narrow layout and the wide one: placed anew
// with the other client size, its items rebuilt, its translucency set again.
void RelayoutKeypad(bool wide) {
    // A keypad that is not there needs no work; CreateFloatingWindows builds it in the layout that
    // the settings name.
    if (!IsLiveWindow(KeypadWindow)) return;
    PlaceFloatingWindow(&KeypadFloating, wide ? kWideKeypadWidth : kCompactKeypadWidth,
                        wide ? kWideKeypadHeight : kCompactKeypadHeight);
    LayoutKeypadButtons(wide);
    InvalidateRect(KeypadWindow, nullptr, TRUE);
    auto setAlpha = GetOptionalWindowCalls().setLayeredWindowAttributes;
    // Systems without the layered window call, or a user who wants solid windows, keep the alpha
    // as it is.
    if (!GlobalSettings.translucentWindows || !setAlpha) return;
    // The window must have the layered style first, because SetLayeredWindowAttributes fails
    // without it.
    SetWindowLongPtrW(KeypadWindow, GWL_EXSTYLE,
                      GetWindowLongPtrW(KeypadWindow, GWL_EXSTYLE) | WS_EX_LAYERED);
    setAlpha(KeypadWindow, 0, BYTE(KeypadAlpha(wide)), LWA_ALPHA);
}

void SaveKeypadChoice() {
    // CreateFloatingWindows reads this setting back, so the next keypad opens in the layout chosen
    // last.
    GeneralSettings.useOwnKeypad = KeypadWideLayout;
    SaveGeneralSettings(false);
}

}  // namespace

// Each set of hooks is fetched, changed in part and put back, so entries set elsewhere survive.
// The toolbar's popup menus are the exception: that set starts empty and is replaced as a whole.
void InstallDocumentWindowHooks() {
    WindowHooks hooks = GetWindowHooks();
    hooks.showScoreDocument = ShowScoreWindow;
    hooks.showScannedPageDocument = ShowPageWindow;
    hooks.showHandwritingDocument = ShowHandwritingWindow;
    hooks.imageStripHeightPixels = ScoreStripHeightPixels;
    SetWindowHooks(hooks);
    ViewHooks views = GetViewHooks();
    views.showObjectOfToken = ShowObjectOfToken;
    // Entering starts a timer callback that keeps the cursor up to date and sets it once right
    // away; leaving has to remove the same callback.
    views.handwritingPointerEntered = [] {
        AddTimerCallback(HandwritingWindow, HandwritingCursorCallback);
        SetHandwritingCursor();
    };
    views.handwritingPointerLeft = [] {
        POINT pointer{};
        GetCursorPos(&pointer);
        // The pointer is already outside, so its position in client coordinates lets
        // ButtonStripHover see that no button is under it.
        ScreenToClient(HandwritingWindow, &pointer);
        ButtonStripHover(HandwritingStripButtons, HandwritingWindow, 0, pointer.x, pointer.y);
        RemoveTimerCallback(HandwritingWindow, TimerCallbackTable.ownerKey, HandwritingCursorCallback);
    };
    SetViewHooks(views);
    PanePainters painters = GetPanePainters();
    painters.detail = PaintDetailPane;
    painters.badTimingList = PaintBadTimingList;
    SetPanePainters(painters);
    ToolbarPopupMenus menus;
    // FrameMenus is read when the menu is wanted, not now, so the handles may still be filled in
    // later.
    menus.scanOptions = [] { return FrameMenus.scanPopup; };
    menus.readAndPlace = [] { return FrameMenus.pageReadPopup; };
    SetToolbarPopupMenus(menus);
    KeypadHooks keypad = GetKeypadHooks();
    keypad.relayout = RelayoutKeypad;
    keypad.saveSettings = SaveKeypadChoice;
    SetKeypadHooks(keypad);
}

// Rebuilds the keypad's items and their tooltip tools. Both layouts begin with the same ten small
// buttons, indexes 0 to 9, so the large keys start at index 10 in either: 18 of them in the narrow
// layout and 44 in the wide one.
void LayoutKeypadButtons(bool wide) {
    ToolbarStrip* strip = GetToolbarItems(KeypadWindow);
    if (!strip) return;
    // The old tools go while the item list still tells how many there are; clearing it first would
    // leave them behind in the tooltip.
    for (size_t i = 0; i < strip->items.size(); i++) KeypadTool(strip->tooltip, TTM_DELTOOLW, UINT(i), {});
    strip->items.clear();
    if (!wide) {
        for (int i = 0; i < 5; i++) AddKeypadItem(strip, 6 + 20 * i, 2, 20, 18, 256 + i, kButtonSkin);
        for (int i = 0; i < 4; i++) AddKeypadItem(strip, 6 + 20 * i, 169, 20, 18, 512 + i, kButtonSkin);
        // The 9 by 9 button ends at x 112 and y 189, the bottom right corner of the narrow keypad.
        AddKeypadItem(strip, 103, 180, 9, 9, 517, kButtonSkin);
        for (int y : {25, 53, 81}) AddKeyRow(strip, y, 4);
        AddKeyRow(strip, 109, 3);
        // The last three keys differ in size: one two rows tall on the right, and one two columns
        // wide with a single key beside it at the bottom.
        AddKeypadItem(strip, 84, 109, 28, 56, kKeypadKeyId, kKeySkin);
        AddKeypadItem(strip, 0, 137, 56, 28, kKeypadKeyId, kKeySkin);
        AddKeypadItem(strip, 56, 137, 28, 28, kKeypadKeyId, kKeySkin);
    } else {
        // At y -100 and 25 high these five lie above the window and cannot be seen or hit, yet
        // they keep their places in the list.
        for (int i = 0; i < 5; i++) AddKeypadItem(strip, 1 + 22 * i, -100, 22, 25, 256 + i, kButtonSkin);
        for (int i = 0; i < 4; i++) AddKeypadItem(strip, 236 + 20 * i, 93, 20, 18, 512 + i, kButtonSkin);
        AddKeypadItem(strip, 327, 103, 9, 9, 517, kButtonSkin);
        for (int y : {0, 28, 56}) AddKeyRow(strip, y, 12);
        // Eight keys end at x 224 and leave the rest of the bottom row to the small buttons, which
        // start at x 236.
        AddKeyRow(strip, 84, 8);
    }
    for (size_t i = 0; i < strip->items.size(); i++) {
        const ToolbarItem& item = strip->items[i];
        KeypadTool(strip->tooltip, TTM_ADDTOOLW, UINT(i),
                   {item.x, item.y, item.x + item.width, item.y + item.height});
    }
}

void PlaceFloatingWindows() {
    // The keypad's record holds its outer size once placed; its content size
    // follows from the layout.
    bool wide = KeypadWideLayout;
    PlaceFloatingWindow(&KeypadFloating, wide ? kWideKeypadWidth : kCompactKeypadWidth,
                        wide ? kWideKeypadHeight : kCompactKeypadHeight);
    for (FloatingWindowRecord* record : {&DetailFloating, &RhythmErrorFloating})
        PlaceFloatingWindow(record, record->width, record->height);
}

void TrackPaneHover(HWND window) {
    if (window == HoveredPane) return;
    // Going from the score view to one of its own child windows does not count as leaving, and the
    // score view stays the hovered pane.
    if (HoveredPane && HoveredPane == ScoreViewWindow && GetParent(window) == ScoreViewWindow) return;
    if (HoveredPane) {
        ClearToolbarHover();
        // While input is locked neither handler runs. The new pane is only noted, and the timers'
        // shared window stays as it was.
        if (ViewInputLock) {
            HoveredPane = window;
            return;
        }
        HandlePaneMouseLeave(HoveredPane);
    }
    // window may be null or already destroyed; then no enter handler runs, but the slots below
    // still take the value.
    if (!ViewInputLock && IsLiveWindow(window)) HandlePaneMouseEnter(window);
    HoveredPane = window;
    TimerCallbackTable.sharedWindow = window;
}

// Forgets the hovered pane and the timers' shared window in any case; only the leave handler
// depends on the input lock.
void EndPaneHover() {
    if (HoveredPane) {
        ClearToolbarHover();
        if (!ViewInputLock) HandlePaneMouseLeave(HoveredPane);
    }
    HoveredPane = nullptr;
    TimerCallbackTable.sharedWindow = nullptr;
}

bool RunPaneTimerCallbacks(HWND window) { return DispatchTimerCallbacks(window) != 0; }

// Turns a virtual key and its modifiers into the program's command code. The switch comes first,
// because F1 to F11 (112 to 122) would otherwise fall into the 97 to 122 step below and turn into
// letters. Each range then adds its own amounts for the modifiers.
int MapKeyWithModifiers(int key, bool shift, bool ctrl, bool alt) {
    int code = key;
    switch (key) {
    case VK_BACK: code = 8; break;
    case VK_TAB: code = 394; break;
    case VK_RETURN: code = 13; break;
    case VK_ESCAPE: code = 27; break;
    case VK_SPACE: code = 32; break;
    case VK_PRIOR: code = 415; break;
    case VK_NEXT: code = 414; break;
    case VK_END: code = 395; break;
    case VK_HOME: code = 30; break;
    case VK_LEFT: code = 396; break;
    case VK_UP: code = 399; break;
    case VK_RIGHT: code = 397; break;
    case VK_DOWN: code = 398; break;
    case VK_INSERT: code = 461; break;
    case VK_DELETE: code = 127; break;
    case VK_F10: code = 458; break;
    case VK_F11: code = 459; break;
    case VK_F12: code = 460; break;
    default:
        // F5 is 116, so it becomes 385 + 4 = 389.
        if (key >= VK_F1 && key <= VK_F9) code = 385 + (key - VK_F1);
    }
    if (alt) code += 2048;
    // Ctrl+5 is 53 + 512 = 565, and Shift+5 is 53 + 1024 = 1077.
    if (code >= '0' && code <= '9') code += (ctrl ? 512 : 0) + (shift ? 1024 : 0) + (alt ? 2048 : 0);
    // The numeric pad's keys (97 to 105) come out as letters, as the keypad expects.
    if (code >= 97 && code <= 122) code -= 32;
    // Comes after the step above, so a key moved into the letter range takes modifiers too: Ctrl
    // with numeric pad 1 is 97 - 32 + 512 = 577, the same as Ctrl+A.
    if (code >= 'A' && code <= 'Z') code += (ctrl ? 512 : 0) + (shift ? 1024 : 0) + (alt ? 2048 : 0);
    // The special keys use smaller steps: Ctrl+F5 is 389 + 32 = 421.
    if (code >= 385 && code <= 461) code += (shift ? 16 : 0) + (ctrl ? 32 : 0) + (alt ? 2048 : 0);
    // Home has the code 30, which lies in none of the ranges, so Ctrl+Home gets its own code here.
    if (ctrl && code == 30) return 62;
    return code;
}

int MapKeyToCommandCode(int key) {
    // The high bit of GetKeyState means that the key is down, as of the message being handled
    // rather than of this instant.
    auto down = [](int k) { return (GetKeyState(k) & 0x8000) != 0; };
    return MapKeyWithModifiers(key, down(VK_SHIFT), down(VK_CONTROL), down(VK_MENU));
}

void CloseAllDocumentWindows() {
    HWND child = GetWindow(MdiClientWindow, GW_CHILD);
    while (child) {
        // Fetched before the child may be destroyed, as its handle could not lead to the next one
        // afterwards.
        HWND next = GetWindow(child, GW_HWNDNEXT);
        // Owned windows among the client's children, such as the titles of minimized documents,
        // are not documents and are passed over.
        if (!GetWindow(child, GW_OWNER)) {
            SendMessageW(MdiClientWindow, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child), 0);
            // A document that answers 0 stays open, and the loop goes on with the next.
            if (SendMessageW(child, WM_QUERYENDSESSION, 0, 0))
                SendMessageW(MdiClientWindow, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0);
        }
        child = next;
    }
}
