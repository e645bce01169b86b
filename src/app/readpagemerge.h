// readpagemerge.h: the shell's side of merging a read page into the score.
#pragma once

// Installs the page-record, identity and reading-done hooks of the merge, and
// score building's stages of a read (assembly, rhythm pass, the page streams'
// hold) into page reading.
void InstallReadPageMergeHooks();
