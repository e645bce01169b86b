// slurtrace.h: following thin strokes through the page image around a stave,
// one trace to the left and one to the right of a start pixel, each of up to
// 8 branches of points 4 half units apart; and the classification of a trace
// as a hairpin stroke or a slur, checked against the objects already read and
// the slurs already found, and stored.
#pragma once

#include <cstdint>
#include <vector>

#include "reading/core/workingset.h"
#include "reading/pipeline/pageplanes.h"

const int kMaxTraceBranches = 8;
const int kMaxTracePoints = 500;
const int kSlurArcSamples = 256;

// One branch: the middle y of the stroke's run at every point column, with
// its flags; `kept` counts the points up to the last one that touched no
// stave line.
struct TraceBranch {
    int count = 0;
    int kept = 0;
    int16_t y[kMaxTracePoints];
    uint8_t thick[kMaxTracePoints];
    uint8_t onLine[kMaxTracePoints];
};
struct TraceState {
    int branchCount = 0;
    int startX = 0;
    TraceBranch branches[kMaxTraceBranches];
};

// One bit per pixel of a band of rows; rows outside the band read and write
// its first or last row.
class TraceMarkMap {
public:
    // False when the map cannot be had.
    bool Allocate(int width, int top, int bottom);
    bool Marked(int x, int y) const;
    void Mark(int x, int y);

private:
    int width_ = 0, top_ = 0, bottom_ = 0, rowBytes_ = 0;
    std::vector<uint8_t> bits_;
    int Row(int y) const;
};

// What a trace runs over: the page image with its stave lines, the band
// (rows strictly inside it are followed), the stave's extent (its box in the
// stave-band list widened by the line unit) and the stave whose lines are
// tested.
struct TraceScene {
    const BitPlane* page = nullptr;
    TraceMarkMap* marks = nullptr;
    int bandTop = 0, bandBottom = 0;
    int extentTop = 0, extentBottom = 0;
    int v = 1;  // half unit: the step between columns and between samples
    const StaveRecord* staves = nullptr;
    int staveCount = 0;
    int stave = 0;
};

// Traces from (x, y) in the direction of step (+v or -v) into `state`.
bool StartTrace(const TraceScene& scene, TraceState& state, int x, int y, int step);

// The page tables a stored trace is checked against and stored into.
struct TraceTables {
    SlurRecord* slurs = nullptr;
    int32_t* slurCount = nullptr;
    int firstSlur = 0;  // of this stave (after the engine's)
    int engineSlurs = 0;
    HairpinRecord* hairpins = nullptr;
    int32_t* hairpinCount = nullptr;
    int firstStroke = 0;  // of this stave
    NoteRecord* notes = nullptr;
    int32_t noteCount = 0;
    SymbolRecord* symbols = nullptr;
    int32_t* symbolCount = nullptr;
    const ShortTextItem* shortTexts = nullptr;
    int32_t shortTextCount = 0;
    const TextItem* texts = nullptr;
    int32_t textCount = 0;
    int firstStave = 0;  // of the stave group
    int halfSpace = 1;
};

// Combines every left branch with every right branch, keeps the longest
// combination that classifies as a hairpin stroke or a slur and, unless it
// runs into other objects or lies on an engine slur, stores it (replacing a
// shorter copy of the same stroke or a flatter copy of the same slur).
void ClassifyAndStoreTrace(TraceState& left, TraceState& right, int startX, const TraceScene& scene,
                           TraceTables& tables);

// The candidate of ClassifyTrace: points 4v apart from startX.
struct TraceCandidate {
    int count = 0;
    int startX = 0;
    int16_t y[2 * kMaxTracePoints];
    uint8_t thick[2 * kMaxTracePoints];
    uint8_t onLine[2 * kMaxTracePoints];
};
enum TraceKind { kTraceNothing = 0, kTraceHairpinStroke = 1, kTraceSlur = 2 };
// Classifies the candidate, trimming thick and on-line points at its ends in
// place; for a slur also the apex position (0..127), the bulge (bit 7 when
// it bulges upwards) and the apex y.
int ClassifyTrace(TraceCandidate& c, int v, int halfSpace, int extentTop, int extentBottom, int* apexPos,
                  int* bulge, int* apexY);

// A slur's arc sampled into table[256] every 4 line units (coarser for long
// arcs); returns the x step.
int SampleSlurArc(int leftX, int leftY, int apexX, int apexY, int rightX, int rightY, int16_t* table);

// True when the accepted trace runs into notes, symbols, texts or engine
// objects of its stave; rests of codes 70 to 72 that it crosses are deleted.
bool TraceHitsObject(const TraceCandidate& c, const TraceScene& scene, TraceTables& tables);

// The engine-object query the trace checks use (FindEngineObjectInBox by default).
using EngineObjectQuery = int (*)(const StaveRecord* staves, int staveCount, int stave, int x0, int y0,
                                  int x1, int y1, int mask, int margin);
void SetSlurTraceEngineQuery(EngineObjectQuery query);
