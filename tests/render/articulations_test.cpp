// Articulations, slurs, ties, pedal marks and ornaments: the glyphs asked
// for, the curves' shapes and the boxes they write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphrecording.h"
#include "render/articulations.h"

namespace {

// Fixture that draws onto a fresh 400 by 240 canvas and reads back what was asked for.
// GlyphRecordingTest's set-up runs first; after that the tests look at gGlyphs for the glyph
// requests and at the shared hit boxes and row extents for the geometry, so no pixels are compared
// here.
class ArticulationTest : public GlyphRecordingTest {
protected:
    void SetUp() override {
        GlyphRecordingTest::SetUp();
        // The canvas must exist before PrepareCanvas, which takes it by reference.
        canvas_ = std::make_unique<DrawingCanvas>(400, 240);
        PrepareCanvas(*canvas_);
    }
    // Keeps the drawing order, so comparing against this list checks the sequence of the glyphs as
    // well as which ones were asked for.
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const DrawnGlyph& g : gGlyphs) names.push_back(g.name);
        return names;
    }
};

// Codes below 0x100 are read bit by bit and may draw several glyphs; the codes from 0x100 up pick
// a single symbol. The drawing order is not the bit order: 0x05 has bits 0 and 2 set, and the
// tenuto comes before the accent. The below flag chooses between the two forms of a fermata.
TEST_F(ArticulationTest, SymbolsAndBitsInTheirOrder) {
    struct Case {
        const char* name;
        int code;
        bool below;
        std::vector<std::string> glyphs;
    };
    const Case kCases[] = {
        {"tenuto then accent",          0x05,  false, {"tenuto", "accent"}                                                    },
        {"a symbol code draws only it", 0x500, false, {"dot"}                                                                 },
        {"staccatissimo",               0x600, false, {"staccatissd"}                                                         },
        {"a fermata under the note",    0x100, true,  {"fermatad"}                                                            },
        {"a fermata over the note",     0x100, false, {"fermatau"}                                                            },
        {"every bit",                   0x7F,  true,  {"tenuto", "accent", "marcatod", "harmonic", "plus", "upbow", "downbow"}},
        {"an unknown symbol",           0x700, false, {}                                                                      },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The recorder only appends, so without this a case would also see the glyphs of the cases
        // before it.
        gGlyphs.clear();
        // Drawing takes y growing upwards from the page's top, hence negative; the recorded glyph
        // has y down the page, so -60 comes back as 60.
        DrawQueuedArticulation(c.code, 50, -60, c.below);
        EXPECT_EQ(c.glyphs, Names());
        for (const DrawnGlyph& g : gGlyphs) {
            EXPECT_EQ(50, g.x);
            EXPECT_EQ(60, g.y) << "every one at the same point";
        }
    }
}

// The peak places the curve's middle along the span in 127ths, and the code's low seven bits set
// the height. With peak 64 over 120 units the middle lies at 100 + 64 * 120 / 127, about 160.5: x
// keeps its fraction while the height is cut to a whole number. A limit of 10000000 is too large
// to matter.
TEST_F(ArticulationTest, SlurHeightAndWidening) {
    struct Case {
        const char* name;
        int peak, code, x0, x1, limit;
        // The ends after any widening. In the last case each end moves 3.5 out, so 96.5 and 105.5
        // are cut to 96 and 105, and the middle is measured from the new left end.
        int shapeX0, shapeX1;
        double middleX, middleY;
    };
    const Case kCases[] = {
        {"120 units, code 40: 40 / 4 = 10, 120 * 10 / 127 = 9", 64,  40,       100, 220, 10000000, 100, 220,
         100 + 64 * 120 / 127.0,                                                                                                     -50 - 9},
        {"bit 7 bends it up",                                   64,  40 | 128, 100, 220, 10000000, 100, 220, 100 + 64 * 120 / 127.0, -50 + 9},
        {"the limit caps it",                                   0,   40,       100, 220, 3,        100, 220, 100,                    -50 - 3},
        {"short spans keep the whole code: 20 * 40 / 127 = 6",  127, 40,       100, 120, 10000000, 100, 120, 120,
         -50 - 6                                                                                                                            },
 // 2 units are 4 device pixels at zoom 1: each end moves (10 - 4) / 2 + 0.5 out;
  // 9 units bend 9 * 40 / 127 = 2.
        {"ends 4 pixels apart are moved apart",                 0,   40,       100, 102, 10000000, 96,  105, 96,                     -50 - 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both ends sit at -50, so the curve's lowest and highest y depend on the middle alone:
        // bending down 9 gives -59 to -50, bending up 9 gives -50 to -41.
        SlurCurveShape s = DrawSlurCurve(c.peak, c.code, c.x0, c.x1, -50, -50, c.limit);
        EXPECT_EQ(c.shapeX0, s.x0);
        EXPECT_EQ(c.shapeX1, s.x1);
        EXPECT_DOUBLE_EQ(c.middleX, s.middleX);
        EXPECT_DOUBLE_EQ(c.middleY, s.middleY);
        EXPECT_DOUBLE_EQ(std::min(-50.0, c.middleY), s.low);
        EXPECT_DOUBLE_EQ(std::max(-50.0, c.middleY), s.high);
    }
}

// The engraver's state for one row at staff y 100, its box 0 reserved for the object drawn.
struct OneRow {
    Engraver e;
    // The engraver keeps raw pointers into the vector, so the caller's stream must outlive this
    // object. The constructor also overwrites the global row extents and hit boxes, which lets one
    // test build several rows in turn, provided each is drawn and checked before the next is made.
    explicit OneRow(const std::vector<uint8_t>& stream) {
        SetStaffUnits(e, 1);
        e.stream = stream.data();
        e.end = int32_t(stream.size());
        e.staffY = 100;
        e.rowCounter = 0;
        StaffRowExtents.count = 1;
        StaffRowExtents.rows[0] = {60, 360, 72, 112, 152, 0, 0};
        ObjectHitBoxes[0] = {0, 0, 0, 0, 1, 0, -1};
        ObjectHitBoxCount = 1;
    }
};

// Kind 10 is a pedal mark and kind 12 an ornament, with the variant choosing the glyph. The box
// depends on neither: it runs from 10 above the higher point, 150 - 10 = 140, down to the lower
// one at 170.
TEST_F(ArticulationTest, PedalsAndOrnamentsWriteTheirBoxEvenWhenNothingIsDrawn) {
    struct Case {
        const char* name;
        int kind, variant;
        const char* glyph;
        int glyphY;  // y down the page
    };
    const Case kCases[] = {
        {"pedal down",               10, 0, "pedalengage",  170},
        {"pedal up",                 10, 1, "pedalrelease", 170},
        {"an unknown pedal",         10, 2, nullptr,        0  },
        {"a trill at the low point", 12, 0, "trill",        170},
        {"a turn at the high point", 12, 3, "turn",         150},
        {"an unknown ornament",      12, 5, nullptr,        0  },
    };
    TestScore score;
    score.Set(1, Tokens().Clef(1).bytes);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = {9, 0};
        // A new row for each case, because drawing grows the shared extents; left grown, they
        // would let the next case pass without growing anything itself.
        OneRow row(stream);
        gGlyphs.clear();
        DrawSlurOrLine(row.e, c.kind, c.variant, 0, 80, -150, 120, -170, 0, 0, 0);
        if (c.glyph) {
            ASSERT_EQ(1u, gGlyphs.size());
            EXPECT_EQ(c.glyph, gGlyphs[0].name);
            EXPECT_EQ(80, gGlyphs[0].x);
            EXPECT_EQ(c.glyphY, gGlyphs[0].y);
        } else {
            EXPECT_TRUE(gGlyphs.empty());
        }
        const ObjectHitBox& box = ObjectHitBoxes[0];
        EXPECT_EQ(80, box.x0);
        EXPECT_EQ(120, box.x1);
        EXPECT_EQ(150 - 10, box.y0);
        EXPECT_EQ(170, box.y1);
        EXPECT_EQ(0, box.row);
        EXPECT_EQ(171, StaffRowExtents.rows[0].lower) << "the row grows to hold it";
        // The box's top at 140 is still below the row's upper edge at 72, so that edge must stay.
        EXPECT_EQ(72, StaffRowExtents.rows[0].upper);
    }
}

TEST_F(ArticulationTest, SlursAndTiesBoxTheirCurves) {
    TestScore score;
    score.Set(1, Tokens().Clef(1).bytes);
    // A tied quarter on the middle line: the tie lies 4 under the head's
    // y (112); 40 units with code 64 bend it 20 further down.
    std::vector<uint8_t> stream =
        Tokens().Chord(Tokens::ChordFields{.heads = {{4}}}).Chord(Tokens::ChordFields{.heads = {{4}}}).bytes;
    OneRow tie(stream);
    // Both y arguments are 0, yet the box starts at 116: a tie takes its height from the notehead
    // in the stream. The bend is 40 * 64 / 127 = 20 after cutting.
    DrawSlurOrLine(tie.e, 2, 64, 64, 100, 0, 140, 0, 0, 0, 6);
    EXPECT_EQ(116, ObjectHitBoxes[0].y0);
    EXPECT_EQ(136, ObjectHitBoxes[0].y1);

    // Two notes, one of them tied on: only its curve, bending up, height 1.
    std::vector<uint8_t> chords = Tokens()
                                      .Chord(Tokens::ChordFields{
                                          .heads = {{0}, {4}}
    })
                                      .Chord(Tokens::ChordFields{.heads = {{4}}})
                                      .bytes;
    OneRow two(chords);
    DrawSlurOrLine(two.e, 2, 64, 64, 100, 0, 140, 0, 0, 0, 7);
    EXPECT_EQ(116 - 3 - 6 - 1, ObjectHitBoxes[0].y0) << "the upper note's tie rides over it";
    // A curve only 1 high would leave a box from 106 to 107, so its lower edge is moved to 108.
    EXPECT_EQ(116 - 3 - 6 - 1 + 2, ObjectHitBoxes[0].y1) << "raised to two units";

    // A slur: the box from its highest to its lowest y.
    std::vector<uint8_t> none = {9, 0};
    OneRow slur(none);
    // The same 120 units and code 40 as in the first slur case above, so the curve hangs 9 below
    // its ends at 120.
    DrawSlurOrLine(slur.e, 1, 64, 40, 100, -120, 220, -120, 0, 0, 0);
    EXPECT_EQ(120, ObjectHitBoxes[0].y0);
    EXPECT_EQ(129, ObjectHitBoxes[0].y1);
}

}  // namespace
