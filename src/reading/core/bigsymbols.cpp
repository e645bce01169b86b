// bigsymbols.cpp: the big-symbol stage of one stave.
#include "reading/core/bigsymbols.h"

#include <algorithm>

#include "reading/core/barlinescan.h"
#include "reading/core/barrests.h"
#include "reading/core/enginesymbols.h"
#include "reading/core/keyscan.h"
#include "reading/core/objectqueries.h"
#include "reading/core/qhwsymbols.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/core/symbolcleanup.h"

namespace {

// Gathers one stave's symbols into a table shared by all staves. A printed stave goes through the
// image steps if the page has bits, then takes the engine's symbols, then key signatures if it is
// a normal stave; a handwritten one has a single source. Each step appends at or edits through
// *count, so their order matters. A cancel is carried in a flag rather than returned at once, so
// the later clean-up and sorting still run.
const int kMaxSymbolStaveLines = 6;

// What the image gives of a printed stave: the classifier's matches cleaned
// up, bar lines and bar rests. False when cancelled.
bool ReadStaveImage(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                    SymbolRecord* symbols, int32_t* count, int staff, int systemStave, int first,
                    const BitPlane* linesGone) {
    const StaveRecord& s = staves[stave];
    bool going = ScanStaveClassifier(page, staves, staveCount, stave, symbols, count, staff, systemStave);
    double h = GetStaveLineSpacing(staves, staveCount, stave) / 2;
    SortSymbolRecordsByX(symbols, first, *count);
    AddRestVariants(symbols, first, count);
    ConvertClassifierClefs(symbols, first, *count);
    MergeSymbolPieces(staves, staveCount, stave, symbols, first, count, h);
    PairTimeDigits(symbols, first, *count);
    // False for tablature and for a one-line stave whose spacing comes from others; a two-line one
    // of that kind gives true.
    bool engineChecked = s.kind == kStaveNormal || (s.kind == kStaveSpacingFromOthers && s.lineCount > 1);
    if (going)
        going = ScanStaveBarlines(page, staves, staveCount, stave, symbols, count, staff, engineChecked);
    FindBarRests(page, staves, staveCount, stave, symbols, count, staff);
    ResolveOverlappingSymbols(staves, staveCount, stave, symbols, first, count);
    if (linesGone) {
        DropRestsOfTallerSigns(*linesGone, staves, staveCount, stave, symbols, first, count);
        DropRestsInTupletBrackets(*linesGone, staves, staveCount, stave, symbols, first, count);
    }
    // Sorted again because bar lines and bar rests were appended after the first sort.
    SortSymbolRecordsByX(symbols, first, *count);
    return going;
}

}  // namespace

bool FindBigSymbols(const BitPlane& page, const StaveRecord* staves, int staveCount, int stave,
                    SymbolRecord* symbols, int32_t* count, int staff, int systemStave, bool handwritten,
                    const BitPlane* keyPage) {
    const StaveRecord& s = staves[stave];
    bool known = s.kind == kStaveNormal || s.kind == kStaveTablature || s.kind == kStaveSpacingFromOthers;
    // True here means "not cancelled", with *count untouched. At 6 lines the highest classifier
    // row is 4 * 6 + 6 = 30, below kMaxSymbolRows (32); 7 lines would give 34.
    if (!known || s.lineCount > kMaxSymbolStaveLines) return true;
    SetStaveDrawingUnits(staves, stave);
    bool going = true;
    if (!handwritten) {
        // The classifier and key scans ask the engine's result for every window.
        EngineObjectListScope engineObjects;
        // Taken before anything is appended, so the clean-up starts at this stave's own records
        // and spares earlier ones.
        const int first = *count;
        if (page.bits)
            going = ReadStaveImage(page, staves, staveCount, stave, symbols, count, staff, systemStave, first,
                                   keyPage);
        int position = std::max(GetStaveIndexInSystem(staves, staveCount, stave), 0);
        TakeOverEngineSymbols(staves, position, symbols, count, staff, stave);
        if (page.bits && s.kind == kStaveNormal)
            ScanKeySignatures(keyPage ? *keyPage : page, staves, staveCount, stave, staff, symbols, first,
                              count);
    } else {
        ReadQHWPageSymbols(staves, staveCount, symbols, count, staff, stave);
    }
    SortSymbolRecords(symbols, *count);
    if (!handwritten) ReportReadingProgress(-1);
    // A stop already seen skips the poll; otherwise this catches one requested since the scans.
    return going && PollReadingAbort(0) != 0;
}
