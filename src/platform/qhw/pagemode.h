// pagemode.h: a scanned handwritten page read with the episode recogniser.
// Per staff, the printed staff lines are taken out of the staff's band
// (keeping the pen's ink that crosses them), the ink left is cut into its
// connected pieces, each becoming one stroke raster, tall thin pieces from the
// top line to the bottom line are the staff's bar lines, and every bar's
// strokes are read as one episode on that staff. Records stay in page pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/qhw/recogniser.h"

struct PageModeInput {
    const uint8_t* bits = nullptr;  // bit x % 8 of byte x / 8 of a row is pixel x, set is ink
    int32_t width = 0, height = 0, rowBytes = 0;
    int32_t timeNumerator = 4, timeDenominator = 4;
    std::vector<RecogniserStaff> staves;  // page pixels, top to bottom
};
// One staff's records in the library's byte layouts (qhwrecords.h).
struct PageModeStaff {
    std::vector<std::vector<uint8_t>> chords, rests, keys, clefs, times, slurs, hairpins, tuplets, barlines;
};
// Reads one bar's episode, as RecogniseCandidates does.
using PageModeEpisodeReader = std::function<bool(const RecogniserInput&, RecogniserOutput&)>;
// Asked between staves: false stops the read (the page reads as failed).
using PageModeGoOn = std::function<bool(int staffDone, int staffCount)>;

// False when the input is inconsistent or an episode could not be read;
// `out` then holds nothing.
bool ReadPageMode(const PageModeInput& in, const PageModeEpisodeReader& read, const PageModeGoOn& goOn,
                  std::vector<PageModeStaff>& out);

// The parts, for tests and the measuring tool: a staff band's ink, one byte a
// pixel (1 ink), with the staff's lines taken out where no pen crosses them.
void RemoveStaffLines(std::vector<uint8_t>& band, int32_t width, int32_t height, int32_t topLineY,
                      int32_t lineSpacing, int32_t lineCount);
