// formatteddisplay.h: the handwritten score shown in the handwriting window
// as engraved pages: switched on (the ink recognised, converted into the
// main score and its page fitted), deferred while the recogniser is busy
// and shown once it finishes, switched off (the main score closed, the view
// zoom given back, the ink scrolled to where the pages were or to a bar the
// user double-tapped). The main score exists only while the display is on.
// UI thread.
#pragma once

#include <cstdint>

// The recogniser is waited for this long before the display is deferred.
const int32_t kFormattedRecogniserWaitMs = 5000;

// What lies outside: playback, the window's own menus and progress window.
// Unset, each step is left out.
struct FormattedDisplayHooks {
    void (*stopPlayback)() = nullptr;
    void (*closeMenus)() = nullptr;
    void (*closeProgress)() = nullptr;
    void (*updateMenus)() = nullptr;  // the frame's check mark
    // The area's one-line prompt proposing an answer: the text entered, null
    // when cancelled. Unset: every question is cancelled.
    const wchar_t* (*promptText)(const wchar_t* question, const wchar_t* proposed) = nullptr;
    void (*showError)(const wchar_t* text) = nullptr;
};
void SetFormattedDisplayHooks(const FormattedDisplayHooks& hooks);
const FormattedDisplayHooks& GetFormattedDisplayHooks();

bool IsFormattedScoreShown();
// Switches the display on; without force nothing while it is on already.
// Nothing without parts.
void ShowFormattedScore(bool force);
// The recogniser finished: a deferred display is shown now.
void ShowPendingFormattedScore();
// The pages shown made again from the ink (after a text of the handwritten
// score changed), on the same page at the same zoom and scroll.
void RemakeFormattedPages();
// Switches it off; part, staff and bar < 0 keep the current ones.
void HideFormattedScore(bool force, int32_t part, int32_t staff, int32_t bar);
void ClearFormattedScoreFlag();
// The page shown for the ink in view: the first page that starts after the
// bars left of the view (1 with none).
int32_t FormattedPageForBarsLeft(int32_t barsLeft);
// A double tap on the pages: the ink of the staff object under the window
// pixel is shown at its bar; false when no staff object lies there.
bool ShowInkAtScorePoint(int32_t x, int32_t y);
// A tap on the pages (window pixels): on the title, composer or copyright
// text it asks for the new text and writes it into the score and the
// handwritten score's texts; a tempo mark is taken and left alone; on a
// staff row's name of a score shown without parts it opens the staff-row
// menu. False when the tap hit none of these.
bool EditScoreTextAtPoint(int32_t x, int32_t y);
