// readpagestages.cpp: the assembly, the rhythm pass and the page streams'
// hold as stages of page reading.
#include "building/readpagestages.h"

#include "building/pagestreams.h"
#include "building/rhythmpass.h"
#include "building/chordgrouping.h"
#include "building/staveassembly.h"
#include "reading/core/readingjob.h"
#include "reading/core/stavegroup.h"
#include "reading/core/stavepass.h"
#include "score/score.h"

namespace {

const int32_t kAssumedDpi = 300;

void CorrectRhythms() { CorrectStreamRhythms(); }
uint32_t TakeForRead() { return TakePageStreams(true); }
void GiveBack(uint32_t hold) { GivePageStreamsBack(hold); }

}  // namespace

void SetReadPagePlace(int32_t place, int32_t dpi) {
    if (dpi < 1) dpi = kAssumedDpi;
    ScorePagePosition = place;
    Scale127 = 127.0 / dpi;
    Scale50 = 50.8 / dpi;
}

bool AssembleReadStaveGroup(ReadingPass& pass, int group) {
    // The resolution is the one the read settled on (a page stored below
    // 198 dpi is read at the resolution its staves show).
    SetReadPagePlace(ReadingInsertPosition, ReadingScore.resolution);
    PageWorkingSet& set = *pass.set;
    return AssembleStaveGroupStreams(set.symbols.get(), set.symbolCount, set.notes.get(), set.noteCount,
                                     set.slurs.get(), set.hairpins.get(), set.shortTexts.get(),
                                     &set.shortTextCount, set.texts.get(), &set.textCount,
                                     set.guitarFrames.get(), pass.staves, group, pass.staveCount, false);
}

void InstallReadPageBuilding() {
    StaveGroupStages group = GetStaveGroupStages();
    group.assembleStaveGroupStreams = AssembleReadStaveGroup;
    SetStaveGroupStages(group);
    ReadingStages stages = GetReadingStages();
    stages.correctStreamRhythms = CorrectRhythms;
    stages.takePageStreams = TakeForRead;
    stages.givePageStreamsBack = GiveBack;
    SetReadingStages(stages);
}
