// Scaled fonts: sizes in tenths of a point at the draw scale and zoom, style
// bits, fitted widths, the music face looked for without touching the Fonts
// folder, and the music font sizes kept for the zoom.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <cwchar>

#include "app/programfonts.h"
#include "render/fonts.h"
#include "render/scoreunits.h"
#include "rendertestsupport.h"

namespace {

// Asks CreateScaledFont and ScaledLogFont for fonts and checks them in two ways: FontRecord reads
// back the size that was requested of GDI, and a font selected into the canvas shows the face and
// metrics GDI chose. The expected heights follow one rule: tenths of a point times 1.25, times the
// draw scale and the zoom where asked for, over ten, rounded and negated. The loaded fonts, the
// remembered face check and MusicFonts are kept between calls, so a test that unloads the fonts or
// changes the zoom sets them back at its end.
class ScaledFontTest : public ProgramFontsTest {};

// The sign of lfHeight matters to the callers: GDI reads a negative value as the character height
// and a positive one as the taller cell height.
LOGFONTW FontRecord(HFONT font) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    return lf;
}

// For 48 pt, 480 x 1.25 = 600, x 2 for the screen's draw scale and x 1.33 for the zoom = 1596, and
// a tenth of that, 159.6, rounds to -160. Printing takes a draw scale of 16 instead of 2, so 120
// gives 150 x 16 = 2400 and -240.
TEST_F(ScaledFontTest, HeightFollowsTheTenthsScaleAndZoom) {
    struct Case {
        const char* name;
        int height;
        bool drawScale, zoom;
        bool printing;
        LONG lfHeight;
    };
    // clang-format off
    const Case kCases[] = {
        {"72 pt at 1.33 on screen: 900 x 2.66 = 2394",  720, true,  true,  false, -239},
        {"48 pt at 1.33 on screen: 600 x 2.66 = 1596",  480, true,  true,  false, -160},
        {"32 pt at 1.33 on screen: 400 x 2.66 = 1064",  320, true,  true,  false, -106},
        {"12 pt unscaled",                               120, false, false, false, -15 },
        {"12 pt with zoom only",                         120, false, true,  false, -20 },
        {"12 pt printing, draw scale 16",                120, true,  false, true,  -240},
    };
    // clang-format on
    DrawingCanvas canvas(8, 8);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PrintingMode = c.printing;
        HFONT font = CreateScaledFont(canvas.dc(), L"Arial", c.height, 0, 0, c.drawScale, c.zoom);
        ASSERT_NE(nullptr, font);
        EXPECT_EQ(c.lfHeight, FontRecord(font).lfHeight);
        EXPECT_EQ(0, FontRecord(font).lfWidth);
        DeleteObject(font);
    }
}

TEST_F(ScaledFontTest, StyleBitsAndQuality) {
    LOGFONTW plain = ScaledLogFont(L"Arial", 100, 0, false, false);
    EXPECT_EQ(400, plain.lfWeight);
    EXPECT_EQ(0, plain.lfItalic | plain.lfUnderline | plain.lfStrikeOut);
    EXPECT_EQ(DEFAULT_CHARSET, plain.lfCharSet);
    EXPECT_EQ(DEFAULT_QUALITY, plain.lfQuality);
    LOGFONTW all =
        ScaledLogFont(L"Arial", 100, kFontBold | kFontItalic | kFontUnderline | kFontStrikeOut, false, false);
    EXPECT_EQ(700, all.lfWeight);
    EXPECT_EQ(1, all.lfItalic);
    EXPECT_EQ(1, all.lfUnderline);
    EXPECT_EQ(1, all.lfStrikeOut);
    // The quality depends on the face: this one is antialiased, while the music face and Arial
    // keep the default.
    EXPECT_EQ(ANTIALIASED_QUALITY, ScaledLogFont(L"MERROWDALE", 100, 0, false, false).lfQuality);
    EXPECT_EQ(DEFAULT_QUALITY, ScaledLogFont(kMusicFaceName, 100, 0, false, false).lfQuality);
}

// A width twice the height makes the glyphs twice as wide as the face's own.
TEST_F(ScaledFontTest, AWidthStretchesTheAverageCharacter) {
    DrawingCanvas canvas(8, 8);
    // Width 0 leaves the proportions to GDI, so tmAveCharWidth is the natural average that the
    // stretched font is measured against.
    HFONT natural = CreateScaledFont(canvas.dc(), L"Arial", 200, 0, 0, false, false);
    HGDIOBJ kept = SelectObject(canvas.dc(), natural);
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &metrics));
    // GDI does not delete a font that is still selected into a DC, so the earlier one goes back
    // first.
    SelectObject(canvas.dc(), kept);
    DeleteObject(natural);

    HFONT wide = CreateScaledFont(canvas.dc(), L"Arial", 200, 400, 0, false, false);
    ASSERT_NE(nullptr, wide);
    // 200 x 1.25 / 10 = 25 for the height; the width factor is 400 / 200 = 2, applied to the
    // natural average.
    EXPECT_EQ(-25, FontRecord(wide).lfHeight);
    EXPECT_EQ(2 * metrics.tmAveCharWidth, FontRecord(wide).lfWidth);
    DeleteObject(wide);
}

// The shipped faces are drawn in themselves, not in a substitute.
TEST_F(ScaledFontTest, TheShippedFacesAreUsedAsThemselves) {
    DrawingCanvas canvas(8, 8);
    for (const wchar_t* face : {L"Tangerine", kMusicFaceName}) {
        SCOPED_TRACE(std::string(face, face + wcslen(face)));
        HFONT font = CreateScaledFont(canvas.dc(), face, 240, 0, 0, true, true);
        ASSERT_NE(nullptr, font);
        HGDIOBJ kept = SelectObject(canvas.dc(), font);
        wchar_t used[LF_FACESIZE] = {};
        // GetTextFaceW names the face GDI really selected, so a substitute shows up here although
        // the font handle is valid.
        GetTextFaceW(canvas.dc(), LF_FACESIZE, used);
        SelectObject(canvas.dc(), kept);
        DeleteObject(font);
        EXPECT_STREQ(face, used);
    }
}

// The names come back as a set, so two listings compare equal whatever order the folder is read
// in; a search that fails gives an empty set.
std::set<std::wstring> FontsFolderFiles() {
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((std::wstring(windows) + L"\\Fonts\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.insert(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

TEST_F(ScaledFontTest, TheMusicFaceIsFoundOrNullAndTheFontsFolderIsUntouched) {
    std::set<std::wstring> before = FontsFolderFiles();
    DrawingCanvas canvas(8, 8);
    HFONT found = CreateScaledFont(canvas.dc(), kMusicFaceName, 720, 0, 0, true, true);
    ASSERT_NE(nullptr, found) << "the loaded face is found";
    DeleteObject(found);

    UnloadProgramFonts();
    // The outcome of looking for the music face is remembered, so it has to be forgotten after
    // each unload or load, or the next call would answer for the earlier state.
    ForgetMusicFaceCheck();
    EXPECT_EQ(nullptr, CreateScaledFont(canvas.dc(), kMusicFaceName, 720, 0, 0, true, true));
    EXPECT_EQ(nullptr, CreateScaledFont(canvas.dc(), L"merrowdale extra", 480, 0, 0, true, true))
        << "the face is compared without case";
    // Null is the answer for the missing music face only; an installed face still gives a font.
    EXPECT_NE(nullptr, CreateScaledFont(canvas.dc(), L"Arial", 480, 0, 0, true, true));

    EXPECT_EQ(before, FontsFolderFiles()) << "nothing registered, written or deleted";
    // The comparison above would pass if this file had been there from the start, so its absence
    // is checked separately.
    EXPECT_EQ(0u, FontsFolderFiles().count(L"MRWDLX__.FOT"));
    // Loads the fonts again and keeps the new count in the fixture, so that what runs after this
    // test finds the faces present.
    fontsLoaded_ = LoadProgramFonts(L"" MERROWDALE_PROGRAM_FONTS);
    ForgetMusicFaceCheck();
    ASSERT_GT(fontsLoaded_, 0);
}

TEST_F(ScaledFontTest, MusicFontsFollowTheZoomOnly) {
    DrawingCanvas canvas(8, 8);
    UpdateMusicFonts(canvas.dc(), true);
    HFONT made[kMusicFontVariants];
    for (int i = 0; i < kMusicFontVariants; i++) {
        made[i] = MusicFonts[i];
        ASSERT_NE(nullptr, made[i]) << "variant " << i;
    }
    EXPECT_EQ(-239, FontRecord(MusicFonts[0]).lfHeight);
    EXPECT_EQ(-160, FontRecord(MusicFonts[1]).lfHeight);
    EXPECT_EQ(-106, FontRecord(MusicFonts[2]).lfHeight);
    EXPECT_EQ(1.33, MusicFontZoom);

    UpdateMusicFonts(canvas.dc(), false);
    // The same handles, not just equal sizes, show that an unforced update at the same zoom makes
    // nothing new.
    for (int i = 0; i < kMusicFontVariants; i++) EXPECT_EQ(made[i], MusicFonts[i]) << "unchanged zoom";

    zoom_ = 2;
    UpdateMusicFonts(canvas.dc(), false);
    EXPECT_EQ(2.0, MusicFontZoom);
    // 900 x 2 x 2 = 3600, so 360: the changed zoom alone is enough to make the fonts again without
    // force.
    EXPECT_EQ(-360, FontRecord(MusicFonts[0]).lfHeight);

    zoom_ = 1.33;
    MusicFontZoom = 1.33;  // as if made at 1.33: only a forced update makes them again
    UpdateMusicFonts(canvas.dc(), true);
    EXPECT_EQ(-239, FontRecord(MusicFonts[0]).lfHeight);
}

}  // namespace
