// windowtest.h: a real main frame with its MDI client, standing in for the
// shell's, for the window helper tests. Every pane made here counts its
// WM_PAINT messages, and message boxes are recorded instead of shown.
//
// Top-level windows are shown without activation and without a caption where
// the test allows: Wine hands activated and captioned windows to the window
// manager, and with none running (Xvfb) hiding or destroying such a window
// waits two seconds for a reply that never comes.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "resources/resourceids.h"

namespace windowtest {

inline const wchar_t kPaneClass[] = L"WindowTestPane";
inline const wchar_t kDocumentClass[] = L"WindowTestDocument";

struct ShownBox {
    std::wstring text, caption;
    UINT flags;
};
inline std::vector<ShownBox> gBoxes;
inline int gBoxAnswer = IDOK;

inline int RecordBox(HWND, const wchar_t* text, const wchar_t* caption, UINT flags) {
    gBoxes.push_back({text, caption, flags});
    return gBoxAnswer;
}

// Counts paints in GWLP_USERDATA.
inline LRESULT CALLBACK PaneProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        SetWindowLongPtrW(window, GWLP_USERDATA, GetWindowLongPtrW(window, GWLP_USERDATA) + 1);
        return 0;
    }
    return DefWindowProcW(window, message, wp, lp);
}

inline LRESULT CALLBACK DocumentProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    return DefMDIChildProcW(window, message, wp, lp);
}

inline int PaintCount(HWND window) { return static_cast<int>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

inline void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

inline RECT ScreenRect(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

// Puts every slot and every piece of shared window state back to its start.
inline void ResetWindowState() {
    for (HWND* slot : {&OutputChildWindow,    &ScoreViewWindow,
                       &ImageStripWindow,     &ScoreToolbarWindow,
                       &ScannedChildWindow,   &ScannedPageWindow,
                       &PageToolbarWindow,    &HandwritingChildWindow,
                       &HandwritingWindow,    &HandwritingToolbarWindow,
                       &MdiClientWindow,      &PageListWindow,
                       &ToolbarWindow,        &StatusBarWindow,
                       &FullScreenWindow,     &PageNumberFieldWindow,
                       &PageCountFieldWindow, &DetailWindow,
                       &RhythmErrorWindow,    &KeypadWindow,
                       &PreferencesWindow,    &MainFrameWindow})
        *slot = nullptr;
    for (HWND& page : PreferencePageWindows) page = nullptr;
    ScoreViewScroll = PageViewScroll = HandwritingViewScroll = {};
    HandwritingTopBarHidden = false;
    PageListPaneWidth = 320;
    ViewSize = {};
    SetWindowHooks({});
}

class FrameFixture : public testing::Test {
protected:
    static constexpr int kFrameX = 40, kFrameY = 30, kFrameWidth = 960, kFrameHeight = 720;
    static constexpr int kToolbarHeight = 24;

    void SetUp() override {
        RegisterClasses();
        gBoxes.clear();
        gBoxAnswer = IDOK;
        previousBox_ = SetMessageBoxHandler(RecordBox);
        savedCalls_ = GetOptionalWindowCalls();
        ResetWindowState();

        frame_ = CreateWindowExW(0, kPaneClass, L"Frame", WS_POPUP | WS_CLIPCHILDREN, kFrameX, kFrameY,
                                 kFrameWidth, kFrameHeight, nullptr, nullptr, AppInstance, nullptr);
        ASSERT_TRUE(frame_);
        ShowWindow(frame_, SW_SHOWNOACTIVATE);
        MainFrameWindow = frame_;
        RECT client;
        GetClientRect(frame_, &client);
        CLIENTCREATESTRUCT ccs = {nullptr, 50000};
        MdiClientWindow = CreateWindowExW(0, L"MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                          PageListPaneWidth, kToolbarHeight, client.right - PageListPaneWidth,
                                          client.bottom - kToolbarHeight, frame_, nullptr, AppInstance, &ccs);
        ASSERT_TRUE(MdiClientWindow);
        PumpMessages();
    }

    void TearDown() override {
        CloseProgressWindow();
        for (HWND w : topLevel_)
            if (IsWindow(w)) DestroyWindow(w);
        if (IsWindow(frame_)) DestroyWindow(frame_);
        PumpMessages();
        ResetWindowState();
        GetOptionalWindowCalls() = savedCalls_;
        SetMessageBoxHandler(previousBox_);
    }

    // A visible child pane of the given client size (no border).
    HWND Pane(HWND parent, int x, int y, int width, int height, DWORD style = 0) {
        return CreateWindowExW(0, kPaneClass, L"", WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                               nullptr, AppInstance, nullptr);
    }

    // A top-level window owned by the frame; destroyed at the end of the test.
    // WS_VISIBLE shows it without activating it.
    HWND TopLevel(int x, int y, int width, int height, DWORD style = WS_POPUP | WS_VISIBLE) {
        HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, kPaneClass, L"", style & ~WS_VISIBLE, x, y, width, height,
                                 frame_, nullptr, AppInstance, nullptr);
        if (style & WS_VISIBLE) ShowWindow(w, SW_SHOWNOACTIVATE);
        topLevel_.push_back(w);
        return w;
    }

    // An MDI document of the test class with the given title.
    HWND Document(const wchar_t* title) {
        MDICREATESTRUCTW mcs = {};
        mcs.szClass = kDocumentClass;
        mcs.szTitle = title;
        mcs.hOwner = AppInstance;
        mcs.x = mcs.y = 0;
        mcs.cx = 400;
        mcs.cy = 300;
        return reinterpret_cast<HWND>(
            SendMessageW(MdiClientWindow, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    }

    HWND frame_ = nullptr;
    std::vector<HWND> topLevel_;

private:
    static void RegisterClasses() {
        static bool done = false;
        if (done) return;
        WNDCLASSW pane = {};
        pane.lpfnWndProc = PaneProc;
        pane.hInstance = AppInstance;
        pane.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW));
        pane.lpszClassName = kPaneClass;
        RegisterClassW(&pane);
        WNDCLASSW document = pane;
        document.lpfnWndProc = DocumentProc;
        document.lpszClassName = kDocumentClass;
        RegisterClassW(&document);
        done = true;
    }

    MessageBoxHandler previousBox_ = nullptr;
    OptionalWindowCalls savedCalls_;
};

}  // namespace windowtest
