// Tests of the shipped fonts as GDI draws them: every symbol of the glyph table
// has a glyph in "Merrowdale Extra" that draws inside the box its metrics
// promise, glyphs sit where the renderer puts them, the em is 15 staff spaces
// at the renderer's three sizes, and the text fonts draw.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/programfonts.h"
#include "render/glyphlookup.h"

namespace {

const wchar_t kMusicFace[] = L"Merrowdale Extra";
const wchar_t kFontsFolder[] = L"" MERROWDALE_PROGRAM_FONTS;
const int kCanvasSize = 256, kOrigin = 128;  // pixels; the glyph origin is the canvas centre
const int kEmInSpaces = 15;

// Ink bounds in canvas pixels, right and bottom exclusive.
struct InkBox {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    bool Empty() const { return right <= left; }
};

// An off-screen 32-bit DIB on which text is drawn black on white with the
// renderer's alignment: the text origin is the baseline at the given x.
class Canvas {
public:
    Canvas() {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kCanvasSize;
        info.bmiHeader.biHeight = -kCanvasSize;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint32_t*>(bits);
        oldBitmap_ = SelectObject(dc_, bitmap_);
        oldFont_ = GetCurrentObject(dc_, OBJ_FONT);
        SetTextAlign(dc_, TA_BASELINE | TA_LEFT);
        SetBkMode(dc_, TRANSPARENT);
        SetTextColor(dc_, RGB(0, 0, 0));
    }
    ~Canvas() {
        SelectObject(dc_, oldFont_);
        SelectObject(dc_, oldBitmap_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    bool Ready() const { return bits_ != nullptr; }
    void Use(HFONT font) { SelectObject(dc_, font); }

    InkBox Draw(const std::wstring& text) {
        for (int i = 0; i < kCanvasSize * kCanvasSize; i++) bits_[i] = 0x00FFFFFF;
        GdiFlush();
        TextOutW(dc_, kOrigin, kOrigin, text.c_str(), int(text.size()));
        GdiFlush();
        InkBox ink;
        for (int y = 0; y < kCanvasSize; y++)
            for (int x = 0; x < kCanvasSize; x++) {
                if ((bits_[y * kCanvasSize + x] & 0x00FFFFFF) == 0x00FFFFFF) continue;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
        return ink;
    }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr, oldFont_ = nullptr;
    uint32_t* bits_ = nullptr;
};

// A font as the renderer makes it: the em given in pixels; without smoothing,
// so that ink edges are exact.
class ScopedFont {
public:
    ScopedFont(const wchar_t* face, int emPixels, bool italic = false) {
        LOGFONTW lf{};
        lf.lfHeight = -emPixels;
        lf.lfWeight = FW_NORMAL;
        lf.lfItalic = italic;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = NONANTIALIASED_QUALITY;
        lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
        font_ = CreateFontIndirectW(&lf);
    }
    ~ScopedFont() {
        if (font_) DeleteObject(font_);
    }
    HFONT get() const { return font_; }

private:
    HFONT font_ = nullptr;
};

std::wstring FaceOf(HDC dc) {
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    return face;
}

class MusicFontTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        fontsLoaded_ = LoadProgramFonts(kFontsFolder);
        BuildSymbolGlyphTable();
    }
    static void TearDownTestSuite() { UnloadProgramFonts(); }
    void SetUp() override {
        ASSERT_GT(fontsLoaded_, 0) << "no fonts in " << std::string(MERROWDALE_PROGRAM_FONTS);
        ASSERT_TRUE(canvas_.Ready());
    }

    static inline int fontsLoaded_ = 0;
    Canvas canvas_;
};

TEST_F(MusicFontTest, MusicFaceIsFoundAfterLoading) {
    ScopedFont font(kMusicFace, 90);
    canvas_.Use(font.get());
    EXPECT_EQ(std::wstring(kMusicFace), FaceOf(canvas_.dc())) << "GDI substituted another face";
}

// Each glyph exists (not the missing-glyph box) and draws ink, all of it
// within the black box GDI's metrics report, and filling that box.
TEST_F(MusicFontTest, EveryTableNameDrawsInsideItsMetrics) {
    ScopedFont font(kMusicFace, 90);  // 72 points at zoom 1: the full-size staff
    canvas_.Use(font.get());
    const MAT2 identity = {
        {0, 1},
        {0, 0},
        {0, 0},
        {0, 1}
    };
    auto check = [&](const char* name, int code) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(code));
        wchar_t ch = wchar_t(code);
        WORD index = 0;
        ASSERT_NE(GDI_ERROR, GetGlyphIndicesW(canvas_.dc(), &ch, 1, &index, GGI_MARK_NONEXISTING_GLYPHS));
        EXPECT_NE(0xFFFF, index) << "no glyph at this code";
        EXPECT_NE(0, index) << "the code maps to the missing-glyph box";
        GLYPHMETRICS gm{};
        ASSERT_NE(GDI_ERROR, GetGlyphOutlineW(canvas_.dc(), ch, GGO_METRICS, &gm, 0, nullptr, &identity));
        InkBox ink = canvas_.Draw(std::wstring(1, ch));
        ASSERT_FALSE(ink.Empty()) << "draws nothing";
        const int left = kOrigin + gm.gmptGlyphOrigin.x, top = kOrigin - gm.gmptGlyphOrigin.y;
        const int right = left + int(gm.gmBlackBoxX), bottom = top + int(gm.gmBlackBoxY);
        EXPECT_GE(ink.left, left - 1);
        EXPECT_LE(ink.right, right + 1);
        EXPECT_GE(ink.top, top - 1);
        EXPECT_LE(ink.bottom, bottom + 1);
        // Unsmoothed, the thin tips of flags lose up to three pixels.
        const int slackX = std::max(3, int(gm.gmBlackBoxX) / 10),
                  slackY = std::max(3, int(gm.gmBlackBoxY) / 10);
        EXPECT_GE(ink.right - ink.left, int(gm.gmBlackBoxX) - slackX)
            << "the promised box is wider than the ink";
        EXPECT_GE(ink.bottom - ink.top, int(gm.gmBlackBoxY) - slackY)
            << "the promised box is taller than the ink";
    };
    ASSERT_EQ(kSymbolGlyphCount, SymbolGlyphTable.count);
    for (int32_t i = 0; i < SymbolGlyphTable.count; i++)
        check(SymbolGlyphTable.entries[i].name, SymbolGlyphTable.entries[i].code);
    // The stem-up noteheads one code further on.
    for (const char* head : {"chead", "mhead", "xhead"}) check(head, FindGlyphByName(head)->code + 1);
}

enum class Across { kStartsAtOrigin, kEndsAtOrigin, kCentred };
enum class Upright { kCentred, kTopAt, kBottomAt };

struct PlacementCase {
    const char* name;
    int codeOffset;
    Across across;
    Upright upright;
    double spaces;  // for kTopAt and kBottomAt: the ink edge's height above the baseline
};

// Where the renderer expects the ink around the point it draws a glyph at.
TEST_F(MusicFontTest, GlyphsSitWhereTheRendererDrawsThem) {
    const int space = 10;  // pixels
    ScopedFont font(kMusicFace, space * kEmInSpaces);
    canvas_.Use(font.get());
    // clang-format off
    const PlacementCase kCases[] = {
        {"chead",       0, Across::kStartsAtOrigin, Upright::kCentred,  0  },
        {"chead",       1, Across::kEndsAtOrigin,   Upright::kCentred,  0  },
        {"mhead",       1, Across::kEndsAtOrigin,   Upright::kCentred,  0  },
        {"xhead",       0, Across::kStartsAtOrigin, Upright::kCentred,  0  },
        {"xhead",       1, Across::kEndsAtOrigin,   Upright::kCentred,  0  },
        {"sbhead",      0, Across::kStartsAtOrigin, Upright::kCentred,  0  },
        {"bhead",       0, Across::kStartsAtOrigin, Upright::kCentred,  0  },
        {"sharp",       0, Across::kStartsAtOrigin, Upright::kCentred,  0  },
        {"dot",         0, Across::kCentred,        Upright::kCentred,  0  },
        {"accent",      0, Across::kCentred,        Upright::kCentred,  0  },
        {"fermatau",    0, Across::kCentred,        Upright::kCentred,  0  },
        {"crest",       0, Across::kStartsAtOrigin, Upright::kCentred,  0  },
        {"mrest",       0, Across::kStartsAtOrigin, Upright::kBottomAt, 0  },
        {"sbrest",      0, Across::kStartsAtOrigin, Upright::kTopAt,    0  },
        {"ts3",         0, Across::kStartsAtOrigin, Upright::kTopAt,    2  },
        {"ts3",         0, Across::kStartsAtOrigin, Upright::kBottomAt, 0  },
        {"clefs8",      0, Across::kCentred,        Upright::kBottomAt, 0  },
        {"flagu1",      0, Across::kStartsAtOrigin, Upright::kTopAt,    2.5},
        {"flagd1",      0, Across::kStartsAtOrigin, Upright::kBottomAt, 1.0 / 6},
        {"timecount5",  0, Across::kStartsAtOrigin, Upright::kBottomAt, 0  },
        {"coda",        0, Across::kStartsAtOrigin, Upright::kBottomAt, 0  },
        {"bracket1",    0, Across::kStartsAtOrigin, Upright::kCentred,  0  },
    };
    // clang-format on
    for (const PlacementCase& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " + " + std::to_string(c.codeOffset));
        const SymbolGlyphEntry* glyph = FindGlyphByName(c.name);
        ASSERT_NE(nullptr, glyph);
        InkBox ink = canvas_.Draw(std::wstring(1, wchar_t(glyph->code + c.codeOffset)));
        ASSERT_FALSE(ink.Empty());
        switch (c.across) {
        // Flags reach a little left of the stem's x, into the stem.
        case Across::kStartsAtOrigin: EXPECT_NEAR(kOrigin, ink.left, c.name[0] == 'f' ? 2 : 1); break;
        case Across::kEndsAtOrigin: EXPECT_NEAR(kOrigin, ink.right, 1); break;
        case Across::kCentred: EXPECT_NEAR(2 * kOrigin, ink.left + ink.right, 2); break;
        }
        const int edge = kOrigin - int(std::lround(c.spaces * space));
        switch (c.upright) {
        case Upright::kCentred: EXPECT_NEAR(2 * kOrigin, ink.top + ink.bottom, 2); break;
        case Upright::kTopAt: EXPECT_NEAR(edge, ink.top, 1); break;
        case Upright::kBottomAt: EXPECT_NEAR(edge, ink.bottom, 1); break;
        }
    }
}

struct SizeCase {
    int points;    // the renderer's music font sizes at zoom 1
    int emPixels;  // its em in pixels: points x 90 / 72 tenths, rounded
};

// Measured on glyphs of known height: the sharp spans 3 staff spaces, a
// time-signature digit 2.
TEST_F(MusicFontTest, EmIsFifteenStaffSpacesAtEverySize) {
    const SizeCase kCases[] = {
        {72, 90},
        {48, 60},
        {32, 40}
    };
    for (const SizeCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.points) + " points");
        ScopedFont font(kMusicFace, c.emPixels);
        canvas_.Use(font.get());
        const double space = double(c.emPixels) / kEmInSpaces;
        InkBox sharp = canvas_.Draw(std::wstring(1, wchar_t(FindGlyphByName("sharp")->code)));
        EXPECT_NEAR(3 * space, sharp.bottom - sharp.top, 1.0);
        InkBox digit = canvas_.Draw(std::wstring(1, wchar_t(FindGlyphByName("ts0")->code)));
        EXPECT_NEAR(2 * space, digit.bottom - digit.top, 1.0);
    }
}

struct TextFaceCase {
    const wchar_t* face;
    bool italic;
};

// The program's own text fonts, and the system's two that the texts use
// (under Wine the run and test scripts serve them with the Liberation fonts).
TEST_F(MusicFontTest, TextFontsDrawText) {
    const TextFaceCase kCases[] = {
        {L"Tangerine",       false},
        {L"EB Garamond 12",  false},
        {L"EB Garamond 12",  true },
        {L"Arial",           false},
        {L"Times New Roman", false}
    };
    for (const TextFaceCase& c : kCases) {
        SCOPED_TRACE(std::string(c.face, c.face + wcslen(c.face)) + (c.italic ? " italic" : ""));
        ScopedFont font(c.face, 40, c.italic);
        canvas_.Use(font.get());
        EXPECT_EQ(std::wstring(c.face), FaceOf(canvas_.dc())) << "GDI substituted another face";
        InkBox ink = canvas_.Draw(L"Merrowdale");
        ASSERT_FALSE(ink.Empty());
        EXPECT_GT(ink.right - ink.left, 40);
    }
}

}  // namespace
