// stavepage.h: what the stave markings, the stave editing and the stave undo
// ring share about the staves of the scanned-page view (PageViewLayout): the
// count, the page's resolution and lock, the zoom, the 1-bit page image the
// fits and the system test look at, and the mapping between image and client
// pixels. UI thread.
#pragma once

#include <windows.h>

#include "pages/pagedata.h"
#include "reading/core/staves.h"

const int kPageViewHeader = 26;  // the page window's strip above the image

// The number of staves in the page view's table (0..64).
int PageViewStaveCount();
// The current stored page keeps its staves as they came from a stave file:
// they are shown in colour 52 and cannot be edited.
bool PageViewStavesLocked();
// The resolution of the page shown, in dots per inch (300 when unknown).
int PageViewResolution();
// The page shown is the one the reading thread reads.
bool PageViewPageBeingRead();
// PageViewZoom / 100.
double PageViewScale();

// The page view's stave page: the main score record, the view's profiles
// and the shown 1-bit page image (no bits when the image is missing or not
// 1 bit deep). Also makes that image MainStavePage's.
StavePage& PageViewStavePage();

// The current pointer in the page view's client pixels; tests replace it.
POINT PageViewPointer();
void SetPageViewPointerForTesting(POINT (*pointer)());
// Client pixels to image pixels and back, at the zoom and scroll positions.
POINT ClientToImage(POINT client);
// Invalidates a rectangle of screen pixels of the page (the header included,
// scroll not applied) in the page view.
void InvalidatePageRect(const RECT& screen);
