// staves.h: the staves of the page being read (StaveRecord, score/score.h),
// their line profiles (StaveLineProfile, pages/pagedata.h), and the geometry
// every reader uses to turn a line, a half-space step or a note position at a
// page x into a page y.
//
// Three vertical scales meet here: line index (0 = top line), step (half
// spaces counted downwards, 4 = top line; StaveStepToY) and note position
// (11 = top line; NotePositionToY). The note records' upward step scale is
// converted in noterecords.h, the symbol records' rows in symbolrecords.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pages/pagedata.h"
#include "reading/pipeline/pageplanes.h"
#include "score/score.h"

// The handwriting library receives the stave table as it lies in memory.
static_assert(sizeof(StaveRecord) == 48, "stave records are 48 bytes");
static_assert(offsetof(StaveRecord, left) == 0 && offsetof(StaveRecord, right) == 2 &&
                  offsetof(StaveRecord, top) == 4 && offsetof(StaveRecord, bottom) == 6 &&
                  offsetof(StaveRecord, lineCount) == 8 && offsetof(StaveRecord, lineThickness) == 10 &&
                  offsetof(StaveRecord, slope) == 12 && offsetof(StaveRecord, system) == 14 &&
                  offsetof(StaveRecord, staffInSystem) == 16 && offsetof(StaveRecord, curveMidX) == 18 &&
                  offsetof(StaveRecord, curveMidY) == 20 && offsetof(StaveRecord, curveRightY) == 22 &&
                  offsetof(StaveRecord, kind) == 24 && offsetof(StaveRecord, storedSpacing) == 32 &&
                  offsetof(StaveRecord, gapStartX) == 40 && offsetof(StaveRecord, gapEndX) == 42,
              "stave record fields at the library's offsets");
static_assert(sizeof(StaveLineProfile::samples) == 12288, "6 lines x 1024 samples of 16 bits");

// A page whose staves have profiles: its score record (resolution, typical
// stave heights), the profiles (kProfileStaves of them) and the 1-bit page
// image (bits null when there is none; width and height are still the page's).
struct StavePage {
    ScoreRecord* record = nullptr;
    StaveLineProfile* profiles = nullptr;
    BitPlane image;
    // The main record while the stored page shown is handwritten music: the
    // line search then tolerates more misses before calling a line irregular.
    bool handwrittenPageShown = false;
};
// The page being read (ReadingScore) and the page of the scanned-page view.
extern StavePage ReadingStavePage;
extern StavePage MainStavePage;

// What the geometry needs to know of the program: whether a stored page is
// shown in the page view (CurrentStoredPage != -1). Unset: no page shown.
struct StaveGeometryHooks {
    bool (*storedPageShown)() = nullptr;
    void (*debugOutput)(const char* text) = nullptr;
};
void SetStaveGeometryHooks(const StaveGeometryHooks& hooks);
const StaveGeometryHooks& GetStaveGeometryHooks();

// True while a page is being read or a stored page is shown: the staves'
// offsets then come from their profiles.
bool StavePageCurrent();

// True when profiles are used (no track layout, no handwriting bar, and a
// page being read or shown); otherwise staves are straight, evenly spaced lines.
bool StaveProfilesInUse();

// Rounds half away from zero.
int RoundHalfAway(double v);

float GetStaveLineOffset(const StaveRecord* staves, int stave, int line, int x);
int RoundStaveLineOffset(const StaveRecord* staves, int stave, int line, int x);
int RoundStaveTopLineOffset(const StaveRecord* staves, int stave, int x);
double GetStaveLineSpacing(const StaveRecord* staves, int count, int stave);
int RoundStaveLineSpacing(const StaveRecord* staves, int count, int stave);
// Page y of half-space step `step` (4 = top line, growing downwards) at x.
int StaveStepToY(const StaveRecord* staves, int count, int stave, int x, int step);
// Page y of note position `position` (11 = top line, growing downwards) at x.
int NotePositionToY(const StaveRecord* staves, int count, int stave, int x, int position);
// 0-based place of the stave among the consecutive staves of its system.
int GetStaveIndexInSystem(const StaveRecord* staves, int count, int stave);

// Computes the profile of stave `index` of `page` from its top-line curve,
// refined against the page image. Without force, on the page being read, the
// engine's stave model gives the lines instead.
void CalculateStavePositions(const StaveRecord& stave, int index, StavePage& page, bool force);
// The profile from the engine's stave model (which holds the page's staves in
// table order), refined against the page image. A stave the model does not
// hold is computed from its curve instead.
void CalculateStavePositionsFromEngine(const StaveRecord& stave, int index, StavePage& page);
