// handwriting.cpp: the handwriting mode does nothing (see handwriting.h).
#include "app/stubs/handwriting.h"

int HandwritingPlacement = 2;

bool StartHandwriting() { return false; }
void ShutdownHandwriting() {}
void QHWInteractive_QHWFinished(bool) {}

std::vector<std::string> HandwritingCalls;
std::vector<StripButton> HandwritingStripButtons;

void HandwritingPenDown(int x, int y, bool pressed) {
    HandwritingCalls.push_back("HandwritingPenDown " + std::to_string(x) + " " + std::to_string(y) + " " +
                               std::to_string(pressed));
}
void HandwritingPenMove(int x, int y) {
    HandwritingCalls.push_back("HandwritingPenMove " + std::to_string(x) + " " + std::to_string(y));
}
void HandwritingCursorCallback(int) { HandwritingCalls.push_back("HandwritingCursorCallback"); }
void SetHandwritingCursor() { HandwritingCalls.push_back("SetHandwritingCursor"); }
bool DispatchChildKey(int code, HWND) {
    HandwritingCalls.push_back("DispatchChildKey " + std::to_string(code));
    return false;
}

std::wstring HandwritingScorePath;
bool SaveHandwritingScoreFile(const wchar_t* path) {
    HandwritingCalls.push_back("SaveHandwritingScoreFile");
    HandwritingScorePath = path;
    return true;
}

bool CloseHandwritingScore() { return true; }
