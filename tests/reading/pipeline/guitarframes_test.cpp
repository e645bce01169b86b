// Guitar chord frames drawn above a stave at 300 dpi: the grid, its finger
// dots, crosses and open-string rings, the starting-fret number in LilyPond's
// frame face (read with the shipped character definitions), the chord name
// from a chord-symbol text, the link to the note below and the clean-up of
// the notes mistaken inside the frame; the walk over the group's staves.
#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fretglyphs.h"
#include "pagedrawing.h"
#include "reading/core/workingset.h"
#include "reading/pipeline/guitarframes.h"
#include "reading/pipeline/textchars.h"

namespace guitarframes_test {

using pagedrawing::Page;

const int kString = 14;  // string and fret spacing of the grid
const int kSpace = 20, kThickness = 2;

// A frame: per string '0' nothing, '1'..'4' a dot in that fret space, 'B' a
// big dot and 's' a small one in space 1 and 3 (see the cases), 'x' a cross
// and 'o' a ring above it; then the fret number printed beside the top line.
struct FrameDrawing {
    // Six characters, one per string from left to right. 'D', which the cases also use, puts a dot
    // in each of spaces 1 to 3.
    const char* strings;
    const char* fret;
};

// Centres the dot between two fret lines. Each line is two pixels thick, hence the extra 1: with
// top 140, space 2 gives row 140 + 14 + 7 + 1 = 162, between the lines at 154-155 and 168-169.
void DrawDot(Page& page, int cx, int space, int top, int size) {
    pagedrawing::DrawHead(page, cx, top + (space - 1) * kString + kString / 2 + 1, size, size);
}

// Two diagonals crossing ten pixels above the top line. The inner loop makes each stroke two
// pixels wide, so the mark covers columns cx - 5 to cx + 6 and rows top - 15 to top - 5.
void DrawCross(Page& page, int cx, int top) {
    for (int d = -5; d <= 5; d++)
        for (int t = 0; t < 2; t++) {
            page.Set(cx + d + t, top - 10 + d);
            page.Set(cx + d + t, top - 10 - d);
        }
}

void DrawRing(Page& page, int cx, int top) {
    for (int y = -6; y <= 6; y++)
        for (int x = -6; x <= 6; x++) {
            int r2 = x * x + y * y;
            // Keeps the pixels between radius 4 and radius 6, which leaves the middle white and
            // the corners of the box bare.
            if (r2 <= 36 && r2 >= 16) page.Set(cx + x, top - 10 + y);
        }
}

// Sets the digits on a common baseline 25 pixels below the grid's top line, moving the pen by each
// glyph's advance rather than its bitmap width. An empty text draws nothing. A missing glyph fails
// the test but, as ASSERT does in a helper, only returns from here; the caller carries on.
void DrawFret(Page& page, const char* text, int x, int top) {
    int pen = x;
    for (const char* c = text; *c; c++) {
        const fretglyphs::Glyph* g = fretglyphs::Find(fretglyphs::FrameFace(), *c);
        ASSERT_NE(nullptr, g) << *c;
        const int y0 = top + 25 - g->top;
        for (size_t r = 0; r < g->rows.size(); r++)
            for (int k = 0; g->rows[r][k]; k++)
                if (g->rows[r][k] == '#') page.Set(pen + g->left + k, y0 + int(r));
        pen += g->advance;
    }
}

// Draws five fret lines and six strings, so the grid spans 72 by 58 pixels from (x0, top). Marks
// go to x + 1 because each string is two pixels thick.
void DrawFrame(Page& page, int x0, int top, const FrameDrawing& f) {
    for (int k = 0; k < 5; k++) page.Fill(x0, top + k * kString, x0 + 5 * kString + 1, top + k * kString + 1);
    for (int s = 0; s < 6; s++) {
        const int x = x0 + s * kString;
        page.Fill(x, top, x + 1, top + 4 * kString + 1);
        const char c = f.strings[s];
        if (c >= '1' && c <= '4') DrawDot(page, x + 1, c - '0', top, 11);
        // A dot of size 8 in space 1 and one of size 12 in space 3. The reader is expected to
        // answer 3 for such a string.
        if (c == 'B') {
            DrawDot(page, x + 1, 1, top, 8);
            DrawDot(page, x + 1, 3, top, 12);
        }
        if (c == 'D')
            for (int space = 1; space <= 3; space++) DrawDot(page, x + 1, space, top, 12);
        if (c == 'x') DrawCross(page, x + 1, top);
        if (c == 'o') DrawRing(page, x + 1, top);
    }
    DrawFret(page, f.fret, x0 + 5 * kString + 6, top);
}

// Builds a stave 80 pixels high, or 100 for the six lines of tablature. The staff argument counts
// from 0, while the record stores it from 1.
StaveRecord Stave(int top, int system, int staff, int16_t kind = kStaveNormal) {
    StaveRecord s{};
    s.left = 20;
    s.right = 580;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * kSpace);
    s.curveRightY = s.curveMidY = int16_t(top);
    s.lineCount = kind == kStaveTablature ? 6 : 5;
    if (kind == kStaveTablature) s.bottom = int16_t(top + 5 * kSpace);
    s.lineThickness = kThickness;
    s.system = int16_t(system);
    s.staffInSystem = int16_t(staff + 1);
    s.kind = kind;
    s.gapStartX = s.gapEndX = -1;
    return s;
}

class GuitarFrames : public ::testing::Test {
protected:
    // The template file is read once for the whole suite, and each SetUp loads the templates from
    // these bytes again. A file that can't be opened leaves the vector empty, which SetUp reports.
    static void SetUpTestSuite() {
        std::ifstream in(MERROWDALE_TEXTCHRS, std::ios::binary);
        file_ = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void SetUp() override {
        ASSERT_FALSE(file_.empty()) << MERROWDALE_TEXTCHRS;
        ASSERT_EQ(TextCharLoad::kLoaded, LoadTextCharTemplates(file_.data(), file_.size()));
        ASSERT_TRUE(set.Allocate());
        savedScore_ = ReadingScore.staveCount;
        savedResolution_ = ReadingScore.resolution;
        // The resolution and the frame setting are globals that the reader works from, so they are
        // set for each test; 300 dpi fits the pixel sizes drawn above.
        ReadingScore.resolution = 300;
        PageReadingSettings.readGuitarFrames = true;
        staves.push_back(Stave(kStaveTop, 0, 0));
        ReadingScore.staveCount = 2;
    }
    void TearDown() override {
        ClearTextCharTemplates();
        set.Free();
        ReadingScore.staveCount = savedScore_;
        ReadingScore.resolution = savedResolution_;
        PageReadingSettings.readGuitarFrames = false;
    }
    // Appends a 14 by 12 note. The entry is zeroed first because cases reset only noteCount, so a
    // reused slot could otherwise keep the items linked in an earlier case.
    void AddNote(int left, int top, int staff = 0) {
        NoteRecord& n = set.notes[set.noteCount++];
        n = NoteRecord{};
        n.left = int16_t(left);
        n.right = int16_t(left + 14);
        n.top = int16_t(top);
        n.bottom = int16_t(top + 12);
        n.staff = int16_t(staff);
    }
    void AddChordSymbol(const wchar_t* text, int left, int bottom, bool longItem = false) {
        // Generic because the two text tables hold different record types; the copy limit follows
        // the size of each one's own text field.
        auto fill = [&](auto& t) {
            std::wcsncpy(t.text, text, sizeof t.text / sizeof t.text[0] - 1);
            t.type = kTextItemChordSymbol;
            t.left = int16_t(left);
            t.right = int16_t(left + 60);
            t.top = int16_t(bottom - 24);
            t.bottom = int16_t(bottom);
        };
        // The caller picks the table; the length of the text isn't looked at here.
        if (longItem)
            fill(set.texts[set.textCount++]);
        else
            fill(set.shortTexts[set.shortTextCount++]);
    }
    void Find() { FindGuitarFrames(page.Plane(), staves.data(), int(staves.size()), set, 0); }
    // Turns the string values into digits for comparison: 1 to 4 is the fret space of the dot, 7 a
    // cross, and 0 either a ring or nothing. "x32010" therefore reads back as "732010".
    std::string Strings(int frame) const {
        std::string s;
        for (uint8_t v : set.guitarFrames[frame].strings) s += char('0' + v);
        return s;
    }

    // The grid covers rows 140 to 197 and columns 100 to 171, which leaves clear paper between it
    // and the stave at 250.
    static constexpr int kStaveTop = 250, kFrameTop = 140, kFrameLeft = 100;
    static std::vector<uint8_t> file_;
    Page page{600, 400};
    std::vector<StaveRecord> staves;
    PageWorkingSet set;
    int savedScore_ = 0, savedResolution_ = 0;
};
std::vector<uint8_t> GuitarFrames::file_;

TEST_F(GuitarFrames, GridDotsCrossesAndFirstFretAreRead) {
    struct Case {
        FrameDrawing frame;
        bool found;
        const char* strings;
        int firstFret;
    };
    // With no number printed the first fret is 0. 5 and 12 come back as printed, while 17 is
    // expected to give 1.
    const Case cases[] = {
        {{"x32010", ""},   true,  "732010", 0 },
        {{"o2B1xo", "5"},  true,  "023170", 5 }, // the denser of two dots
        {{"x13421", "12"}, true,  "713421", 12},
        {{"000000", "17"}, true,  "000000", 1 },
        {{"0D0000", ""},   false, "",       0 }, // three dense spaces on one string
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frame.strings) + " fret '" + c.frame.fret + "'");
        // The cases share one fixture, so counts and page are renewed; otherwise marks from the
        // previous frame would stay under the next.
        set.guitarFrameCount = set.noteCount = 0;
        page = Page(600, 400);
        DrawFrame(page, kFrameLeft, kFrameTop, c.frame);
        AddNote(kFrameLeft + 30, kStaveTop + 10);
        Find();
        ASSERT_EQ(c.found ? 1 : 0, set.guitarFrameCount);
        if (!c.found) continue;
        EXPECT_EQ(c.strings, Strings(0));
        EXPECT_EQ(c.firstFret, set.guitarFrames[0].firstFret);
    }
}

TEST_F(GuitarFrames, FrameIsLinkedNamedAndClearsWhatWasMistakenInsideIt) {
    DrawFrame(page, kFrameLeft, kFrameTop, {"x32010", ""});
    AddNote(kFrameLeft + 20, kFrameTop + 20);  // a dot read as a notehead
    AddNote(kFrameLeft + 30, kStaveTop + 10);
    AddChordSymbol(L"C", kFrameLeft + 10, kFrameTop - 20);
    Find();
    ASSERT_EQ(1, set.guitarFrameCount);
    // Only the note on the stave is left, and it has moved down to entry 0, so note indexes from
    // before the call no longer hold.
    ASSERT_EQ(1, set.noteCount);
    EXPECT_EQ(kStaveTop + 10, set.notes[0].top);
    ASSERT_EQ(1, set.notes[0].itemCount);
    EXPECT_EQ(kItemGuitarFrame, set.notes[0].items[0].code);
    EXPECT_EQ(0, set.notes[0].items[0].value);
    const GuitarFrameRecord& f = set.guitarFrames[0];
    EXPECT_EQ(std::wstring(L"C"), std::wstring(f.chordName));
    // The text used as a name keeps its place in the table and is only marked by its type.
    EXPECT_EQ(kTextDiscarded, set.shortTexts[0].type);
    // The name's box runs from row 96 to 120, and 140 - 44 = 96. It starts at column 110, right of
    // the grid's edge, so the left side stays at 100.
    EXPECT_EQ(kFrameTop - 44, f.top);  // widened to the name
    EXPECT_EQ(kFrameLeft, f.left);
}

TEST_F(GuitarFrames, FullFrameTableStillClearsTheFrameButKeepsNothing) {
    DrawFrame(page, kFrameLeft, kFrameTop, {"x32010", ""});
    AddNote(kFrameLeft + 20, kFrameTop + 20);
    AddNote(kFrameLeft + 30, kStaveTop + 10);
    AddChordSymbol(L"C", kFrameLeft + 10, kFrameTop - 20);
    // Only the count is raised. The reader must then add no record, link no item and leave the
    // chord text alone, yet still remove the note inside the grid.
    set.guitarFrameCount = kMaxGuitarFrames;
    Find();
    EXPECT_EQ(kMaxGuitarFrames, set.guitarFrameCount);
    ASSERT_EQ(1, set.noteCount);
    EXPECT_EQ(0, set.notes[0].itemCount);
    EXPECT_EQ(kTextItemChordSymbol, set.shortTexts[0].type);
}

TEST_F(GuitarFrames, ChordNameOfMoreThanSixteenCharactersIsNotTaken) {
    struct Case {
        const wchar_t* name;
        bool taken;
    };
    const Case cases[] = {
        {L"Cmaj7(add9)/G#b5",  true },
        {L"Cmaj7(add9)/G#b5x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken ? "16 characters" : "17 characters");
        set.guitarFrameCount = set.noteCount = set.textCount = 0;
        page = Page(600, 400);
        DrawFrame(page, kFrameLeft, kFrameTop, {"x32010", ""});
        AddNote(kFrameLeft + 30, kStaveTop + 10);
        AddChordSymbol(c.name, kFrameLeft, kFrameTop - 20, true);
        Find();
        ASSERT_EQ(1, set.guitarFrameCount);
        const GuitarFrameRecord& f = set.guitarFrames[0];
        // A name that is too long is refused whole, not cut to 16. The length is bounded so that a
        // name filling all 16 places needs no terminator to be compared.
        EXPECT_EQ(c.taken ? std::wstring(c.name) : std::wstring(),
                  std::wstring(f.chordName, wcsnlen(f.chordName, 16)));
        EXPECT_EQ(c.taken ? kTextDiscarded : kTextItemChordSymbol, set.texts[0].type);
    }
}

TEST_F(GuitarFrames, SettingOffLeavesNotesInsideTheFrame) {
    PageReadingSettings.readGuitarFrames = false;
    DrawFrame(page, kFrameLeft, kFrameTop, {"x32010", ""});
    AddNote(kFrameLeft + 20, kFrameTop + 20);
    AddNote(kFrameLeft + 30, kStaveTop + 10);
    Find();
    EXPECT_EQ(0, set.guitarFrameCount);
    // Both notes survive, so the clean-up depends on the setting as well.
    EXPECT_EQ(2, set.noteCount);
}

TEST_F(GuitarFrames, WalkStopsAtATablatureStaffAndAtTheEndOfTheStaveTable) {
    // Three staves of one system, 250 pixels apart, a frame above each; the
    // second is tablature.
    page = Page(600, 900);
    staves.clear();
    const int tops[3] = {250, 500, 750};
    for (int i = 0; i < 3; i++) {
        staves.push_back(Stave(tops[i], 0, i, i == 1 ? kStaveTablature : kStaveNormal));
        DrawFrame(page, kFrameLeft, tops[i] - 80, {"x32010", ""});
        AddNote(kFrameLeft + 30, tops[i] + 10, i);
    }
    ReadingScore.staveCount = 4;
    Find();
    // The third stave is an ordinary one with a frame of its own, so a count of 1 shows that
    // tablature ends the walk rather than being skipped.
    ASSERT_EQ(1, set.guitarFrameCount);
    EXPECT_EQ(tops[0] - 80, set.guitarFrames[0].top);
    // Without the tablature staff the walk reaches all three.
    set.guitarFrameCount = 0;
    staves[1] = Stave(tops[1], 0, 1);
    Find();
    EXPECT_EQ(3, set.guitarFrameCount);

    // The score counts more staffs than the table holds: the entry past the
    // table's count (zeroed system, left from an earlier page) is no stave.
    set.guitarFrameCount = 0;
    // Entries 1 and 2 still hold staves of system 0 and the score's count is still 4, so only the
    // table size passed here can end the walk after one stave.
    FindGuitarFrames(page.Plane(), staves.data(), 1, set, 0);
    EXPECT_EQ(1, set.guitarFrameCount);
}

TEST_F(GuitarFrames, CrossMarkAndBlackFraction) {
    Page p(60, 60);
    DrawCross(p, 15, 20);  // box 10..22 x 5..16
    DrawRing(p, 45, 20);
    p.Fill(5, 40, 16, 51);
    const BitPlane image = p.Plane();
    // Boxes are given as left, right, top, bottom, with right and bottom one past the last black
    // pixel.
    EXPECT_TRUE(IsCrossMark(image, {10, 22, 5, 16}));
    EXPECT_FALSE(IsCrossMark(image, {39, 52, 4, 17}));  // a ring has bare corners
    EXPECT_FALSE(IsCrossMark(image, {5, 17, 40, 52}));  // a blot has no bare middles
    EXPECT_DOUBLE_EQ(1.0, BlackFraction(image, 5, 40, 12, 12));
    // Columns 11 to 22 are measured and the blot ends at column 16, so 6 of 12 are black.
    EXPECT_DOUBLE_EQ(0.5, BlackFraction(image, 11, 40, 12, 12));
    // An area of no width gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(0.0, BlackFraction(image, 5, 40, 0, 12));
}

}  // namespace guitarframes_test
