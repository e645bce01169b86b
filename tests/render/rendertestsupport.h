// rendertestsupport.h: what the renderer's tests share: GDI+ started once, a
// GDI+ target on a canvas, and the check of a drawing against its reference
// image under tests/fixtures/render.
#pragma once

#include <gtest/gtest.h>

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
