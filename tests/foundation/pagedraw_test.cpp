// Page drawing into an off-screen bitmap: generated 1-bit and grey pages at
// three zooms, read back at probe points.
#include "foundation/pagedraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/regiontextures.h"
#include "foundation/viewwindows.h"

namespace {

// The four page colours differ from each other, so a probed pixel tells paper, shadow, outline and
// surround apart.
const COLORREF kPage = RGB(250, 240, 200);
const COLORREF kShadow = RGB(10, 20, 30);
const COLORREF kOutline = RGB(200, 0, 0);
const COLORREF kSurround = RGB(0, 100, 0);
// A raw 32-bit bitmap pixel (red 0x12, green 0x34, blue 0x56), not a COLORREF, so tests compare it
// through Raw and not through At. SetUp fills the bitmap with it, and a pixel that still holds it
// counts as not drawn on.
const uint32_t kUntouched = 0x123456;
const int kPageSize = 64;

// Scales the page colour by (287 - v) / 255 and cuts off the fraction, so a larger v is darker. v
// = 32 gives kPage itself; v = 255 leaves 32 / 255 of it, so full ink is RGB(31, 30, 25) and not
// black. Entries 32 to 239 of the 8-bit palette follow the same formula at the places
// PageDrawPalette checks.
COLORREF Tint(int v) {
    return RGB(GetRValue(kPage) * (287 - v) / 255, GetGValue(kPage) * (287 - v) / 255,
               GetBValue(kPage) * (287 - v) / 255);
}

// Texture pixel (x, y from the top): blue x, green y, red 77.
COLORREF TextureAt(int x, int y) { return RGB(77, y % 128, x % 128); }

// 1 bit: the top-left quadrant black; the bottom-left quadrant black where x
// and y are both even (a quarter of every 2 x 2 box); the right half white.
std::vector<uint8_t> OneBitPage() {
    const int rowBytes = kPageSize / 8;
    // The vector starts as zeros and a zero bit is white, so only black pixels need writing and
    // the right half can be left out of the loop.
    std::vector<uint8_t> bits(size_t(rowBytes * kPageSize));
    for (int y = 0; y < kPageSize; y++)
        for (int x = 0; x < kPageSize / 2; x++) {
            bool black = y < kPageSize / 2 || (x % 2 == 0 && y % 2 == 0);
            // The lowest bit of a byte is its leftmost pixel: x = 10 sets bit 2 of byte 1 in its
            // row.
            if (black) bits[size_t(y * rowBytes + x / 8)] |= uint8_t(1 << (x % 8));
        }
    return bits;
}

// Grey: quadrants black, white, light grey 192 (bottom left), mid grey 128.
std::vector<uint8_t> GreyPage() {
    std::vector<uint8_t> grey(size_t(kPageSize * kPageSize));
    for (int y = 0; y < kPageSize; y++)
        for (int x = 0; x < kPageSize; x++) {
            bool left = x < kPageSize / 2, top = y < kPageSize / 2;
            // One byte per pixel with 0 as black, the reverse of the 1-bit page, where a set bit
            // is black. The drawing works with ink, 255 minus the grey: 192 is ink 63 and 128 is
            // ink 127.
            grey[size_t(y * kPageSize + x)] = top ? (left ? 0 : 255) : (left ? 192 : 128);
        }
    return grey;
}

// Gives each test a fresh bitmap behind CurrentDrawDC and known values in the globals that page
// drawing reads, then puts the globals back. Tests draw through the globals and read pixels_
// directly, so no window is needed.
class PageDraw : public ::testing::Test {
protected:
    static const int kWidth = 320, kHeight = 240;

    void SetUp() override {
        BITMAPINFO info{};
        // The negative height makes the rows run from the top down, which lets At and Raw index
        // pixels_ with y * kWidth + x. At 32 bits a pixel there is no row padding to allow for.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels_ = static_cast<uint32_t*>(bits);
        old_ = SelectObject(dc_, bitmap_);
        for (int i = 0; i < kWidth * kHeight; i++) pixels_[i] = kUntouched;
        savedDc_ = CurrentDrawDC;
        savedRect_ = CurrentDrawRect;
        savedPalette_ = ProgramPalette;
        // The whole table is saved, not just the four page entries, because a test may change
        // others, as TintRectangleReplacesOneColour does with entries 3 and 4.
        memcpy(savedColours_, ColourTable, sizeof savedColours_);
        savedTexture_ = InputRegionTexture;
        CurrentDrawDC = dc_;
        CurrentDrawRect = {0, 0, kWidth, kHeight};
        ProgramPalette = nullptr;
        ColourTable[kPageColourIndex] = kPage;
        ColourTable[kPageShadowColourIndex] = kShadow;
        ColourTable[kPageOutlineColourIndex] = kOutline;
        ColourTable[kPageSurroundColourIndex] = kSurround;
        // texture_ keeps a second pointer to the texture, so that TearDown can still free it after
        // a test has set InputRegionTexture to null.
        InputRegionTexture = texture_ = MakeTexture();
    }

    void TearDown() override {
        FreeDib(texture_);
        InputRegionTexture = savedTexture_;
        memcpy(ColourTable, savedColours_, sizeof savedColours_);
        ProgramPalette = savedPalette_;
        CurrentDrawRect = savedRect_;
        CurrentDrawDC = savedDc_;
        // The bitmap must be out of the device context before it is deleted, since GDI does not
        // delete a bitmap that is still selected.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }

    static BITMAPINFO* MakeTexture() {
        BITMAPINFO* texture = CreateDib24(128, 128);
        for (int y = 0; y < 128; y++) {
            // Rows are stored bottom first, so the row y from the top lies at 127 - y. Without the
            // flip the green value would count upwards and disagree with TextureAt.
            uint8_t* row = DibPixels(texture) + (127 - y) * DibRowBytes(texture);
            for (int x = 0; x < 128; x++) {
                // A 24-bit DIB stores blue, green, red in that order, so blue carries x and green
                // carries y.
                row[3 * x] = uint8_t(x);
                row[3 * x + 1] = uint8_t(y);
                row[3 * x + 2] = 77;
            }
        }
        return texture;
    }

    COLORREF At(int x, int y) const {
        // A bitmap pixel is 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red and blue have to
        // change places before the two can be compared.
        uint32_t p = pixels_[y * kWidth + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    uint32_t Raw(int x, int y) const { return pixels_[y * kWidth + x]; }

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* pixels_ = nullptr;
    BITMAPINFO* texture_ = nullptr;

private:
    HDC savedDc_;
    RECT savedRect_;
    HPALETTE savedPalette_;
    COLORREF savedColours_[kColourTableSize];
    BITMAPINFO* savedTexture_;
};

// Each pair is a numerator and a denominator, one pair for each axis. At 1 / 4 a displayed pixel
// stands for a 4 x 4 source box; at 266 / 100 displayed column 150 shows source column 150 * 100 /
// 266 = 56.
const PageZoom kQuarter{1, 4, 1, 4};
const PageZoom kOne{1, 1, 1, 1};
const PageZoom kTwoSixtySix{266, 100, 266, 100};

// The page is drawn with its top-left corner at client pixel (10, 5).
const int kLeft = 10, kTop = 5;

// One pixel to check after drawing the page at a given zoom and depth. x and y count displayed
// pixels from the page corner, so the tests add kLeft and kTop to reach the bitmap.
struct Probe {
    const char* name;
    PageZoom zoom;
    bool eightBit;
    int x, y;  // displayed page pixel
    enum { kInk, kTexture, kPaper, kTint, kBlack } expect;
    int value;  // the tint value of kTint
};

// At 1/4, pixel (3, 12) covers source columns 12 to 15 and rows 48 to 51, where 4 of 16 pixels are
// black: tint 128. At 2.66, rows 86 and 88 come from source rows 32 and 33, one dotted and one
// blank, and texture column 150 wraps to 150 % 128 = 22. In 8 bit, white is the flat page colour
// instead of the texture.
const Probe kOneBitProbes[] = {
    {"1:1 black pixel, 24 bit",                        kOne,         false, 3,   3,  Probe::kInk,     0          },
    {"1:1 white pixel shows the texture",              kOne,         false, 40,  7,  Probe::kTexture, 0          },
    {"1:1 dotted black pixel",                         kOne,         false, 2,   40, Probe::kInk,     0          },
    {"1:1 dotted white pixel",                         kOne,         false, 3,   40, Probe::kTexture, 0          },
    {"1/4 solid box",                                  kQuarter,     false, 2,   2,  Probe::kInk,     0          },
    {"1/4 quarter-black box",                          kQuarter,     false, 3,   12, Probe::kTint,    4 * 128 / 4},
    {"1/4 white box",                                  kQuarter,     false, 12,  3,  Probe::kTexture, 0          },
    {"2.66 inside the black quadrant",                 kTwoSixtySix, false, 10,  10, Probe::kInk,     0          },
    {"2.66 white, texture wraps past 128",             kTwoSixtySix, false, 150, 20, Probe::kTexture, 0          },
    {"2.66 dotted: source (0, 32) black",              kTwoSixtySix, false, 0,   86, Probe::kInk,     0          },
    {"2.66 dotted: source (0, 33) white",              kTwoSixtySix, false, 0,   88, Probe::kTexture, 0          },
    {"8 bit 1:1 black is palette black",               kOne,         true,  3,   3,  Probe::kBlack,   0          },
    {"8 bit 1:1 white is the page colour",             kOne,         true,  40,  7,  Probe::kPaper,   0          },
    {"8 bit 1/4 quarter-black box is entry 4 (black)", kQuarter,     true,  3,   12, Probe::kBlack,   0          },
    {"8 bit 2.66 white",                               kTwoSixtySix, true,  150, 20, Probe::kPaper,   0          },
};

// Turns a probe into the colour At should return. The texture is looked up with displayed
// coordinates, not source ones, because it is not scaled with the page.
COLORREF Expected(const Probe& c) {
    switch (c.expect) {
    case Probe::kInk: return Tint(255);
    case Probe::kTexture: return TextureAt(c.x, c.y);
    case Probe::kPaper: return kPage;
    case Probe::kTint: return Tint(c.value);
    case Probe::kBlack: return RGB(0, 0, 0);
    }
    return 0;
}

TEST_F(PageDraw, OneBitPageAtThreeZooms) {
    std::vector<uint8_t> bits = OneBitPage();
    PageDrawRequest request;
    request.image = {bits.data(), kPageSize / 8, kPageSize, kPageSize, 1};
    for (const Probe& c : kOneBitProbes) {
        SCOPED_TRACE(c.name);
        // The y argument runs upwards, so client row 5 is passed as -kTop. After the zoom come the
        // clip, then the switches for frame, 8-bit drawing and fading. The bitmap is not cleared
        // between probes; each draw paints over the last one from the same corner.
        ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, c.zoom, nullptr, false, c.eightBit, false));
        EXPECT_EQ(Expected(c), At(kLeft + c.x, kTop + c.y));
    }
}

// Doubling lets light ink show: grey 192 is ink 63 and becomes tint 126, grey 128 is ink 127 and
// becomes 254. White has no ink and gives the plain page colour, in 24 bit as well, where a 1-bit
// page would show the texture.
const Probe kGreyProbes[] = {
    {"1:1 black",                            kOne,         false, 3,   3,   Probe::kInk,   0  },
    {"1:1 white is paper, not texture",      kOne,         false, 40,  3,   Probe::kPaper, 0  },
    {"1:1 light grey: ink 63 doubled",       kOne,         false, 3,   40,  Probe::kTint,  126},
    {"1/4 mid grey: ink 127 doubled",        kQuarter,     false, 12,  12,  Probe::kTint,  254},
    {"2.66 white",                           kTwoSixtySix, false, 150, 20,  Probe::kPaper, 0  },
    {"2.66 light grey",                      kTwoSixtySix, false, 20,  150, Probe::kTint,  126},
    {"8 bit 1:1 light grey is entry 126",    kOne,         true,  3,   40,  Probe::kTint,  126},
    {"8 bit 1/4 white is entry 32",          kQuarter,     true,  12,  3,   Probe::kPaper, 0  },
    {"8 bit 1:1 black is entry 255 (black)", kOne,         true,  3,   3,   Probe::kBlack, 0  },
};

TEST_F(PageDraw, GreyPageAtThreeZooms) {
    std::vector<uint8_t> grey = GreyPage();
    PageDrawRequest request;
    request.image = {grey.data(), kPageSize, kPageSize, kPageSize, 8};
    for (const Probe& c : kGreyProbes) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, c.zoom, nullptr, false, c.eightBit, false));
        EXPECT_EQ(Expected(c), At(kLeft + c.x, kTop + c.y));
    }
}

TEST_F(PageDraw, DrawsOnlyInsideTheClipAndThePage) {
    std::vector<uint8_t> bits = OneBitPage();
    PageDrawRequest request;
    request.image = {bits.data(), kPageSize / 8, kPageSize, kPageSize, 1};
    // The clip takes client columns 30 to 49, as the right edge of a RECT is exclusive. It reaches
    // down to row 204, well past the page end at row 69, so the check below the page tests the
    // page's limit and not the clip's.
    RECT clip{kLeft + 20, kTop + 20, kLeft + 40, kTop + 200};
    ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, kOne, &clip, false, false, false));
    EXPECT_EQ(kUntouched, Raw(kLeft + 19, kTop + 25)) << "left of the clip";
    EXPECT_EQ(Tint(255), At(kLeft + 20, kTop + 25)) << "clip's first column";
    // Page pixel (39, 25) must show texture pixel (39, 25). A texture started at the clip corner
    // would show (19, 5) here, and the pattern would shift whenever a part of the page is redrawn.
    EXPECT_EQ(TextureAt(39, 25), At(kLeft + 39, kTop + 25)) << "texture aligned to the page, not the clip";
    EXPECT_EQ(kUntouched, Raw(kLeft + 30, kTop + kPageSize)) << "below the page";
}

TEST_F(PageDraw, ClipOutsideThePageDrawsOnlyTheFrame) {
    std::vector<uint8_t> bits = OneBitPage();
    PageDrawRequest request;
    request.image = {bits.data(), kPageSize / 8, kPageSize, kPageSize, 1};
    // The page ends at client column 74 and the clip begins at 94, so no page pixel is left to
    // draw. The call must still succeed and fill the surround inside the clip.
    RECT clip{kLeft + kPageSize + 20, 0, kWidth, kHeight};
    ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, kOne, &clip, true, false, false));
    EXPECT_EQ(kUntouched, Raw(kLeft + 3, kTop + 3)) << "page untouched";
    EXPECT_EQ(kUntouched, Raw(kLeft + kPageSize + 19, kTop + 30)) << "outside the clip";
    EXPECT_EQ(kSurround, At(kLeft + kPageSize + 30, kTop + 30));
}

TEST_F(PageDraw, FrameHasOutlineAndShadow) {
    std::vector<uint8_t> bits = OneBitPage();
    PageDrawRequest request;
    request.image = {bits.data(), kPageSize / 8, kPageSize, kPageSize, 1};
    ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, kOne, nullptr, true, false, false));
    // Both are the first pixel past the page, because the outline lies outside the page area and
    // covers none of its pixels.
    const int right = kLeft + kPageSize, bottom = kTop + kPageSize;
    EXPECT_EQ(kOutline, At(kLeft - 1, kTop + 30));
    EXPECT_EQ(kOutline, At(right, kTop + 30));
    EXPECT_EQ(kOutline, At(kLeft + 30, bottom));
    EXPECT_EQ(kShadow, At(right + 4, kTop + 30));
    EXPECT_EQ(kSurround, At(right + 2, kTop + 3)) << "shadow starts 4 below the top";
    EXPECT_EQ(kShadow, At(kLeft + 30, bottom + 4));
    EXPECT_EQ(kSurround, At(kLeft + 2, bottom + 2)) << "shadow starts 4 right of the left edge";
    EXPECT_EQ(kSurround, At(right + 20, kTop + 30));
    EXPECT_EQ(Tint(255), At(kLeft + 3, kTop + 3)) << "page drawn";
}

TEST_F(PageDraw, StaveAreaAndFade) {
    std::vector<uint8_t> bits = OneBitPage();
    PageDrawRequest request;
    request.image = {bits.data(), kPageSize / 8, kPageSize, kPageSize, 1};
    // Page rows 0 to 15. The probes at rows 3 and 20 both lie in the solid black quadrant, so the
    // stave area alone accounts for the difference between them.
    RECT staves{0, 0, 64, 16};  // page pixels
    request.staveArea = &staves;
    ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, kOne, nullptr, false, false, false));
    EXPECT_EQ(Tint(255), At(kLeft + 3, kTop + 3)) << "ink inside the stave area";
    EXPECT_EQ(Tint(128), At(kLeft + 3, kTop + 20)) << "ink outside it is lighter";
    // The same pixel is tint 128 in 24 bit but palette entry 160 in 8 bit, so the two depths have
    // separate expected values.
    ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, kOne, nullptr, false, true, false));
    EXPECT_EQ(Tint(160), At(kLeft + 3, kTop + 20)) << "8 bit: entry 160";
    // Taken away so that the next draw shows the effect of fading alone.
    request.staveArea = nullptr;
    ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, kOne, nullptr, false, false, true));
    // Fading cuts the distance from the paper level 32 to a third: (255 - 32) / 3 + 32 = 106,
    // which makes the ink RGB(177, 170, 141).
    EXPECT_EQ(Tint((255 - 32) / 3 + 32), At(kLeft + 3, kTop + 3)) << "faded ink";
    EXPECT_EQ(TextureAt(40, 3), At(kLeft + 40, kTop + 3)) << "faded white keeps the texture";
}

TEST_F(PageDraw, OverlayRunsAfterTheBlit) {
    // The callback captures nothing, so it reports through statics. They outlive the test body,
    // and calls is therefore reset before each run.
    static int calls;
    static COLORREF seen;
    calls = 0;
    std::vector<uint8_t> bits = OneBitPage();
    PageDrawRequest request;
    request.image = {bits.data(), kPageSize / 8, kPageSize, kPageSize, 1};
    request.drawOverlay = [](int x, int y, const PageZoom&) {
        calls++;
        // The callback receives the same upward y that was passed in, so -y + 3 is client row 8,
        // inside the black quadrant. Finding ink there shows that the page was already in the
        // device context when the overlay ran.
        seen = GetPixel(CurrentDrawDC, x + 3, -y + 3);
    };
    ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, kOne, nullptr, false, false, false));
    EXPECT_EQ(1, calls);
    EXPECT_EQ(Tint(255), seen);
}

TEST_F(PageDraw, RefusesUnusableImagesAndZooms) {
    std::vector<uint8_t> bits = OneBitPage();
    PageDrawRequest request;
    request.image = {bits.data(), kPageSize / 8, kPageSize, kPageSize, 4};
    EXPECT_FALSE(DrawPageImage(request, kLeft, -kTop, kOne, nullptr, false, false, false)) << "4 bits";
    // Two bytes hold only 16 one-bit pixels, too few for a row of 64, so the image must be refused
    // before its rows are read.
    request.image = {bits.data(), 2, kPageSize, kPageSize, 1};
    EXPECT_FALSE(DrawPageImage(request, kLeft, -kTop, kOne, nullptr, false, false, false)) << "short rows";
    request.image = {bits.data(), kPageSize / 8, kPageSize, kPageSize, 1};
    EXPECT_FALSE(DrawPageImage(request, kLeft, -kTop, {1, 0, 1, 1}, nullptr, false, false, false))
        << "zoom /0";
    // Checked once after the three refusals: none of them may have drawn on the page area first.
    EXPECT_EQ(kUntouched, Raw(kLeft + 3, kTop + 3));
}

TEST_F(PageDraw, WhitePaperWithoutATexture) {
    // Without a texture the white of a 1-bit page is pure white and not kPage. The fixture still
    // frees the texture through texture_.
    InputRegionTexture = nullptr;
    std::vector<uint8_t> bits = OneBitPage();
    PageDrawRequest request;
    request.image = {bits.data(), kPageSize / 8, kPageSize, kPageSize, 1};
    ASSERT_TRUE(DrawPageImage(request, kLeft, -kTop, kOne, nullptr, false, false, false));
    EXPECT_EQ(RGB(255, 255, 255), At(kLeft + 40, kTop + 3));
}

TEST_F(PageDraw, TintRectangleReplacesOneColour) {
    ColourTable[3] = RGB(255, 0, 0);
    ColourTable[4] = RGB(0, 0, 255);
    // The red square covers rows 50 to 59 and so crosses the lower edge of the tinted area at row
    // 55. Row 52 must change colour and row 57 must stay red.
    RECT whole{0, 0, kWidth, kHeight}, red{50, 50, 60, 60};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), redBrush = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc_, &whole, white);
    FillRect(dc_, &red, redBrush);
    DeleteObject(white);
    DeleteObject(redBrush);
    TintRectangle(40, -55, 70, -40, 3, 4);  // y upwards: client rows 40 to 55
    EXPECT_EQ(RGB(0, 0, 255), At(52, 52)) << "red inside";
    EXPECT_EQ(RGB(255, 255, 255), At(45, 45)) << "white inside";
    EXPECT_EQ(RGB(255, 0, 0), At(52, 57)) << "red below the rectangle";
    TintRectangle(52, -50, 52, -40, 3, 4);
    EXPECT_EQ(RGB(255, 0, 0), At(52, 57)) << "empty rectangle";
}

// The row sizes show the padding to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes,
// stored as 16, while 4 pixels are exactly 12.
TEST(PageDrawDibs, HeaderPaddingAndLimits) {
    struct Case {
        const char* name;
        int bits, width, height, rowBytes;
    } cases[] = {
        {"8 bit, 5 wide",  8,  5, 2, 8 },
        {"8 bit, 4 wide",  8,  4, 3, 4 },
        {"24 bit, 5 wide", 24, 5, 2, 16},
        {"24 bit, 4 wide", 24, 4, 1, 12}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFO* dib = c.bits == 8 ? CreateDib8(c.width, c.height) : CreateDib24(c.width, c.height);
        ASSERT_NE(nullptr, dib);
        EXPECT_EQ(40u, dib->bmiHeader.biSize);
        EXPECT_EQ(c.width, dib->bmiHeader.biWidth);
        EXPECT_EQ(c.height, dib->bmiHeader.biHeight);
        EXPECT_EQ(1, dib->bmiHeader.biPlanes);
        EXPECT_EQ(c.bits, dib->bmiHeader.biBitCount);
        EXPECT_EQ(c.rowBytes, DibRowBytes(dib));
        const uint8_t* pixels = DibPixels(dib);
        // An 8-bit bitmap has 256 palette entries of 4 bytes between the header and the pixels,
        // 1024 bytes in all. A 24-bit one has no palette.
        EXPECT_EQ(c.bits == 8 ? 40 + 1024 : 40, pixels - reinterpret_cast<const uint8_t*>(dib));
        // Runs over whole rows, so the padding bytes must be zero as well.
        for (int i = 0; i < c.rowBytes * c.height; i++) ASSERT_EQ(0, pixels[i]);
        FreeDib(dib);
    }
    EXPECT_EQ(nullptr, CreateDib24(0, 5));
    EXPECT_EQ(nullptr, CreateDib8(5, -1));
    // Its rows would take 300000 bytes each and the whole 30 billion, more than a 32-bit size can
    // express.
    EXPECT_EQ(nullptr, CreateDib24(100000, 100000));
    FreeDib(nullptr);
}

TEST(PageDrawPalette, TintedGreyEntries) {
    COLORREF saved = ColourTable[kPageColourIndex];
    HPALETTE savedPalette = ProgramPalette;
    ProgramPalette = nullptr;
    // With red at 255 the red part of a tint is simply 287 minus the entry, which makes the
    // expected values easy to check: entry 100 gives 187, and green 204 * 187 / 255 = 149.
    ColourTable[kPageColourIndex] = RGB(255, 204, 102);
    BITMAPINFO* dib = CreateDib8(4, 4);
    SetTintedGreyPalette(dib);
    struct Case {
        int entry;
        BYTE r, g, b;
    } cases[] = {
        {0,   0,   0,   0  },
        {30,  0,   0,   0  },
        {31,  192, 192, 192},
        {32,  255, 204, 102},
        {100, 187, 149, 74 },
        {239, 48,  38,  19 },
        {240, 0,   0,   0  },
        {255, 0,   0,   0  }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const RGBQUAD& q = dib->bmiColors[c.entry];
        EXPECT_EQ(c.r, q.rgbRed);
        EXPECT_EQ(c.g, q.rgbGreen);
        EXPECT_EQ(c.b, q.rgbBlue);
    }
    FreeDib(dib);
    ColourTable[kPageColourIndex] = saved;
    ProgramPalette = savedPalette;
}

// The box is the number of source pixels behind one displayed pixel, rounded up: 4 / 3 becomes 2,
// and any enlargement gives 1. Large boxes are sampled with a stride, and the sample count is
// capped: a box of 20 with stride 2 would need 10 column samples but gets 8.
TEST(PageDrawSampling, BoxesAndCaps) {
    struct Case {
        const char* name;
        int numerator, denominator, maxSamples;
        PageSampling expected;
    } cases[] = {
        {"1:1",                           1,   1,   kMaxSampledColumns, {1, 1, 1}  },
        {"enlarged 2.66",                 266, 100, kMaxSampledColumns, {1, 1, 1}  },
        {"3/4 rounds up to 2",            3,   4,   kMaxSampledColumns, {2, 1, 2}  },
        {"1/4",                           1,   4,   kMaxSampledColumns, {4, 1, 4}  },
        {"16 columns: every second of 8", 1,   16,  kMaxSampledColumns, {16, 2, 8} },
        {"64 rows: every second of 32",   1,   64,  kMaxSampledRows,    {64, 2, 32}},
        {"20 columns: every second of 8", 1,   20,  kMaxSampledColumns, {20, 2, 8} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageSampling s = PageSamplingFor(c.numerator, c.denominator, c.maxSamples);
        EXPECT_EQ(c.expected.boxPixels, s.boxPixels);
        EXPECT_EQ(c.expected.stride, s.stride);
        EXPECT_EQ(c.expected.samples, s.samples);
    }
}

}  // namespace
