// rescore.cpp: the staff-voice list and the Rescore runner.
#include "building/rescore.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <vector>

#include "pages/currentpages.h"
#include "pages/pagelist.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/messages.h"

// Describes each staff of the score as a list entry with its voices and a display name, then lays
// the score out again from the entries that keep a voice. BuildStaffVoiceList fills whichever
// entry array it is given, whereas RunRescore works from StaffVoiceList, so that list has to be
// filled first. RunRescore gathers the stave attributes, converts the score streams to tracks and
// builds the new score from them. Work belonging to other subsystems goes through the hooks, which
// are tested for null before use.
StaffVoiceEntry StaffVoiceList[kMaxStaffVoiceEntries];

namespace {

RescoreHooks gRescoreHooks;

}  // namespace

// Replaces the whole set: a hook left null in `hooks` also clears one installed earlier.
void SetRescoreHooks(const RescoreHooks& hooks) { gRescoreHooks = hooks; }

// Only the highest voice number found matters. With voice 2 as the highest the result is (1 << 3)
// - 1 = 7, so voices 0 to 2 are marked even if voice 1 has no token. A null or empty stream gives
// 1.
uint8_t StaffVoicesFilledDown(const uint8_t* stream, int32_t used) {
    int highest = 0;
    for (int32_t at = 0; stream && at < used;) {
        const uint8_t* token = stream + at;
        const int32_t length = ScoreTokenLength(token);
        // A length of zero would loop forever and an overlong one would read past the stream, so
        // the walk ends there with the voices found so far.
        if (length <= 0 || at + length > used) break;
        at += length;
        if (TokenKindOf(token) == kChordToken)
            highest = std::max(highest, int(DecodeChordFields(token).voice));
        if (TokenKindOf(token) == kRestToken) highest = std::max(highest, int(RestToken::Voice::Get(token)));
    }
    return uint8_t((1 << (highest + 1)) - 1);
}

int BuildStaffVoiceList(const ScoreStreamTable& streams, StaffVoiceEntry* entries, int count,
                        const ScoreRecord& score) {
    // Slot 0 holds no staff of the list, hence the staveCount - 1; a score without staves still
    // yields one entry.
    if (count == 0) count = std::max(1, score.staveCount - 1);
    count = std::min(count, kMaxStaffVoiceEntries);
    for (int n = 1; n <= count; n++) {
        StaffVoiceEntry& e = entries[n - 1];
        e.staff = n;
        e.entryFlags = 0;
        e.availableVoices = StaffVoicesFilledDown(streams.block[n], streams.used[n]);
        e.selectedVoices = e.availableVoices;
        const wchar_t* name = StaveAttributes.name[n];
        if (name[0] == 0) {
            swprintf(e.displayName, kStaffDisplayNameChars, L"%ls %d",
                     ResourceString(IDS_STAFF_NUMBERED).c_str(), n);
            continue;
        }
        // The letter comes from the namesakes with a lower number: of three staves called Violin,
        // the second has `earlier` 1 and gets the letter b.
        int earlier = 0;
        bool shared = false;
        for (int other = 1; other <= count; other++) {
            if (other == n || _wcsicmp(StaveAttributes.name[other], name) != 0) continue;
            shared = true;
            if (other < n) earlier++;
        }
        wcsncpy(e.displayName, name, kStaffDisplayNameChars - 1);
        e.displayName[kStaffDisplayNameChars - 1] = 0;
        if (shared) {
            wchar_t suffix[16];
            swprintf(suffix, 16, ResourceString(IDS_SAME_NAME_SUFFIX).c_str(), wchar_t(L'a' + earlier));
            // The suffix gets only the characters still free before the terminator, so a long name
            // cuts the suffix short instead of overrunning the field.
            const size_t room = kStaffDisplayNameChars - 1 -
                                std::min<size_t>(wcslen(e.displayName), kStaffDisplayNameChars - 1);
            wcsncat(e.displayName, suffix, room);
        }
    }
    return count;
}

bool RunRescore(int staffCount, const LayoutPageSize* pageSize, bool portrait) {
    if (gRescoreHooks.closeHandwritingScore && !gRescoreHooks.closeHandwritingScore()) return false;
    if (gRescoreHooks.clearAutomaticPageMargins) gRescoreHooks.clearAutomaticPageMargins();
    if (staffCount <= 0) return false;
    staffCount = std::min(staffCount, kMaxStaffVoiceEntries);

    auto attributes = std::make_unique<TrackLayoutAttributes>();
    int rows = 0;
    for (int k = 0; k < staffCount; k++) {
        const StaffVoiceEntry& e = StaffVoiceList[k];
        // Skipped entries leave no gap, because `rows` advances only for kept ones: with staff 2
        // of three deselected, rows 0 and 1 describe staves 1 and 3.
        if (e.selectedVoices == 0 || e.staff < 1 || e.staff >= kScoreSlotCount) continue;
        attributes->lineCount[rows] = StaveAttributes.lineCount[e.staff];
        attributes->tablature[rows] = StaveAttributes.tablature[e.staff] ? 1 : 0;
        attributes->staffFlag[rows] = StaveAttributes.smallStave[e.staff] ? 1 : 0;
        wcsncpy(attributes->name[rows], StaveAttributes.name[e.staff], kTrackNameChars - 1);
        rows++;
    }
    // Leaves before the undo snapshot and the backup, but by now handwriting mode has closed and
    // the margin flag is cleared.
    if (rows == 0) return false;

    HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // The snapshot and the backup must come before the conversion and layout below, while the old
    // score is still in place.
    if (gRescoreHooks.takeUndoSnapshot) gRescoreHooks.takeUndoSnapshot();
    if (ScorePages.pageCount > 0) AutoSaveBackup(true, false);

    std::vector<int32_t> barCodes(kBarLineCodeCount, 0);
    PreviousPageLayout previous = {};
    int32_t barIndex = 0;
    ConvertOptions options;
    options.numerator = 0;
    options.denominatorCode = 5;
    ConvertScoreToTracks(ScoreStreams, StaffVoiceList, staffCount, barCodes.data(), &barIndex, &previous,
                         MainScore, options);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    CreateScoreFromTracks(false, pageSize, portrait, attributes.get(), barCodes.data(), &previous, nullptr,
                          false);

    // A staff that lost voices keeps stems drawn for the voices beside it:
    // derive them again.
    for (int j = 0; j < staffCount && j + 1 < kScoreSlotCount; j++) {
        const StaffVoiceEntry& e = StaffVoiceList[j];
        if (StaveAttributes.tablature[j + 1] || StaveAttributes.tablature[j]) continue;
        if (e.selectedVoices == e.availableVoices || !gRescoreHooks.setBeamGroupStems) continue;
        // The fix-up may move the stream: read it afresh at every chord.
        for (int32_t at = 0; ScoreStreams.block[j + 1] && at < ScoreStreams.used[j + 1];) {
            const uint8_t* stream = ScoreStreams.block[j + 1];
            const int32_t length = ScoreTokenLength(stream + at);
            if (length <= 0) break;
            if (TokenKindOf(stream + at) == kChordToken) gRescoreHooks.setBeamGroupStems(j + 1, at);
            at += length;
        }
    }

    // The layout record is handed to both the conversion and the creation of the new score, so it
    // can be freed only after both.
    FreePreviousPageLayout(previous);
    BLWClearAllTracks();
    CurrentStoredPage = -1;
    if (gRescoreHooks.invalidateRhythmWindow) gRescoreHooks.invalidateRhythmWindow();
    SetCursor(cursor);
    return true;
}
