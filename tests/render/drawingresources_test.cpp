// Tests of the colour tables, cursors and bitmaps that drawing shares.
#include <gtest/gtest.h>

#include "reading/pipeline/symbolglyphs.h"
#include "render/drawingresources.h"
#include "foundation/viewwindows.h"

namespace {

// Going by the rows, -1 means true colour, while 20 and 256 both give a palette. The 20 and 16
// rows sit on either side of the change from palette to sixteen colours, and monochrome falls in
// with the sixteen.
TEST(DisplayKindOf, ReadsTheColourCount) {
    const struct {
        const char* name;
        int numColours;
        DisplayKind kind;
    } kCases[] = {
        {"true colour",            -1,  DisplayKind::kTrueColour    },
        {"256-colour palette",     256, DisplayKind::kPalette       },
        {"palette of 20 reserved", 20,  DisplayKind::kPalette       },
        {"16 colours",             16,  DisplayKind::kSixteenColours},
        {"monochrome",             2,   DisplayKind::kSixteenColours},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kind, DisplayKindOf(c.numColours));
    }
}

TEST(BuildInterfaceColours, FillsEachDisplayKindsColumn) {
    // The face (240) and the grey text (109) have values of their own, so the rows for entries 16
    // and 21 show which system colour was copied there. Entry 19 tells the kinds apart: true
    // colour lightens the face from 240 to 245, the other two take it unchanged.
    const ButtonColours system = {RGB(240, 240, 240), RGB(255, 255, 255), RGB(160, 160, 160), RGB(1, 2, 3),
                                  RGB(109, 109, 109)};
    const struct {
        const char* name;
        DisplayKind kind;
        int index;
        COLORREF value;
    } kCases[] = {
        {"true colour: lightened face",   DisplayKind::kTrueColour,     19, RGB(245, 245, 245)},
        {"true colour: light grey",       DisplayKind::kTrueColour,     1,  RGB(216, 216, 216)},
        {"true colour: green",            DisplayKind::kTrueColour,     10, RGB(34,  153, 34) },
        {"true colour: 27",               DisplayKind::kTrueColour,     27, RGB(224, 224, 239)},
        {"true colour: system face",      DisplayKind::kTrueColour,     16, RGB(240, 240, 240)},
        {"true colour: grey text",        DisplayKind::kTrueColour,     21, RGB(109, 109, 109)},
        {"true colour: unset 30",         DisplayKind::kTrueColour,     30, RGB(0,   0,   0)  },
        {"palette: face as it stands",    DisplayKind::kPalette,        19, RGB(240, 240, 240)},
        {"palette: 1",                    DisplayKind::kPalette,        1,  RGB(192, 192, 192)},
        {"palette: 15",                   DisplayKind::kPalette,        15, RGB(0,   0,   255)},
        {"palette: green kept",           DisplayKind::kPalette,        10, RGB(34,  153, 34) },
        {"palette: 27 black",             DisplayKind::kPalette,        27, RGB(0,   0,   0)  },
        {"16 colours: pure green",        DisplayKind::kSixteenColours, 10, RGB(0,   255, 0)  },
        {"16 colours: 27 black",          DisplayKind::kSixteenColours, 27, RGB(0,   0,   0)  },
        {"16 colours: 28 black",          DisplayKind::kSixteenColours, 28, RGB(0,   0,   0)  },
        {"16 colours: 2",                 DisplayKind::kSixteenColours, 2,  RGB(192, 192, 192)},
        {"16 colours: face as it stands", DisplayKind::kSixteenColours, 19, RGB(240, 240, 240)},
        {"16 colours: 24 kept",           DisplayKind::kSixteenColours, 24, RGB(255, 255, 187)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The array starts uninitialised and is filled afresh for each row, so the rows that
        // expect black hold only if the function writes those entries itself.
        COLORREF entries[32];
        BuildInterfaceColours(c.kind, system, entries);
        EXPECT_EQ(c.value, entries[c.index]);
    }
}

// The first run is checked table by table. Then one colour is spoiled and a second run must repair
// it while handing back the same mutex.
TEST(InitDrawingResources, BuildsTheTablesAndKeepsTheMutexOnASecondRun) {
    InitDrawingResources();
    // Kept for the comparison after the second run: code already holding this handle must go on
    // sharing one mutex with code that asks later.
    HANDLE mutex = GdiMutex();
    ASSERT_NE(nullptr, mutex);

    // Compared with the live system colour, not a constant, so the check holds under whatever
    // desktop colours the machine has.
    EXPECT_EQ(CurrentButtonColours().face, ColourTable[16]);
    EXPECT_EQ(RGB(0, 0, 0), ColourTable[39]);
    EXPECT_EQ(RGB(255, 255, 255), ColourTable[32]);

    const RGBQUAD& paper = DibColourTable[1];
    EXPECT_EQ(233, paper.rgbRed);
    EXPECT_EQ(230, paper.rgbGreen);
    EXPECT_EQ(224, paper.rgbBlue);
    const RGBQUAD& rampEnd = DibColourTable[95];
    EXPECT_EQ(230, rampEnd.rgbRed);
    EXPECT_EQ(230, rampEnd.rgbGreen);
    EXPECT_EQ(199, rampEnd.rgbBlue);
    const RGBQUAD& after = DibColourTable[96];
    // The OR of the three channels is 0 only if each of them is 0, so one check proves the entry
    // after the ramp is black.
    EXPECT_EQ(0, after.rgbRed | after.rgbGreen | after.rgbBlue);
    // RGBQUAD and COLORREF store their channels in opposite order, so the entry is compared by
    // channel and not as a whole value.
    EXPECT_EQ(GetRValue(ColourTable[56]), DibColourTable[56].rgbRed);

    const uint8_t kSprite[16] = {255, 7, 247, 31, 248, 248, 248, 0, 4, 251, 250, 249, 246, 2, 3, 9};
    for (int i = 0; i < 16; i++) EXPECT_EQ(kSprite[i], SpritePlotTable[i]) << "code " << i;

    EXPECT_NE(nullptr, ArrowCursor);
    EXPECT_NE(nullptr, HandCursor);
    EXPECT_NE(nullptr, SizeNWSECursor);
    for (int id : kProgramCursorIds) EXPECT_NE(nullptr, ProgramCursor(id)) << "cursor " << id;
    // An id that is not among the program's cursors must give null, not some other cursor.
    EXPECT_EQ(nullptr, ProgramCursor(147));
    // The button images come with the program's resources.
    EXPECT_NE(nullptr, ToolbarButtonImages[0]);

    // Any value but the expected 153 grey will do. Without the change the check below would also
    // pass if the second run did nothing.
    ColourTable[3] = RGB(1, 1, 1);
    InitDrawingResources();
    EXPECT_EQ(mutex, GdiMutex());
    EXPECT_EQ(RGB(153, 153, 153), ColourTable[3]) << "the table is rebuilt";
    ReleaseToolbarBitmaps();
}

TEST(NearestPaletteColour, PicksTheProgramPalettesEntry) {
    // LOGPALETTE ends in an array of one entry. The member after it supplies the second, so the
    // two lie in a row as CreatePalette expects for a count of 2.
    struct {
        LOGPALETTE header;
        PALETTEENTRY more[1];
    } palette = {
        {0x300,              2, {{10, 20, 30, 0}}},
        {{200, 200, 200, 0}}
    };
    HPALETTE kept = ProgramPalette;
    // Relies on ProgramPalette being null at this point; the colour then comes back unchanged.
    EXPECT_EQ(RGB(12, 34, 56), NearestPaletteColour(RGB(12, 34, 56))) << "no palette";
    ProgramPalette = CreatePalette(&palette.header);
    // The squared channel differences are 900 + 100 + 100 = 1100 to the first entry and 94100 to
    // the second. For the next colour the second entry wins with 400 + 100 + 2500 = 3000.
    EXPECT_EQ(RGB(10, 20, 30), NearestPaletteColour(RGB(40, 10, 20)));
    EXPECT_EQ(RGB(200, 200, 200), NearestPaletteColour(RGB(180, 190, 250)));
    // Deleted before the old handle is put back, because the global holds the only copy of the
    // test palette's handle.
    DeleteObject(ProgramPalette);
    ProgramPalette = kept;
}

}  // namespace

namespace {

// Start-up and each display change: the tables are rebuilt, the mutex kept,
// the glyph table built on the first run only.
TEST(CreateTypefaceMetrics, BuildsTheGlyphTableOnceAndTheTablesEachTime) {
    CreateTypefaceMetrics();
    ASSERT_EQ(kSymbolGlyphCount, SymbolGlyphTable.count);
    HANDLE mutex = GdiMutex();
    const SymbolGlyphTableRecord built = SymbolGlyphTable;

    // Emptied on purpose: a second build would fill the count again, so a count still at 0 shows
    // that none took place.
    SymbolGlyphTable = {};
    ColourTable[3] = RGB(1, 1, 1);
    CreateTypefaceMetrics();
    EXPECT_EQ(RGB(153, 153, 153), ColourTable[3]) << "the colour table is rebuilt";
    EXPECT_EQ(mutex, GdiMutex());
    EXPECT_EQ(0, SymbolGlyphTable.count) << "the glyph table is not built again";
    // Put back by hand because later calls will not rebuild it, and code that runs afterwards
    // would find an empty glyph table.
    SymbolGlyphTable = built;
    ReleaseToolbarBitmaps();
}

}  // namespace
