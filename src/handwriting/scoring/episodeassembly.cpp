// episodeassembly.cpp: see episodeassembly.h.
#include "handwriting/scoring/episodeassembly.h"

#include <algorithm>
#include <cstring>

#include "building/pagestreams.h"
#include "building/rhythmpass.h"
#include "building/staveassembly.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/signatures.h"
#include "platform/qhw/qhwrecords.h"
#include "reading/core/noterecords.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "text/interpretation.h"

namespace {

// Runs the page reader's assembly on a single handwritten bar. The reader's global state is saved
// in gSaved and replaced by settings for a one-bar page, the installed steps fill the work
// records, and the stave assembly writes them as streams. After a successful assembly the replaced
// state stays in force, so the streams can still be used; LeaveEpisodeReadingState must follow to
// free them, bring the page's state back and return the hold. Until then a further assembly is
// refused. Whether it succeeds or not, assembly ends the library run.
EpisodeReadingSteps gSteps;

const int32_t kEpisodeDpi = 300;
const int32_t kKeySharps = 1, kKeyFlats = 2;
const int32_t kCodaGapBarStyle = 5;
const int32_t kKeyChangeMark = 1;  // what MarkColumnsDirtyFrom takes for a key signature
// The texts a handwritten bar can carry.
const uint32_t kEpisodeTextTypes = (1u << kReadExpressions) | (1u << kReadTechniques) | (1u << kReadTempos) |
                                   (1u << kReadChordSymbols) | (1u << kReadTuplets) | (1u << kReadLyrics);

// Everything the episode changes of the page reader's state, as it was.
struct SavedReadingState {
    // Guards both directions: entering twice would save the bar's values over the page's, and
    // leaving without entering would restore empty ones.
    bool entered = false;
    // Filled in by the assembly after entering. It stays 0 when the state is entered directly, and
    // leaving then gives nothing back.
    PageStreamsHold hold = 0;
    uint8_t handwrittenPage = 0;
    uint8_t readingHandwritten = 0;
    int32_t resolution = 0, pageWidth = 0, pageHeight = 0;
    double pixelsTo127 = 0, pixelsTo254 = 0, pixelsToHalfMm = 0;
    int32_t pagePosition = 0;
    double scale127 = 0;
    // Takes over the page's blocks while the bar's streams stand in their place.
    ScoreStreamTable streams;
    StaffClefSlots clefs{};
    ReadingSettings settings;
    int32_t staveCount = 0;
};
SavedReadingState gSaved;

void EndLibraryRun() {
    // The flag makes repeated calls harmless, and it is cleared even when no step is installed.
    if (!RecognitionFlags.libraryOpen) return;
    if (gSteps.endLibraryRun) gSteps.endLibraryRun();
    RecognitionFlags.libraryOpen = 0;
}

bool KeyPresent(const uint8_t* record) {
    // A record of nothing but zero bytes stands for no key.
    return std::any_of(record, record + kKeySignatureRecordBytes, [](uint8_t b) { return b != 0; });
}

// Folds kind and count into one signed number, so three flats give -3 and differ from three
// sharps. Any other kind gives 0.
int32_t KeyValue(const uint8_t* record) {
    int32_t kind;
    std::memcpy(&kind, record + kQHWKeyKind, sizeof kind);
    const int32_t count = record[kQHWKeyCount];
    return kind == kKeySharps ? count : kind == kKeyFlats ? -count : 0;
}

// Voices 0 to 3 used by the chords and rests of the page streams.
bool SeveralVoicesUsed() {
    uint8_t used = 0;
    for (int slot = 1; slot < kScoreSlotCount; slot++) {
        const uint8_t* stream = PageStaffStreams.block[slot];
        const int32_t end = stream ? PageStaffStreams.used[slot] : 0;
        for (int32_t p = 0; p < end && TokenFitsBefore(stream, p, end); p = NextTokenOffset(stream, p, end)) {
            const uint8_t* t = stream + p;
            if (TokenKindOf(t) == kChordToken)
                used |= uint8_t(1 << ChordToken::Voice::Get(t));
            else if (TokenKindOf(t) == kRestToken)
                used |= uint8_t(1 << RestToken::Voice::Get(t));
        }
    }
    // Clearing the lowest set bit leaves something only if two voices were seen: voices 0 and 2
    // give 101 and leave 100, while voice 2 alone leaves 0, as does an empty bar.
    return (used & (used - 1)) != 0;
}

// A key written in the bar, or taken away, that the recognition did not know
// of re-marks the column once, so every part is read again in the new key.
void RemarkAfterKeyChange(InkBar* episode, bool columnHasKeyStroke, bool otherPartsKey) {
    // A key stroke in the column, or a key the other parts already had, means the recognition knew
    // of the key. The flag stops a bar that was re-marked from starting another round.
    if (columnHasKeyStroke || otherPartsKey || (episode->flags & kBarKeyChangeRemarked)) return;
    uint8_t now[kKeySignatureRecordBytes];
    uint8_t before[kKeySignatureRecordBytes] = {};
    FindKeySignatureInForce(nullptr, now, true, true, false);
    // Without the step, or when it reports none, the earlier key counts as absent.
    const bool had = gSteps.ownKeyBeforeRecognition && gSteps.ownKeyBeforeRecognition(before);
    const bool has = KeyPresent(now);
    // Nothing has changed if there was no key and is none, or if both are present with the same
    // signed value.
    if (had == has && (!has || KeyValue(now) == KeyValue(before))) return;
    MarkColumnsDirtyFrom(episode, kKeyChangeMark, kBarKeyChangeRemarked);
    // Comes after the marking, so that a mark set on the episode bar itself does not remain.
    episode->flags &= uint8_t(~kBarNeedsRecognition);
}

}  // namespace

bool ColumnHasKeyStroke(InkBar* episode) {
    // Looks through the bars at the same index in all parts, since a key written in any of them
    // counts for the column.
    const int32_t part = FindPartOfBar(episode);
    if (part < 0) return false;
    const int32_t index = GetBarIndex(part, episode);
    for (int32_t p = 0; p < TrackCount; p++) {
        const InkBar* bar = GetBarAtIndex(p, index);
        if (!bar) continue;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
            if (s->link && s->link->kind == kKeySignatureLink) return true;
            // Checked after the link, so the committed stroke is included and the strokes behind
            // it are left out.
            if (s == bar->committedStroke) break;
        }
    }
    return false;
}

void SetEpisodeReadingSteps(const EpisodeReadingSteps& steps) { gSteps = steps; }
const EpisodeReadingSteps& GetEpisodeReadingSteps() { return gSteps; }

bool InEpisodeReadingState() { return gSaved.entered; }

void EnterEpisodeReadingState() {
    if (gSaved.entered) return;
    SavedReadingState& s = gSaved;
    s.handwrittenPage = HandwrittenPageFlag;
    s.readingHandwritten = ReadingHandwritten;
    s.resolution = ReadingScore.resolution;
    s.pageWidth = ReadingScore.pageWidth254;
    s.pageHeight = ReadingScore.pageHeight254;
    s.pixelsTo127 = ReadingScore.pixelsTo127;
    s.pixelsTo254 = ReadingScore.pixelsTo254;
    s.pixelsToHalfMm = ReadingScore.pixelsToHalfMm;
    s.staveCount = ReadingScore.staveCount;
    s.pagePosition = ScorePagePosition;
    s.scale127 = Scale127;
    s.streams = PageStaffStreams;
    s.clefs = StaffClefState;
    s.settings = PageReadingSettings;
    s.entered = true;

    HandwrittenPageFlag = 1;
    ReadingHandwritten = 1;
    // The order matters: the resolution is set before the metrics are computed, and Scale127 takes
    // pixelsTo127 only afterwards.
    ReadingScore.resolution = kEpisodeDpi;
    ComputeScoreMetrics(ReadingScore);
    ScorePagePosition = 1;
    Scale127 = ReadingScore.pixelsTo127;
    // Only the text types are replaced; the page's other reading settings stay in force for the
    // bar.
    PageReadingSettings.textTypes = kEpisodeTextTypes;
    // A recognised bar is no conversion: the text passes read it as a page.
    InkConversionFlag = 0;
    // The page's streams are set aside, not freed: they come back on leaving.
    PageStaffStreams = ScoreStreamTable{};
    // The bar's streams are written with index entries counted from the
    // first: boxes left from an earlier bar would be read as this bar's.
    ReadingScore.entryCount = 0;
}

void LeaveEpisodeReadingState() {
    if (!gSaved.entered) return;
    SavedReadingState& s = gSaved;
    // The bar's streams have to be freed before the table is overwritten, or their blocks would be
    // lost.
    FreeScoreStreams(PageStaffStreams);
    PageStaffStreams = s.streams;
    // Emptied so that the page's blocks are held in one place again.
    s.streams = ScoreStreamTable{};
    HandwrittenPageFlag = s.handwrittenPage;
    ReadingHandwritten = s.readingHandwritten;
    ReadingScore.resolution = s.resolution;
    ReadingScore.pageWidth254 = s.pageWidth;
    ReadingScore.pageHeight254 = s.pageHeight;
    ReadingScore.pixelsTo127 = s.pixelsTo127;
    ReadingScore.pixelsTo254 = s.pixelsTo254;
    ReadingScore.pixelsToHalfMm = s.pixelsToHalfMm;
    ReadingScore.staveCount = s.staveCount;
    ScorePagePosition = s.pagePosition;
    Scale127 = s.scale127;
    StaffClefState = s.clefs;
    PageReadingSettings = s.settings;
    // Read out first, because resetting the saved state wipes it.
    const PageStreamsHold hold = s.hold;
    s = SavedReadingState{};
    // Given back last, so that the page's own streams and settings are in place before anyone else
    // can take them.
    if (hold) GivePageStreamsBack(hold);
}

bool AssembleEpisodeStreams() {
    // The page reader owns its state while a page is read: the run ends here
    // rather than staying open beside it.
    if (ReadingBusy || gSaved.entered) {
        EndLibraryRun();
        return false;
    }
    EpisodeWork work;
    // Allocated before the lock, the hold and the state change, so a failure here has nothing to
    // undo.
    if (!work.records.Allocate()) {
        EndLibraryRun();
        return false;
    }
    InkStoreLock lock;
    InkBar* episode = EpisodeBar;
    // Without an episode bar no hold is asked for, and the missing hold then ends the attempt.
    const PageStreamsHold hold = episode ? TakePageStreams(false) : 0;
    if (!hold) {
        EndLibraryRun();
        return false;
    }
    // The count is used as a range over work.staves, so it is clamped to that array's size
    // whatever the step returns.
    if (gSteps.episodeStaves)
        work.staveCount =
            std::clamp(gSteps.episodeStaves(work.staves, kMaxEpisodeStaves), 0, kMaxEpisodeStaves);

    EnterEpisodeReadingState();
    gSaved.hold = hold;
    ReadingScore.staveCount = 1 + work.staveCount;

    const uint8_t* barline = GetBarlineRecord(episode);
    int32_t style = 0;
    // A bar without a barline record keeps style 0 and is not read as a coda gap.
    if (barline) std::memcpy(&style, barline + kBarlineStyleAt, sizeof style);
    if (gSteps.readBar) gSteps.readBar(work, style == kCodaGapBarStyle);

    const bool keyStroke = ColumnHasKeyStroke(episode);
    uint8_t otherKey[kKeySignatureRecordBytes] = {};
    // Asked only when the column has no key stroke, since either one alone is enough to prevent
    // the re-marking.
    const bool otherPartsKey = !keyStroke && gSteps.otherPartsKeyBeforeRecognition &&
                               gSteps.otherPartsKeyBeforeRecognition(otherKey);

    PageWorkingSet& r = work.records;
    // With no staves the streams stay empty, as entering left them; the bar then loses its
    // several-voices flag and the assembly still succeeds.
    if (work.staveCount > 0) {
        AssembleStaveGroupStreams(r.symbols.get(), r.symbolCount, r.notes.get(), r.noteCount, r.slurs.get(),
                                  r.hairpins.get(), r.shortTexts.get(), &r.shortTextCount, r.texts.get(),
                                  &r.textCount, r.guitarFrames.get(), work.staves, 0, work.staveCount, true);
        // Works on the streams just assembled, and the voices are counted only after it.
        CorrectStreamRhythms();
    }

    if (SeveralVoicesUsed())
        episode->flags |= kBarSeveralVoices;
    else
        episode->flags &= uint8_t(~kBarSeveralVoices);
    RemarkAfterKeyChange(episode, keyStroke, otherPartsKey);
    // Cleared whatever the check decided: the flag holds off one assembly of this bar, and a later
    // key change can re-mark again.
    episode->flags &= uint8_t(~kBarKeyChangeRemarked);
    work.records.Free();
    EndLibraryRun();
    return true;
}
