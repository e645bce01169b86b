// profilefiles.h: what the adaptation profile's two files in the pages folder
// hold and how a start decides what to keep of them. Portable: the files come
// from outside (another version of the program, a damaged disk), so their
// reading runs natively under the sanitizers and the fuzzer too.
//
// "MainProfile.qhwi" is the library's opaque profile block, nothing else.
// "MainProfile.qhwi.extra", its companion, is little-endian: a 16-bit mark
// (1, 0), the library's profile version when it was written and the
// adaptation count, both int32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "handwriting/geometry/inkrecords.h"

const int32_t kProfileCompanionBytes = 10;
// The note about adaptation is shown once the count reaches this many bars.
const int32_t kAdaptationNoteCount = 256;

struct ProfileCompanion {
    int32_t version = 1;
    int32_t count = -1;
};

// False (the record untouched) when fewer than 10 bytes came: a companion cut
// short is as unreadable as one that cannot be opened. The mark is not tested.
bool ReadProfileCompanion(const uint8_t* bytes, size_t n, ProfileCompanion* out);
std::vector<uint8_t> ProfileCompanionBytes(int32_t version, int32_t count);

// What a start finds in the pages folder.
enum class ProfileFileState { kMissing, kCannotOpen, kShort, kRead };

struct ProfileLoadFacts {
    bool resetAsked = false;     // the preferences are older than the profile's files
    int32_t libraryVersion = 0;  // the library's profile version (0: not known)
    ProfileFileState companionState = ProfileFileState::kMissing;
    ProfileCompanion companion;  // as read; the defaults otherwise
    ProfileFileState blockState = ProfileFileState::kMissing;
    bool noteShown = false;  // the note about adaptation was shown in an earlier run
};

struct ProfileLoadOutcome {
    bool companionCannotOpen = false;  // say "Cannot open " with its path
    bool blockCannotOpen = false;      // likewise for the profile block
    bool reset = true;                 // the profile starts again (count 0, files deleted)
    bool useBlock = false;             // the block read becomes the active profile
    bool leaveFiles = false;           // no profile this run, the files untouched
    int32_t count = 0;
    bool showNote = false;  // show the note about adaptation and remember it (a kept profile only)
};

// The stored profile stays in use when its version is the library's, or when
// an older library wrote it and it has adapted at least once; a profile from a
// newer library, or one that never adapted, starts again.
bool StoredProfileUsable(int32_t fileVersion, int32_t count, int32_t libraryVersion);
// The count as the note's test reads it: count x 100 taken as an unsigned
// 32-bit value, so -1 (a profile without its companion) passes too.
bool AdaptationNoteDue(int32_t count);
ProfileLoadOutcome DecideProfileLoad(const ProfileLoadFacts& facts);

// The strokes of a bar that a recognised result can teach the library: no
// link, no tool bits, and a live stem or rest item. `counted` are those new or
// confirmed since their result (not exactly 0x100 of 0x300). True (blocked,
// counted 0) at a new or confirmed single-symbol stroke without link or tool
// bits, which makes the bar's result no lesson.
bool CountAdaptationStrokesIn(const InkBar& bar, int32_t* counted, int32_t* total);
bool IsAdaptationStroke(const InkStroke& stroke);
