// shapes.h: the notation shape classifier. An 8 x 8 grid of zone counts is
// described as runs of dark and light zones along each row and each column
// (a ShapeDescription), and compared with the stored shapes of one class
// entry at a time, allowing for a shift and a slant of the mark.
//
// Calling order for a candidate box: ComputeZoneCounts (classifierfeatures.h;
// a box it answers false for is not described), DescribeZoneShape, then
// ScoreShapeEntry for each entry of interest (family 253 for articulation
// marks, family 255 type 1 for noteheads).
#pragma once

#include <cstdint>

#include "reading/symbols/classifierdata.h"

// One unpacked run list: the runs of a list in their packed order.
struct ShapeRunValues {
    int32_t dark, centre, line, length;  // centre, length and line in eighths of a zone
};
const int kMaxRunsPerList = 63;  // a list's length byte holds at most 4 + 4 x 62
struct RunListBuffer {
    int32_t count = 0;
    ShapeRunValues runs[kMaxRunsPerList];
};

// Writes a description of the 64 counts (row by row) to out, which must hold
// kMaxShapeDescriptionBytes; with a target intensity (not -1) the counts are
// first adjusted towards it in place. Returns the description's size.
int DescribeZoneShape(uint8_t counts[64], int targetIntensity, uint8_t* out);
// Moves the counts 1..14 together towards the target ink percentage.
void AdjustZoneIntensity(uint8_t counts[64], int targetIntensity);
int ZoneIntensity(const uint8_t counts[64]);

// Unpacks one packed list (length byte, three unused bytes, runs).
void ParseRunList(const uint8_t* list, RunListBuffer* out);
// Signed sum of the centre offsets of long reference runs that moved; the
// length penalty and the reference's run count come back through the outs.
int MatchRunLists(const uint8_t* reference, const uint8_t* candidate, int* lengthPenalty, int* referenceRuns,
                  RunListBuffer* refBuffer, RunListBuffer* candBuffer);
// Least squares line through (x, y); the slope is held within 0.095 per list.
bool FitLine(const int32_t* x, const int32_t* y, int count, double* slope, double* intercept);

const uint32_t kNotComparable = 65536;
// Category of a distance against an entry's thresholds.
enum ShapeCategory : uint8_t { kShapeNone = 0, kShapeMaybe = 1, kShapeSafe = 2 };

struct ShapeThresholds {
    uint32_t safe = 0, maybe = kNotComparable;
};
ShapeThresholds ReadShapeThresholds(ShapeEntryView entry);

// Distance of the candidate from the stored reference (65536 when their list
// counts differ or the reference has no runs) and its category.
uint32_t CompareShapes(const uint8_t* reference, const uint8_t* candidate, ShapeEntryView entry,
                       uint8_t* category, RunListBuffer* refBuffer, RunListBuffer* candBuffer);
// Score 0..100 of the candidate against the entry at this offset of the entry
// block: safe matches 91..100, maybe matches 81..90, else 0.
int ScoreShapeEntry(const ShapeClassifierTables& tables, int32_t entryOffset, const uint8_t* candidate,
                    uint8_t* category, RunListBuffer* refBuffer, RunListBuffer* candBuffer);
// The entry's 8-byte sample header, nullptr (and the message "No music block
// found!" through the hook) when the entry has none.
const uint8_t* FindShapeHeader(const ShapeClassifierTables& tables, int32_t entryOffset);

// Where the classifiers' messages go; the program points these at its
// message box and debugger output. Unset hooks do nothing.
struct ClassifierHooks {
    void (*showMessage)(const char* text) = nullptr;
    void (*debugOutput)(const char* text) = nullptr;
};
void SetClassifierHooks(const ClassifierHooks& hooks);
void ClassifierMessage(const char* text);
void ClassifierDebug(const char* text);
