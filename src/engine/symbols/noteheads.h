// noteheads.h: noteheads (object kind 2).
//
// The notehead stage turns the candidate boxes (noteheadcandidates.h) into
// notehead objects: every candidate is compared with the trained notehead
// prototypes ("nhOLD"), the typical notehead width of the page is measured per
// type, candidates of unusual width are penalised, and those below their
// type's acceptance limit become objects with their two points in the point
// index. Several objects may describe one printed head (of two types, or from
// neighbouring positions); the association passes choose among them.
#pragma once

#include <cstdint>

#include "engine/symbols/noteheadcandidates.h"
#include "engine/core/outlines.h"

namespace engine {

inline constexpr int32_t kNoteheadObjectKind = 2;
inline constexpr int32_t kRejectedCost = 100000;
inline constexpr int32_t kNoteheadOutlineTriangles = 14;
inline constexpr int32_t kNoteheadMaxMarks = 6;
inline constexpr int32_t kNoteheadPrototypeWords = 51;
inline constexpr int32_t kWidthBins = 96;  // width in 1/32 of the space

// 28 words; words 7 to 27 belong to the association passes and start cleared
// (the attachment points at -1).
struct NoteheadObject {
    int32_t x0, x1;  // left and right edge columns
    int32_t row;     // the centre row
    int32_t stave, position;
    int32_t type;  // 0, 1, 2 or 4
    int32_t cost;  // prototype distance plus penalties
    int32_t attachState;
    int32_t attachValue;
    int32_t firstAttachY, firstAttachX;
    int32_t secondAttachY, secondAttachX;
    int32_t attachCounts;  // four bytes: above, spare, below, the larger
    int32_t markCount;
    int32_t marks[kNoteheadMaxMarks][2];  // (kind, index)
    int32_t passFlag;
};
static_assert(sizeof(NoteheadObject) == 28 * 4, "a notehead is 28 words");

extern NoteheadObject* Noteheads;
extern int32_t NoteheadCount;

// The stage: candidates for every position item, classification, width
// statistics and penalties, objects, points. Without any notehead prototype
// (no trained data shipped) it finds no noteheads.
void DetectNoteheads();

// The steps, for tests and tools.
// The candidate boxes of every stave position and ledger line, unclassified
// (NoteheadCandidates.tables); needs the staves and the ledger lines.
void FindNoteheadCandidates();
// The candidate's prototype distance, or kRejectedCost: its box too large, or
// its distance above its class's limit for the whole box (and, for types 0 and 1,
// with the margins' ink that a white gap parts from the candidate read white).
// Fatal when prototypes exist but none of the type's class takes part.
int32_t ClassifyNoteheadCandidate(const NoteheadCandidate& candidate, int32_t type);
// Every candidate's cost in the tables, as ClassifyNoteheadCandidate gives it,
// the features of a box that candidates of several types share computed once.
void ClassifyNoteheadCandidates();
// Width statistics over the candidate tables and the width penalties.
void WeighNoteheadWidths();
// The typical width (1/64 space) and strength the last WeighNoteheadWidths
// measured for a type, and its acceptance limit now.
int32_t NoteheadTypicalWidth(int32_t type);
int32_t NoteheadTypeStrength(int32_t type);
int32_t NoteheadAcceptanceLimit(int32_t type);
// The table's accumulator grows by `amount`; each candidate's cost by
// x^2 x amount, x its relative distance from `mid` towards `low` or `high`
// (width index x 200 units).
void PenaliseNoteheadWidths(int32_t type, int32_t amount, int32_t low, int32_t mid, int32_t high);
void AddNoteheadObjects(int32_t type);

// Accessors, fatal for an index outside the table.
// The notehead, fatal outside the table.
NoteheadObject& HeadAt(int32_t index);
int32_t GetNoteheadX0(int32_t index);
int32_t GetNoteheadX1(int32_t index);
int32_t GetNoteheadRow(int32_t index);
int32_t GetNoteheadType(int32_t index);
// The normalised cost 0 .. 1024 (and above for costs past the limit).
int32_t GetNoteheadScore(int32_t index);
// A fan of 14 triangles from the centre around the head's oval, written into
// `out` (room for kNoteheadOutlineTriangles); answers 14.
int32_t GetNoteheadOutline(int32_t index, OutlineTriangle* out);

// Frees the objects, the candidate tables and every work array. Idempotent.
void ReleaseNoteheadObjects();

}  // namespace engine
