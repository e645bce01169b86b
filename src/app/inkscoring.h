// inkscoring.h: the shell's side of turning recognised handwriting into notes
// and into the main score.
#pragma once

// The recognition job stores each assembled bar's notes; the conversion gets
// the views' and editing's services it needs.
void InstallInkScoringHooks();
