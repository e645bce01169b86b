// beams.h: beamed groups of notes. A straight beam line is fitted through
// the stem ends by least squares, its slope limited, moved clear of the stem
// ends; the stems are extended to it, each beam level is a filled band and
// the levels one note has and its neighbour lacks become short stubs. The
// articulations queued on the group's notes are drawn at the beam. Score
// units of the drawing layer (y up the page). UI thread.
#pragma once

#include <cstdint>

// The most notes one group holds (and one line fit takes).
const int kMaxBeamGroupNotes = 1024;

// Fits y = slope x + offset through count points (at most kMaxBeamGroupNotes
// are taken). Unless noLimit, the slope is kept within 1/6 (1/3 when steep)
// and flattened to 0 below 1/12 (1/6 when steep), each change keeping the
// line's height halfway along the points. True when the slope was changed.
// Points all at one x give slope 0 and the horizontal line through the point
// nearest the origin (false).
bool FitLineLeastSquares(const double* xs, const double* ys, int count, double* slope, double* offset,
                         bool steep, bool noLimit);

// The quadrilateral (x0, y0), (x1, y1), (x1, y1 + thickness), (x0, y0 + thickness)
// filled in CurrentDrawColour; the thickness is at least a device pixel.
// Nothing in LayoutOnlyMode.
void FillBeamBand(double thickness, double x0, double y0, double x1, double y1);

// One beam group: parallel arrays of *count notes (stem x, stem end y, beam
// count 1 for an eighth .. 5 for a 128th, stem down, colour index) and the
// group's queue of articulations (x, y, DrawQueuedArticulation code; an x of
// -100 marks a drawn entry). Beams are drawn in `colour`, stems in each
// note's colour. hookRight: the beam goes on past the last note (a group of
// one note then points its stubs right). noLimit keeps the fitted slope.
// *count becomes 0; after a group of one note *queueCount becomes 0 as well.
struct BeamGroupArrays {
    const double* xs;
    const double* ys;
    const int* beamCounts;
    const uint8_t* stemDown;
    const int* colours;
    int* queueX;
    int* queueY;
    const int* queueCode;
};
void DrawBeamGroup(const BeamGroupArrays& group, bool hookRight, int* count, int* queueCount, int colour,
                   bool noLimit);

// Tests see every band and stem the beam drawing asks for (also in
// LayoutOnlyMode); null stops it.
struct BeamStroke {
    bool stem;  // a stem extension; else a beam band
    double thickness;
    double x0, y0, x1, y1;
    int colour;  // the colour index it was drawn in
};
using BeamStrokeRecorder = void (*)(const BeamStroke& stroke);
void SetBeamStrokeRecorderForTesting(BeamStrokeRecorder recorder);
