// recognitionconnect.cpp: the library run as the recognition job's first
// step; the element lists as the stored results page reading reads while
// they are in force (reading may not call the handwriting mode itself).
#include "app/recognitionconnect.h"

#include "handwriting/documents/typesetink.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "reading/core/qhwsource.h"
#include "reading/core/readingjob.h"

namespace {

bool StoredRecord(QHWRecordKind kind, int32_t stave, int32_t index, uint8_t* record) {
    switch (kind) {
    case QHWRecordKind::kChord: return ElementListRecord(kQHWCountChords, stave, index, record);
    case QHWRecordKind::kRest: return ElementListRecord(kQHWCountRests, stave, index, record);
    case QHWRecordKind::kClef: return ElementListRecord(kQHWCountClefs, stave, index, record);
    case QHWRecordKind::kKeySig: return ElementListRecord(kQHWCountKeys, stave, index, record);
    case QHWRecordKind::kSlurTie: return ElementListRecord(kQHWCountSlurs, stave, index, record);
    case QHWRecordKind::kHairpin: return ElementListRecord(kQHWCountHairpins, stave, index, record);
    case QHWRecordKind::kTuplet: return ElementListRecord(kQHWCountTuplets, stave, index, record);
    case QHWRecordKind::kBarline: return false;  // the lists keep no bar lines
    }
    return false;
}

}  // namespace

void InstallHandwritingRecognitionHooks() {
    RecognitionHooks job = GetRecognitionHooks();
    job.clearPlaybackMarker = ClearInkPlaybackMarker;  // the notes it sounded at may be gone
    job.playLiveNotes = [] { PlayLiveNotesOfBar(EpisodeBar); };
    job.runLibrary = QHWInteractive_QHW;
    // A finished bar may leave others to typeset: those left in the
    // overlaid-and-typeset placement, and any marked to be typeset now.
    job.typesetRecognisedBars = [] { TypesetRecognisedBars(nullptr, -1, 0, false); };
    SetRecognitionHooks(job);

    RecognitionRunHooks run = GetRecognitionRunHooks();
    run.pageReadingBusy = [] { return ReadingBusy.load() != 0; };
    SetRecognitionRunHooks(run);

    HandwritingResultHooks results = GetHandwritingResultHooks();
    results.storedResultsInForce = ElementListsValid;
    results.storedCounts = ElementListCounts;
    results.storedRecord = StoredRecord;
    SetHandwritingResultHooks(results);
}
