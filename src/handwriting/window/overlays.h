// overlays.h: what the handwriting window draws over its view after the pane
// painter: the hint bubbles, the adaptation banner, the branding, the
// overview bar in the toolbar's middle, the names of the neighbouring parts
// beside the part-move buttons, and the title and part buttons fading out
// while the tap guard holds. The window's paint calls PaintHandwritingOverlays
// on its paint context; the state (the hints' show flags, the banner's
// shrinking transition) is this module's. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

// Hint groups: which painter pass draws a hint.
const int32_t kPanelHints = 0, kAreaHints = 3, kFormattedHints = 4;
const int32_t kHintRows = 8;
const int32_t kFadeMs = 200;  // the title and part buttons fade out and in over this
const int32_t kBannerShrinkMs = 1000;
const int32_t kBannerShortFrom = 4;  // percent: the banner's short label from here on

struct HintRecord {
    int32_t anchor;  // where it sits: 1 window middle .. 8 area middle
    int32_t group;
    const wchar_t* text;
};
const HintRecord& HintAt(int32_t row);

// The hints' show flags (1 while the hint is still to be shown) live in the
// preferences the state files keep: the shell binds them once read. Unbound,
// every hint starts shown.
void BindHintFlags(uint8_t* flags);
bool IsHintShown(int32_t row);
// The user did what a hint says: every row of that text stops showing. True
// when one was still shown.
bool MarkHintSeen(const wchar_t* text);
bool IsHintVisible(int32_t row);

// Forgets the banner's transition and the last percentage shown (a new window).
void ResetOverlayState();
// The percentage the banner shows for an adaptation count (>= 100: none).
uint32_t AdaptationPercent(int32_t count);

// How far the fading overlays show (0 .. 1) by the tap guard; clears
// TapGuardAfter once the fade-in is complete. *running: the fade moves on.
double FadeVisibility(bool* running);
// The pen input's view drags fade the overlays out, their end fades them in.
void FadeControls(bool out);

// The painters, each on dc in window pixels; alpha is the text's and the
// shapes' alpha (0 draws nothing).
void DrawHintBubbles(HDC dc, int32_t group, int32_t yOffset);
void DrawAdaptationProgress(HDC dc, int32_t yOffset, int32_t alpha);
void DrawBranding(HDC dc, int32_t right, int32_t baseline, int32_t alpha);
void DrawInstrumentLabel(HDC dc, const wchar_t* name, const RECT& box);
void DrawInstrumentLabels(HDC dc);
void DrawOverviewBar(HDC dc, int32_t yOffset, int32_t alpha);
// Everything above in the view's order, then the controls and popup menus.
void PaintHandwritingOverlays(HDC dc);
