// handwriting.cpp: the handwriting mode as far as it is built: the ink store
// and the recognition worker start and stop with the program; the rest does
// nothing (see handwriting.h).
#include "app/stubs/handwriting.h"

#include "app/privatemessages.h"
#include "building/trackfile.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"

bool StartHandwriting() {
    RecognitionHooks hooks;
    hooks.postFinished = [] {
        if (MainFrameWindow) PostMessageW(MainFrameWindow, PM_QHWFINISHED, 0, 0);
    };
    SetRecognitionHooks(hooks);
    StartRecognition(true);
    return false;
}
void ShutdownHandwriting() { ShutdownRecognition(); }

CallLog HandwritingCalls;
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

std::wstring HandwritingScorePath;
bool SaveHandwritingScoreFile(const wchar_t* path) {
    HandwritingCalls.push_back("SaveHandwritingScoreFile");
    HandwritingScorePath = path;
    return true;
}

bool CloseHandwritingScore() { return true; }

// A handwriting score file loaded: the mode's own score goes first, the file
// names the document (a backup has no file to save to), and a failed load
// leaves an empty document. Starting a new score, the preferences' default
// texts and the parts' take-over belong to the handwriting mode itself.
void InstallHandwritingDocumentHooks() {
    TrackProjectHooks hooks = GetTrackProjectHooks();
    hooks.closeScore = CloseHandwritingScore;
    hooks.setDocumentName = [](const wchar_t*, const wchar_t* savePath) {
        HandwritingScorePath = savePath ? savePath : L"";
    };
    hooks.resetDocument = [] { ClearHandwritingScore(false); };
    SetTrackProjectHooks(hooks);
    SetTrackBarListRelease(ReleaseInkPartBars);
}

uint8_t FullScreenActive = 0;
uint8_t HandwritingLayoutFrozen = 0;

namespace {

void RecordCall(const std::string& name, std::initializer_list<long long> arguments) {
    std::string text = name;
    for (long long a : arguments) text += " " + std::to_string(a);
    HandwritingCalls.push_back(text);
}

}  // namespace

void HandwritingPointerDown(int id, int x, int y, bool draw) {
    RecordCall("HandwritingPointerDown", {id, x, y, draw});
}
void HandwritingPointerMove(int id, int x, int y) { RecordCall("HandwritingPointerMove", {id, x, y}); }
void EndTouchGesture(int id) { RecordCall("EndTouchGesture", {id}); }
void ResetPointerState() { RecordCall("ResetPointerState", {}); }
void RememberPointerPosition(int x, int y) { RecordCall("RememberPointerPosition", {x, y}); }
void ShowPaletteRow() { RecordCall("ShowPaletteRow", {CurrentTool}); }
void BuildHandwritingControls() { RecordCall("BuildHandwritingControls", {}); }
void DispatchHandwritingTimers(UINT_PTR id) {
    RecordCall("DispatchHandwritingTimers", {static_cast<long long>(id)});
}
void SaveHandwritingState(bool force, bool markModified, bool wait) {
    RecordCall("SaveHandwritingState", {force, markModified, wait});
}
void ClearHandwritingScore(bool keepEntry) { RecordCall("ClearHandwritingScore", {keepEntry}); }
