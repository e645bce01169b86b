// engine.h: the Orvak engine's frame: start, release and unit conventions.
//
// The engine is one procedural library: each stage or object kind is a module
// whose state lives in module globals, with a release routine that frees its
// blocks and zeroes its counts, so that releasing twice, or a module that never
// ran, is harmless. One thread uses the engine at a time, one page at a time:
//
//   SetEngineLanguage(...);         // before every page
//   EngineInit();                   // 1: a data file is missing (reported)
//   ... hand over the page, find or give the staves, recognise, read results ...
//   EngineRelease();
//
// all inside RunEngineGuarded (fatal.h) at the top of the thread's engine work.
//
// Units: pixel coordinates are integers (x the column, y the row, both from the
// top left). Lengths and sub-pixel positions are in 1/1024 pixel; the staff space
// x1024 is the unit of length, and thresholds are written as whole percentages
// of a staff space, turned into pixels by SpacePercentToPixels.
#pragma once

#include <cstdint>

#include "engine/core/fatal.h"

namespace engine {

// Creates the arena when absent, builds the data folder (fatal when its path is
// too long), registers EngineReleaseAtExit once, and runs the loading steps.
// 0 when the engine is ready; 1 when a step failed, after ReportEngineError.
int EngineInit();
// Frees everything the engine holds, module by module, the arena last; the
// language, the accepted characters, the data folder and the maths tables stay.
// Always 0.
int EngineRelease();
void EngineReleaseAtExit();
// The text reader's reset, also run once a page's text lines are read.
void ReleaseTextReading();

// percent of a staff space of spaceX1024 (1/1024 pixel) in whole pixels,
// rounded half away from zero; negative percentages give negative lengths.
int32_t SpacePercentToPixels(int32_t percent, int32_t spaceX1024);

}  // namespace engine
