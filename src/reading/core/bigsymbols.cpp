// bigsymbols.cpp: the big-symbol stage of one stave.
#include "reading/core/bigsymbols.h"

#include "reading/core/enginesymbols.h"
#include "reading/core/qhwsymbols.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"

namespace {
const int kMaxSymbolStaveLines = 6;
}

bool FindBigSymbols(const BitPlane&, const StaveRecord* staves, int staveCount, int stave,
                    SymbolRecord* symbols, int32_t* count, int staff, int, bool handwritten) {
    const StaveRecord& s = staves[stave];
    bool known = s.kind == kStaveNormal || s.kind == kStaveTablature || s.kind == kStaveSpacingFromOthers;
    if (!known || s.lineCount > kMaxSymbolStaveLines) return true;
    SetStaveDrawingUnits(staves, stave);
    if (!handwritten) {
        int position = GetStaveIndexInSystem(staves, staveCount, stave);
        TakeOverEngineSymbols(staves, position, symbols, count, staff, stave);
    } else {
        ReadQHWPageSymbols(staves, staveCount, symbols, count, staff, stave);
    }
    SortSymbolRecords(symbols, *count);
    if (!handwritten) ReportReadingProgress(-1);
    return PollReadingAbort(0) != 0;
}
