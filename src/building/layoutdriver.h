// layoutdriver.h: the tracks-to-score layout. It closes the current score,
// fixes the page geometry, searches a staff height at which the staves fit a
// page (6.0 mm, then three times 0.75 of it, then the smallest height with
// fixed row heights), and lays out page after page until every note of every
// track is placed. When no height works the old score comes back from the
// backup file.
#pragma once

#include <cstdint>

#include "building/layoutwrite.h"

// Per track: what its staves look like in the new score.
struct TrackLayoutAttributes {
    int32_t lineCount[kMaxTracks];
    uint8_t tablature[kMaxTracks];
    int16_t staffFlag[kMaxTracks];
    wchar_t name[kMaxTracks][kTrackNameChars];
};

// Paper in inches, width then height.
struct LayoutPageSize {
    float width, height;
};

// How a layout ended, for the callers that act on it and for the tests.
enum LayoutOutcome : int {
    kLayoutCancelled,  // the user kept the old score
    kLayoutNoNotes,    // the tracks hold nothing to lay out
    kLayoutDone,
    kLayoutCramped,  // laid out only with fixed row heights at the smallest staff height
    kLayoutFailed,   // no staff height worked: the backup came back
};

// What the layout needs of other subsystems. Unset entries do nothing.
struct LayoutDriverHooks {
    // The working copy of the setting "Automatic page margins".
    bool (*automaticPageMargins)() = nullptr;
    // Renderer and editing: give every object a hit box by painting the score
    // off-screen, then realign the score page.
    void (*paintHitBoxesOffScreen)() = nullptr;
    void (*realignScorePage)() = nullptr;
    // Settings: switch "Advanced Correction" off for the layout (true) and
    // restore it and "Read in one voice only" afterwards (false).
    void (*suspendAdvancedCorrection)(bool suspend) = nullptr;
    // Views: the score window shows no page image (a laid-out page has none).
    void (*clearPageImageMode)() = nullptr;
};
void SetLayoutDriverHooks(const LayoutDriverHooks& hooks);

// mm of staff height per try; the last try keeps the fourth's height.
double LayoutTryStaffHeight(int attempt);
// The height the staves of one system need at least, in mm.
double MinimumStavesHeight();

// Sets the resolution and, while the score has no pages, the page size (A4
// without one; landscape swaps the sides) and the stave counts; a new score
// (not from handwriting) also gets the try's staff height as its stave size
// and a stave length of 4000. Resets the reading progress to 0 of 1. Unless
// from handwriting, no stored page stays current and the score window leaves
// its page-image mode.
void ApplyLayoutPageSettings(const LayoutPageSize* pageSize, bool portrait, bool fromHandwriting);

LayoutOutcome CreateScoreFromTracks(bool skipViewUpdate, const LayoutPageSize* pageSize, bool portrait,
                                    const TrackLayoutAttributes* attributes, const int32_t* barLineCodes,
                                    PreviousPageLayout* previous, const LayoutHandwritingContext* handwriting,
                                    bool fromHandwriting);

// Statistics of the last layout: pages and systems written.
struct LayoutCounts {
    int pages, systems;
};
LayoutCounts LastLayoutCounts();
