// building.h: placeholder for what the shell calls of score building.
#pragma once

// Merges the page just read into the score (the frame's handler of
// PM_PAGEREAD); always ends by posting PM_READINGDONE.
void MergeReadPage();
