// beamtracing.h: beams and flags at the end of a stem. For one stem slot of one
// note and one side of its stem, the tracer finds where the stem ends and
// which runs of ink leave it along 23 beam directions and 4 flag directions;
// the counter turns the runs into one half of the note's StemTraceRecord (how
// many beams or flags, where each beam meets the stem, its reach and slope);
// the confirmation drops short beams that meet no neighbour's beam.
//
// Offsets along a stem count in pixels from traceStartY away from the head:
// page y = traceStartY - offset for an up stem, + offset for a down stem.
// Slopes are page dy per dx in 1/4096 (a half's stored slope is measured
// outwards from the stem: the left half keeps it negated).
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/slurarcs.h"
#include "reading/pipeline/pageplanes.h"

const int kBeamDirections = 23;  // -44 to +44 degrees in steps of 4
const int kHorizontalDirection = 11;
const int kFlagDirections = 4;  // 38, 46, 54 and 62 degrees
const int kBeamProbeSamples = 14;
const int kFlagProbeSamples = 7;
const int kMaxTraceRuns = 256;
const int kMaxBeamElements = 5;

struct BeamProbeTables {
    int32_t slope[kBeamDirections];  // trunc(tan x 4096)
    double along[kBeamDirections][kBeamProbeSamples], down[kBeamDirections][kBeamProbeSamples];
    double flagAlong[kFlagDirections][kFlagProbeSamples], flagDown[kFlagDirections][kFlagProbeSamples],
        flagUp[kFlagDirections][kFlagProbeSamples];
};
// Fills the tables once (start-up); later calls do nothing. The tracers build
// them on first use when start-up has not.
void BuildBeamProbeTables();
const BeamProbeTables& GetBeamProbeTables();

// One half of a note's trace record for one stem slot.
struct StemTraceHalf {
    uint8_t count;         // beams or flags counted (0 none)
    uint8_t elementCount;  // beam elements kept
    int16_t elementTop[kMaxBeamElements], elementBottom[kMaxBeamElements];
    int16_t flagInnerTop, flagInnerBottom;
    int16_t elementLength[kMaxBeamElements];
    int32_t slope;
};
const int kLeftHalf = 0, kRightHalf = 1;
struct StemTraceRecord {
    StemTraceHalf halves[2];
    uint8_t traceFlags;
};
// traceFlags bits.
const uint8_t kTraceRightCrossStaff = 0x01;
const uint8_t kTraceLeftBeams = 0x02;
const uint8_t kTraceRightBeams = 0x04;
const uint8_t kTraceLeftCrossStaff = 0x10;
inline uint8_t TraceBeamsBit(int side) { return side == kLeftHalf ? kTraceLeftBeams : kTraceRightBeams; }
inline uint8_t TraceCrossStaffBit(int side) {
    return side == kLeftHalf ? kTraceLeftCrossStaff : kTraceRightCrossStaff;
}
// Records per slot array: the note table's room.
const int kStemTraceRecords = kNoteTableRoom;

struct TraceRun {
    int16_t start, end;  // offsets along the stem
    int32_t reach;       // pixels from the stem along the direction (beam runs)
};

// The work area of one note-value stage, reused by every trace.
struct BeamTraceScratch {
    int32_t traceStartY;
    TraceRun beamRuns[kBeamDirections][kMaxTraceRuns];
    int16_t beamRunCount[kBeamDirections];
    TraceRun edgeRuns[kBeamDirections][kMaxTraceRuns];
    int16_t edgeRunCount[kBeamDirections];
    TraceRun flagRuns[kFlagDirections][kMaxTraceRuns];
    int16_t flagRunCount[kFlagDirections];
    uint8_t crossStaff[kBeamDirections];
    uint8_t downward;
};

// The engine's slurs, for dropping beam runs that lie on one: true when a slur
// of the system crosses the box (SlurArcCrossesBox by default). Unset: no slur
// crosses.
struct BeamTraceHooks {
    bool (*slurArcCrossesBox)(int system, int left, int top, int right, int bottom) = SlurArcCrossesBox;
};
void SetBeamTraceHooks(const BeamTraceHooks& hooks);

// Traces one side (kLeftHalf, kRightHalf) of the stem of note `note` that
// stands at x stemX and is about stemLength pixels long; `stave` is the note's
// stave. Fills the scratch area.
void TraceStemEndUp(const BitPlane& image, const NoteRecord* notes, int32_t noteCount, int note,
                    const StaveRecord* staves, int staveCount, int stave, BeamTraceScratch* scratch, int side,
                    int stemLength, int stemX);
void TraceStemEndDown(const BitPlane& image, const NoteRecord* notes, int32_t noteCount, int note,
                      const StaveRecord* staves, int staveCount, int stave, BeamTraceScratch* scratch,
                      int side, int stemLength, int stemX);

// The number of beams a run of `thickness` pixels stands for, with half
// space h (0.6 h for a cue note).
int BeamCountOfThickness(double thickness, double h);

// Writes half `side` of `record` from the last trace, and the note's flagTop
// and flagBottom.
void CountBeamsAndFlags(const BeamTraceScratch& scratch, int side, double h, StemTraceRecord* record,
                        NoteRecord* note);

// Clears the beam halves that neither reach twice the head's width nor meet a
// neighbour's beam on the facing side.
void ConfirmBeamElements(const StaveRecord* staves, int staveCount, int firstStave, const NoteRecord* notes,
                         int32_t noteCount, StemTraceRecord* const records[4]);

// Traces and counts every positive slot of every note of duration at most 5
// or 15, both sides, into records[slot][note]. False when the read is to stop.
bool TraceNoteStemEnds(const BitPlane& image, const StaveRecord* staves, int staveCount, int firstStave,
                       NoteRecord* notes, int32_t noteCount, StemTraceRecord* const records[4],
                       BeamTraceScratch* scratch);
