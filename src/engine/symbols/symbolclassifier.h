// symbolclassifier.h: names a symbol image by the learned symbol prototypes.
//
// A group of symbol candidates is drawn into one byte image (1 for ink); the
// classifier compares its feature vector with every symbol prototype whose
// size window holds the image, keeps the classes under their acceptance
// threshold, counts the flags of flag classes on slanted projections, reads
// stave-high boxes as numeric time signatures, and gives the symbol's
// reference row. Scores are costs: about 0 for a perfect match, 1024 near the
// acceptance limit.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kMaxPrototypeResults = 5;

struct PrototypeEntry {
    int32_t typeCode;  // a symbol type code; -1 for "keep the region alone"
    int32_t score;
};

struct PrototypeResult {
    int32_t count;  // 0 to 5, entries by increasing score
    PrototypeEntry entries[kMaxPrototypeResults];
};

struct CandidateBox {
    int32_t left, top, right, bottom;  // right and bottom exclusive
};

// One kept comparison before the result is filled.
struct PrototypeCandidate {
    int32_t rawScore;  // g + 8h, after the flag correction
    int32_t prototype;
    int32_t typeCode;
};

// `image` holds the box's pixels, rows of right - left bytes. Fatal when the
// page has no stave. `symbolBox`, when given, gets the box the symbol read
// stands in: `box`, narrowed to its numbers' columns for a time signature
// read past the ends of a curve joined to it.
PrototypeResult ClassifySymbolImage(const uint8_t* image, const CandidateBox& box, int32_t* referenceRow,
                                    CandidateBox* symbolBox = nullptr);
PrototypeResult ClassifyByPrototypes(const uint8_t* image, int32_t width, int32_t height, int32_t stave);
// Empty unless the box reads as an upper number over a lower one: the whole
// box, or else its numbers' columns cut from the thin ends of a tie or slur
// joined to them (`numbersBox`, when given, gets the box they were read in).
PrototypeResult ClassifyTimeSignature(const uint8_t* image, int32_t stave, const CandidateBox& box,
                                      CandidateBox* numbersBox = nullptr);
// family 1 for the stem-up flags 61 to 64, 0 for the stem-down flags 71 to 74.
int32_t CountFlags(const uint8_t* image, int32_t width, int32_t height, int32_t stave, int32_t family);

int32_t BaseAcceptThreshold(int32_t typeCode);
int32_t AcceptThreshold(int32_t typeCode);
// The raw score scaled so that 1024 lies near the acceptance limit.
int32_t NormalisedPrototypeScore(int32_t typeCode, int32_t rawScore);
// Corrects a kept flag entry by the counted flags n (0 to 4); other classes
// stay as they are.
void CorrectFlagCandidate(PrototypeCandidate* candidate, int32_t flags);
// Sorts the kept entries by raw score and fills the result: at most five,
// each class once, only those under their class's threshold.
PrototypeResult FillPrototypeResult(PrototypeCandidate* candidates, int32_t count);
// The code of a numeric time signature (1000 + 10 x upper number + k, k = 1,
// 2, 3, 4 for a lower 2, 4, 8, 16); fatal for other classes.
int32_t TimeSignatureCode(int32_t upperClass, int32_t lowerClass);
// The ink columns of rows [rowStart, rowEnd) of an image: false when those rows
// hold no ink (or are empty), else the first column and the column past the last.
bool CropInkColumns(const uint8_t* image, int32_t width, int32_t rowStart, int32_t rowEnd,
                    int32_t* firstColumn, int32_t* endColumn);
// The slant score of a projection: steep edges on both sides and a high peak.
int32_t SlantProjectionScore(const int32_t* histogram, int32_t count);

// Frees the classifier's work buffers.
void ReleaseSymbolClassifier();

}  // namespace engine
