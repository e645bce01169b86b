// handwritingsymbols.cpp: the handwriting symbols' hooks (see handwritingsymbols.h).
#include "app/handwritingsymbols.h"

#include <cstdint>

#include "app/handwritingcontrols.h"
#include "foundation/messages.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/peninput.h"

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
    InkStoreHooks store = GetInkStoreHooks();
    store.placeBarlineTemplate = [](InkBar* bar, int32_t part, int32_t staffCount, int32_t x) {
        const uint8_t plain[kBarlineRecordBytes] = {};
        PlaceLinkedInkTemplate(bar, plain, part, staffCount, x);
    };
    SetInkStoreHooks(store);

    StrokeItemHooks items = GetStrokeItemHooks();
    items.linkTextSymbolStroke = [](InkBar*, InkStroke* stroke, int32_t code) {
        LinkTextSymbolStroke(stroke, code);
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
    SetPenEditHooks(pen);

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
    SetTimeSignaturePromptHooks(prompt);

    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.layoutFirstBarHeaders = LayoutFirstBarHeaders;
    SetAreaLayoutHooks(layout);

    BarColumnHooks columns = GetBarColumnHooks();
    columns.refreshLinkGeometry = [](InkStroke* stroke) { RefreshLinkGeometry(stroke, nullptr, false); };
    SetBarColumnHooks(columns);
}
