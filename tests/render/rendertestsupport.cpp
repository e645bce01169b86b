// rendertestsupport.cpp: see rendertestsupport.h.
#include "rendertestsupport.h"

#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/programfonts.h"
#include "reading/pipeline/symbolglyphs.h"
#include "render/drawingresources.h"
#include "render/fonts.h"
#include "render/glyphlookup.h"
#include "render/scoreunits.h"
#include "render/textstyles.h"
#include "foundation/viewwindows.h"

namespace {

// A pixel of the difference image: red where the check counts a difference,
// otherwise a faint copy of the actual picture.
const uint32_t kDifferenceMark = 0xFF0000;

// Pixels are 0xRRGGBB: shift 0 gives blue, 8 green and 16 red.
int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

// One channel beyond the tolerance is enough; a difference equal to the tolerance still passes.
bool Differs(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > kReferenceGreyTolerance) return true;
    return false;
}

// Widens byte by byte, which is right for ASCII names and paths only.
std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

// Keeps the trailing separator, so a file name can be added directly. If the path has no
// separator, find_last_of gives npos, npos + 1 wraps to 0 and the result is empty.
std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

RgbImage DifferenceImage(const RgbImage& actual, const RgbImage& reference) {
    RgbImage out = actual;
    for (size_t i = 0; i < out.pixels.size(); i++) {
        uint32_t p = actual.pixels[i];
        if (i < reference.pixels.size() && Differs(p, reference.pixels[i])) {
            out.pixels[i] = kDifferenceMark;
        } else {
            int grey = (Channel(p, 16) + Channel(p, 8) + Channel(p, 0)) / 3;
            // Leaves a quarter of the darkness: black becomes 192 and white stays 255, so the red
            // marks stand out.
            uint32_t faint = uint32_t(255 - (255 - grey) / 4);
            out.pixels[i] = faint << 16 | faint << 8 | faint;
        }
    }
    return out;
}

}  // namespace

// The static initialiser runs once and its result is kept, so later calls only repeat the check.
// GDI+ then stays started for the rest of the process.
void StartGdiplusOnce() {
    static bool started = [] {
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartupInput input;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    ASSERT_TRUE(started);
}

// GDI+ has to be running before a graphics object can be made. The status starts at Ok, so a test
// that reads it later sees what its drawing calls reported.
PlusTarget::PlusTarget(const DrawingCanvas& canvas) {
    StartGdiplusOnce();
    Gdiplus::DllExports::GdipCreateFromHDC(canvas.dc(), &target_.graphics);
    target_.status = Gdiplus::Ok;
}

// The synchronous flush finishes pending drawing on the canvas. Tests end the target's scope
// before they read pixels for this reason.
PlusTarget::~PlusTarget() {
    if (!target_.graphics) return;
    Gdiplus::DllExports::GdipFlush(target_.graphics, Gdiplus::FlushIntentionSync);
    Gdiplus::DllExports::GdipDeleteGraphics(target_.graphics);
}

// Images of different sizes give -1, so a test that expects 0 fails on them as well.
long CountDifferingPixels(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    long count = 0;
    for (size_t i = 0; i < a.pixels.size(); i++)
        if (Differs(a.pixels[i], b.pixels[i])) count++;
    return count;
}

// Up to 2 pixels in 1000 may differ. A 320 x 240 image has 76800 pixels, so 153 pass and 154 fail.
// The products avoid rounding the limit.
bool ImagesMatch(const RgbImage& actual, const RgbImage& reference) {
    long differing = CountDifferingPixels(actual, reference);
    return differing >= 0 && differing * 1000 <= long(actual.pixels.size()) * 2;
}

// Compares with the stored picture, or replaces that picture when MERROWDALE_UPDATE_REFERENCE is
// exactly "1". An update run reports success without comparing anything, so it proves nothing
// about the drawing.
testing::AssertionResult MatchesReferenceImage(const RgbImage& actual, const char* name) {
    std::wstring reference = Widen(MERROWDALE_RENDER_FIXTURES) + L"/" + Widen(name) + L".png";
    const char* update = std::getenv("MERROWDALE_UPDATE_REFERENCE");
    if (update && std::string(update) == "1") {
        if (!WritePngFile(reference.c_str(), actual))
            return testing::AssertionFailure() << "could not rewrite the reference " << name;
        return testing::AssertionSuccess() << "reference " << name << " rewritten";
    }
    RgbImage expected;
    bool loaded = ReadPngFile(reference.c_str(), &expected);
    if (loaded && ImagesMatch(actual, expected)) return testing::AssertionSuccess();

    std::wstring out = ExecutableFolder() + Widen(name);
    // Written even when no reference could be read, so there is still a picture to look at.
    WritePngFile((out + L"-actual.png").c_str(), actual);
    // The difference image pairs pixels by index, which means something only when both sizes
    // agree.
    if (loaded && expected.width == actual.width && expected.height == actual.height)
        WritePngFile((out + L"-difference.png").c_str(), DifferenceImage(actual, expected));
    testing::AssertionResult failure = testing::AssertionFailure();
    if (!loaded) return failure << "no readable reference image " << name << ".png";
    // The count reads -1 when the sizes differ, and the sizes that follow explain it.
    return failure << name << ": " << CountDifferingPixels(actual, expected) << " of " << actual.pixels.size()
                   << " pixels differ (sizes " << actual.width << "x" << actual.height << " and "
                   << expected.width << "x" << expected.height
                   << "); actual and difference images written beside the test";
}

// One channel below 160 is enough, so pure red counts as ink while a light grey of 192 does not.
bool IsDarkInk(uint32_t pixel) {
    return Channel(pixel, 0) < 160 || Channel(pixel, 8) < 160 || Channel(pixel, 16) < 160;
}

// Takes columns fromX up to but not including toX, cut to the canvas. Right and bottom of the box
// are exclusive too: a single ink pixel at (5, 7) gives 5, 7, 6, 8. Without ink the box keeps its
// default values.
PixelBox FindInkInColumns(const DrawingCanvas& canvas, int fromX, int toX, bool (*isInk)(uint32_t)) {
    PixelBox box;
    fromX = std::max(0, fromX);
    toX = std::min(canvas.width(), toX);
    for (int y = 0; y < canvas.height(); y++)
        for (int x = fromX; x < toX; x++) {
            if (!isInk(canvas.Pixel(x, y))) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x + 1);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
}

PixelBox FindInk(const DrawingCanvas& canvas, bool (*isInk)(uint32_t)) {
    return FindInkInColumns(canvas, 0, canvas.width(), isInk);
}

namespace {
// A plain function for SetDrawingZoomSource; it asks the fixture at each call, so the value is not
// fixed when the source is set.
double TestZoom() { return ProgramFontsTest::CurrentZoom(); }
}  // namespace

void ProgramFontsTest::SetUpTestSuite() {
    fontsLoaded_ = LoadProgramFonts(L"" MERROWDALE_PROGRAM_FONTS);
    BuildSymbolGlyphTable();
    // Done after loading and again after unloading, because the set of available faces changes at
    // both points.
    ForgetMusicFaceCheck();
}

void ProgramFontsTest::TearDownTestSuite() {
    UnloadProgramFonts();
    ForgetMusicFaceCheck();
}

void ProgramFontsTest::SetUp() {
    ASSERT_GT(fontsLoaded_, 0) << "no fonts in " << MERROWDALE_PROGRAM_FONTS;
    zoom_ = 1.33;
    SetDrawingZoomSource(TestZoom);
    ViewOrigin = {};
    ViewPixelOffset = {};
    ViewScoreBounds = {-10000, 10000, -10000, 10000};
    PrintingMode = LayoutOnlyMode = 0;
    CurrentDrawStaff = 0;
    CueSizeFlag = 0;
    const ButtonColours classic = {RGB(212, 208, 200), RGB(255, 255, 255), RGB(128, 128, 128), RGB(0, 0, 0),
                                   RGB(128, 128, 128)};
    BuildInterfaceColours(DisplayKind::kTrueColour, classic, ColourTable);
    // The score colours fill the upper half of the table, from entry 32; the interface colours are
    // built first.
    for (int i = 0; i < 32; i++) ColourTable[32 + i] = kScoreColours[i];
}

void ProgramFontsTest::TearDown() {
    // The selection is released while the zoom source is still set, and only if a test left one
    // behind.
    if (MusicFontSelected) ReleaseMusicFontSelection();
    PrintingMode = LayoutOnlyMode = 0;
    SetDrawingZoomSource(nullptr);
}

// Needs SetUp to have run, since the mapping's scale depends on the zoom source. A failed ASSERT
// returns only from this function, so the calling test goes on.
void ProgramFontsTest::PrepareCanvas(DrawingCanvas& canvas) {
    ASSERT_TRUE(canvas.ok());
    canvas.UseScoreViewMapping(MaxDrawScale());
    DrawStyledText(nullptr, 0, 0, true, false, true, -1, 0, 0);
    UpdateMusicFonts(canvas.dc(), true);
}
