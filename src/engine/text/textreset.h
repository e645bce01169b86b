// textreset.h: the text reader's reset over all its modules, run once a
// page's text lines are read and by EngineRelease.
#pragma once

namespace engine {

// Frees the re-reading lattice, the segment cache, the blob segmenter's work,
// the recogniser's words, the line metrics, the classifier data, the five work
// pools, the character and word lattices with the path-search tables, and the
// text-line run list. Idempotent.
void ReleaseTextReading();

}  // namespace engine
