// building.h: the shell's stand-in for merging a read page into the score.
#pragma once

// Merges the page just read into the score (the frame's handler of
// PM_PAGEREAD); always ends by posting PM_READINGDONE.
void MergeReadPage();
