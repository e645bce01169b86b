// episodereading.h: the reading side's passes over a recognised bar, for the
// assembly that turns the bar into staff streams (handwriting/scoring).
#pragma once

// Installs the bar's staves (from the episode's staff geometry), the reading
// of its notes and symbols from the element lists or the open library run,
// and the keys the run found before recognition.
void InstallEpisodeReadingSteps();
