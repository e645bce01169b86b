// recogniserdata.h: what the recogniser learns from and decides on: the
// symbol classes, the features of one candidate symbol, the trained
// prototypes, and the prototype file ("resources/QHW/Prototypes", format in
// resources/QHW/README.md). The training tool uses the same candidate
// extraction and features as recognition, so both see a stroke alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/qhw/recogniser.h"

enum RecogniserClass : uint8_t {
    kClassFilledHead = 0,
    kClassHollowHead,
    kClassStem,
    kClassBeam,
    kClassFlag,
    kClassDot,
    kClassQuarterRest,
    kClassEighthRest,
    kClassBlockRest,  // a half or whole rest: which one is told by the staff line it touches
    kClassLedger,
    kClassNatural,
    kClassSharp,  // four strokes: two uprights crossed by two bars
    kClassFlat,
    kClassDoubleSharp,  // a cross: two short strokes, or one
    kClassTrebleClef,   // a G clef
    kClassBassClef,     // an F clef's curve (its dots are strokes of their own)
    kClassCClef,        // a C clef's bumps (its upright is a stroke of its own)
    kClassDigit1,       // a time signature's digits 1 to 9, in order
    kClassDigit9 = kClassDigit1 + 8,
    kClassSixteenthRest,     // an eighth rest with two flags
    kClassThirtySecondRest,  // three flags
    kClassSixtyFourthRest,   // four flags
    kClassAccent,            // a wedge opening left, over or under a chord
    kClassCommonTime,        // common time's C (cut time's bar through it is a stroke of its own)
    kClassCrossHead,         // a cross in place of a head (percussion): two diagonals, or one stroke
    kRecogniserClasses
};
// Sets of classes are bits of an unsigned (1 << class), and the recogniser's
// own marks beyond the classes (a clef's part) must not be shifted by: a
// further class needs wider sets.
static_assert(kRecogniserClasses <= 32, "class sets are 32-bit");
// Class names as the tools print them.
const char* RecogniserClassName(int cls);

const int kRecogniserFeatures = 16;
using RecogniserFeatureVector = std::array<float, kRecogniserFeatures>;

struct RecogniserPrototype {
    uint8_t cls;
    RecogniserFeatureVector features;
};
struct RecogniserPrototypes {
    RecogniserFeatureVector weights{};  // per feature, applied to differences
    std::vector<RecogniserPrototype> prototypes;
};

// The file's layout.
const uint32_t kPrototypeFileVersion = 1;
const size_t kPrototypeFileHeaderBytes = 12;
const size_t kMaxPrototypes = 4096;
// The prototype file's bytes for a trained set (the training tool writes them).
std::vector<uint8_t> WriteRecogniserPrototypes(const RecogniserPrototypes& prototypes);
uint32_t RecogniserCrc32(const uint8_t* bytes, size_t size);

const int kWholeOfSplitStroke = 4;

// One part of a candidate symbol: rows [rowFrom, rowTo) of a stroke's raster.
struct CandidatePart {
    int stroke;  // index into RecogniserInput::strokes
    int32_t rowFrom, rowTo;
};
// One candidate symbol: strokes written together at one place, or one piece of
// a stroke split where a head meets its stem.
struct RecogniserCandidate {
    std::vector<CandidatePart> parts;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // ink box, right and bottom exclusive
    int32_t pixels = 0;
    int staff = 0;
    double space = 1;  // the staff's line spacing
    // Which piece of its stroke this is: 0 whole, 1 the stem of a split stroke,
    // 2 the part before it, 3 the part after it, kWholeOfSplitStroke the split
    // stroke whole (one or the other is read: `active`).
    int piece = 0;
    bool usable = false;   // false when too large to measure
    bool active = true;    // false for the reading of a split stroke not taken
    bool grouped = false;  // a sharp's strokes: nothing else joins them
    RecogniserFeatureVector features{};
    // The features with the ink's own slant sheared out, for the digits'
    // prototypes (the same as `features` for what is not of a digit's size).
    RecogniserFeatureVector uprightFeatures{};
    // The flags its rows count where it stands as a rest of two flags or
    // more (blobs with stem rows between them, the stem running on below
    // them), else 0: nothing else reads as one.
    int restFlags = 0;
    // Whether it stands as common time's C does, round the staff's middle
    // line and of its size: nothing else reads as one.
    bool commonTimePlace = false;
    int cls = -1;
    // The clef class pieces written one after another were read together as
    // (-1: none); it stands where another reading lies a little nearer.
    int joinedClef = -1;
};

// Checks the input's sizes, boxes and strides; false when inconsistent.
bool RecogniserInputValid(const RecogniserInput& in);
// Groups and splits the strokes into candidates and measures each (the input
// must be valid).
std::vector<RecogniserCandidate> FindRecogniserCandidates(const RecogniserInput& in);
// Measures a candidate made by hand (the training tool joins the pieces of
// one mouse-written clef as recognition joins them): its `usable` and
// `features`; `staff` and `space` must be set.
void MeasureRecogniserCandidate(const RecogniserInput& in, RecogniserCandidate& c);
// The nearest prototype's class, leaving out the classes whose bits (1 << class)
// are set; its squared weighted distance in `distance` when given.
int ClassifyRecogniserFeatures(const RecogniserFeatureVector& features,
                               const RecogniserPrototypes& prototypes, unsigned excluded = 0,
                               double* distance = nullptr);
// The nearest prototype's class for a candidate: the digits' prototypes are
// matched on its upright features, the others on its features; common time's
// only where it stands as a C does.
int ClassifyRecogniserCandidate(const RecogniserCandidate& candidate, const RecogniserPrototypes& prototypes,
                                unsigned excluded = 0, double* distance = nullptr);
// A tuplet's number read over or under a beamed group: its candidate (made
// inactive and classless: nothing else takes it) and the number, left to
// right.
struct RecogniserTuplet {
    int candidate;
    int number;
};
std::vector<RecogniserTuplet> FindTupletDigits(const RecogniserInput& in,
                                               const RecogniserPrototypes& prototypes,
                                               std::vector<RecogniserCandidate>& candidates);
// RecogniseEpisode that also hands back the candidates with their final
// classes (the training tool measures them).
bool RecogniseCandidates(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                         std::vector<RecogniserCandidate>& candidates, RecogniserOutput& out);
// The same for everything but ties, slurs and hairpins (whose strokes the
// caller has taken out).
bool RecogniseNotes(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                    std::vector<RecogniserCandidate>& candidates, RecogniserOutput& out);
