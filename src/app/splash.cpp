// splash.cpp: the splash thread, which shows the "Loader" window for 3.5
// seconds beside start-up.
#include "app/panewindows.h"
#include "app/windowclasses.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"
#include "resources/resourceids.h"

#include <ctime>

HWND SplashWindow = nullptr;
HBITMAP SplashBitmap = nullptr;

namespace {

const int kSplashWidth = 475, kSplashHeight = 386;
const int32_t kSplashHundredths = 350;

int32_t ClockHundredths() { return int32_t((clock() * 100LL / CLOCKS_PER_SEC) & 0x7FFFFFFF); }

void RegisterSplashClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SplashWndProc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW));
    wc.lpszClassName = L"Loader";
    UniRegisterClassEx(&wc);
}

// Delivers the splash window's messages until the deadline. It waits for
// messages instead of spinning, so that start-up keeps the processor.
void PumpUntil(int32_t deadline) {
    for (int32_t now = ClockHundredths(); now < deadline; now = ClockHundredths()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(deadline - now) * 10, QS_ALLINPUT);
    }
}

}  // namespace

DWORD WINAPI SplashThread(void* instanceParameter) {
    HINSTANCE instance = static_cast<HINSTANCE>(instanceParameter);
    RegisterSplashClass(instance);
    if (!SplashBitmap)
        SplashBitmap = static_cast<HBITMAP>(
            LoadImageW(instance, MAKEINTRESOURCEW(IDB_SPLASH), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // Centred on the primary screen, whatever the other monitors.
    int x = (GetSystemMetrics(SM_CXSCREEN) - kSplashWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - kSplashHeight) / 2;
    SplashWindow = UniCreateWindowEx(0, L"Loader", ResourceString(IDS_SPLASH_TITLE).c_str(),
                                     WS_POPUP | WS_VISIBLE | WS_BORDER, x, y, kSplashWidth, kSplashHeight,
                                     nullptr, nullptr, instance, nullptr);
    PumpUntil(ClockHundredths() + kSplashHundredths);
    if (SplashWindow) DestroyWindow(SplashWindow);
    SplashWindow = nullptr;
    return 0;
}
