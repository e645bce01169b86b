// Text tokens on the page: words placed from the last chord, the coda and
// D.S. signs, endings over their bars, page texts keeping their stored boxes
// in step, chord symbols and diagrams, fingering for the next chord and the
// hairpin texts; and the same boxes from a measure pass as from the drawing pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphrecording.h"
#include "render/engraverstate.h"
#include "render/textstyles.h"

namespace {

using Fields = Tokens::ChordFields;

// Renders rows of text tokens and checks the words drawn, their style and position, and the box
// each token leaves behind. The helpers Text, ChordText, Fingering and HairpinText pack a token's
// bytes; the fixture's recorder collects drawn texts in gTexts, with y counted up the page. Boxes
// follow token order, with the row start at 0, so a text after the first chord has box 2. Many
// tests go through Render(); those that need stored entries, a larger canvas or separate passes
// load score_, prepare a canvas and create an EngraveRun, which engraves as it is constructed.
// gTexts has to be emptied between renders whose texts are counted.
const int kStaffMid = 112;  // a row at y 100: the middle line
const int kAnchor = 199;    // the first chord of the row
const double kUnit = 2.5;   // an offset step at s = 0.5

class TextTest : public GlyphRecordingTest {
protected:
    void SetUp() override {
        GlyphRecordingTest::SetUp();
        gTexts.clear();
        SetStyledTextRecorderForTesting(RecordText);
    }
    // Some tests give MainScore a system count and a resolution. Both are global, so they return
    // to 0 and the next test starts without a stored layout.
    void TearDown() override {
        SetStyledTextRecorderForTesting(nullptr);
        MainScore.systemCount = 0;
        MainScore.resolution = 0;
        GlyphRecordingTest::TearDown();
    }
    static Tokens Row(int y = 100) {
        Tokens t;
        t.RowStart(192, y);
        return t;
    }
    // The drawn texts that are not empty.
    static std::vector<DrawnText> Texts() {
        std::vector<DrawnText> found;
        for (const DrawnText& t : gTexts)
            if (!t.text.empty()) found.push_back(t);
        return found;
    }
    bool Inked(int x, int y) const { return IsDarkInk(canvas_->Pixel(x, y)); }
    // Looks at a square of 2 * reach + 1 pixels a side, which allows for rounding in where a line
    // falls. Tests that a pixel is blank pass a reach of 0 when ink is close by.
    bool InkedNear(int x, int y, int reach = 1) const {
        for (int dy = -reach; dy <= reach; dy++)
            for (int dx = -reach; dx <= reach; dx++)
                if (Inked(x + dx, y + dy)) return true;
        return false;
    }
};

// A text token with UTF-16 characters after its fields.
Tokens& Text(Tokens& t, int sub, std::vector<uint8_t> fields, const std::wstring& text) {
    // The low three bits of the first byte are 7 and the five above them hold sub. The two zeros
    // keep room for the length, known only once the text is added.
    std::vector<uint8_t> bytes = {uint8_t(7 | sub << 3), 0, 0};
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    for (wchar_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    // The length leaves out the three header bytes and goes low byte first. Two offsets and "la"
    // give 2 + 4 = 6; two offsets and 5000 characters give 10002, stored as 0x12, 0x27.
    bytes[1] = uint8_t(bytes.size() - 3);
    bytes[2] = uint8_t((bytes.size() - 3) >> 8);
    t.bytes.insert(t.bytes.end(), bytes.begin(), bytes.end());
    return t;
}

// A chord-symbol token: offsets, flags (1 diagram, 2 symbol), base fret and
// strings, root, suffix and bass.
Tokens& ChordText(Tokens& t, uint8_t dx, uint8_t dy, int flags, std::vector<int> grid, int root = 0,
                  int suffix = 0, int bass = 0) {
    // Flags take bits 0 and 1, the base fret bits 2 to 5, and each string three bits from bit 6
    // up. Flags 1 with {5, 0, 1, 2, 3, 7, 0} give 0x1DA215. The grid needs seven numbers, the base
    // fret first.
    uint32_t w = uint32_t(flags) | uint32_t(grid[0]) << 2;
    for (int i = 0; i < 6; i++) w |= uint32_t(grid[1 + i]) << (6 + 3 * i);
    // The suffix is split over two bytes, its low three bits above the root and the rest below the
    // bass. Suffix 13 with root 0 and bass 15 becomes 5 << 5 = 160 and 1 | 15 << 3 = 121.
    return t.Add({0x77, 7, 0, dx, dy, uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16),
                  uint8_t(root | (suffix & 7) << 5), uint8_t(suffix >> 3 | bass << 3)});
}

Tokens& Fingering(Tokens& t, std::vector<int> digits) {
    uint8_t b[5] = {};
    // Two digits share a byte, the earlier one in the low half, so {1, 3} becomes 0x31. Unused
    // halves stay 0, and five bytes hold ten digits at most.
    for (size_t i = 0; i < digits.size(); i++) b[i / 2] |= uint8_t(digits[i] << (i % 2 ? 4 : 0));
    return t.Add({uint8_t(7 | 15 << 3), 5, 0, b[0], b[1], b[2], b[3], b[4]});
}

// Fixes dx at 4, the length at 16 and the opening at 2, so that callers vary only the heights of
// the two ends.
Tokens& HairpinText(Tokens& t, int sub, uint8_t y1, uint8_t y2) {
    return t.Add({uint8_t(7 | sub << 3), 7, 0, 4, 0, y1, 16, 0, y2, 2});
}

void Overlay(EngraveOptions& o) { o.overlay = true; }

TEST_F(TextTest, WordsStandAtTheirOffsetFromTheLastChord) {
    struct Case {
        const char* name;
        int sub;
        // The top bit of an offset is its sign and the other seven its size, in steps of 2.5
        // units, positive dy going up. So 0x08 lifts a text by 20, from 112 to 92, and 0x83 is -3,
        // which puts the expression at 119.5, cut to 119.
        uint8_t dx, dy;
        bool overlay;
        std::wstring text;
        int style, x, y, boxX;
    };
    // A tempo that begins with a note character is treated apart: style 18 on the page, and in the
    // overlay style 1 with a shift of 39 to the left. The tempo in words shows that the overlay
    // alone causes no shift.
    const std::wstring crotchet = std::wstring(1, wchar_t(kCodeCrotchet)) + L" = 60";
    // clang-format off
    const Case kCases[] = {
        {"a lyric at dy -3 stands at -4",        1,  0,    0x83, false, L"la",     32, kAnchor,      121, kAnchor},
        {"a lyric at dy +3 stays",               1,  0,    0x03, false, L"la",     32, kAnchor,      104, kAnchor},
        {"an expression at dy -3 stays",         21, 0,    0x83, false, L"dolce",  23, kAnchor,      119, kAnchor},
        {"dx moves it right",                    21, 0x04, 0,    false, L"p",      23, kAnchor + 10, 112, kAnchor + 10},
        {"dx left",                              0,  0x84, 0x10, false, L"misc",   2,  kAnchor - 9,  72,  kAnchor - 9},
        {"a tempo with a note in the overlay",   23, 0,    0x08, true,  crotchet,  1,  kAnchor - 39, 92,  kAnchor},
        {"a tempo with a note on the page",      23, 0,    0x08, false, crotchet,  18, kAnchor,      92,  kAnchor},
        {"a tempo in words in the overlay",      23, 0,    0x08, true,  L"Lento",  1,  kAnchor,      92,  kAnchor},
        {"an east Asian expression",             21, 0,    0,    false, L"\x5f31", 24, kAnchor,      112, kAnchor},
        {"a technique",                          22, 0,    0x08, false, L"pizz.",  14, kAnchor,      92,  kAnchor},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gTexts.clear();
        Tokens t = Row();
        t.Chord(Fields{});
        Text(t, c.sub, {c.dx, c.dy}, c.text);
        Render(t.BarEnd().SystemEnd(), c.overlay ? Overlay : nullptr);
        const std::vector<DrawnText> texts = Texts();
        ASSERT_EQ(1u, texts.size());
        const DrawnText& d = texts[0];
        EXPECT_TRUE(c.text == d.text);
        EXPECT_EQ(c.style, d.style);
        EXPECT_EQ(c.x, d.x);
        EXPECT_EQ(-c.y, d.y) << "the recorder sees y up the page";
        const ObjectHitBox& box = ObjectHitBoxes[2];
        EXPECT_EQ(c.boxX, box.x0) << "the overlay's shift leaves the box";
        // The right edge depends on the width of the font, so the test asks only that the words
        // were measured at all.
        EXPECT_GT(box.x1, box.x0 + 3);
        EXPECT_EQ(c.y - 13, box.y0);
        EXPECT_EQ(c.y + 3, box.y1);
        EXPECT_EQ(0, box.row);
    }
}

TEST_F(TextTest, ATextLongerThan4095CharactersIsDrawnCutAndLeftAsStored) {
    Tokens t = Row();
    t.Chord(Fields{});
    Text(t, 21, {0, 0}, std::wstring(5000, L'i'));
    // The calls extend t itself, and stored is a copy of the finished bytes. Render() therefore
    // gets the same stream that the later comparison expects.
    const std::vector<uint8_t> stored = t.Chord(Fields{}).BarEnd().SystemEnd().bytes;
    Render(t);
    const std::vector<DrawnText> texts = Texts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(4095u, texts[0].text.size());
    // Ending the text inside the stream at character 4095 would show up here as a changed byte.
    EXPECT_EQ(0, memcmp(stored.data(), ScoreStreams.block[1], stored.size()))
        << "the token is left as stored";
    EXPECT_GT(ObjectHitBoxes[2].x1 - ObjectHitBoxes[2].x0, 1000) << "measured cut, not empty";
}

TEST_F(TextTest, CodaAndDalSegnoSigns) {
    // dy 0: the text's line is 111, the sign's 129.
    struct Case {
        const char* name;
        int sub;
        std::wstring text;
        const char* glyph;
        int textX, textY;  // -1: no text
        bool rightAligned;
        // An edge that depends on how wide the words are drawn cannot be given as a number, so -1
        // marks it and the checks below use a limit instead.
        int boxLeft, boxRight, boxTop, boxBottom;  // boxRight -1: text end; boxLeft -1: text start
    };
    // clang-format off
    const Case kCases[] = {
        {"D.S. without words: the segno alone",  10, L"",            "segno", -1,          0,   false, kAnchor, kAnchor + 20, 111, 129},
        {"D.S. with words: only the words",      10, L"D.S. al Fine", nullptr, kAnchor + 2, 111, false, kAnchor, -1,           98,  114},
        {"To Coda: the words end before the sign", 9, L"To Coda",    "coda",  kAnchor - 2, 129, true,  -1,      kAnchor + 25, 111, 129},
        {"tO in any case",                       9,  L"GO tO CODA",  "coda",  kAnchor - 2, 129, true,  -1,      kAnchor + 25, 111, 129},
        {"a coda without to: words after it",    9,  L"Coda",        "coda",  kAnchor + 27, 129, false, kAnchor, -1,           111, 129},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gTexts.clear();
        Tokens t = Row();
        t.Chord(Fields{});
        Text(t, c.sub, {0, 0}, c.text);
        Render(t.BarEnd().SystemEnd());
        // Both signs are gathered into one list, so a wrong sign or an extra one fails as well as
        // a missing one.
        std::vector<DrawnGlyph> signs = Named("coda"), segnos = Named("segno");
        signs.insert(signs.end(), segnos.begin(), segnos.end());
        if (c.glyph) {
            ASSERT_EQ(1u, signs.size());
            EXPECT_EQ(c.glyph, signs[0].name);
            EXPECT_EQ(kAnchor, signs[0].x);
            EXPECT_EQ(129, signs[0].y);
        } else {
            EXPECT_TRUE(signs.empty());
        }
        const ObjectHitBox& box = ObjectHitBoxes[2];
        if (c.textX < 0) {
            EXPECT_TRUE(Texts().empty());
        } else {
            ASSERT_EQ(1u, Texts().size());
            EXPECT_EQ(32, Texts()[0].style);
            EXPECT_EQ(c.textX, Texts()[0].x);
            EXPECT_EQ(-c.textY, Texts()[0].y);
        }
        if (c.boxLeft >= 0) {
            EXPECT_EQ(c.boxLeft, box.x0);
        }
        if (c.boxRight >= 0) {
            EXPECT_EQ(c.boxRight, box.x1);
        } else {
            // For sub 9 the sign alone takes up about 25 units, so only a box wider than 30 proves
            // that the words were counted.
            EXPECT_GT(box.x1, box.x0 + (c.sub == 9 ? 30 : 10)) << "the words widen the box";
        }
        if (c.rightAligned) {
            // The words end 2 left of the anchor and grow leftwards, so the box must begin well
            // before the sign.
            EXPECT_LT(box.x0, kAnchor - 10) << "the box starts where the words start";
        }
        EXPECT_EQ(c.boxTop, box.y0);
        EXPECT_EQ(c.boxBottom, box.y1);
    }
}

TEST_F(TextTest, EndingsStartAtTheirBarLineAndRunOverTheirBars) {
    // dy 30: the ending's line lies 75 units above the middle line.
    {
        SCOPED_TRACE("before any bar line of the row: 24 right of the row start");
        Tokens t = Row();
        // The ending comes before the chord, so its box is number 1. It starts at 192 + 24 = 216
        // and its text 2 further in, at 218.
        t.Ending(1, L"1").Chord(Fields{}).BarEnd().SystemEnd();
        Render(t);
        const ObjectHitBox& box = ObjectHitBoxes[1];
        EXPECT_EQ(216, box.x0);
        EXPECT_EQ(256, box.x1) << "a one-letter ending is 40 wide";
        EXPECT_EQ(36, box.y0);
        EXPECT_EQ(48, box.y1);
        ASSERT_EQ(1u, Texts().size());
        EXPECT_EQ(218, Texts()[0].x);
        EXPECT_EQ(0, Texts()[0].style);
        EXPECT_TRUE(InkedNear(216, 42)) << "its hook";
    }
    {
        SCOPED_TRACE("on a small staff: 16");
        StaveAttributes.smallStave[1] = 1;
        Tokens t = Row();
        t.Ending(1, L"1").Chord(Fields{}).BarEnd().SystemEnd();
        Render(t);
        EXPECT_EQ(208, ObjectHitBoxes[1].x0);
        // The blocks below measure from a full-size stave, so the flag is cleared before they run.
        StaveAttributes.smallStave[1] = 0;
    }
    {
        SCOPED_TRACE("after a bar line: at it; its line to the next bars, closed at an end repeat");
        Tokens t = Row();
        t.Chord(Fields{}).BarEnd().Ending(2, L"1.").Chord(Fields{}).BarEnd().Chord(Fields{}).BarEnd(3);
        Render(t.SystemEnd());
        // The tokens run row start, chord, bar, ending, chord, bar, chord, bar, which gives the
        // bar lines boxes 2, 5 and 7. The first two lines are taken as 2 right of their box's left
        // edge, the end repeat as the edge itself.
        const int bar1 = ObjectHitBoxes[2].x0 + 2, bar2 = ObjectHitBoxes[5].x0 + 2,
                  bar3 = ObjectHitBoxes[7].x0;
        EXPECT_EQ(bar1, ObjectHitBoxes[3].x0);
        // Ink halfway to the second bar line and again halfway to the third shows that the line
        // runs on across the bar between them.
        EXPECT_TRUE(InkedNear((bar1 + bar2) / 2, 36));
        EXPECT_TRUE(InkedNear((bar2 + bar3) / 2, 36));
        EXPECT_TRUE(InkedNear(bar3 - 6, 44)) << "the closing stroke, a space before the bar line";
        // This has to be the exact pixel: a wider look would come closer to the line's end and to
        // the bar line.
        EXPECT_FALSE(InkedNear(bar3 - 2, 36, 0)) << "the line stops a space before the bar line";
    }
    {
        SCOPED_TRACE("carried into the next row");
        Tokens t = Row();
        // The row ends at a plain bar line, so the ending is still open. The second row has no
        // ending token of its own, and its line can come only from what was carried over.
        t.Ending(2, L"1.").Chord(Fields{}).BarEnd().SystemEnd();
        t.RowStart(192, 160).Chord(Fields{}).Chord(Fields{}).Chord(Fields{}).BarEnd(3).SystemEnd();
        Render(t);
        // Row 2's middle line is 172: the line at 96 from 24 right of the row start.
        EXPECT_TRUE(InkedNear(222, 96));
        EXPECT_FALSE(InkedNear(212, 96, 0));
        // The second row start is box 4 and its three chords are 5 to 7, so the end repeat is box
        // 8.
        const int bar = ObjectHitBoxes[8].x0;
        EXPECT_TRUE(InkedNear(bar - 6, 104));
    }
}

TEST_F(TextTest, APageTextKeepsItsStoredBoxInStep) {
    // The page 2100 pixels wide at 254 dots an inch; an image pixel is a score unit.
    auto render = [&](int32_t left, int32_t right, bool* passAgain) {
        Tokens page;
        // The token is stored anew on each call. A case that moves the text therefore does not
        // affect the next, which starts from x 100 again.
        score_.Set(0, Text(page, 5, {100, 0, 20, 0}, L"A Title").bytes);
        score_.Set(1, {0x90});
        score_.Finish();
        MainScore.resolution = 254;
        MainScore.systemCount = 1;
        // A negative left edge asks for a run without a stored box, in which the text keeps its
        // own place and shows its natural width.
        MainScore.entryCount = left < 0 ? 0 : 1;
        MainScore.entries[0] = {left, right, 0, 20};
        canvas_ = std::make_unique<DrawingCanvas>(400, 240);
        PrepareCanvas(*canvas_);
        EngraveRun run;
        *passAgain = run.state.passAgain;
        return ObjectHitBoxes[0];
    };
    bool again = false;
    const ObjectHitBox drawn = render(-1, 0, &again);
    // The width depends on the font, so the cases give stored boxes as so much narrower than w.
    const int w = drawn.x1 - drawn.x0;
    ASSERT_GT(w, 20);
    EXPECT_EQ(-1, drawn.row) << "page texts belong to no row";
    EXPECT_EQ(100, drawn.x0) << "page units at 2s = 1";
    EXPECT_EQ(33, drawn.y1 - 3) << "the baseline 13 below y 20";

    struct Case {
        const char* name;
        int32_t left, right;
        int32_t newLeft, newRight;
        // A moved text gets half the new left edge, cut to a whole number: 895 / 2 = 447.5 is
        // stored as 447, and 1890 / 2 as 945. When only the right edge moves, the token keeps its
        // 100.
        int tokenX;  // -1: unchanged (100)
    };
    // clang-format off
    const Case kCases[] = {
        {"3 off: nothing changes",             900,  900 + w - 3,   900,            900 + w - 3,  -1},
        {"10 off with room both sides: 5 each", 900, 900 + w - 10,  895,            895 + w,      447},
        {"far more room right: only right",    100,  100 + w - 10,  100,            100 + w,      -1},
        {"far more room left: only left",      1900, 1890 + w,      1890,           1890 + w,     945},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        render(c.left, c.right, &again);
        EXPECT_EQ(c.newLeft, MainScore.entries[0].left);
        EXPECT_EQ(c.newRight, MainScore.entries[0].right);
        const uint8_t* token = ScoreStreams.block[0];
        // The x follows the three header bytes, low byte first.
        EXPECT_EQ(c.tokenX < 0 ? 100 : c.tokenX, token[3] | token[4] << 8);
        EXPECT_EQ(c.tokenX >= 0, again) << "the page is engraved again only when the text moved";
    }
}

TEST_F(TextTest, AChordDiagramWithItsFretLabel) {
    // At zoom 4 a score unit is four pixels. The row at (20, 60): the chord at
    // x 27, the middle line at 72; dy 8 puts the grid's foot at 52 and its top at 31.
    static double zoom4 = 4;
    zoom_ = 4;
    // The lambda captures nothing, so the zoom it returns has to be a static variable.
    SetDrawingZoomSource([] { return zoom4; });
    Tokens t;
    t.RowStart(20, 60).Chord(Fields{});
    // Base fret 5 gives the label "5fr". The strings are open, fretted at 1, 2 and 3, crossed out
    // by the 7, and open again, so one diagram covers each kind of mark.
    ChordText(t, 0, 8, 1, {5, 0, 1, 2, 3, 7, 0});
    score_.Set(1, t.BarEnd().SystemEnd().bytes);
    score_.Finish();
    // At four pixels a unit this canvas covers 150 by 100 units, enough for the grid and the label
    // beside it.
    canvas_ = std::make_unique<DrawingCanvas>(600, 400);
    PrepareCanvas(*canvas_);
    EngraveRun run;
    ASSERT_TRUE(run.ok);
    const double gx = 27, top = 31, strSp = 5, fretSp = 6 / 1.4;
    auto px = [](double units) { return int(units * 4 + 0.5); };
    // Aims halfway between two fret lines and a little right of the string, so that the string's
    // own line is not taken for a dot. String 1 at fret 1 gives (33.7, 32.6) in units, pixel (135,
    // 131).
    auto dotAt = [&](int string, int fret) {  // right of the string line, inside a dot
        return InkedNear(px(gx + string * strSp + 0.5 + 1.2), px(top + (fret - 0.5) * fretSp - 0.5));
    };
    EXPECT_TRUE(dotAt(1, 1));
    EXPECT_TRUE(dotAt(2, 2));
    EXPECT_TRUE(dotAt(3, 3));
    EXPECT_FALSE(dotAt(1, 2));
    EXPECT_FALSE(dotAt(0, 1));
    EXPECT_FALSE(dotAt(5, 1));
    // Above the grid: open circles (hollow) over strings 1 and 6, the x over string 5 (inked at its centre).
    auto above = [&](int string, double rise) {
        // The rise moves the look up from the mark's centre. An open circle is blank at 0 and
        // inked near 2, while the x has ink where its strokes cross.
        return Inked(px(gx + string * strSp + 0.5), px(top - 0.75 * fretSp - 1 - rise));
    };
    EXPECT_FALSE(above(0, 0));
    EXPECT_TRUE(above(0, 2) || above(0, 1.8));
    EXPECT_FALSE(above(5, 0));
    EXPECT_TRUE(above(4, 0));
    EXPECT_FALSE(above(1, 0) || above(2, 0) || above(3, 0));
    ASSERT_EQ(1u, Texts().size());
    EXPECT_TRUE(Texts()[0].text == L"5fr");
    EXPECT_EQ(31, Texts()[0].style);
    EXPECT_EQ(int(gx + 25 + 1) + 1, Texts()[0].x) << "right of the grid";
    const ObjectHitBox& box = ObjectHitBoxes[2];
    EXPECT_EQ(27, box.x0);
    EXPECT_GT(box.x1, 60) << "the label widens the box";
    // With a fret space of about 4.29, 31 - 4.29 - 1 is cut to 25. The box then runs from 25 - 10
    // - 8.57, cut to 6, down to 25 + 25.7 + 2, cut to 52.
    EXPECT_EQ(int(int(top - fretSp - 1) - 10 - 2 * fretSp), box.y0);
    EXPECT_EQ(int(int(top - fretSp - 1) + 6 * fretSp + 2), box.y1);
}

TEST_F(TextTest, ChordSymbolsWithAndWithoutADiagram) {
    {
        SCOPED_TRACE(
            "without a diagram: at the offset on the anchor's line, style 32 on a page without layout");
        Tokens t = Row();
        t.Chord(Fields{});
        ChordText(t, 0x02, 0x08, 2, {0, 0, 0, 0, 0, 0, 0}, 0, 13, 15);  // Cm7/Bb
        Render(t.BarEnd().SystemEnd());
        ASSERT_EQ(1u, Texts().size());
        EXPECT_EQ(kAnchor + 5, Texts()[0].x);
        EXPECT_EQ(-92, Texts()[0].y);
        EXPECT_EQ(32, Texts()[0].style);
        const ObjectHitBox& box = ObjectHitBoxes[2];
        EXPECT_EQ(kAnchor + 5, box.x0);
        EXPECT_GT(box.x1, box.x0 + 10);
        // The height is cut to a whole number before the margins are added: 112 - 20.5 = 91.5
        // becomes 91, and the box spans 81 to 92.
        EXPECT_EQ(int(112 - 20.5) - 10, box.y0);
        EXPECT_EQ(int(112 - 20.5) + 1, box.y1);
    }
    {
        SCOPED_TRACE("with a diagram: centred over the grid; a wide symbol widens the box both ways");
        gTexts.clear();
        Tokens t = Row();
        t.Chord(Fields{});
        ChordText(t, 0, 0x08, 3, {0, 0, 2, 2, 1, 0, 0}, 0, 2, 15);  // Cm(maj7)/Bb over a grid 25 wide
        Render(t.BarEnd().SystemEnd());
        ASSERT_EQ(1u, Texts().size());
        EXPECT_EQ(17, Texts()[0].style);
        const ObjectHitBox& box = ObjectHitBoxes[2];
        EXPECT_LT(box.x0, kAnchor);
        EXPECT_GT(box.x1, kAnchor + 26);
        // The grid is 25 wide, so its middle lies 12.5 right of the anchor. The tolerance covers
        // the rounding of both box edges.
        EXPECT_NEAR((box.x0 + box.x1) / 2.0, kAnchor + 12.5, 1.5);
        EXPECT_NEAR(Texts()[0].x, box.x0, 1);
    }
    {
        SCOPED_TRACE("neither shown: nothing drawn, a box all the same");
        gTexts.clear();
        Tokens t = Row();
        t.Chord(Fields{});
        ChordText(t, 0, 0x08, 0, {0, 0, 0, 0, 0, 0, 0});
        Render(t.BarEnd().SystemEnd());
        EXPECT_TRUE(Texts().empty());
        EXPECT_EQ(kAnchor, ObjectHitBoxes[2].x0);
        EXPECT_EQ(kAnchor + 2, ObjectHitBoxes[2].x1) << "x .. x + 1, raised to the least width";
    }
}

// Gives the options a corner that no drawn token would have by chance, so a box that was never
// filled in can be told from one that was emptied to 0.
void MarkCorner(EngraveOptions& o) {
    o.x0 = 7;
    o.y0 = 9;
}

TEST_F(TextTest, FingeringIsDrawnAtTheNextChord) {
    {
        SCOPED_TRACE("on the staff: from the last digit down");
        Tokens t = Row();
        // The fingering stands before its chord and takes its left and right edges from it, so it
        // can be placed only when the chord is reached.
        Fingering(t, {1, 3}).Chord(Fields{});
        Render(t.BarEnd().SystemEnd());
        std::vector<DrawnText> texts = Texts();
        ASSERT_EQ(2u, texts.size());
        EXPECT_TRUE(texts[0].text == L"3");
        EXPECT_EQ(-108, texts[0].y);
        EXPECT_TRUE(texts[1].text == L"1");
        EXPECT_EQ(-118, texts[1].y);
        EXPECT_EQ(1, texts[0].style);
        const ObjectHitBox &box = ObjectHitBoxes[1], &chord = ObjectHitBoxes[2];
        EXPECT_EQ(chord.x0 + 2, texts[0].x);
        EXPECT_EQ(chord.x0, box.x0);
        EXPECT_EQ(chord.x1, box.x1);
        // Each digit takes 10 units, so two of them make a box 20 high, 100 to 120.
        EXPECT_EQ(100, box.y0);
        EXPECT_EQ(120, box.y1);
        EXPECT_EQ(0, box.row);
    }
    {
        SCOPED_TRACE("above the staff (its stored place): from the first digit down");
        gTexts.clear();
        Tokens t = Row();
        Fingering(t, {1, 3}).Chord(Fields{}).BarEnd().SystemEnd();
        score_.Set(1, t.bytes);
        score_.Finish();
        MainScore.systemCount = 1;
        MainScore.entryCount = 3;
        // A stored box at 40 to 60 lies wholly above the staff's top line at 100, and this
        // reverses the order of the digits. The row start has no entry, so entry 0 belongs to
        // token 1.
        MainScore.entries[0] = {200, 210, 40, 60};  // the fingering
        MainScore.entries[1] = {200, 210, 90, 130};
        MainScore.entries[2] = {240, 242, 100, 124};
        canvas_ = std::make_unique<DrawingCanvas>(400, 240);
        PrepareCanvas(*canvas_);
        EngraveRun run;
        std::vector<DrawnText> texts = Texts();
        ASSERT_EQ(2u, texts.size());
        EXPECT_TRUE(texts[0].text == L"1");
        // The first digit stands 10 below the stored top of 40 and the second 10 below that.
        EXPECT_EQ(-50, texts[0].y);
        EXPECT_TRUE(texts[1].text == L"3");
        EXPECT_EQ(-60, texts[1].y);
        EXPECT_EQ(42, ObjectHitBoxes[1].y0);
        EXPECT_EQ(62, ObjectHitBoxes[1].y1);
    }
    {
        SCOPED_TRACE("two before one chord: the second is drawn, the first keeps its first box");
        gTexts.clear();
        Tokens t = Row();
        Fingering(t, {2});
        Fingering(t, {4}).Chord(Fields{});
        Render(t.BarEnd().SystemEnd(), MarkCorner);
        ASSERT_EQ(1u, Texts().size());
        EXPECT_TRUE(Texts()[0].text == L"4");
        // The second fingering takes the place of the waiting one, so the first is never drawn and
        // its box still shows the marked corner and no row.
        EXPECT_EQ(7, ObjectHitBoxes[1].x0);
        EXPECT_EQ(9, ObjectHitBoxes[1].y0);
        EXPECT_EQ(-1, ObjectHitBoxes[1].row);
        EXPECT_EQ(ObjectHitBoxes[3].x0, ObjectHitBoxes[2].x0);
    }
}

TEST_F(TextTest, HairpinTextsTakeTheFreeSlots) {
    struct Case {
        const char* name;
        int sub;
        uint8_t y1, y2;
        // Here a plain offset goes down the page and the sign bit turns it up, the reverse of the
        // words' dy: 20 gives 112 + 50 = 162, and 0x94 gives 112 - 50 = 62. A diminuendo is widest
        // at its start, so 0x84 decides and gives 112 - 10 = 102.
        int wideY;  // the wide end's y
    };
    // clang-format off
    const Case kCases[] = {
        {"a crescendo at +20 lies below the middle line", 18, 20,   20,   162},
        {"with the sign bits set, above it",              18, 0x94, 0x94, 62},
        {"a diminuendo opens at its start",               19, 0x84, 0x88, 102},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Tokens t = Row();
        HairpinText(t, c.sub, c.y1, c.y2).Chord(Fields{}).Chord(Fields{});
        Render(t.BarEnd().SystemEnd());
        const ObjectHitBox& box = ObjectHitBoxes[1];
        EXPECT_EQ(kAnchor + 10, box.x0) << "dx 4 from the chord";
        EXPECT_EQ(kAnchor + 50, box.x1) << "length 16";
        // An opening of 2 steps is 5 units to either side of the wide end. In the same way dx 4 is
        // 10 units, and the length of 16 is 40.
        EXPECT_EQ(c.wideY - 5, box.y0) << "opening 2";
        EXPECT_EQ(c.wideY + 5, box.y1);
        EXPECT_EQ(0, box.row);
    }
    {
        SCOPED_TRACE("all 32 slots taken: the 33rd draws nothing and has an empty box");
        Tokens t = Row();
        // All of them wait for the one chord that follows, so none gives up its slot before the
        // last is read.
        for (int i = 0; i < 33; i++) HairpinText(t, 18, 20, 20);
        t.Chord(Fields{});
        Render(t.BarEnd().SystemEnd(), MarkCorner);
        EXPECT_EQ(kAnchor + 10, ObjectHitBoxes[32].x0) << "the 32nd is drawn at the chord";
        const ObjectHitBox& last = ObjectHitBoxes[33];
        // The corner is 0 here and not the marked 7 and 9, so the box was emptied on purpose
        // instead of left as it began.
        EXPECT_EQ(0, last.x0);
        EXPECT_EQ(0, last.y0);
        EXPECT_EQ(-1, last.row);
    }
}

TEST_F(TextTest, AMeasurePassGivesTheDrawingPassesBoxes) {
    Tokens t = Row();
    // The x of the title is 0x0258 = 600, low byte first. The tokens after it mix words, signs, a
    // diagram, fingering and a hairpin, since each kind works out its box in its own way.
    Text(t, 5, {0x58, 0x02, 20, 0}, L"Title");
    t.Ending(1, L"1.").Chord(Fields{});
    Text(t, 1, {0, 0x83}, L"la");
    Text(t, 4, {0, 0x10}, L"A");
    Text(t, 9, {0, 0}, L"To Coda");
    Text(t, 10, {0, 0}, L"");
    ChordText(t, 0, 8, 3, {3, 0, 1, 2, 3, 7, 0}, 4, 1, 4);
    Fingering(t, {1, 2}).Chord(Fields{});
    HairpinText(t, 18, 20, 20).Chord(Fields{});
    Text(t, 23, {0, 0x08}, L"Allegro");
    t.BarEnd(3).SystemEnd();
    score_.Set(1, t.bytes);
    score_.Finish();
    canvas_ = std::make_unique<DrawingCanvas>(400, 240);
    PrepareCanvas(*canvas_);
    ClearColumnPositionMemory();
    // This pass starts from cleared column memory and its boxes are not used. The pass compared
    // below is the second, so it has a pass before it just as the drawing pass does.
    EngraveRun first(EngraveFlags{.measureOnly = true});
    EngraveRun measure(EngraveFlags{.measureOnly = true});
    // The drawing pass writes to the same global boxes, so the measured ones have to be copied
    // first.
    std::vector<ObjectHitBox> measured(ObjectHitBoxes, ObjectHitBoxes + ObjectHitBoxCount);
    EngraveRun draw(EngraveFlags{.backgroundDone = true});
    // Different counts stop the test here, before the loop pairs up boxes that do not belong
    // together.
    ASSERT_EQ(measured.size(), size_t(ObjectHitBoxCount));
    for (size_t i = 0; i < measured.size(); i++) {
        const ObjectHitBox &a = measured[i], &b = ObjectHitBoxes[i];
        EXPECT_TRUE(a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1 && a.row == b.row)
            << "box " << i << ": " << a.x0 << ".." << a.x1 << " against " << b.x0 << ".." << b.x1;
    }
    EXPECT_TRUE(HitBoxesNameDrawableTokens());
    // Starts at 1 to leave out the row start's box. All the other tokens, even the D.S. without
    // words, must have a box wider than 2.
    for (size_t i = 1; i < measured.size(); i++)
        EXPECT_GT(ObjectHitBoxes[i].x1 - ObjectHitBoxes[i].x0, 2) << "box " << i << " has a width";
}

}  // namespace
