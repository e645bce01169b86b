// pointindex.h: the page's index of object points.
//
// Later stages must find detected objects near a place on the page (the
// noteheads beside a stem, the ledger lines under a notehead). Every detector
// enters each object it creates with two characteristic points, each under a
// point kind of its own; a query answers the ids of one point kind whose point
// lies in a rectangle. Points are (y, x) in page pixels, stored y first; query
// rectangles are given x first and are half-open.
#pragma once

#include <cstdint>

namespace engine {

// Point kinds and the objects they belong to.
inline constexpr int32_t kPointBeamStart = 0, kPointBeamEnd = 1;         // thick strokes
inline constexpr int32_t kPointLedgerLeft = 2, kPointLedgerRight = 3;    // ledger lines
inline constexpr int32_t kPointHeadLeft = 4, kPointHeadRight = 5;        // noteheads, at the centre row
inline constexpr int32_t kPointStemTop = 6, kPointStemBottom = 7;        // stem strokes
inline constexpr int32_t kPointBarlineTop = 8, kPointBarlineBottom = 9;  // on the stave's outer lines
inline constexpr int32_t kPointCurveStart = 10, kPointCurveEnd = 11;     // thin curves

inline constexpr int32_t kPointIndexStep = 2000;      // entries at start and per growth
inline constexpr int32_t kPointRemoved = INT32_MIN;   // y and x of a removed entry
inline constexpr int32_t kPointIndexCellPixels = 32;  // requested grid cell size

struct PointIndexEntry {
    int32_t pointKind;
    int32_t id;  // the object's index within its kind
    int32_t y;   // kPointRemoved once removed
    int32_t x;
};

// Starts the page's empty index over the current page. Fatal when the index of
// an earlier page is still there (its grid or its sorted lookup).
void PointIndexInit();
// Fatal when the point lies outside the page. Starts the index when it was not.
void PointIndexAdd(int32_t pointKind, int32_t id, int32_t y, int32_t x);
// Takes the entry out of the grid and marks it removed; an entry that is
// absent or already removed is no error.
void PointIndexRemove(int32_t pointKind, int32_t id);
// Allocates in *ids (the caller frees it with ArenaFree) room for the answer
// (at least one) and fills it with the ids of the point kind whose point lies in
// x0 <= x < x1, y0 <= y < y1 (clipped to the page), in the grid's cell order;
// answers how many. Fatal when the index was not started.
int32_t PointIndexQuery(int32_t pointKind, int32_t** ids, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Whether the sorted lookup that removals use exists (additions drop it).
bool PointIndexLookupBuilt();
int32_t PointIndexCount();
// Fatal for an index outside the entries.
const PointIndexEntry& PointIndexEntryAt(int32_t index);

// Frees the entries, the grid and the lookup. Idempotent.
void ReleasePointIndex();

}  // namespace engine
