// recogniser.h: the handwriting recogniser behind the library calls. It reads
// one episode (the strokes written since the last read, each already drawn
// into a 1-bit raster) against trained prototypes and answers chord, rest,
// key-signature, clef, time-signature, slur-or-tie, hairpin and tuplet records in the library's byte
// layouts plus a label image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One stroke's 1-bit raster, in episode pixels (one ink unit = one pixel, 300 dpi).
struct RecogniserStroke {
    int32_t id;                        // the stroke id the caller gave
    int32_t kind;                      // 4, 5 or 8 as the caller passes it
    const uint8_t* bits;               // rows padded to 4 bytes, most significant bit first
    int32_t left, top, right, bottom;  // box relative to the episode origin (right/bottom exclusive)
    int32_t stride;                    // bytes per row
    bool flagged;                      // the episode stroke's last field
};
// A raster in the ink store's bit order (bit x of a row is bit x mod 32 of
// its little-endian word x / 32; rows padded to 4 bytes) as the recogniser
// reads it (most significant bit first), the bits past the right edge cleared.
std::vector<uint8_t> RecogniserRows(const uint8_t* bits, int32_t width, int32_t height);

struct RecogniserStaff {  // one written staff inside the episode
    int32_t topLineY;     // episode y of the top line
    int32_t lineSpacing;  // ink units between lines (the staff has 5 lines)
    int32_t left, right;
    int32_t clefCode, clefValue;  // the clef in force (1, 0 when none)
};
struct RecogniserInput {
    int32_t width = 0, height = 0;  // the episode's size in pixels
    int32_t penWidth = 0;
    int32_t timeNumerator = 4, timeDenominator = 4, keyAccidentals = 0, headerEnd = 0;
    std::vector<RecogniserStroke> strokes;  // newest committed first, as added
    std::vector<RecogniserStaff> staves;    // 1 or 2
    // Whether the heads' sizes tell small (grace and cue) notes: a scanned
    // page's heads, cut where its staff lines were taken out, vary too much.
    bool smallNotes = true;
};
struct RecogniserOutput {
    std::vector<uint16_t> labels;  // width x height, 0xFFFF background; element n's pixels hold 2n
    // Result records in the library's byte layouts (qhwrecords.h), per staff.
    std::vector<std::vector<uint8_t>> chords[2], rests[2], keys[2], clefs[2], times[2], slurs[2], hairpins[2],
        tuplets[2];
};
struct RecogniserPrototypes;  // opaque: the trained prototypes
// Reads the prototype file; false (and nothing kept) when missing, short or damaged.
bool LoadRecogniserPrototypes(const uint8_t* bytes, size_t size, RecogniserPrototypes& out);
// Reads one episode; false when the input is inconsistent (the caller answers false).
bool RecogniseEpisode(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                      RecogniserOutput& out);
