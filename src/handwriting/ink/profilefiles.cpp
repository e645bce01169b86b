// profilefiles.cpp: the companion record, the load decision and the strokes a
// result can teach the library.
#include "handwriting/ink/profilefiles.h"

#include <cstring>

namespace {

int32_t Int32At(const uint8_t* bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | bytes[at + size_t(i)];
    return int32_t(v);
}

void PutInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; i++) bytes[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

bool LiveStemOrRest(const StrokeItem* item) {
    if (!item || !item->payload) return false;
    return item->type == 3 || item->type == 10 || (item->type >= 51 && item->type <= 58);
}

bool UnchangedSinceResult(const InkStroke& stroke) {
    return (stroke.flags & (kStrokeRecognised | kStrokeGroupConfirmed)) == kStrokeRecognised;
}

}  // namespace

bool ReadProfileCompanion(const uint8_t* bytes, size_t n, ProfileCompanion* out) {
    if (!bytes || n < size_t(kProfileCompanionBytes)) return false;
    out->version = Int32At(bytes, 2);
    out->count = Int32At(bytes, 6);
    return true;
}

std::vector<uint8_t> ProfileCompanionBytes(int32_t version, int32_t count) {
    std::vector<uint8_t> bytes(size_t(kProfileCompanionBytes), 0);
    bytes[0] = 1;
    PutInt32(bytes, 2, version);
    PutInt32(bytes, 6, count);
    return bytes;
}

bool StoredProfileUsable(int32_t fileVersion, int32_t count, int32_t libraryVersion) {
    if (fileVersion == libraryVersion) return true;
    return count >= 1 && libraryVersion >= fileVersion;
}

bool AdaptationNoteDue(int32_t count) {
    return uint32_t(count) * 100u >= uint32_t(kAdaptationNoteCount) * 100u;
}

ProfileLoadOutcome DecideProfileLoad(const ProfileLoadFacts& facts) {
    ProfileLoadOutcome out;
    ProfileCompanion companion;  // version 1, count -1 unless read
    if (facts.companionState == ProfileFileState::kRead) companion = facts.companion;
    // A companion cut short is unreadable: reported like one that cannot be opened.
    out.companionCannotOpen = facts.companionState == ProfileFileState::kCannotOpen ||
                              facts.companionState == ProfileFileState::kShort;
    if (facts.resetAsked) return out;
    // A library that cannot start cannot say which profiles it takes: the
    // files stay as they are for a run that can.
    if (facts.libraryVersion == 0) {
        out.reset = false;
        out.leaveFiles = true;
        return out;
    }
    if (!StoredProfileUsable(companion.version, companion.count, facts.libraryVersion)) return out;
    out.count = companion.count;
    switch (facts.blockState) {
    case ProfileFileState::kRead:
        out.reset = false;
        out.useBlock = true;
        // Only a profile that is kept has adapted to anything: a first start
        // (no files at all, count -1) says nothing.
        out.showNote = !facts.noteShown && AdaptationNoteDue(companion.count);
        break;
    case ProfileFileState::kCannotOpen: out.blockCannotOpen = true; [[fallthrough]];
    default:
        // A block cut short would hand the library part of a profile: it
        // starts again like a missing one.
        out.count = 0;
        break;
    }
    return out;
}

bool IsAdaptationStroke(const InkStroke& stroke) {
    if (stroke.link || (stroke.flags & kToolStrokeFlags)) return false;
    for (int i = 0; i < stroke.itemCount && i < kMaxStrokeItems; i++)
        if (LiveStemOrRest(stroke.items[i])) return true;
    return false;
}

bool CountAdaptationStrokesIn(const InkBar& bar, int32_t* counted, int32_t* total) {
    *counted = 0;
    *total = 0;
    for (const InkStroke* s = bar.committedStroke; s; s = s->previous) {
        const bool plainFree = !s->link && !(s->flags & kToolStrokeFlags);
        if (plainFree && !UnchangedSinceResult(*s) && (s->flags & kStrokeSingleSymbol)) {
            *counted = 0;
            return true;
        }
        if (!IsAdaptationStroke(*s)) continue;
        if (!UnchangedSinceResult(*s)) ++*counted;
        ++*total;
    }
    return false;
}
