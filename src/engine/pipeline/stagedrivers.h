// stagedrivers.h: the two drivers that run the engine's stages on one page.
//
// LocateStaves finds a page's staves from scratch; RecognisePage does
// everything after the staves exist, from the first detectors to the result.
// Both report progress and poll for a cancel between stages (the poll is the
// hooks' pollAbort), and neither releases anything when it stops early: the
// caller calls EngineRelease.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kStavesLocated = 0;
inline constexpr int32_t kStaveLocationCancelled = 1;
inline constexpr int32_t kStaveLocationFailed = 9999;

using ProgressFn = void (*)(int32_t percent);

// Needs the page. 0 with the stave model filled and the runs flagged; 1 when
// the user cancelled (the staves found so far stay in the model); 9999 when
// the runs could not be counted or no plausible stave was found.
int32_t LocateStaves(ProgressFn progress);

// Needs the page and the staves. `scale` maps the driver's 0 .. 100 onto the
// caller's range (the page reader passes 0.8). 0 when the result is complete,
// 1 when the user cancelled.
int32_t RecognisePage(float scale);

// Tools: called after each stage of RecognisePage with its name and the
// milliseconds it took; null (the default) times nothing.
using PageStageTimer = void (*)(const char* stage, double ms);
void SetPageStageTimer(PageStageTimer timer);

// The cancel poll in the form the run stages take: 0 once the user asked to stop.
int32_t PollReadingAbort(int32_t flag);

}  // namespace engine
