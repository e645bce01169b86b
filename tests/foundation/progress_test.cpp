/*
 * Shows, updates and closes the progress window on the test's own thread, then reads the result
 * back from its controls and caption. The window is reached through the global ProgressWindow,
 * which is null while none exists. Two tests report progress from a worker thread: the repaint
 * then needs the window's thread to handle messages, while the drawing mutex keeps both threads
 * from painting at once. That makes the order of waiting, pumping and locking the main thing to
 * preserve here.
 */
#include "foundation/progress.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "foundation/viewwindows.h"
#include "windowtest.h"

namespace {

using windowtest::FrameFixture;
using windowtest::PumpMessages;
using windowtest::ScreenRect;

std::wstring ItemText(int item) {
    wchar_t text[256];
    GetDlgItemTextW(ProgressWindow.load(), item, text, 256);
    return text;
}

std::wstring Caption() {
    wchar_t text[256];
    GetWindowTextW(ProgressWindow.load(), text, 256);
    return text;
}

int BarPosition() {
    return static_cast<int>(SendDlgItemMessageW(ProgressWindow.load(), kProgressBarItem, PBM_GETPOS, 0, 0));
}

const wchar_t* ScanPath() { return L"C:\\Users\\me\\Scans\\page1.tif"; }

// Counts the progress window's paints during which another thread held the
// drawing mutex.
std::atomic<int> gPaintsUnderMutex{0};
// The dialog's own window procedure, kept so that CountingDialogProc can pass every message on to
// it.
WNDPROC gDialogProc = nullptr;

LRESULT CALLBACK CountingDialogProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_PAINT) {
        // A wait of zero only asks who holds the mutex. A timeout means another thread has it; a
        // successful wait has taken it, so it must be released again. Had this thread held it
        // already, the wait would succeed too, so its own locks are not counted.
        DWORD result = WaitForSingleObject(GdiMutex(), 0);
        if (result == WAIT_TIMEOUT)
            gPaintsUnderMutex++;
        else
            ReleaseMutex(GdiMutex());
    }
    return CallWindowProcW(gDialogProc, window, message, wp, lp);
}

// Replaces the dialog's window procedure and restarts the count. Call it from the window's thread
// once the first paints have been pumped, so that they do not count.
void CountPaints(HWND dialog) {
    gPaintsUnderMutex = 0;
    gDialogProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingDialogProc)));
}

// Runs `routine` on its own thread while this thread keeps delivering messages.
bool RunWhilePumping(LPTHREAD_START_ROUTINE routine) {
    // Returns false when the thread cannot be started or has not ended after about 20 seconds. The
    // wait wakes for messages and at least every 100 ms, so the time limit is checked even when no
    // message comes.
    HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
    if (!thread) return false;
    DWORD start = GetTickCount();
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
        PumpMessages();
        // Unsigned subtraction stays right when the tick count wraps round to zero.
        if (GetTickCount() - start > 20000) break;
    }
    bool finished = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return finished;
}

class Progress : public FrameFixture {};

TEST_F(Progress, ShowingTwiceKeepsOneWindowWithTheNewOperation) {
    WindowHooks hooks;
    hooks.currentFilePath = ScanPath;
    SetWindowHooks(hooks);

    // The second argument puts the current file's name in the caption, the third shows the Esc
    // hint.
    ShowProgressWindow(L"Reading page", false, true);
    HWND first = ProgressWindow.load();
    ASSERT_TRUE(IsWindow(first));
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_EQ(L"Reading page...", ItemText(kProgressTextItem));
    EXPECT_EQ(L"Progress report", Caption());
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(first, kProgressHintItem)));
    EXPECT_EQ(L"Hold down Esc to Cancel", ItemText(kProgressHintItem));
    PBRANGE range = {};
    SendDlgItemMessageW(first, kProgressBarItem, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(0, range.iLow);
    EXPECT_EQ(100, range.iHigh);
    EXPECT_EQ(0, BarPosition());

    ShowProgressWindow(L"Converting to Black & White", true, false);
    EXPECT_EQ(first, ProgressWindow.load());
    EXPECT_EQ(L"Converting to Black & White...", ItemText(kProgressTextItem));
    EXPECT_EQ(L"Processing 'page1.tif'...", Caption());
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(first, kProgressHintItem)));

    ShowProgressWindow(L"Making level", false, false);  // the file name does not linger
    EXPECT_EQ(first, ProgressWindow.load());
    EXPECT_EQ(L"Progress report", Caption());
}

TEST_F(Progress, TheWindowHasTheTemplatesSizeCentredOnTheMainWindow) {
    ShowProgressWindow(L"Locating staves", false, false);
    HWND window = ProgressWindow.load();
    // The template size is in dialog units, which depend on the dialog's font, so MapDialogRect
    // converts it to pixels before the comparison.
    RECT units = {0, 0, 244, 66};
    MapDialogRect(window, &units);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(units.right, client.right);
    EXPECT_EQ(units.bottom, client.bottom);
    RECT r = ScreenRect(window);
    EXPECT_EQ(kFrameX + (kFrameWidth - client.right - 6) / 2, r.left);
    // The spare height is divided by 3 and not by 2, which places the window above the middle of
    // the frame.
    EXPECT_EQ(kFrameY + (kFrameHeight - client.bottom - 6) / 3, r.top);
}

DWORD WINAPI ReportProgressSteps(void*) {
    for (int percent = 10; percent <= 100; percent += 10) SetProgressPercent(percent);
    return 0;
}

TEST_F(Progress, PercentFromAWorkerThreadMovesTheBarAndRepaintsUnderTheMutex) {
    ShowProgressWindow(L"Reading page", false, true);
    // Delivers the paints caused by showing the window before counting starts.
    PumpMessages();
    CountPaints(ProgressWindow.load());

    ASSERT_TRUE(RunWhilePumping(ReportProgressSteps));

    EXPECT_EQ(100, BarPosition());
    // One repaint per step, done while the worker held the mutex (the message
    // loop may add paints of its own).
    EXPECT_GE(gPaintsUnderMutex.load(), 10);
}

HANDLE gMutexHeld;

DWORD WINAPI RepaintWhileHoldingTheMutex(void*) {
    // The worker takes the lock itself and then calls SetProgressPercent while holding it.
    GdiMutexLock lock;
    SetEvent(gMutexHeld);
    Sleep(100);  // let the UI thread start waiting for the mutex
    SetProgressPercent(55);
    return 0;
}

TEST_F(Progress, APainterWaitingForTheMutexStillLetsTheWorkerRepaint) {
    ShowProgressWindow(L"Reading page", false, false);
    PumpMessages();
    // A manual-reset event, not set at first. It makes sure the worker owns the mutex before this
    // thread tries to lock it.
    gMutexHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, RepaintWhileHoldingTheMutex, nullptr, 0, nullptr);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(gMutexHeld, 10000));
    {
        // As a window procedure of this thread does before painting. The
        // worker's repaint needs this thread, so the wait must deliver it.
        GdiMutexLock lock;
    }
    // If the lock above blocked without delivering sent messages, worker and window thread would
    // wait for each other and this wait would never be reached.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(worker, 10000));
    EXPECT_EQ(55, BarPosition());
    CloseHandle(worker);
    CloseHandle(gMutexHeld);
}

TEST_F(Progress, NothingHappensWhileTheWindowIsHiddenOrMissing) {
    SetProgressPercent(40);  // no window yet
    EXPECT_EQ(nullptr, ProgressWindow.load());

    ShowProgressWindow(L"Reading page", false, false);
    SetProgressPercent(30);
    ShowWindow(ProgressWindow.load(), SW_HIDE);
    SetProgressPercent(70);
    // The 70 sent to the hidden window was dropped, so the bar still shows the last value from
    // when it was visible.
    EXPECT_EQ(30, BarPosition());
}

TEST_F(Progress, ClosingDestroysTheWindowAndShowingMakesANewOne) {
    ShowProgressWindow(L"Reading page", false, false);
    HWND first = ProgressWindow.load();
    SetProgressPercent(80);

    CloseProgressWindow();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(nullptr, ProgressWindow.load());
    // Reporting after the close must neither fail nor create a window; a worker may still send a
    // last step.
    SetProgressPercent(90);
    CloseProgressWindow();  // a second close is harmless

    ShowProgressWindow(L"Opening image", false, false);
    ASSERT_TRUE(IsWindow(ProgressWindow.load()));
    EXPECT_EQ(0, BarPosition());  // a new window starts empty
    EXPECT_EQ(L"Opening image...", ItemText(kProgressTextItem));
}

}  // namespace
