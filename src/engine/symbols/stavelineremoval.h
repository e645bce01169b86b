// stavelineremoval.h: erases the stave lines from the page image, keeping
// whatever crosses or touches them.
//
// The later stages (graph passes, page components, symbol candidates) want the
// symbols without the lines. Every black pixel near a stave line is probed along
// nine slopes for how far the ink goes on up and down: inside a stem, a bar line
// or a slanted beam edge it goes far, on a bare line it ends within the line's
// thickness. The probe values are averaged with a small 2-D Gaussian, and the
// probed pixels whose neighbourhood looks like bare line are cleared.
//
// Work image: one byte per page pixel. Bit 0x40 marks a pixel not probed, bit
// 0x80 one to keep, the low six bits hold the evidence: 32 for an unprobed black
// pixel, 0 for white, the probe value (0 .. 32) for a probed one.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr uint8_t kWorkNotProbed = 0x40;
inline constexpr uint8_t kWorkKeep = 0x80;
inline constexpr uint8_t kWorkEvidence = 0x3F;
inline constexpr uint8_t kWorkBlack = kWorkKeep | kWorkNotProbed | 32;  // 224
inline constexpr uint8_t kWorkWhite = kWorkNotProbed;                   // 64
inline constexpr int32_t kStaveKernelEntries = 10000;

// The whole step: work image, probes around every line of every stave, the
// vote, and the page pixels cleared. Needs the page and the stave model. Where
// a symbol's edge runs along a line (a beam resting on it, a stem ending on it,
// the ring of a hollow head) the vote cannot tell them apart, and the symbol
// loses a pixel or two there. The work image and the kernel live only during
// the step; a fatal error that unwinds it frees them.
void RemoveStaveLines();

// The parts of the step, for tests and tools. BuildStaveWorkImage makes the work
// image from the page (fatal without a page); MeasureLineRunsAlongSlopes probes
// the black pixel (row, column) with probes of probeLength rows against the line
// centred on lineRow and stores its value; ApplyStaveGaussian votes, marks and
// clears, leaving the work image in place.
void BuildStaveWorkImage();
void ProbeStaveLineBands();
void MeasureLineRunsAlongSlopes(int32_t row, int32_t column, int32_t probeLength, int32_t lineRow);
void ApplyStaveGaussian();
// The work image's byte at (row, column); fatal without a work image or outside it.
uint8_t StaveWorkByte(int32_t row, int32_t column);

// Frees the work image and the kernel. Idempotent.
void ReleaseStaveLineRemoval();

}  // namespace engine
