// qhw_profile.cpp: fuzzes the reading of the writer's profile block the
// library is handed (the program keeps it in a file of its own). Byte 0 bit 0
// makes the block's checksum right, so the fields behind it are reached; the
// rest is the block, cut or padded with zeros to its size. A block that reads
// must write back to the same bytes, its class count brought to today's (a
// block kept before later classes existed holds fewer; a first version's
// block: a fresh profile), and the prototypes it moves must stay finite and
// serve a small recognition.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/qhw/writerprofile.h"

namespace {

// Two prototypes a class, far apart, so every class can be read.
const RecogniserPrototypes& SmallPrototypes() {
    static const RecogniserPrototypes prototypes = [] {
        RecogniserPrototypes p;
        p.weights.fill(1.0f);
        for (int c = 0; c < kRecogniserClasses; c++)
            for (int k = 0; k < 2; k++) {
                RecogniserPrototype proto{uint8_t(c), {}};
                for (int i = 0; i < kRecogniserFeatures; i++)
                    proto.features[size_t(i)] = float((c * 7 + i * 3 + k) % 11) / 5.0f;
                p.prototypes.push_back(proto);
            }
        return p;
    }();
    return prototypes;
}

// A filled head on a stem, a few pixels of each, on one staff: recognised and
// taught to the profile.
void ReadSmallEpisode(const WriterProfile& profile) {
    static uint8_t head[4 * 8], stem[4 * 40];
    for (int y = 0; y < 8; y++) head[4 * y] = 0xFF;
    for (int y = 0; y < 40; y++) stem[4 * y] = 0x80;
    RecogniserInput in;
    in.width = 100;
    in.height = 100;
    in.penWidth = 2;
    in.staves.push_back({20, 10, 0, 99, 1, 0});
    in.strokes.push_back({1, 8, stem, 30, 10, 31, 50, 4, false});
    in.strokes.push_back({2, 8, head, 22, 45, 30, 53, 4, false});
    const RecogniserPrototypes adapted = AdaptedPrototypes(SmallPrototypes(), profile);
    for (const RecogniserPrototype& p : adapted.prototypes)
        for (float f : p.features)
            if (!std::isfinite(f)) abort();
    std::vector<RecogniserCandidate> candidates;
    RecogniserOutput out;
    if (!RecogniseCandidates(in, adapted, candidates, out)) abort();
    const WriterProfile after =
        AdaptWriterProfile(profile, in, candidates, out, SmallPrototypes(), adapted, true);
    // What was learnt is a profile too.
    WriterProfile again;
    if (ReadWriterProfile(WriterProfileBytes(after).data(), size_t(kQHWStatsProfileBytes), &again) !=
        WriterProfileRead::kRead)
        abort();
}

// The block's last four bytes made its right checksum.
void PutChecksum(std::vector<uint8_t>& block) {
    const size_t at = block.size() - 4;
    const uint32_t crc = RecogniserCrc32(block.data(), at);
    for (int i = 0; i < 4; i++) block[at + size_t(i)] = uint8_t(crc >> (8 * i));
}

// The block as written today: its class count (byte 12) today's, the classes
// it lacks empty (zeros).
std::vector<uint8_t> WithTodaysClassCount(std::vector<uint8_t> block) {
    block[12] = uint8_t(kRecogniserClasses);
    PutChecksum(block);
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool fixCrc = data[0] & 1;
    std::vector<uint8_t> block(size_t(kQHWStatsProfileBytes), 0);
    std::memcpy(block.data(), data + 1, std::min(size - 1, block.size()));
    if (fixCrc) PutChecksum(block);
    // Any length but the block's is refused.
    WriterProfile profile;
    if (ReadWriterProfile(block.data(), block.size() - 1, &profile) != WriterProfileRead::kForeign) abort();
    const WriterProfileRead how = ReadWriterProfile(block.data(), block.size(), &profile);
    if (how == WriterProfileRead::kForeign) return 0;
    const std::vector<uint8_t> written = WriterProfileBytes(profile);
    if (how == WriterProfileRead::kRead && written != WithTodaysClassCount(block)) abort();
    if (how == WriterProfileRead::kMigrated && written != WriterProfileBytes(WriterProfile{})) abort();
    ReadSmallEpisode(profile);
    return 0;
}
