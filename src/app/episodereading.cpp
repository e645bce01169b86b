// episodereading.cpp: see episodereading.h.
#include "app/episodereading.h"

#include <algorithm>
#include <cstring>

#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/scoring/episodeassembly.h"
#include "reading/core/barrests.h"
#include "reading/core/notestages.h"
#include "reading/core/qhwchords.h"
#include "reading/core/qhwsymbols.h"
#include "reading/core/symbolrecords.h"
#include "score/score.h"

namespace {

// The episode's staff entries are relative to its origin; page reading works
// in absolute ink units, which is what the recognised items carry too.
int32_t EpisodeStavesFromGeometry(StaveRecord* staves, int32_t room) {
    const PartStaffGeometry& g = EpisodeGeometry;
    const int32_t count = std::clamp(std::min(g.staffCount, room), 0, kMaxEpisodeStaves);
    for (int32_t s = 0; s < count; s++) {
        const PartStaffEntry& e = g.staves[s];
        StaveRecord& r = staves[s];
        r = StaveRecord{};
        r.left = int16_t(e.left + g.xOffset);
        r.right = int16_t(e.right + g.xOffset);
        r.top = int16_t(e.top + g.yOffset);
        r.bottom = int16_t(e.bottom + g.yOffset);
        r.lineCount = e.lineCount;
        r.lineThickness = 1;
        r.system = 0;
        r.staffInSystem = int16_t(s + 1);
        r.curveMidX = int16_t(e.centreX + g.xOffset);
        r.curveMidY = int16_t(e.topCopies[0] + g.yOffset);
        r.curveRightY = int16_t(e.topCopies[1] + g.yOffset);
        r.kind = kStaveNormal;
        r.gapStartX = e.unset[0] < 0 ? e.unset[0] : int16_t(e.unset[0] + g.xOffset);
        r.gapEndX = e.unset[1] < 0 ? e.unset[1] : int16_t(e.unset[1] + g.xOffset);
    }
    return count;
}

// The bar's notes and symbols as page records, read as a handwritten page's
// staves are: from the element lists rebuilt from the bar's items (the
// library's result already made into items, with whatever the user settled
// since), else from the open run itself.
void ReadEpisodeBar(EpisodeWork& work, bool gapBar) {
    PageWorkingSet& r = work.records;
    const int n = work.staveCount;
    if (!gapBar) {
        for (int s = 0; s < n; s++) {
            SetStaveDrawingUnits(work.staves, s);
            BuildElementLists(s, false);
            if (!RecognitionFlags.libraryOpen && !ElementListsValid()) continue;
            const int16_t kind = work.staves[s].kind;
            if (kind == kStaveNormal || kind == kStaveSpacingFromOthers)
                NotesFromQHWChords(work.staves, s, n, r.notes.get(), &r.noteCount, s, s);
            ReadQHWPageSymbols(work.staves, n, r.symbols.get(), &r.symbolCount, s, s);
        }
    }
    SortSymbolRecords(r.symbols.get(), r.symbolCount);
    if (n > 0) {
        MakeRestSymbolsFromNotes(work.staves, 0, n, r.notes.get(), &r.noteCount, r.symbols.get(),
                                 &r.symbolCount);
        CombineBarRestSymbols(work.staves, 0, n, r.symbols.get(), &r.symbolCount, r.notes.get(), r.noteCount,
                              true);
    }
    FreeElementLists();
}

bool KeyRecordPresent(const uint8_t* record) {
    return std::any_of(record, record + kKeySignatureRecordBytes, [](uint8_t b) { return b != 0; });
}

bool CopyKey(const uint8_t* from, uint8_t* record) {
    std::memcpy(record, from, kKeySignatureRecordBytes);
    return KeyRecordPresent(from);
}

}  // namespace

void InstallEpisodeReadingSteps() {
    EpisodeReadingSteps steps = GetEpisodeReadingSteps();
    steps.episodeStaves = EpisodeStavesFromGeometry;
    steps.readBar = ReadEpisodeBar;
    steps.ownKeyBeforeRecognition = [](uint8_t* record) { return CopyKey(KeyBeforeRecognition, record); };
    steps.otherPartsKeyBeforeRecognition = [](uint8_t* record) {
        return CopyKey(KeyBeforeRecognitionInColumn, record);
    };
    SetEpisodeReadingSteps(steps);
}
