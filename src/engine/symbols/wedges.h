// wedges.h: hairpin wedges (crescendo and diminuendo) among the page components.
//
// A hairpin is a long, flat mark of two thin lines that meet at one end and open
// towards the other. Each page component of the first component pass is tested
// for that shape; the score output turns every wedge found into a hairpin
// dynamic: a crescendo when it opens to the right, a diminuendo when it opens to
// the left.
#pragma once

#include <cstdint>

#include "engine/text/pagecomponents.h"

namespace engine {

inline constexpr int32_t kWedgeListStep = 100;
inline constexpr int32_t kWedgeColumnRuns = 4;  // runs a column keeps for the line test

struct WedgeMark {
    int32_t opensRight;   // 1 crescendo, 0 diminuendo
    int32_t top, bottom;  // page rows, bottom exclusive
    int32_t left, right;  // page columns, right exclusive
};
static_assert(sizeof(WedgeMark) == 20, "a wedge mark is five words");

// One column of a component: its first vertical black runs, in the rows of the
// component's own image.
struct ComponentColumn {
    int32_t runCount;  // stored runs, at most kWedgeColumnRuns
    int32_t first[kWedgeColumnRuns];
    int32_t end[kWedgeColumnRuns];  // exclusive
};

// +1 for a wedge opening to the right, -1 for one opening to the left, 0 when
// the component is no wedge (also for an empty or pixel-less record). Needs
// DominantSpace.
int32_t ComponentWedgeDirection(const PageComponent& component);

// The pipeline's wedge step: empties the list, then appends a mark for every
// wedge among the page components, in list order.
void FindWedgeMarks();
int32_t WedgeMarkCount();
// Fatal for an index outside the list.
const WedgeMark& WedgeMarkAt(int32_t index);
// Frees the list and zeroes its count and capacity. Idempotent.
void ReleaseWedgeMarks();

}  // namespace engine
