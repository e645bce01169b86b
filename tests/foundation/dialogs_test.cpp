/*
 * Exercises window placement, preference controls, toolbar greying, item texts, message boxes and
 * worker threads, mostly against real Win32 windows. The functions under test find their windows
 * through global variables, and some system calls and toolbar lookups through replaceable function
 * pointers. A test therefore fills those in first, makes the call, and then reads the result back
 * from the window or from a recording global. PreferenceItems extends the shared frame fixture
 * with pages and controls, while WorkerThreads needs no window and holds its threads at an event.
 * The counters for lookups and runs outlive a test, so they are zeroed before use.
 */
#include "foundation/dialogs.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "foundation/messages.h"
#include "foundation/workerthread.h"
#include "windowtest.h"

namespace {

using windowtest::FrameFixture;
using windowtest::gBoxes;
using windowtest::PaintCount;
using windowtest::PumpMessages;
using windowtest::ScreenRect;

class Dialogs : public FrameFixture {};

// ---- Placement ---------------------------------------------------------------

struct CursorCase {
    const char* name;
    // With a work area 1000 wide starting at 0, 500 means x = 500 and -1 means x = 999, the last
    // column inside it, because a RECT's right edge is exclusive.
    int xFromLeft, yFromTop;  // cursor position in the work area; negative counts from the far edge
};

TEST_F(Dialogs, DialogsNearTheCursorStayInsideTheWorkArea) {
    RECT work;
    GetMonitorWorkArea(&work);
    const CursorCase cases[] = {
        {"middle of the screen", 500, 400},
        {"bottom-right corner",  -1,  -1 },
        {"top-left corner",      0,   0  },
    };
    HWND dialog = TopLevel(0, 0, 300, 200, WS_POPUP | WS_CAPTION);
    // Read once before the loop, because placement moves the dialog but must keep its size.
    RECT client;
    GetClientRect(dialog, &client);
    const int caption = GetSystemMetrics(SM_CYSMCAPTION);
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.name);
        POINT cursor = {c.xFromLeft >= 0 ? work.left + c.xFromLeft : work.right + c.xFromLeft,
                        c.yFromTop >= 0 ? work.top + c.yFromTop : work.bottom + c.yFromTop};
        PlaceDialogNearPoint(dialog, cursor);
        RECT r = ScreenRect(dialog);
        EXPECT_EQ(300, r.right - r.left);  // size kept
        // The margins are uneven: 2 pixels at the left and top, 8 at the right, and a small
        // caption's height plus 16 at the bottom. The corner cases push the dialog against these
        // limits.
        EXPECT_GE(r.left, work.left + 2);
        EXPECT_GE(r.top, work.top + 2);
        EXPECT_LE(r.right, work.right - 8);
        EXPECT_LE(r.bottom, work.bottom - caption - 16);
        // Only the middle case can be centred exactly; in the corners the limits above move the
        // dialog away from the cursor.
        if (c.xFromLeft == 500) {
            // The client area is centred on the cursor, raised by a small caption.
            POINT centre = {client.right / 2, client.bottom / 2};
            ClientToScreen(dialog, &centre);
            EXPECT_EQ(cursor.x, centre.x);
            EXPECT_EQ(cursor.y - caption, centre.y);
        }
    }
}

TEST_F(Dialogs, CentredAcrossTheMainWindowAThirdOfTheWayDown) {
    HWND dialog = TopLevel(0, 0, 300, 200, WS_POPUP);
    CentreOnMainWindow(dialog);
    RECT r = ScreenRect(dialog);
    // Six pixels come off the spare space before it is divided. In a frame 1006 wide the dialog
    // would start (1006 - 300 - 6) / 2 = 350 pixels from the frame's left edge. The height works
    // the same way but is divided by three, so the dialog sits above the middle.
    EXPECT_EQ(kFrameX + (kFrameWidth - 300 - 6) / 2, r.left);
    EXPECT_EQ(kFrameY + (kFrameHeight - 200 - 6) / 3, r.top);
}

POINT gAskedPoint;
// Records the point so a test can tell which position the monitor was chosen by. The returned
// handle is a made-up value that must reach only the fake below, which ignores it.
HMONITOR WINAPI FakeMonitorFromPoint(POINT p, DWORD) {
    gAskedPoint = p;
    return reinterpret_cast<HMONITOR>(0x1234);
}
// Describes a monitor to the left of the primary one, so its x coordinates are negative. The work
// area is 28 pixels shorter than the monitor, which lets a test tell the two rectangles apart.
BOOL WINAPI FakeGetMonitorInfo(HMONITOR, LPMONITORINFO info) {
    info->rcMonitor = {-1024, 0, 0, 768};
    info->rcWork = {-1024, 0, 0, 740};
    return TRUE;
}

// Covers both ways of finding the work area: through the optional monitor calls when they are
// present, and through the system-wide setting when they are not. The calls table is held by
// reference, so assigning to it changes what the placement code uses.
TEST_F(Dialogs, WorkAreaComesFromTheMainWindowsMonitorWhenTheCallsExist) {
    RECT system;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &system, 0);
    OptionalWindowCalls& calls = GetOptionalWindowCalls();

    // One missing call is enough to bring in the system-wide work area.
    calls.monitorFromPoint = nullptr;
    RECT area;
    GetMonitorWorkArea(&area);
    EXPECT_EQ(system.right, area.right);
    EXPECT_EQ(system.bottom, area.bottom);

    calls.monitorFromPoint = FakeMonitorFromPoint;
    calls.getMonitorInfo = FakeGetMonitorInfo;
    GetMonitorWorkArea(&area);
    EXPECT_EQ(-1024, area.left);
    EXPECT_EQ(740, area.bottom);
    // Without a cursor position, the monitor is looked up by the centre of the main window.
    EXPECT_EQ(kFrameX + kFrameWidth / 2, gAskedPoint.x);
    EXPECT_EQ(kFrameY + kFrameHeight / 2, gAskedPoint.y);

    // A dialog near a cursor on that monitor is kept on it.
    HWND dialog = TopLevel(0, 0, 200, 100, WS_POPUP);
    PlaceDialogNearPoint(dialog, {-5, 300});
    EXPECT_EQ(-5, gAskedPoint.x);
    // Centred on x = -5, a dialog 200 wide would reach to about 95, beyond the monitor's right
    // edge at 0. Keeping the 8 pixel margin puts its right side at -8 and its left side at -208.
    EXPECT_EQ(-200 - 8, ScreenRect(dialog).left);
}

TEST_F(Dialogs, ClientAreaSizeComesFromTheMdiClientOrTheFullScreenWindow) {
    RECT client;
    GetClientRect(MdiClientWindow, &client);
    StoreClientAreaSize();
    EXPECT_EQ(90, ViewSize.mode);
    EXPECT_EQ(client.right, ViewSize.width);
    EXPECT_EQ(client.bottom, ViewSize.height);
    EXPECT_TRUE(ViewSize.redrawScore && ViewSize.redrawPage);

    // From here the full-screen window takes precedence over the MDI client, but only while it is
    // visible.
    FullScreenWindow = TopLevel(0, 0, 640, 480);
    StoreClientAreaSize();
    EXPECT_EQ(640, ViewSize.width);
    EXPECT_EQ(480, ViewSize.height);
    ShowWindow(FullScreenWindow, SW_HIDE);  // a hidden full-screen window is not in use
    StoreClientAreaSize();
    EXPECT_EQ(client.right, ViewSize.width);
}

// ---- Preference items --------------------------------------------------------

struct PrefCase {
    const char* name;
    int item;
    // All three are -1 for an item that has no control.
    int control, page, kind;
};

// Checks the item table on its own; no preference window has to exist for a lookup.
TEST(PrefItemToControl, MapsItemsToPagesControlsAndKinds) {
    const PrefCase cases[] = {
        {"ties and slurs",           1,  1060, 1,  kPrefCheckBox },
        {"attach the stave panel",   5,  1052, 2,  kPrefCheckBox },
        {"make scans level",         16, 1064, 0,  kPrefCheckBox },
        {"own TWAIN dialog",         24, 1230, 0,  kPrefCheckBox },
        {"splash screen",            31, 1119, 3,  kPrefCheckBox },
        {"backup minutes",           37, 1244, 3,  kPrefEditField},
        {"scanner list",             39, 1233, 0,  kPrefComboBox },
        {"Advanced button",          40, 1062, 1,  kPrefButton   },
        {"outside program's keypad", 46, 1027, 2,  kPrefCheckBox },
        {"whole system playback",    48, 1121, 3,  kPrefCheckBox },
        {"item 3 has no control",    3,  -1,   -1, -1            },
        {"item 43 has no control",   43, -1,   -1, -1            },
        {"below the range",          0,  -1,   -1, -1            },
        {"above the range",          49, -1,   -1, -1            },
    };
    for (const PrefCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from 99, which is no expected result, shows that both outputs are written even
        // when the lookup fails.
        int page = 99, kind = 99;
        // Items count from 1 but the lookup takes an index from 0, so item 39 is passed as 38. The
        // out-of-range rows become -1 and 48, one step beyond each end.
        EXPECT_EQ(c.control, PrefItemToControl(&page, &kind, -1, c.item - 1));
        EXPECT_EQ(c.page, page);
        EXPECT_EQ(c.kind, kind);
    }
}

// Builds the preferences window with its pages and four real controls, whose ids and pages match
// what the item lookup yields. Items 1, 2, 37 and 39 then lead to the three-state box, the plain
// check box, the edit field and the scanner list.
class PreferenceItems : public FrameFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the windows below are created on top of what it
        // prepares.
        FrameFixture::SetUp();
        PreferencesWindow = TopLevel(0, 0, 400, 300);
        for (int i = 0; i < kPreferencePageCount; i++)
            PreferencePageWindows[i] = Pane(PreferencesWindow, 0, 0, 400, 300);
        ties_ = Control(1, L"BUTTON", BS_AUTO3STATE, 1060);
        texts_ = Control(1, L"BUTTON", BS_AUTOCHECKBOX, 1061);
        scanners_ = Control(0, L"COMBOBOX", CBS_DROPDOWNLIST, 1233);
        backup_ = Control(3, L"EDIT", 0, 1244);
        for (const wchar_t* name : {L"First", L"Second", L"Third"})
            SendMessageW(scanners_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    HWND Control(int page, const wchar_t* cls, DWORD style, int id) {
        // For a child window the menu argument carries the control id, which is how the item
        // functions find the control on its page.
        return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 100,
                               PreferencePageWindows[page], reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               AppInstance, nullptr);
    }
    HWND ties_ = nullptr, texts_ = nullptr, scanners_ = nullptr, backup_ = nullptr;
};

TEST_F(PreferenceItems, ValuesGoIntoAndComeOutOfTheControls) {
    Icon_SetSelect(1, BST_INDETERMINATE);  // a three-state box keeps its third state
    EXPECT_EQ(BST_INDETERMINATE, GetPrefItemValue(1));
    Icon_SetSelect(2, 5);  // any other non-zero value checks
    EXPECT_EQ(BST_CHECKED, GetPrefItemValue(2));
    Icon_SetSelect(2, 0);
    EXPECT_EQ(BST_UNCHECKED, GetPrefItemValue(2));

    // The selection is an index from 0, so 2 is the third name added in the set-up.
    SendMessageW(scanners_, CB_SETCURSEL, 2, 0);
    EXPECT_EQ(2, GetPrefItemValue(39));
    Icon_SetSelect(39, 0);  // combo boxes are not set this way
    EXPECT_EQ(2, GetPrefItemValue(39));

    EXPECT_EQ(0, GetPrefItemValue(3));  // no control: 0, and nothing shown
    // Items 0 and 49 lie just outside the range and are ignored without a message box, unlike a
    // write to the edit field.
    Icon_SetSelect(0, 1);
    Icon_SetSelect(49, 1);
    EXPECT_TRUE(gBoxes.empty());
}

// An edit field is refused in both directions: setting and reading each raise an error box, the
// read gives 0, and the text already in the field stays.
TEST_F(PreferenceItems, TheBackupFieldTakesNoIntegerValue) {
    SetWindowTextW(backup_, L"10");
    Icon_SetSelect(37, 1);
    // Asserted rather than expected, because indexing an empty list below would be undefined.
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(L"Icon_SetSelect() - cannot update text field with an integer value", gBoxes[0].text);
    EXPECT_TRUE(gBoxes[0].flags & MB_ICONERROR);
    EXPECT_EQ(0, GetPrefItemValue(37));
    EXPECT_EQ(2u, gBoxes.size());
    wchar_t text[8];
    GetWindowTextW(backup_, text, 8);
    EXPECT_EQ(std::wstring(L"10"), text);
}

TEST_F(PreferenceItems, ItemsOfPagesThatAreNotOpenAreSkipped) {
    DestroyWindow(PreferencePageWindows[1]);
    // The page's window no longer exists, so the item reads as 0. The two calls that follow have
    // no expectation of their own; they only have to return normally.
    EXPECT_EQ(0, GetPrefItemValue(1));
    Icon_SetSelect(1, 1);
    SetCommandGreyed(1, PreferencesWindow, true);
    PreferencePageWindows[1] = AbsentSlot(0);
    EXPECT_EQ(0, GetPrefItemValue(1));
}

TEST_F(PreferenceItems, GreyingDisablesAnItemsControl) {
    // The item is found whether the preferences window or one of its pages is passed; the second
    // call below uses the page.
    SetCommandGreyed(2, PreferencesWindow, true);
    EXPECT_FALSE(IsWindowEnabled(texts_));
    EXPECT_TRUE(IsWindowEnabled(ties_));
    SetCommandGreyed(2, PreferencePageWindows[1], false);
    EXPECT_TRUE(IsWindowEnabled(texts_));
}

// ---- Toolbar greying -----------------------------------------------------------

int16_t gButtonState;
int gFindCalls;
// Stands in for the toolbar's own lookup and knows command 21 only. It hands out the address of
// the button's state, so greying writes straight into gButtonState; for other commands the outputs
// are left untouched.
bool FindButton(HWND, int command, int16_t** state, RECT* box) {
    gFindCalls++;
    if (command != 21) return false;
    *state = &gButtonState;
    *box = {10, 2, 30, 22};
    return true;
}

TEST_F(Dialogs, GreyingAToolbarCommandRepaintsItsButtonOnlyOnChange) {
    WindowHooks hooks;
    hooks.findToolbarButton = FindButton;
    SetWindowHooks(hooks);
    gButtonState = 0;
    gFindCalls = 0;
    ScoreToolbarWindow = Pane(frame_, 0, 0, 400, 24);
    // Lets pending paints finish first, so that the count taken next is a steady baseline.
    PumpMessages();
    int paints = PaintCount(ScoreToolbarWindow);

    SetCommandGreyed(21, ScoreToolbarWindow, true);
    // A greyed button holds 3 and an enabled one 0. Repeating the same request finds the state
    // already right and causes no further paint.
    EXPECT_EQ(3, gButtonState);
    EXPECT_EQ(paints + 1, PaintCount(ScoreToolbarWindow));
    SetCommandGreyed(21, ScoreToolbarWindow, true);
    EXPECT_EQ(paints + 1, PaintCount(ScoreToolbarWindow));
    SetCommandGreyed(21, ScoreToolbarWindow, false);
    EXPECT_EQ(0, gButtonState);
    SetCommandGreyed(99, ScoreToolbarWindow, true);  // not on this toolbar
    EXPECT_EQ(0, gButtonState);

    // The unchanged lookup count shows that a window which is not a toolbar is rejected before the
    // hook is asked at all.
    int calls = gFindCalls;
    SetCommandGreyed(21, AbsentSlot(5), true);
    SetCommandGreyed(21, frame_, true);  // not a toolbar
    EXPECT_EQ(calls, gFindCalls);
    EXPECT_EQ(0, gButtonState);
}

// ---- Item texts --------------------------------------------------------------

HWND Child(HWND parent, int id) {
    return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), AppInstance, nullptr);
}

std::wstring TextOf(HWND window) {
    wchar_t text[kControlTextChars];
    GetWindowTextW(window, text, kControlTextChars);
    return text;
}

// Covers the three ways an item number finds its window: directly as a child id in a dialog,
// translated on the status bar, and through dedicated globals on the main toolbar.
TEST_F(Dialogs, ItemTextsAreSetAndReadThroughTheirWindows) {
    HWND dialog = TopLevel(0, 0, 200, 100);
    HWND item = Child(dialog, 1005);
    SetControlText(dialog, 1005, L"Opening file");
    EXPECT_EQ(L"Opening file", TextOf(item));
    SetControlInt(dialog, 1005, -42);
    EXPECT_EQ(L"-42", TextOf(item));
    wchar_t buffer[kControlTextChars];
    EXPECT_EQ(3, GetControlText(dialog, 1005, buffer));
    EXPECT_EQ(std::wstring(L"-42"), buffer);

    StatusBarWindow = Pane(frame_, 0, 600, 400, 20);
    HWND status = Child(StatusBarWindow, 1027);
    // This child really has id 4, so its text staying empty shows that status bar numbers are not
    // used as plain child ids. Number 5 reaches the child with id 1027 instead.
    HWND other = Child(StatusBarWindow, 4);
    SetControlText(StatusBarWindow, 5, L"Ready");
    SetControlText(StatusBarWindow, 4, L"ignored");
    EXPECT_EQ(L"Ready", TextOf(status));
    EXPECT_EQ(L"", TextOf(other));
    EXPECT_EQ(5, GetControlText(StatusBarWindow, 5, buffer));
    EXPECT_EQ(std::wstring(L"Ready"), buffer);

    ToolbarWindow = Pane(frame_, 0, 0, 400, 24);
    // The ids 500 and 501 differ from item numbers 10 and 11, so the reads below can succeed only
    // through these two globals.
    PageNumberFieldWindow = Child(ToolbarWindow, 500);
    PageCountFieldWindow = Child(ToolbarWindow, 501);
    SetWindowTextW(PageNumberFieldWindow, L"3");
    SetWindowTextW(PageCountFieldWindow, L"12");
    GetControlText(ToolbarWindow, 10, buffer);
    EXPECT_EQ(std::wstring(L"3"), buffer);
    GetControlText(ToolbarWindow, 11, buffer);
    EXPECT_EQ(std::wstring(L"12"), buffer);

    EXPECT_EQ(0, GetControlText(AbsentSlot(3), 1005, buffer));
    // The buffer still held "12" from the previous read, so this shows that a failed read empties
    // it.
    EXPECT_EQ(std::wstring(L""), buffer);
}

TEST(TextOutChecked, ANegativeCountDrawsNothing) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds only a monochrome bitmap of one pixel
    // and a bitmap compatible with it would be monochrome too.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 32);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 64, 32};
    // Counts the pixels that are not pure white, so any glyph stroke shows up, including softened
    // edges.
    auto inkedPixels = [&] {
        int n = 0;
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 64; x++) n += GetPixel(dc, x, y) != RGB(255, 255, 255);
        return n;
    };
    // A new bitmap's contents are not defined, so it has to be whitened before ink can be counted.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    EXPECT_FALSE(TextOutChecked(dc, 2, 2, L"WWW", -1));
    EXPECT_EQ(0, inkedPixels());
    EXPECT_TRUE(TextOutChecked(dc, 2, 2, L"WWW", 3));
    EXPECT_GT(inkedPixels(), 0);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// ---- Message boxes -------------------------------------------------------------

TEST_F(Dialogs, InformationBoxesFormatTheirTextWithTheArguments) {
    EXPECT_EQ(IDOK, MessageBoxById(11587, 12));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(L"Search complete. 12 replacements were made.", gBoxes[0].text);
    EXPECT_EQ(L"Message from Velkorant Merrowdale", gBoxes[0].caption);
    EXPECT_TRUE(gBoxes[0].flags & MB_ICONINFORMATION);
}

TEST_F(Dialogs, QuestionsAnswerOneForYesAndTwoForNo) {
    windowtest::gBoxAnswer = IDYES;
    EXPECT_EQ(1, AskYesNo(L"Re-read this page?"));
    windowtest::gBoxAnswer = IDNO;
    EXPECT_EQ(2, AskYesNo(L"Re-read this page?"));
    ASSERT_EQ(2u, gBoxes.size());
    // The masks keep only the button and icon bits, so other flags on the box do not affect the
    // comparison.
    EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION), gBoxes[1].flags & (MB_TYPEMASK | MB_ICONMASK));
    EXPECT_EQ(L"Message from Velkorant Merrowdale", gBoxes[1].caption);
}

// ---- Worker threads ------------------------------------------------------------

HANDLE gProceed;
// Atomic because the worker thread increments it while the test thread may read it.
std::atomic<int> gRuns{0};

// Thread routine that stays blocked until the test sets the event, so the test can inspect a
// thread known to be running. The wait ends after ten seconds regardless, and the run is counted
// either way. The exit code tells whether a parameter was passed: 7 for none, 0 otherwise.
DWORD WINAPI WaitThenRun(void* parameter) {
    WaitForSingleObject(gProceed, 10000);
    gRuns++;
    return parameter ? 0 : 7;  // started without a parameter
}

class WorkerThreads : public testing::Test {
protected:
    void SetUp() override {
        // A manual-reset event stays set once signalled, so it does not matter whether the routine
        // reaches its wait before or after that.
        gProceed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        gRuns = 0;
    }
    // Both tests wait for their thread to end first, so the event is not closed under a waiting
    // routine.
    void TearDown() override { CloseHandle(gProceed); }
};

TEST_F(WorkerThreads, StartRunsTheRoutineAtTheGivenPriorityAndSignalsOnce) {
    // Starts at zero with room for ten, so a second signal would be counted instead of refused and
    // the second wait below would notice it.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 10, nullptr);
    WorkerThread worker;
    worker.semaphore = &semaphore;
    ASSERT_TRUE(worker.Start(WaitThenRun, THREAD_PRIORITY_BELOW_NORMAL));
    ASSERT_TRUE(worker.thread);
    EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, GetThreadPriority(worker.thread));
    // The routine is still blocked here, so the signal comes from starting the thread and not from
    // finishing the work.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(semaphore, 0));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(semaphore, 0));

    SetEvent(gProceed);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(worker.thread, 10000));
    DWORD code = 0;
    GetExitCodeThread(worker.thread, &code);
    EXPECT_EQ(7u, code);
    EXPECT_EQ(1, gRuns.load());
}

TEST_F(WorkerThreads, DeletingClosesTheHandlesWithoutStoppingTheThread) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 10, nullptr);
    auto* worker = new WorkerThread;
    worker->semaphore = &semaphore;
    ASSERT_TRUE(worker->Start(WaitThenRun, THREAD_PRIORITY_NORMAL));
    HANDLE own = nullptr;
    // Deleting the worker closes its own thread handle, so a duplicate is needed to watch the
    // thread afterwards.
    DuplicateHandle(GetCurrentProcess(), worker->thread, GetCurrentProcess(), &own, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);

    DeleteWorkerThread(worker);

    // The worker holds the address of the owner's handle variable, which is how deletion can reset
    // it to null. That variable must therefore outlive the worker.
    EXPECT_EQ(nullptr, semaphore);                                             // the owner's slot is cleared
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(own, 0));  // still running
    SetEvent(gProceed);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(own, 10000));
    EXPECT_EQ(1, gRuns.load());
    CloseHandle(own);
    DeleteWorkerThread(nullptr);
}

}  // namespace
