// recognitionconnect.h: the shell's connection of the handwriting library run
// (handwriting/ink/recognitionrun.h) to the rest of the program.
#pragma once

// Installs the recognition job's library run and the reading side's access
// to the handwriting mode's stored element lists. After
// InstallHandwritingModeHooks, which sets the job's other steps.
void InstallHandwritingRecognitionHooks();
