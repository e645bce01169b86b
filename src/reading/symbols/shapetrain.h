// shapetrain.h: making and training the shape classifier's entries.
//
// Each sample bitmap gives sixteen shapes (the bitmap, slanted, narrowed and
// shifted, each also thickened); training replaces an entry's shapes by
// consensus shapes that agree with most of their class, merges shapes that
// agree with each other, and sets the entry's safe and maybe thresholds from
// the distances to its own class and to the others of its family. Progress
// goes to ClassifierDebug.
#pragma once

#include <cstdint>
#include <vector>

#include "reading/symbols/classifierdata.h"
#include "reading/symbols/classifierfeatures.h"
#include "reading/symbols/shapes.h"

// The runs of a description, one vector per list: the rows, then the columns.
struct RunShape {
    int rows = 8, columns = 8;
    int intensity = 0;
    std::vector<std::vector<ShapeRunValues>> lists;

    int RunCount() const;
};
RunShape UnpackShape(const uint8_t* description);
std::vector<uint8_t> PackShape(const RunShape& shape);

// The distortions of a sample bitmap (1-bit rows of rowBytes, LSB leftmost):
// each reads `from` and writes `to`, clearing it first.
struct BitmapBuffers {
    int32_t width, height, rowBytes;
    std::vector<uint8_t> from, to;
};
void ThickenBitmap(BitmapBuffers& b);
void DistortBitmap(BitmapBuffers& b, int distortion);  // 0..7, 0 copies

// Sixteen descriptions of one bitmap, shape k thickened when k >= 8 and
// distorted by k mod 8, described against the target intensity (-1 none).
std::vector<std::vector<uint8_t>> DescribeSampleShapes(const InkImage& bitmap, int targetIntensity);

struct LineBlock {
    int orientation = 0;  // 0 rows, 1 columns
    int shortest = 0, longest = 0;
    int first = 0, last = 0;
    int id = 0;
};
// Stretches of lists holding a long dark run that every shape of the entry
// shows, at most half the list count long.
std::vector<LineBlock> FindLineBlocks(const std::vector<RunShape>& shapes);
// The list of `other` that corresponds to list `index` of `base`, following
// a line block that holds it.
int MapListToShape(const std::vector<LineBlock>& blocks, int orientation, int index, const RunShape& base,
                   const RunShape& other);
// Runs of the base shape found, within the tolerance, in at least 51 % of the
// entry's shapes, at their mean place. Returns the runs kept.
int BuildConsensusShape(const std::vector<RunShape>& shapes, int base, int tolerance,
                        const std::vector<LineBlock>& blocks, RunShape* out);
// Runs of `first` paired with a run of `second` within the tolerance, at
// their mean place; unpaired runs are dropped. Returns the runs kept.
int MergeShapes(const RunShape& first, const RunShape& second, int tolerance,
                const std::vector<LineBlock>& blocks, RunShape* out);

// Type codes that count as one class when scoring a choice.
bool SameShapeClass(int a, int b);
// An entry's part index: bits 4-5 of its header's placement byte, or the
// older kind-12 flags.
int ShapeEntryPart(ShapeEntryView entry);

struct ShapeEvaluation {
    double separation = 0;  // other-class minimum / same-class maximum
    double meanRatio = 0, maxRatio = 0;
    uint32_t safe = 0, maybe = 0;
};
// Distances of the shape from every shape of its family in `tables`,
// skipping the shape at (ownEntry, ownShape). False unless both same-class
// and other-class distances exist.
bool EvaluateShape(const ShapeClassifierTables& tables, const uint8_t* shape, int family, int typeCode,
                   int part, int32_t ownEntry, int ownShape, ShapeEvaluation* result);
// Whether the nearest shape of the family (not the shape's own place) is of
// the shape's class and part; sets the ambiguity flags (4 x type + part) of
// other classes that land between the safe and the maybe score.
bool CheckSampleChoice(const ShapeClassifierTables& tables, const uint8_t* shape, int family, int typeCode,
                       int part, int32_t ownEntry, int ownShape, uint32_t safe, uint32_t maybe,
                       std::vector<bool>* ambiguous);

struct ShapeTrainingReport {
    int checked = 0, correct = 0;
};
// Trains every entry in place: type 255 is dropped, entries of one shape or
// type 0 keep their shapes, the others are trained.
bool TrainShapeClassifier(ShapeClassifierTables& tables, ShapeTrainingReport* report);
