// barnotes.cpp: see barnotes.h.
#include "handwriting/scoring/barnotes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "building/rescore.h"
#include "building/trackconvert.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/signatures.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

// Turns the recogniser's one-bar score into note records owned by the ink bar. The conversion
// appends temporary tracks behind the real parts; the first one's staves are copied deeply into
// the bar, the extra score data is handed over, and the temporary tracks are removed. Length
// markers sit inside the copied token bytes, so the marker search returns pointers into the bar's
// own notes and the pick-up update rewrites them in place. That update walks all tracks, so it
// must come after the temporary ones are gone.
const int32_t kEpisodeResolution = 300;

// The pointer leads into the item's own bytes: writing through it changes the notes, and it dies
// with the block. A content-length marker needs both bits, so a token that is merely hidden, such
// as byte 1 = 0x83, does not match.
uint8_t* FindMarkerIn(TrackItem& item, BarMarkerKind which) {
    if (!item.tokens) return nullptr;
    for (int32_t p = 0; p < item.tokenLength && TokenFitsBefore(item.tokens, p, item.tokenLength);
         p = NextTokenOffset(item.tokens, p, item.tokenLength)) {
        uint8_t* t = item.tokens + p;
        if (TokenKindOf(t) != kTimeToken) continue;
        const bool hit = which == kBarLengthMarker
                             ? (t[1] & kBarLengthMarkerBit) != 0
                             : (t[1] & kContentLengthMarkerBits) == kContentLengthMarkerBits;
        if (hit) return t;
    }
    return nullptr;
}

// A count of 0 is treated as one staff, and larger counts stop at the size of the bar's note
// array.
int32_t InkStaffCount(const InkBar& bar) { return std::clamp(bar.staffCount, 1, int32_t(kMaxTrackStaves)); }

// A copy of the item owning copies of its blocks; false when one could not be
// had (the copy then owns nothing).
bool CopyItemDeep(TrackItem& item) {
    // The item comes in as a raw copy that still shares the track's blocks. Both pointers are
    // replaced on every path, so the bar never ends up owning memory of a track that is about to
    // be removed.
    uint8_t* tokens = nullptr;
    TokenBox* boxes = nullptr;
    if (item.tokens && item.tokenLength > 0) {
        tokens = static_cast<uint8_t*>(std::malloc(size_t(item.tokenLength)));
        if (tokens) std::memcpy(tokens, item.tokens, size_t(item.tokenLength));
    }
    if (item.boxes && item.boxCount > 0) {
        boxes = static_cast<TokenBox*>(std::malloc(size_t(item.boxCount) * sizeof(TokenBox)));
        if (boxes) std::memcpy(boxes, item.boxes, size_t(item.boxCount) * sizeof(TokenBox));
    }
    // An item that had no tokens or no boxes to begin with is no failure; only a refused
    // allocation is.
    const bool ok =
        (tokens || !(item.tokens && item.tokenLength > 0)) && (boxes || !(item.boxes && item.boxCount > 0));
    if (!ok) {
        std::free(tokens);
        std::free(boxes);
        tokens = nullptr;
        boxes = nullptr;
    }
    item.tokens = tokens;
    item.tokenLength = tokens ? item.tokenLength : 0;
    item.boxes = boxes;
    item.boxCount = boxes ? item.boxCount : 0;
    return ok;
}

void DropItemBlocks(TrackItem& item) {
    // Cleared without freeing, because at this point the blocks still belong to the track.
    item.tokens = nullptr;
    item.tokenLength = 0;
    item.boxes = nullptr;
    item.boxCount = 0;
}

// The bar's notes of one staff become a copy of the list; a block that cannot
// be copied leaves its item, and the note's items after it, empty.
void CopyNotesInto(InkBarNotes& into, const TrackVoice& list) {
    // The old list is overwritten, not freed, so the caller must have released it before.
    into = InkBarNotes{};
    if (list.count == 0) return;
    into.notes = static_cast<TrackNote*>(std::malloc(size_t(list.count) * sizeof(TrackNote)));
    if (!into.notes) return;
    std::memcpy(into.notes, list.notes, size_t(list.count) * sizeof(TrackNote));
    into.count = int32_t(list.count);
    for (int32_t i = 0; i < into.count; i++) {
        TrackNote& note = into.notes[i];
        bool failed = false;
        const int32_t listed = std::clamp(note.restCount, 0, int32_t(kMaxRestItems));
        for (int32_t r = 0; r < listed; r++) {
            // Once a copy has failed, the later items cannot simply be skipped: they still hold
            // the track's pointers, which would dangle after its removal.
            if (failed)
                DropItemBlocks(note.restItems[r]);
            else
                failed = !CopyItemDeep(note.restItems[r]);
        }
        if (failed)
            DropItemBlocks(note.eventItem);
        else
            CopyItemDeep(note.eventItem);
    }
}

}  // namespace

int InkDenominatorCode(int32_t denominator) {
    // For 4 the loop passes 1 and 2 and gives 5; for 8 it gives 4. A denominator of 1 or less
    // keeps 7, one that is no power of two counts as the next higher power, and from 128 on the
    // code stays 0.
    int code = 7;
    for (int32_t d = 1; d < denominator && code > 0; d <<= 1) code--;
    return code;
}

int32_t TimeTokenTicks(const uint8_t* token) {
    // The numerator fills the upper five bits of byte 0, above the token kind, so it is at most
    // 31. For 4/4, numerator 4 and code 5 give 4 x 256 = 1024 ticks.
    const int32_t numerator = token[0] >> 3;
    const int32_t code = token[1] & 7;
    return numerator * (8 << code);
}

uint8_t* FindBarLengthMarker(InkBar* bar, int32_t staff, BarMarkerKind which) {
    if (!bar || staff < 0 || staff >= kMaxTrackStaves) return nullptr;
    InkBarNotes& notes = bar->notes[staff];
    for (int32_t i = 0; i < notes.count; i++) {
        TrackNote& note = notes.notes[i];
        const int32_t listed = std::clamp(note.restCount, 0, int32_t(kMaxRestItems));
        for (int32_t r = 0; r < listed; r++)
            if (uint8_t* t = FindMarkerIn(note.restItems[r], which)) return t;
        if (note.eventCount > 0)
            if (uint8_t* t = FindMarkerIn(note.eventItem, which)) return t;
    }
    return nullptr;
}

void UpdatePickupBarMarkers(InkBar* bar) {
    InkStoreLock lock;
    if (!bar) {
        NoteTrack* part = InkPartAt(kCurrentInkPart);
        bar = part ? part->currentBar : nullptr;
    }
    // Passes only the second bar of the chain, the one whose predecessor is the first.
    if (!bar || !bar->previous || bar->previous->previous) return;
    const int32_t part = FindPartOfBar(bar);
    if (part < 0) return;
    const int32_t index = GetBarIndex(part, bar);

    int32_t longest = 0;
    bool everyStaff = true;
    for (int32_t p = 0; p < TrackCount; p++) {
        InkBar* column = GetBarAtIndex(p, index);
        // A part too short to reach this column has no say; it does not prevent a pick-up.
        if (!column) continue;
        for (int32_t s = 0; s < InkStaffCount(*column); s++) {
            // A staff without notes has no marker either, so a single empty staff rules out the
            // pick-up.
            const uint8_t* marker = FindBarLengthMarker(column, s, kContentLengthMarker);
            if (!marker)
                everyStaff = false;
            else
                longest = std::max(longest, TimeTokenTicks(marker));
        }
    }
    const bool pickup = everyStaff && longest > 0;
    int32_t numerator = 0, code = 0;
    if (pickup) {
        // Halves the length until the numerator fits its five bits. 768 ticks give 96, then 48
        // with code 1, then 24 with code 2, and 24 x 32 is 768 again. Ticks that do not divide
        // evenly are dropped, and the numerator never falls below 1.
        int32_t d = std::max(1, longest / 8);
        while (d >= 32 && code < 7) {
            code++;
            d = std::max(1, (longest >> code) / 8);
        }
        numerator = d;
    }
    for (int32_t p = 0; p < TrackCount; p++) {
        InkBar* column = GetBarAtIndex(p, index);
        if (!column) continue;
        for (int32_t s = 0; s < InkStaffCount(*column); s++) {
            uint8_t* marker = FindBarLengthMarker(column, s, kBarLengthMarker);
            if (!marker) continue;
            if (pickup) {
                // Both bytes are written anew, which also clears a hidden bit left by an earlier
                // update.
                marker[0] = uint8_t(numerator * 8 + kTimeToken);
                marker[1] = uint8_t(code + kBarLengthMarkerBit);
            } else {
                // Bit 3 stays set, so a later update still finds the hidden marker and can bring
                // it back.
                marker[1] |= kHiddenTimeBit;
            }
        }
        if (pickup)
            column->flags |= kBarPickUp;
        else
            column->flags &= uint8_t(~kBarPickUp);
    }
}

int32_t InkScoreStaffCount() {
    int32_t staves = 0;
    for (int32_t p = 0; p < TrackCount; p++) staves += NoteTracks[p].voiceCount;
    return staves;
}

InkPageSize InkScorePageSize(int32_t totalStaves) {
    return totalStaves <= 12 ? InkPageSize{8.27f, 11.69f} : InkPageSize{11.69f, 16.54f};
}

void StoreRecognisedBarNotes() {
    InkStoreLock lock;
    InkBar* bar = EpisodeBar;
    if (!bar) return;
    // Done before the conversion, so the bar stays without notes if no track comes out of it.
    FreeBarNotes(bar);

    std::vector<StaffVoiceEntry> entries(kMaxStaffVoiceEntries);
    const int entryCount = BuildStaffVoiceList(PageStaffStreams, entries.data(), 0, ReadingScore);

    int32_t numerator = 4, denominator = 4;
    InkBox box{};
    FindTimeSignatureInForce(bar, &numerator, &denominator, &box);

    const InkPageSize page = InkScorePageSize(InkScoreStaffCount());
    ReadingScore.resolution = kEpisodeResolution;
    // 254 units make an inch, a tenth of a millimetre each; the fraction is cut off, so 8.27
    // inches become 2100.
    ReadingScore.pageWidth254 = int32_t(page.width * 254);
    ReadingScore.pageHeight254 = int32_t(page.height * 254);

    ConvertOptions options;
    options.oneTrack = true;
    options.numerator = numerator;
    options.denominatorCode = InkDenominatorCode(denominator);
    options.prependTimeSignature = bar->previous && !bar->previous->previous;
    options.handwritingMode = true;

    // Marks where the temporary tracks begin, both for the copying and for the removal below.
    const int32_t firstAppended = TrackCount;
    std::vector<int32_t> barCodes(kBarLineCodeCount, 0);
    int32_t barIndex = 0;
    PreviousPageLayout extra{};
    const bool pickup = ConvertScoreToTracks(PageStaffStreams, entries.data(), entryCount, barCodes.data(),
                                             &barIndex, &extra, ReadingScore, options);
    // This value lasts for bars that the marker update at the end turns away; for the second bar
    // of the chain the update decides anew.
    if (pickup)
        bar->flags |= kBarPickUp;
    else
        bar->flags &= uint8_t(~kBarPickUp);

    if (TrackCount > firstAppended) {
        const NoteTrack& track = NoteTracks[firstAppended];
        const int staves = std::min<int>(track.voiceCount, kMaxTrackStaves);
        for (int s = 0; s < staves; s++) CopyNotesInto(bar->notes[s], track.voices[s]);
    }
    // The block moves into the bar; its page is the one-bar score's page.
    bar->extra.bytes = extra.stream;
    bar->extra.length = extra.stream ? extra.length : 0;
    const int32_t values[6] = {ReadingScore.pageWidth254, ReadingScore.pageHeight254, extra.leftMargin,
                               extra.topMargin,           extra.rightMargin,          extra.bottomMargin};
    std::copy(values, values + 6, bar->extra.page);
    // The bar now owns the block, so the local layout must let go of it.
    extra.stream = nullptr;

    // Removed from the end, so the indices still to be visited do not shift.
    for (int32_t t = TrackCount - 1; t >= firstAppended; t--) BLWRemoveTrack(t);
    UpdatePickupBarMarkers(bar);
}
