// rendertestsupport.h: what the renderer's tests share: GDI+ started once, a
// GDI+ target on a canvas, and the check of a drawing against its reference
// image under tests/fixtures/render.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "render/canvas.h"
#include "render/pngimage.h"
#include "render/primitives.h"

// Starts GDI+ for the test process (the program starts it in WinMain).
void StartGdiplusOnce();

// A GDI+ Graphics on a canvas for the life of the object; drawing is flushed
// to the canvas when it ends.
class PlusTarget {
public:
    explicit PlusTarget(const DrawingCanvas& canvas);
    ~PlusTarget();
    PlusTarget(const PlusTarget&) = delete;
    PlusTarget& operator=(const PlusTarget&) = delete;
    GraphicsTarget* get() { return &target_; }

private:
    GraphicsTarget target_ = {};
};

// How many pixels of two images of the same size differ by more than
// kReferenceGreyTolerance in red, green or blue; -1 when the sizes differ.
const int kReferenceGreyTolerance = 48;
long CountDifferingPixels(const RgbImage& a, const RgbImage& b);
// At most 0.2 % of the pixels differ.
bool ImagesMatch(const RgbImage& actual, const RgbImage& reference);

// Compares with tests/fixtures/render/<name>.png. On failure writes
// <name>-actual.png and <name>-difference.png beside the test executable.
// With MERROWDALE_UPDATE_REFERENCE=1 the reference is rewritten instead.
testing::AssertionResult MatchesReferenceImage(const RgbImage& actual, const char* name);

// The pixels of a canvas that `isInk` accepts, as a box of canvas pixels
// (right and bottom exclusive); Empty when there are none.
struct PixelBox {
    int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
    bool Empty() const { return right <= left; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
bool IsDarkInk(uint32_t pixel);  // any channel below 160
PixelBox FindInk(const DrawingCanvas& canvas, bool (*isInk)(uint32_t) = IsDarkInk);
// The same within the pixel columns [fromX, toX).
PixelBox FindInkInColumns(const DrawingCanvas& canvas, int fromX, int toX,
                          bool (*isInk)(uint32_t) = IsDarkInk);

// A suite that draws with the program's fonts: they are loaded for the suite
// (the music face looked for again), every test starts on screen, not in
// layout-only mode, at the zoom zoom_ (1.33 unless a test changes it), with
// the view origin at 0 and fixed colours.
class ProgramFontsTest : public testing::Test {
public:
    static double CurrentZoom() { return zoom_; }

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A canvas in the score view's mapping with its font cache emptied,
    // transparent text on the baseline.
    void PrepareCanvas(DrawingCanvas& canvas);

    static inline double zoom_ = 1.33;
    static inline int fontsLoaded_ = 0;
};
