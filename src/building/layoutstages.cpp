// layoutstages.cpp: what a laid-out page goes through after the layout has
// written its records, as a read page does: page reading's rest pairing, the
// stave-group assembly, the page's title texts, the rhythm pass, and the page
// store's list entry with the page's index and stave records.
#include <algorithm>
#include <cstring>

#include "building/layoutwrite.h"
#include "building/pagewriters.h"
#include "building/readpagestages.h"
#include "building/rhythmpass.h"
#include "building/staveassembly.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "reading/core/pagereading.h"
#include "reading/core/stavegroup.h"
#include "score/scorefile.h"

namespace {

const int32_t kFirstLayoutFolder = 4096;

void PairLaidOutRests(LayoutPageWork& work, int firstStave, int endStave) {
    ReadingPass pass;
    pass.staves = work.staves;
    pass.staveCount = endStave;
    pass.set = &work;
    PairRestSymbolsWithObjects(pass, firstStave);
}

bool AssembleLaidOutSystem(LayoutPageWork& work, int firstStave, int endStave) {
    SetReadPagePlace(ScorePages.pageCount + 1, CurrentLayout.resolution);
    return AssembleStaveGroupStreams(work.symbols.get(), work.symbolCount, work.notes.get(), work.noteCount,
                                     work.slurs.get(), work.hairpins.get(), work.shortTexts.get(),
                                     &work.shortTextCount, work.texts.get(), &work.textCount,
                                     work.guitarFrames.get(), work.staves, firstStave, endStave, false);
}

void WriteLaidOutPageTexts(LayoutPageWork& work) {
    WritePageHeaderTexts(work.shortTexts.get(), &work.shortTextCount, work.texts.get(), &work.textCount);
}

void CorrectLaidOutRhythms() { CorrectStreamRhythms(); }

// 4096, or the next number no other page of the score has.
int32_t FreeLayoutFolder(int page) {
    int32_t folder = kFirstLayoutFolder;
    for (int p = 1; p <= ScorePages.pageCount; p++) {
        if (p == page || ScorePagePlaces[p].folderNumber != folder) continue;
        folder++;
        p = 0;
    }
    return folder;
}

void EnterLaidOutPage(int page, const StaveRecord* staves, int staveCount) {
    ScorePagePlace& place = ScorePagePlaces[page];
    place = ScorePagePlace{};
    place.resolution = MainScore.resolution;
    place.pageId = NewPageId();
    place.folderNumber = FreeLayoutFolder(page);

    const int entries = std::clamp<int>(ReadingScore.entryCount, 0, kMaxScoreIndexEntries);
    memcpy(MainScore.entries, ReadingScore.entries, sizeof(ScoreIndexEntry) * size_t(entries));
    memcpy(MainScore.entryMarks, ReadingScore.entryMarks, sizeof(float) * size_t(entries));
    MainScore.entryCount = int16_t(entries);
    const int count = std::clamp(staveCount, 0, kMaxPageStaves);
    for (int i = 0; i < count; i++) MainPageLayout.staves[i] = ToStoredStave(staves[i]);
    MainPageLayout.staveCount = count;
    SaveWorkingPageData(false);
}

}  // namespace

LayoutWriteHooks LayoutWriteStages() {
    LayoutWriteHooks hooks;
    hooks.pairRests = PairLaidOutRests;
    hooks.assembleStaveGroup = AssembleLaidOutSystem;
    hooks.writePageTexts = WriteLaidOutPageTexts;
    hooks.correctRhythms = CorrectLaidOutRhythms;
    hooks.pageAppended = EnterLaidOutPage;
    return hooks;
}
