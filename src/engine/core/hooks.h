// hooks.h: what the recognition engine needs of the program around it.
// The engine is portable C++ and includes no Windows header; the application
// installs these hooks before it runs the engine. Unset hooks do nothing.
#pragma once

#include <cstdint>

namespace engine {

struct EngineHooks {
    // The engine met an internal inconsistency and has been released: post
    // PM_ENGINEFAILURE (WM_APP + 13, wParam 0, lParam 0) to the main frame.
    void (*reportFailure)() = nullptr;
    // Clear the page reader's ReadingBusy and ReadingThreadRunning flags; called
    // at a fatal error just before reportFailure.
    void (*clearReadingFlags)() = nullptr;
    void (*reportProgress)(int percent) = nullptr;
    bool (*pollAbort)() = nullptr;  // true when the user asked to cancel
    void (*debugOutput)(const char* text) = nullptr;
    // The engine's optional error box: MessageBoxExA(nullptr, text, caption,
    // MB_TASKMODAL | MB_ICONINFORMATION | MB_OK, LANG_USER_DEFAULT); returns its answer.
    int (*showErrorBox)(const char* text, const char* caption) = nullptr;
    // PostMessageW(window, message, wParam, lParam), for error notifications.
    void (*postWindowMessage)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) = nullptr;
};

void SetEngineHooks(const EngineHooks& hooks);
const EngineHooks& GetEngineHooks();

void ReportEngineProgress(int percent);
bool EngineAbortRequested();
void EngineDebugOutput(const char* text);

}  // namespace engine
