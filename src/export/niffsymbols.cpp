// niffsymbols.cpp: spanner nodes as NIFF chunks and tags (see niffsymbols.h).
#include "export/niffsymbols.h"

#include "platform/niff/niffio.h"

namespace {

const uint8_t kLineSlur = 1, kLineTie = 2;

bool FirstNode(const CNiffSymbolState& state) { return state.counted == 0; }

int WriteTupletDescription(const CNiffSymbolStateTuplet& tuplet) {
    int16_t n = 0, unit = 0, spanN = 0, spanD = 0;
    CBeatCounter ratio(tuplet.timing.ratio.numerator, tuplet.timing.ratio.denominator);  // reduced
    ratio.GetRational(&n, &unit);
    tuplet.timing.span.GetRational(&spanN, &spanD);
    return NIFFIOStorageTagStart(kNiffTagTupletDescription) && NIFFIOWriteRATIONAL(n, unit) &&
           NIFFIOWriteRATIONAL(spanN, spanD) && NIFFIOWriteBYTE(tuplet.bracket);
}

int WriteLineQuality(uint8_t quality) {
    return NIFFIOStorageTagStart(kNiffTagLineQuality) && NIFFIOWriteBYTE(quality);
}

}  // namespace

int WriteNiffIdTags(const CNiffSymbolState& state) {
    if (!NIFFIOStorageTagStart(kNiffTagId) || !NIFFIOWriteSHORT(int16_t(state.id))) return 0;
    if (!FirstNode(state)) return 1;
    return NIFFIOStorageTagStart(kNiffTagNumberOfNodes) && NIFFIOWriteSHORT(state.expected);
}

int WriteNiffSymbolNode(const CNiffSymbolState& state, int hairpinKind) {
    bool first = FirstNode(state);
    bool ok = true;
    switch (state.GetKind()) {
    case kSymbolBeam:
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("beam")) && NIFFIOWriteBYTE(state.counted) &&
             NIFFIOWriteBYTE(uint8_t(state.expected - state.counted - 1));
        break;
    case kSymbolTuplet:
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("tupl")) &&
             (!first || WriteTupletDescription(static_cast<const CNiffSymbolStateTuplet&>(state)));
        break;
    case kSymbolSlur:
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("slur")) && (!first || WriteLineQuality(kLineSlur));
        break;
    case kSymbolTie:
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("tie ")) && (!first || WriteLineQuality(kLineTie));
        break;
    case kSymbolHairpin:
        ok = NIFFIOStorageChunkStart(RIFFIOMakeFOURCC("hrpn")) && NIFFIOWriteBYTE(uint8_t(hairpinKind)) &&
             (!first || WriteLineQuality(kLineSlur));
        break;
    default: return 0;
    }
    return ok && WriteNiffIdTags(state);
}
