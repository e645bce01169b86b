// episodereading.cpp: see episodereading.h.
#include "app/episodereading.h"

#include <algorithm>
#include <cstring>

#include "app/generalsettings.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/scoring/episodeassembly.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "handwriting/symbols/textsymbols.h"
#include "reading/core/barrestlinks.h"
#include "reading/core/barrests.h"
#include "reading/core/notestages.h"
#include "reading/core/pagereading.h"
#include "reading/core/qhwchords.h"
#include "reading/core/qhwsymbols.h"
#include "reading/core/slurs.h"
#include "reading/core/stavegroup.h"
#include "reading/core/symbolrecords.h"
#include "score/score.h"
#include "text/interpretation.h"

namespace {

bool KeyRecordPresent(const uint8_t* record) {
    return std::any_of(record, record + kKeySignatureRecordBytes, [](uint8_t b) { return b != 0; });
}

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

// The other parts' key in the column, as found before recognition. Its box
// is a link's or an item's of a bar of the same column, in the bar's ink
// units like the records: it goes as it is. Moved by the episode's origin,
// the key stood that far right, and a rest given to an empty staff (centred
// after what stands before it) near the bar's end.
HandwrittenKey ColumnKey() {
    const uint8_t* record = KeyBeforeRecognitionInColumn;
    HandwrittenKey key;
    std::memcpy(&key.kind, record + kQHWKeyKind, sizeof(int32_t));
    key.accidentals = record[kQHWKeyCount];
    std::memcpy(key.box, record + kQHWKeyBox, sizeof key.box);
    std::memcpy(&key.confidence, record + kQHWKeyConfidence, sizeof(int32_t));
    return key;
}

// Keys across the bar's staves, rests on its empty staves and the bar line
// that closes it.
void PairEpisodeKeys(EpisodeWork& work) {
    InkBar* episode = EpisodeBar;
    if (!episode) return;
    PageWorkingSet& r = work.records;
    const bool ownKey = ColumnHasKeyStroke(episode);
    const HandwrittenKey key = ColumnKey();
    const int32_t part = FindPartOfBar(episode);
    const bool notFirstBar = part >= 0 && GetBarIndex(part, episode) > 1;
    // The records are in the bar's own ink units (the episode's origin is the
    // corner of its raster inside the bar, not the bar's start): the bar ends
    // at its width. Taken from the origin, a rest given to an empty staff
    // stood half the origin right of the bar's middle, near its end when the
    // writing began late in the bar.
    const int barEnd = episode->width;
    PairKeySymbolsAcrossStaves(r.symbols.get(), &r.symbolCount, work.staves, work.staveCount, r.notes.get(),
                               r.noteCount, ownKey ? nullptr : &key, notFirstBar, barEnd);
}

// The bar's notes and symbols as page records, read as a handwritten page's
// staves are: from the element lists rebuilt from the bar's items (the
// library's result already made into items, with whatever the user settled
// since), else from the open run itself.
void ReadEpisodeBar(EpisodeWork& work, bool gapBar) {
    PageWorkingSet& r = work.records;
    const int n = work.staveCount;
    // The page settings are only loaded when a page is read: left as they
    // start, a written tie and a staccato were never read in a session that
    // read no page. Ties and slurs are what the hand wrote and always read;
    // marks follow "Read articulation" as a page's do. Leaving the episode's
    // reading state gives the page its settings back.
    PageReadingSettings.readSlurs = true;
    PageReadingSettings.readArticulation = GeneralSettings.readArticulation;
    // Clefs written as linked ink take the type their place gives.
    SnapClefTypesInBar();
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
    // The symbols written as linked ink (typed, picked or from the
    // predefined ink) are no strokes the library reads: they join as they
    // are. Linked clefs come with the element lists already.
    for (int s = 0; s < n; s++)
        PutBarSymbolsForRecognition(work.staves, n, r.symbols.get(), &r.symbolCount, s, s, false, !gapBar);
    SortSymbolRecords(r.symbols.get(), r.symbolCount);
    // Typed texts are no strokes either: they join as page text items, their
    // boxes in the bar's ink units as they are. Moved by the episode's origin,
    // a lyric or a dynamic stood that far right of (and below) the note it
    // was typed at.
    BarTextsToPageRecords(EpisodeBar, r.shortTexts.get(), &r.shortTextCount, r.texts.get(), &r.textCount);
    if (n > 0) {
        // The stave group's passes read a handwritten group from the records
        // alone: no page image is needed.
        ReadingPass pass;
        pass.staves = work.staves;
        pass.staveCount = n;
        pass.set = &r;
        pass.handwritten = true;
        MakeRestSymbolsFromNotes(work.staves, 0, n, r.notes.get(), &r.noteCount, r.symbols.get(),
                                 &r.symbolCount);
        if (!gapBar) PairEpisodeKeys(work);
        // Slurs, ties, hairpins and tuplet numbers come from the same lists, so
        // before they go.
        if (!gapBar && (RecognitionFlags.libraryOpen || ElementListsValid())) {
            FindSlursTiesHairpins(pass, 0);
            AddQHWTupletItems(work.staves, n, 0, r.shortTexts.get(), r.shortTextCount);
        }
        AssignTupletNumbersFromText(pass, 0);
        CombineBarRestSymbols(work.staves, 0, n, r.symbols.get(), &r.symbolCount, r.notes.get(), r.noteCount,
                              true);
        PairRestSymbolsWithObjects(pass, 0);
    }
    FreeElementLists();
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
