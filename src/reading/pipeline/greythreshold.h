// greythreshold.h: black and white from a grey page through a map of local
// thresholds.
//
// Paper shades and ink fades unevenly over a scan, so one threshold does not
// serve a whole page. The page is cut into at most 128 x 128 cells; each cell's
// threshold comes from the contrast of short edges inside it (and, on request,
// from thin dark lines), is capped by the cell's own grey distribution and is
// smoothed with a trimmed mean of its neighbours. A cell without enough edges
// is white (threshold 0) unless its neighbours lend it a value.
//
// Order of use: NormaliseGreyPage (specks out, stretch, dark-page inversion,
// quarter turn of a page whose stave lines run down its columns), then
// ConvertGreyToBitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "reading/pipeline/pageplanes.h"

const int kThresholdGridMax = 128;

// An 8-bit grey image, 0 black, 255 white.
struct GreyImageView {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;      // bytes from one row to the next
    int32_t resolution = 0;  // dots per inch
    uint8_t* pixels = nullptr;
    int32_t size = 0;  // width x height
    // The resolution the page was scanned at when it was resampled to
    // `resolution` (ResampleToReadingResolution), else 0: each of its stroke
    // edges is spread over more than a pixel.
    int32_t scannedResolution = 0;
};

// Cell column c, row r at cells[c * 128 + r]. A pixel is black when its grey
// is below its cell's threshold.
struct ThresholdMap {
    uint8_t cells[kThresholdGridMax * kThresholdGridMax] = {};
    int32_t columns = 1;
    int32_t rows = 1;
    // What NormaliseGreyPage measured of each cell before the thin-line test
    // (by c * rows + r), with the view it measured: tallying the cells'
    // edges is most of a build, and ConvertGreyToBitmap's build of that same
    // view takes them from here. Any other build clears them, so a view
    // whose pixels are changed in place must not be converted with the map
    // NormaliseGreyPage left.
    struct CellMeasure {
        int16_t edgeGrey, quantileGrey;
    };
    struct Measured {
        std::vector<CellMeasure> cells;
        const uint8_t* pixels = nullptr;
        int32_t width = 0, height = 0, stride = 0;
    } measured;
};

// The threshold of the cell that holds pixel (x, y).
int ThresholdAt(const ThresholdMap& map, const GreyImageView& view, int32_t x, int32_t y);

const int kGreyPageInverted = 1;
const int kGreyPageTurned = 2;

// Takes out single-pixel specks of noise, stretches the contrast, inverts a
// mostly dark page and turns a page whose long dark runs (its stave lines) go
// down its columns a quarter clockwise; white space, text and a few long stems
// never turn a page. On a turn the view describes
// *turned (new width a multiple of 4, the added columns white). Leaves the
// map built for the page as it now stands. Result: kGreyPage... bits; 0 also
// when the turned block could not be allocated.
int NormaliseGreyPage(GreyImageView* view, ThresholdMap* map, std::vector<uint8_t>* turned);

// Fills the map for the view; thinLines adds the test for thin dark lines.
void BuildThresholdMap(const GreyImageView& view, ThresholdMap* map, bool thinLines);

// Writes the 1-bit page (same width and height as the view) into out, which
// must hold out.rowBytes x height bytes. A page rendered from a PDF that is
// mostly pure white gets one flat threshold instead of the local map.
void ConvertGreyToBitmap(const GreyImageView& view, const BitPlane& out, ThresholdMap* map, bool pdfPage);

// A grey page laid askew on the glass, levelled as a two-level page is: its
// skew is measured on bits, its first black-and-white conversion, and when it
// is worth a rotation the grey page itself is rotated (paper fills the
// corners) into *levelled, which the view then describes; converting that
// again gives a level page with strokes as sharp as the scan's. Returns the
// angle turned by, 0 when the page stays as it is (a level page, or no memory).
double LevelGreyPage(GreyImageView* view, const BitPlane& bits, std::vector<uint8_t>* levelled);

// The stave lines' thickness and pitch (thickness plus the white between two
// lines) in pixels, the commonest vertical black and white runs of a 1-bit
// page (both 0 when the page shows too few lines to measure), with the
// counts of vertical black runs of that thickness and of 1 or 2 pixels.
struct StrokeMeasure {
    int lineThickness = 0;
    int linePitch = 0;
    int64_t lineRuns = 0;  // runs of the lines' thickness
    int64_t thinRuns = 0;  // runs of 1 and 2 pixels
};
StrokeMeasure MeasureStrokes(const BitPlane& bits);

// A page whose strokes came out thick (a dark photocopy, a heavy scan: stave
// lines measured on bits, its black-and-white conversion, much thicker for
// their pitch than engravers draw them) has every stroke of its grey page
// thinned by a pixel on each side into *thinned, which the view then
// describes; converting that again gives strokes as the engraving drew them.
// Returns false, the view as it was, for a page of ordinary strokes (or no
// memory).
bool ThinThickStrokes(GreyImageView* view, const BitPlane& bits, std::vector<uint8_t>* thinned);

// A light copy (strokes worn by a pixel: stave lines measured a pixel thick
// on bits, many upright strokes a pixel wide, hard edges) has every stroke of
// its grey page thickened by a pixel on its right and lower side into
// *thickened, which the view then describes; converting that again gives
// strokes about as wide as drawn. Returns false, the view as it was, for a
// page of ordinary or soft-edged strokes (or no memory).
bool ThickenThinStrokes(GreyImageView* view, const BitPlane& bits, std::vector<uint8_t>* thickened);

// A blurred page (stave lines measured at least 4 pixels and as thick for
// their pitch as ThinThickStrokes takes them, but with soft edges), or one
// resampled on its way (a skewed scan levelled in grey, a page photographed
// bowed: lines measured 3 pixels with edges as soft as resampling leaves
// them), has come out of its conversion with the soft rim of every stroke
// taken as ink: every black pixel of bits lighter than halfway between the
// lines' cores and the paper, beside a darker pixel, turns white, which
// gives the strokes their drawn width back. Returns false, bits as they
// were, for a page of sharp or ordinary strokes.
bool TrimBlurredStrokes(const GreyImageView& view, const BitPlane& bits);

// A grey page scanned below 300 dpi resampled to 300 dpi into *resampled,
// which the view then describes (its resolution 300): the detectors, the
// cleaning and the threshold map are sized for such pages, and a 150-dpi
// page made black and white as it is merges heads with lines and dots with
// heads. Returns false, the view as it was, for a page of 300 dpi or more, of
// unknown resolution, or without memory.
bool ResampleToReadingResolution(GreyImageView* view, std::vector<uint8_t>* resampled);

// The same for a page that arrives in black and white (a 1-bit scan of a
// dark copy): when its stave lines measure as thick, every stroke loses a
// pixel on each side, in place. Without grey there are no edges to tell a
// blur by; a 1-bit scanner's own threshold draws blurred lines thin.
bool ThinThickBits(const BitPlane& page);
