// linerecogniser.h: the words of one text-line image.
//
// The text-line stage builds a "textline" image, lists its vertical runs
// (core/runs.h) and calls RecogniseTextLineImage with a line mode (0 a lyric
// attempt, 1 and 3 group readings, 2 chord symbols; the mode reaches WordCost).
// The line is cut into blobs, the blobs into character cells by two lattice
// searches (the first only tunes the join costs), every cell is classified
// through the segment cache, the line is measured, the cells are grouped into
// words, every word is read by a beam search over its cells' candidates scored
// by the language model, and the costly words are read again with other cuts
// (wordreread.h).
#pragma once

#include <cstdint>

#include "engine/text/textsetup.h"

namespace engine {

inline constexpr int32_t kWordReadingCuts = 34;
inline constexpr int32_t kWordReadingTextBytes = 36;
inline constexpr int32_t kMaxWordCharacters = 31;
inline constexpr int32_t kRecognisedWordTextBytes = 32;
inline constexpr int32_t kUnreadWordCost = 14336;  // a cell without candidates
inline constexpr int32_t kRereadWordCost = 300;    // words costlier than this are read again
inline constexpr int32_t kBeamEndCost = 1073741823;

// One reading of a word.
struct TextWordReading {
    int16_t cuts[kWordReadingCuts];  // blob at which each character begins, then the blob after the word
    int32_t pathCost;                // of the cut it was read from
    int32_t classCost;               // width-weighted class cost
    int32_t languageCost;            // WordCost of the text
    int32_t wordCost;                // -1024 ln P of the combined probability
    int32_t length;                  // characters
    char text[kWordReadingTextBytes];
};

// A word of the result. The box is in line-image pixels, the baseline a row of
// the line image.
struct RecognisedWord {
    int32_t left, top, right, bottom;
    int32_t baseline;
    int16_t styleScores[12];
    int32_t cost;  // (language cost + class cost) / (10 x length)
    char text[kRecognisedWordTextBytes];
};
static_assert(sizeof(RecognisedWord) == 80, "a recognised word is 80 bytes");

struct LineRecognitionResult {
    int32_t top, left;  // the caller's origin of the line image
    int32_t textSize;   // the line size X
    int32_t wordCount;
    RecognisedWord* words;
};

struct BlobBox {
    int32_t top, bottom, left, right;
};
// The union of blobs first .. end - 1; fatal for an empty or bad range.
BlobBox BlobRangeBox(int32_t first, int32_t end);

// Reads the current text-line image (width x height, its runs listed) and fills
// textSize, wordCount and words; words points at the recogniser's block, which
// the next reading or ReleaseLineRecogniser frees. 0 words when nothing is
// read.
void RecogniseTextLineImage(int32_t width, int32_t height, int32_t mode, LineRecognitionResult* result);

// One character of a recognised word: its box in line-image pixels (the union
// of its blobs) and the classifier's candidates for its cell, best first, each
// with its cost over a perfect fit. The chosen character need not be the first
// candidate (the language model may prefer another).
inline constexpr int32_t kRecognisedCandidates = 6;
struct RecognisedCharacter {
    int32_t left, top, right, bottom;
    int32_t candidateCount;
    uint8_t candidates[kRecognisedCandidates];
    int32_t costs[kRecognisedCandidates];
};
// The characters of word `word` of the last reading (its text's length of
// them), or null when there is no such word. Valid until the next reading.
const RecognisedCharacter* RecognisedWordCharacters(int32_t word, int32_t* count);

// Reads cells first .. end - 1 of `cut` into `word` with a beam of `beam`
// texts. Every cell must be in the segment cache.
void ReadWord(const WorkPoolEntry& cut, int32_t first, int32_t end, int32_t beam, TextWordReading* word,
              int32_t mode);
// The word-form automaton over the character classes: a run of letters with at
// most an initial capital, a number, or a capital run.
bool IsPlausibleWordForm(const char* text);

// The re-reading join factors A2 and B2 from the probe cut and the ready line
// metrics.
struct RereadFactors {
    int32_t joinGapFactor, cutFactor;
};
RereadFactors TuneRereadFactors();
RereadFactors CurrentRereadFactors();

// The word's probability of being right from its glyph cost sum a and its
// language cost, as -1024 ln P.
int32_t CombinedWordCost(int32_t glyphCurveSum, int32_t languageCost, int32_t length, int32_t mode);

// Frees the words of the last reading; idempotent.
void ReleaseLineRecogniser();

}  // namespace engine
