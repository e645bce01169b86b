// keyrouting.cpp: see keyrouting.h.
#include "app/keyrouting.h"

#include <cwchar>

#include "app/handwritingcontrols.h"
#include "app/stubs/commands.h"
#include "handwriting/window/peninput.h"
#include "editing/keycommands.h"
#include "pages/currentpages.h"
#include "score/streams.h"
#include "foundation/windowslots.h"
#include "views/stavecommands.h"

namespace {

const int kEnterCode = 13, kEscapeCode = 27, kRedoCode = 601, kUndoCode = 602;

bool HandwritingKey(int code) {
    if (code == kEscapeCode && HandwritingGestureActive()) {
        EndDragGesture();
        return true;
    }
    // Undo and redo are done but leave the key to the window's other uses.
    if (code == kUndoCode) HandwritingUndoRedo(1);
    if (code == kRedoCode) HandwritingUndoRedo(0);
    return false;
}

// Text without a leading number converts to 0, which the range check turns away, so the page stays
// as it is. The check is made on the long, before the cast to int, so an oversized number is
// refused rather than cut down to some valid page.
void GoToTypedPage() {
    wchar_t text[256] = L"";
    GetWindowTextW(PageNumberFieldWindow, text, 256);
    const long page = std::wcstol(text, nullptr, 10);
    if (page >= 1 && page <= ScorePages.pageCount) SetCurrentScorePage(true, int(page), false, false);
}

}  // namespace

bool DispatchChildKey(int code, HWND target) {
    // A null target must be turned away first: it would equal the slot of a window that does not
    // exist and run that window's commands.
    if (!target) return false;
    if (target == ScannedPageWindow) return PageViewKeyCommand(code);
    if (target == ScoreViewWindow) return HandleSelectionKey(code);
    if (target == HandwritingWindow) return HandwritingKey(code);
    if (target == PageNumberFieldWindow && code == kEnterCode) GoToTypedPage();
    return false;
}
