// inkfile.cpp: linking bars read from a file into the ink store.
#include "handwriting/documents/inkfile.h"

#include <algorithm>

#include "handwriting/documents/partbars.h"
#include "handwriting/ink/inkstore.h"

namespace {

InkIdCounters CurrentCounters() {
    InkIdCounters ids;
    ids.nextBarId = NextInkBarId;
    ids.nextStrokeId = NextInkStrokeId;
    return ids;
}

void KeepCounters(const InkIdCounters& ids) {
    NextInkBarId = std::max(NextInkBarId, ids.nextBarId);
    NextInkStrokeId = std::max(NextInkStrokeId, ids.nextStrokeId);
}

// Links the chain after `previous` (or after the track's last bar) and keeps
// the track's first and last bar right. The caller holds the store.
void LinkChain(const InkBarChain& chain, NoteTrack* track, InkBar* previous) {
    if (!chain.first) return;
    if (!previous && track) previous = track->lastBar;
    InkBar* next = previous ? previous->next : (track ? track->firstBar : nullptr);
    chain.first->previous = previous;
    chain.last->next = next;
    if (previous) previous->next = chain.first;
    if (next) next->previous = chain.last;
    if (!track) return;
    if (!previous) track->firstBar = chain.first;
    if (!next) track->lastBar = chain.last;
}

}  // namespace

void WritePartBars(ByteWriter& out, int32_t part, int codedVersion) {
    InkStoreLock lock;
    const NoteTrack* track = InkPartAt(part);
    WritePartBarBlock(out, track ? track->firstBar : nullptr, codedVersion);
}

namespace {

// True when the block was read; *first is the result's first bar.
bool ReadIntoPart(ByteReader& in, int codedVersion, int32_t part, InkBar* previous, InkBar** first) {
    InkStoreLock lock;
    *first = nullptr;
    NoteTrack* track = part < 0 ? nullptr : InkPartAt(part);
    if (part >= 0 && !track) return false;
    PartBarsReadOptions options;
    options.forPart = track != nullptr;
    options.leadingBarStaves = track ? track->voiceCount : 0;
    InkIdCounters ids = CurrentCounters();
    InkBarChain chain;
    bool good = ReadPartBarBlock(in, codedVersion, options, ids, &chain);
    KeepCounters(ids);
    if (!good) return false;
    LinkChain(chain, track, previous);
    if (track && track->lastBar) {
        // The part has as many note lists as its bars have staves.
        int staves = std::clamp(track->lastBar->staffCount, 0, kMaxTrackStaves);
        for (int s = track->voiceCount; s < staves; s++) track->voices[s] = TrackVoice{};
        track->voiceCount = uint8_t(std::max<int>(track->voiceCount, staves));
    }
    *first = previous ? previous : (track ? track->firstBar : chain.first);
    return true;
}

}  // namespace

InkBar* ReadPartBars(ByteReader& in, int codedVersion, int32_t part, InkBar* previous) {
    InkBar* first = nullptr;
    return ReadIntoPart(in, codedVersion, part, previous, &first) ? first : nullptr;
}

bool ReadContainerPartBars(ByteReader& in, int codedVersion, int32_t part) {
    InkBar* first = nullptr;
    return ReadIntoPart(in, codedVersion, part, nullptr, &first);
}

InkBar* ReadLegacyPartBars(ByteReader& in, int version, InkBar* previous) {
    InkStoreLock lock;
    InkIdCounters ids = CurrentCounters();
    InkBarChain chain;
    bool good = ReadLegacyBarBlock(in, version, ids, &chain);
    KeepCounters(ids);
    if (!good) return nullptr;
    LinkChain(chain, nullptr, previous);
    return previous ? previous : chain.first;
}
