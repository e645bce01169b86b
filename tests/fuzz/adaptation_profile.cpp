// adaptation_profile.cpp: fuzzes the reading of the adaptation profile's two
// files and what a start keeps of them. Byte 0: bits 0-1 the library's
// profile version (0 to 3), bit 2 a reset asked, bit 3 the note already
// shown, bit 4 no profile file, bit 5 no companion. Byte 1: the companion's
// length; then the companion's bytes and, after them, the profile file's.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "handwriting/ink/profilefiles.h"

namespace {

const size_t kProfileBytes = 3927;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    size_t companionLength = data[1];
    if (companionLength > size - 2) companionLength = size - 2;
    const uint8_t* companion = data + 2;
    const size_t blockLength = size - 2 - companionLength;

    ProfileLoadFacts facts;
    facts.libraryVersion = options & 3;
    facts.resetAsked = (options & 4) != 0;
    facts.noteShown = (options & 8) != 0;
    if (!(options & 32)) {
        ProfileCompanion read;
        const bool ok = ReadProfileCompanion(companion, companionLength, &read);
        facts.companionState = ok ? ProfileFileState::kRead : ProfileFileState::kShort;
        if (ok) {
            facts.companion = read;
            // What was read writes back to the same fields.
            const std::vector<uint8_t> again = ProfileCompanionBytes(read.version, read.count);
            for (size_t i = 2; i < again.size(); i++)
                if (again[i] != companion[i]) abort();
        }
    }
    if (!(options & 16))
        facts.blockState = blockLength >= kProfileBytes ? ProfileFileState::kRead : ProfileFileState::kShort;

    const ProfileLoadOutcome out = DecideProfileLoad(facts);
    // Only a whole profile block reaches the library, and only a kept one.
    if (out.useBlock && (facts.blockState != ProfileFileState::kRead || out.reset)) abort();
    if (out.reset && (out.useBlock || out.count != 0 || out.leaveFiles)) abort();
    if (out.showNote && (facts.noteShown || !out.useBlock)) abort();
    if (!out.reset && !out.leaveFiles &&
        !StoredProfileUsable(facts.companion.version, facts.companion.count, facts.libraryVersion))
        abort();
    return 0;
}
