// instrumentsconnect.cpp: the instruments of a handwritten score connected
// to the window's menus and part buttons, the prompt, the question box and
// the area (see handwritingcontrols.h).
#include <windows.h>

#include <cstdint>

#include "app/handwritingcontrols.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/instruments.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/palette.h"
#include "handwriting/window/partnavigation.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"

namespace {

// Fills three hook tables so that the instrument code can reach the window and the window's menus
// and part buttons can reach the instrument code. A menu command arrives in InsertFromMenu, which
// turns the menu's choice into a part header and passes it to InsertInstrument. Changes to the
// parts come back through the partsChanged hook to AfterPartsChanged, which rebuilds the window
// around them. The undo step held between calls is the only state kept here.
const int32_t kNoMenuClef = 128;

// A menu row that inserts several parts (Orchestra, a piano written staff by
// staff) is one edit: its insertions share a step until the series' last.
UndoStep* gSeriesStep = nullptr;

bool InsertFromMenu(const InstrumentInsertion& in) {
    // The held step is good only while it is both the newest and the current one. If another edit
    // or an undo came between two insertions, the next insertion starts a step of its own.
    if (gSeriesStep != NewestUndoStep || CurrentUndoStep != NewestUndoStep) gSeriesStep = nullptr;
    PartHeaderRecord record;
    for (int32_t s = 0; s < 2; s++) {
        // The value 128 leaves the record's default clef in place; the octave is copied either
        // way.
        if (in.clef[s] != kNoMenuClef) record.clefType[s] = in.clef[s];
        record.clefOctave[s] = in.second[s];
    }
    const bool inserted = InsertInstrument(in.position, in.staffCount, &gSeriesStep, true, in.final, in.name,
                                           &record, in.options);
    if (in.final || !inserted) gSeriesStep = nullptr;
    return inserted;
}

void AfterPartsChanged() {
    UpdatePartLabelWidth();
    UpdateHandwritingScrollExtents();
    PlaceWritingPanel();
    BuildHandwritingControls();
    RelayoutHandwritingArea();
    UpdatePartButtonStates(false);
    UpdatePaletteButtonStates();
    UpdateEmptyScoreControls();
    SelectPart(-1, false, false, false);
    RepaintHandwritingWindow(false);
}

}  // namespace

void ConnectHandwritingInstruments() {
    InstrumentHooks h;
    h.askYesNo = [](const wchar_t* text) { return AskYesNo(text) == kAnswerYes; };
    h.prompt = PromptWithDefault;
    h.showError = [](const wchar_t* text) { ShowErrorMessage(text); };
    h.waitForRecogniser = WaitForRecogniserIdle;
    h.clearDragState = [] {
        if (HandwritingGestureActive()) EndDragGesture();
    };
    h.partsChanged = AfterPartsChanged;
    h.nameChanged = [] {
        UpdatePartLabelWidthKeepingInk();
        UpdateUndoPlayButtonStates(false);
        RepaintHandwritingWindow(false);
    };
    h.saveState = [] { SaveHandwritingState(true, false, false); };
    h.scheduleRecognition = [](bool markCurrent, bool synchronous) {
        QHWInteractive_RunQHW(markCurrent, synchronous, false);
    };
    // The copy's bars typeset transposed through the controls' own entry.
    h.typesetTransposed = [](UndoStep** step, int32_t part, int32_t interval) {
        // Looked up at each call, so an entry installed after this function ran is still found;
        // without one the answer is 0.
        const ControlHooks controls = GetControlHooks();
        return controls.typesetPartTransposed ? controls.typesetPartTransposed(step, part, interval) : 0;
    };
    // Turns the middle of the view into an ink position; centreInkX is the inverse. With scroll
    // 300, width 800, label 100 and scale 2, x is (300 + 400 - 100) / 2 = 300, and going back
    // gives 600 - 400 + 100 = 300.
    h.inkXAtCentre = [](double* x) {
        const int32_t w = AreaWindowWidth();
        const float scale = GetPartScale(kCurrentInkPart);
        if (w <= 0 || scale <= 0) return false;
        *x = (HandwritingViewScroll.x + w / 2 - PartLabelWidth) / double(scale);
        return true;
    };
    h.centreInkX = [](double x) {
        const float scale = GetPartScale(kCurrentInkPart);
        if (scale > 0)
            SetHandwritingScrollX(int32_t(x * scale - AreaWindowWidth() / 2 + PartLabelWidth + 0.5));
    };
    SetInstrumentHooks(h);

    // Read, changed and written back, so the entries that other code put in this table survive.
    PopupMenuHooks menus = GetPopupMenuHooks();
    menus.insertInstrument = InsertFromMenu;
    menus.duplicatePartTransposed = DuplicatePartTransposed;
    SetPopupMenuHooks(menus);

    ControlHooks controls = GetControlHooks();
    controls.renamePart = [](int32_t part) { RenameInstrument(part); };
    controls.deleteInstrument = DeleteInstrument;
    controls.moveInstrument = MoveInstrument;
    controls.lastPartOfInstrument = GetLastPartOfInstrument;
    SetControlHooks(controls);
}
