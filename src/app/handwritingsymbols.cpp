// handwritingsymbols.cpp: the handwriting symbols' hooks (see handwritingsymbols.h).
#include "app/handwritingsymbols.h"

#include <cstdint>
#include <cwchar>
#include <string>

#include "app/handwritingcontrols.h"
#include "foundation/messages.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/handwritingundo.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "handwriting/symbols/textsymbols.h"
#include "handwriting/symbols/textwords.h"
#include "handwriting/window/chordmenus.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/palette.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/partnavigation.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/timers.h"
#include "text/interpretation.h"

namespace {

// The pen steps the pressed symbol by the drag's distance from the press:
// every step counts from the variant it had then. A tap steps from where the
// symbol is now.
void CycleFromPen(int32_t steps) {
    const bool dragging = GestureState == 5 && PenPress.cycling;
    if (dragging) {
        RememberedSymbolVariant.set = true;
        RememberedSymbolVariant.variant = PenPress.cycleVariant;
    }
    CycleSelectedSymbol(steps, !dragging);
}

}  // namespace

void ConnectHandwritingSymbols() {
    // A tempo typed into a handwritten bar is the user's own mark: the beat
    // note of the bar's time and the number, printed as typed (the reader's
    // default stands for a guessed tempo, shown grey and never printed).
    SetInkMetronomeTextBuilder([](const InkBarContext& bar, int number, wchar_t* destination, int capacity) {
        const std::wstring text = BuildMetronomeText(bar.numerator, bar.denominator, number);
        std::wcsncpy(destination, text.c_str(), size_t(capacity) - 1);
        destination[capacity - 1] = 0;
    });
    InkStoreHooks store = GetInkStoreHooks();
    store.placeBarlineTemplate = [](InkBar* bar, int32_t part, int32_t staffCount, int32_t x) {
        const uint8_t plain[kBarlineRecordBytes] = {};
        PlaceLinkedInkTemplate(bar, plain, part, staffCount, x);
    };
    // A bar given its missing barline on loading is refitted to it and read
    // again; a new first music bar has the bar after it read again.
    store.markBarDirty = MarkBarDirty;
    store.fitBarWidthToInk = [](InkBar* bar) { FitBarWidthToInk(bar, -1, false, false, false); };
    SetInkStoreHooks(store);

    StrokeItemHooks items = GetStrokeItemHooks();
    items.linkTextSymbolStroke = [](InkBar*, InkStroke* stroke, int32_t code) {
        LinkPaletteTextSymbol(stroke, code);
    };
    SetStrokeItemHooks(items);

    InkEditHooks edit = GetInkEditHooks();
    edit.symbolOrdinalInBar = GetSymbolOrdinalInBar;
    edit.symbolVariant = [](const InkStroke& stroke) { return GetSymbolVariant(stroke.link); };
    edit.selectSymbolInColumn = SelectSymbolInColumn;
    edit.deleteSymbolInOtherParts = DeleteSymbolInOtherParts;
    edit.copySymbolToOtherParts = [](InkBar* bar, InkStroke* stroke) {
        return CopySymbolToOtherParts(bar, stroke, true);
    };
    edit.refreshLinkGeometry = [](InkBar* bar, InkStroke* stroke, bool reassignStaff) {
        RefreshLinkGeometry(stroke, bar, reassignStaff);
    };
    SetInkEditHooks(edit);

    PenEditHooks pen = GetPenEditHooks();
    pen.isNonDefaultSymbol = [](const InkStroke& stroke) { return IsNonDefaultSymbol(stroke, false); };
    pen.symbolVariant = edit.symbolVariant;
    pen.cycleSelectedSymbol = CycleFromPen;
    pen.editTimeSignature = [] { return EditTimeSignature(nullptr); };
    pen.enterText = [](int32_t x) { EnterTypedText(x); };
    pen.editText = [](InkStroke* stroke) { EditTypedText(stroke); };
    pen.startChordEntry = StartChordEntryAtPen;
    SetPenEditHooks(pen);

    // Texts are typed in the same prompt; the tuplet hint is remembered in
    // the handwriting preferences.
    TextEntryHooks text;
    text.prompt = PromptWithDefault;
    text.showError = [](const wchar_t* message) { ShowErrorMessage(message); };
    text.tupletHintShown = [] { return HandwritingPreferences.tupletNoteShown != 0; };
    text.markTupletHintShown = [] {
        HandwritingPreferences.tupletNoteShown = 1;
        WriteHandwritingPrefs();
    };
    text.commitBarEdit = CommitCurrentBarEdit;
    SetTextEntryHooks(text);

    // The brace before a part of two staves is the predefined ink's lead. Ink
    // dragged out of the writing area is painted dimmed (and a stroke that
    // will remove its empty column greys the column) before the pen is lifted.
    PanelInkHooks panel = GetPanelInkHooks();
    panel.dragOutsideWritingArea = IsDragOutsideWritingArea;
    panel.drawLeadInk = [](int32_t x, int32_t y, double scaleX, double scaleY, int32_t width,
                           GraphicsTarget* target) {
        static GraphicsTarget* drawingTarget = nullptr;
        drawingTarget = target;
        return DrawPredefinedLeadInk(x, y, scaleX, scaleY, width,
                                     [](InkStroke* stroke, double sx, double sy, int32_t dx, int32_t dy) {
                                         DrawInkStroke(stroke, false, sx, sy, RGB(0, 0, 0), false, false, 255,
                                                       1.0, drawingTarget, dx, dy);
                                     });
    };
    SetPanelInkHooks(panel);

    InkDrawingHooks drawing = GetInkDrawingHooks();
    drawing.itemSymbolCode = GetItemSymbolCode;
    drawing.isTupletNumberText = IsTupletNumberText;
    drawing.symbolOrdinalInBar = [](const InkBar& bar, const InkStroke& stroke) {
        return GetSymbolOrdinalInBar(const_cast<InkBar*>(&bar), const_cast<InkStroke*>(&stroke));
    };
    SetInkDrawingHooks(drawing);

    // The time signature is retyped in the program's one-line prompt; the
    // error box carries the program's caption.
    TimeSignaturePromptHooks prompt;
    prompt.prompt = PromptWithDefault;
    prompt.showError = [](const wchar_t* text) { ShowErrorMessage(text); };
    prompt.saveState = [] { SaveHandwritingState(true, true, false); };
    prompt.recordUndoStep = [] { RecordUndoStep(nullptr); };
    SetTimeSignaturePromptHooks(prompt);

    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.layoutFirstBarHeaders = LayoutFirstBarHeaders;
    SetAreaLayoutHooks(layout);

    BarColumnHooks columns = GetBarColumnHooks();
    columns.refreshLinkGeometry = [](InkStroke* stroke) { RefreshLinkGeometry(stroke, nullptr, false); };
    SetBarColumnHooks(columns);

    ConnectSymbolPalette();
}

void ConnectSymbolPalette() {
    // The palette tool's rows: laid out with the controls, scrolled on the
    // window's timers, their symbols tapped onto the selection or dragged
    // into a bar; percussion parts take no clef or key.
    ControlHooks controls = GetControlHooks();
    controls.layoutPaletteRows = LayoutPaletteRows;
    SetControlHooks(controls);
    HandwritingTimerHooks timers = GetHandwritingTimerHooks();
    timers.stepPaletteRowAnimation = StepPaletteRowAnimation;
    timers.stepPaletteRowFling = StepPaletteRowFling;
    SetHandwritingTimerHooks(timers);
    PenEditHooks pen = GetPenEditHooks();
    pen.paletteHitTest = PaletteHitTest;
    pen.placePaletteObject = PlacePaletteObject;
    pen.tapPaletteRow = TapPaletteRow;
    pen.afterPaletteDrop = AfterPaletteDrop;
    pen.focusStaffAtY = FocusStaffAtY;
    SetPenEditHooks(pen);
    HandwritingModeHooks mode = GetHandwritingModeHooks();
    mode.updatePaletteButtons = UpdatePaletteButtonStates;
    SetHandwritingModeHooks(mode);

    // Which part the view shows: the one in its middle follows a vertical
    // scroll, and recognition reads the bars of the parts in view first.
    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.selectPartAtViewCentre = SelectPartAtViewCentre;
    layout.updatePaletteButtonStates = UpdatePaletteButtonStates;
    SetAreaLayoutHooks(layout);
    RecognitionHooks recognition = GetRecognitionHooks();
    recognition.isPartInView = [](int32_t part) { return IsPartInView(part, false); };
    SetRecognitionHooks(recognition);
}
