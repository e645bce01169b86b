// pagerealign.h: after an edit the current score page is laid out again
// (the renderer's layout-only pass) and realigned: its content is measured
// and, once it has drifted 8 page units or more from the margins, everything
// on the page moves back so that the content starts at the margins; in "Zoom
// to fit" the zoom is fitted again. UI thread.
#pragma once

#include "score/score.h"

// The program's page margins in tenths of a millimetre: left, top, right,
// bottom. Realignment moves the content back to them and printing fits the
// page with them on the paper.
extern int ScorePageMargins[4];

// Content further than this from the margins (page units) is moved back.
const int kRealignThreshold = 8;
// What a page's label column is at least, in 0.2 mm.
const int kLabelMinimum127 = 20;

struct PageBounds {
    int x0, y0, x1, y1;
};

// The page's content in page units: every placed object, and every stave of
// the score page with its label before it and half an inch above and below.
void MeasurePageContent(const ScoreRecord& score, PageBounds* bounds);
// insideMargins: the area inside the settings' margins (tenths of a
// millimetre); otherwise the staves and labels alone, as stored.
void GetScoreContentBounds(const ScoreRecord& score, PageBounds* bounds, bool insideMargins);
// Moves the current page's content back to the margins (see above). Nothing
// without pages, placed objects or page staves.
void RealignScorePage();

// The score page's scale factors RealignScorePage last stored: page units to
// tenths of a millimetre, to 0.2 mm, and to the 0.5 mm of note-anchored texts.
struct PageScaleFactors {
    double s254 = 0, s127 = 0, s508 = 0;
};
extern PageScaleFactors PageScales;
void ComputePageScales();

// Start-up: the renderer's relayout realigns the page afterwards, score
// building measures page content here, a user load or a closed score empties
// the undo ring.
void ConnectEditing();
