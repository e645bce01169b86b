// textchars.h: small marks read as single characters (tablature fret numbers,
// the "x" of a dead note, the fret digit beside a chord frame) by comparing
// them with the hand-made character definitions of the data file "TextChrs".
//
// A definition describes a character as up to ten white regions ("features")
// that must be found in given parts of the character's box, with outlines of
// given directions, closed shares and openings. The matcher traces each
// region, measures it and turns the deviations into a score from 100 down.
//
// The file holds an int32 count and then the 780-byte records; both are
// decoded field by field, little-endian. Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>

// A window or limit in sixteenths of the character box.
struct TextCharWindow {
    uint8_t xFrom, xTo, yFrom, yTo;
};
struct TextCharLimits {
    uint8_t minimum, maximum, idealLow, idealHigh;
};

// The four sides of a region, in the order of the record.
enum TextCharSide { kSideTop, kSideBottom, kSideLeft, kSideRight, kSideCount };

const int32_t kFeatureUnusable = 1;     // flags bit 0: the feature never finds a seed
const int32_t kFeatureKindMask = 6;     // flags bits 1..2
const int32_t kFeatureRequired = 2;     // missing: the definition scores 0
const int32_t kFeatureOptional = 4;     // weight 1 instead of 2
const int32_t kExtentColumnsFixed = 2;  // options bits 0..1: columns do not widen left/right
const int32_t kExtentRowsFixed = 8;     // options bits 2..3: rows do not widen top/bottom
const int32_t kSideBridgeGaps = 8;      // side word bit 3: one-step gaps are crossed
const int32_t kSideDirectionMask = 7;   // side word bits 0..2: the direction class

struct TextCharFeature {
    TextCharWindow seed, rowTrace, columnTrace;
    uint8_t minimumWidth, minimumHeight;  // 0: none
    uint8_t unread[2];
    int32_t extentOptions;
    TextCharWindow centre;
    TextCharLimits closedShare[kSideCount];  // percent
    TextCharLimits opening[kSideCount];      // across for top/bottom, down for left/right
    int32_t side[kSideCount];
    int32_t flags;
};

const int kTextCharFeatures = 10;
const size_t kTextCharRecordBytes = 780;
const size_t kTextCharFeatureBytes = 76;
const int32_t kMaxTextCharTemplates = 219;

struct TextCharTemplate {
    uint8_t code;  // ASCII: a digit, "I" or "x"
    uint8_t unread[7];
    TextCharFeature features[kTextCharFeatures];
    uint32_t metrics;   // bits 8..11 feature count, bits 0..7 preference
    uint8_t aspect[4];  // width / height must lie in [a0 / a1, a2 / a3]
    int32_t firstPass;  // non-zero: tried in the first pass

    int FeatureCount() const { return int((metrics >> 8) & 15); }
    int Preference() const { return int(metrics & 255); }
};

struct TextCharTableRecord {
    int32_t count = 0;
    TextCharTemplate entries[kMaxTextCharTemplates];
};
// Filled at start-up, read-only afterwards.
extern TextCharTableRecord TextCharTable;

// One 780-byte record, field by field.
void DecodeTextCharTemplate(const uint8_t* record, TextCharTemplate* out);
void EncodeTextCharTemplate(const TextCharTemplate& in, uint8_t* record);

enum class TextCharLoad {
    kLoaded,   // every declared record
    kTooMany,  // more declared than the table holds: the first 219 kept
    kShort,    // the file ends before its declared records: the whole ones kept
};
// Fills TextCharTable from the bytes of a "TextChrs" file; never reads past
// size. A file too short for its count keeps no definitions but those whole.
TextCharLoad LoadTextCharTemplates(const uint8_t* bytes, size_t size);
// Empties TextCharTable (a missing file).
void ClearTextCharTemplates();

// The image the matcher reads: 1-bit rows of (rowWordsMinus1 + 1) x 4 bytes,
// bit k of byte j is pixel 8j + k, a set bit black. The box runs from left,
// top (inclusive) to right, bottom (exclusive).
//
// Score of definition `index` for the box: 100 a perfect fit, 0 no fit, below
// 0 when the penalties pass 100. `first` empties the measure cache (a new
// character).
int MatchTextCharTemplate(const uint8_t* pixels, int rowWordsMinus1, int height, int left, int top, int right,
                          int bottom, int index, bool first);

// The best character for the box: result receives it and a NUL (at least two
// bytes), or stays empty when nothing scored above 0. With firstPass the
// first-pass definitions are tried first (only "x" ones with onlyX) and a
// score above 99 ends the search. Returns the best score.
int ReadTextChar(const uint8_t* pixels, int rowWordsMinus1, int height, int left, int top, int right,
                 int bottom, char* result, bool firstPass, bool onlyX);
