// handwritingarea.cpp: the shell's side of the handwriting area's layout.
#include "app/handwritingarea.h"

#include <windows.h>

#include <cwchar>

#include "app/stubs/handwriting.h"
#include "app/windowclasses.h"
#include "editing/pitchspelling.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/ink/signatures.h"
#include "midi/generalmidi.h"
#include "views/viewcoords.h"

namespace {

// The area's window: the handwriting window, or the frame while it does not
// exist (the layout is worked out before the window is made).
HWND AreaWindow() { return IsLiveWindow(HandwritingWindow) ? HandwritingWindow : MainFrameWindow; }

void AreaClientSize(int32_t* width, int32_t* height) {
    RECT r{};
    if (HWND window = AreaWindow()) GetClientRect(window, &r);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

int32_t PartNameWidth(const wchar_t* name) {
    HDC dc = GetDC(MainFrameWindow);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, name, int(std::wcslen(name)), &size);
    SelectObject(dc, old);
    ReleaseDC(MainFrameWindow, dc);
    return size.cx;
}

void InvalidateArea() {
    if (IsLiveWindow(HandwritingWindow) && IsWindowVisible(HandwritingWindow))
        InvalidateRect(HandwritingWindow, nullptr, FALSE);
}

}  // namespace

void ConnectHandwritingArea() {
    // The area is laid out and drawn at the handwriting zoom whichever view the
    // zoom selector serves: the frame's menu commands (Edit > Undo, File > Open)
    // and the recogniser's messages reach it with the score's zoom selected, and
    // a part-name column measured at that zoom moved the ink sideways.
    HandwritingAreaHooks area;
    area.windowSize = AreaClientSize;
    area.viewZoom = [] { return ViewZoomState.handwritingZoom; };
    SetHandwritingAreaHooks(area);

    AreaLayoutHooks layout;
    layout.selectHandwritingZoom = SelectHandwritingZoom;
    layout.setViewZoom = SetHandwritingZoom;
    layout.partNameWidth = PartNameWidth;
    layout.checkPlacement = [](int32_t) { CheckHandwritingPlacementItem(); };
    layout.saveState = [] { SaveHandwritingState(false, false, false); };
    layout.rebuildControls = BuildHandwritingControls;
    layout.invalidate = InvalidateArea;
    layout.repaint = [](bool now) {
        if (!now) return InvalidateArea();
        if (IsLiveWindow(HandwritingWindow)) RepaintWindow(HandwritingWindow);
    };
    layout.armKineticTimer = [](uint32_t milliseconds) {
        if (IsLiveWindow(HandwritingWindow))
            SetTimer(HandwritingWindow, kKineticScrollTimer, milliseconds, nullptr);
    };
    SetAreaLayoutHooks(layout);

    SignatureHooks signatures;
    signatures.transposeKeySignature = TransposeKeySignature;
    signatures.partTransposition = [](int32_t part) {
        int8_t transposition = 0;
        if (const NoteTrack* track = InkPartAt(part))
            LookUpGeneralMidiInstrument(track->name, &transposition, -1, nullptr, nullptr);
        return int(transposition);
    };
    SetSignatureHooks(signatures);

    InitPartStaffGeometryTable();
    RECT work{};
    GetMonitorWorkArea(&work);
    InitWritingPanelHeights(work.bottom - work.top);
}
