// staverunflags.h: which vertical runs are pieces of stave lines.
//
// Later detectors must tell a stave line's own run (or a stroke that starts or
// ends on a line) from a stroke that crosses it. Each run is compared with the
// stave line nearest its centre, its end and its top.
#pragma once

namespace engine {

// After MarkRunsOnStaveLines(): every run's startsOnLine, endsOnLine and
// liesOnLine are 0 or 1. A run that covers a line exactly gets all three; a
// stem through a line gets none.
void MarkRunsOnStaveLines();

}  // namespace engine
