// writerprofile.h: what the library learns of one writer, kept by the program
// as an opaque block of kQHWStatsProfileBytes between runs.
//
// The block (little-endian): "QHWP", the version (2), the number of results
// taken in, the class and feature counts (uint16 each), the writer's slant
// (degrees a stem leans right of upright), size (a filled head's height in
// staff spaces) and pen width (ink units) as floats, how many elements each of
// those three was measured on (uint32), then per class its sample count
// (uint32) and the mean offset of its elements' features from their nearest
// prototype (16 floats). Zeros up to the last four bytes, which hold the
// CRC-32 of everything before them. A version-1 block (mark, 1, the block's
// size, zeros) is the default profile of the first library: it reads as a
// fresh profile. A block of fewer classes, kept before the 16th, 32nd and 64th
// rests (26), accents (29), common time (30) or cross heads (31) were read,
// reads with the later ones fresh.
//
// Recognition compares a candidate's features less its class's offset with
// that class's prototypes; the same is done by moving the prototypes by the
// offsets (`AdaptedPrototypes`). An offset counts for more the more elements
// it was measured on. The slant, size and pen width describe the writer;
// recognition does not use them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/qhw/qhw.h"
#include "platform/qhw/recogniserdata.h"

const int32_t kWriterProfileVersion = 2;
const int32_t kFirstWriterProfileVersion = 1;
// An offset, a slant or a size is the mean of at most this many elements:
// later writing keeps moving it.
const uint32_t kWriterProfileMaxSamples = 400;

struct WriterClassOffset {
    uint32_t samples = 0;
    RecogniserFeatureVector offset{};
};
struct WriterProfile {
    int32_t results = 0;  // results taken in
    float slant = 0, size = 1, penWidth = 0;
    uint32_t slantSamples = 0, sizeSamples = 0, penSamples = 0;
    std::array<WriterClassOffset, kRecogniserClasses> classes{};
};

enum class WriterProfileRead {
    kRead,      // a profile of this version
    kMigrated,  // a first version's block: a fresh profile
    kForeign,   // not ours, or damaged: nothing taken
};
// Reads a block of `size` bytes (kQHWStatsProfileBytes expected); `out` is
// written only when the result is not kForeign.
WriterProfileRead ReadWriterProfile(const uint8_t* bytes, size_t size, WriterProfile* out);
std::vector<uint8_t> WriterProfileBytes(const WriterProfile& profile);

// The prototypes as this writer's elements are compared with them: each
// class's moved by its offset, weighed by how many elements it was measured
// on. Classes in `left out` (bits 1 << class) lose their prototypes.
RecogniserPrototypes AdaptedPrototypes(const RecogniserPrototypes& base, const WriterProfile& profile,
                                       unsigned leftOut = 0);

// The profile after a read. Where a staff's elements fall short of the
// time signature, pieces handed out as nothing that could be rests and make
// up the time exactly are taken as this writer's rests (a rest written at a
// slant is read as a flag that meets no stem; one whose rows count two flags
// or more only as that many flags' rest): each moves its rest class's
// offset, so the writer's next rests of that kind read as rests. Stems and
// filled heads handed out and read clearly as such (their other classes'
// prototypes at least 1.6 times as far, squared) give the slant and, when
// `penMeasured`, the pen's width, and the size.
WriterProfile AdaptWriterProfile(const WriterProfile& before, const RecogniserInput& in,
                                 const std::vector<RecogniserCandidate>& candidates,
                                 const RecogniserOutput& out, const RecogniserPrototypes& base,
                                 const RecogniserPrototypes& adapted, bool penMeasured);
