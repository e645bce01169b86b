// Fret numbers on a drawn six-line tablature stave, in LilyPond's tablature
// face at 300 dpi, read through the shipped character definitions: the
// numbers and crosses become note records, two-digit numbers join only after
// 1, 2 or 3 and above 31 give none, strokes and marks of the wrong size are
// not read, a full note table drops numbers, and Esc ends the walk.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reading/core/readingjob.h"
#include "fretglyphs.h"
#include "pagedrawing.h"
#include "reading/pipeline/tablature.h"
#include "reading/pipeline/textchars.h"

namespace tablature_test {

using pagedrawing::Page;

// LilyPond's tablature staff at staff size 18 (a 28-pixel spacing at 300 dpi).
const int kSpace = 28, kThickness = 2, kTop = 100, kLeft = 40, kRight = 560;

struct TabPage {
    Page page{600, 400};
    StaveRecord stave{};
    std::vector<NoteRecord> notes = std::vector<NoteRecord>(kNoteTableRoom);
    int32_t count = 0;

    TabPage() {
        stave.left = kLeft;
        stave.right = kRight;
        stave.top = kTop;
        stave.bottom = kTop + 5 * kSpace;
        stave.lineCount = 6;
        stave.lineThickness = kThickness;
        stave.kind = kStaveTablature;
        stave.staffInSystem = 1;
        stave.gapStartX = stave.gapEndX = -1;
        pagedrawing::DrawStave(page, kLeft, kRight, kTop, kSpace, kThickness, 0, 6);
    }
    int LineY(int line) const { return kTop + line * kSpace; }
    // The glyphs of `text` side by side from x, centred on the line (digits
    // by their height, an "x" by its own); the line is blanked behind them
    // (the engravers' white-out) unless kept.
    void DrawNumber(const std::string& text, int x, int line, bool keepLine = false) {
        const int height = text == "x" ? 18 : 27;
        const int baseline = LineY(line) + kThickness / 2 + height / 2;
        int pen = x;
        for (char c : text) {
            const fretglyphs::Glyph* g = fretglyphs::Find(fretglyphs::TabFace(), c);
            ASSERT_NE(nullptr, g) << c;
            const int x0 = pen + g->left, y0 = baseline - g->top;
            if (!keepLine)
                for (int y = LineY(line); y < LineY(line) + kThickness; y++)
                    for (int dx = -1; dx <= g->advance; dx++) page.Set(pen + dx, y, false);
            for (size_t r = 0; r < g->rows.size(); r++)
                for (int k = 0; g->rows[r][k]; k++)
                    if (g->rows[r][k] == '#') page.Set(x0 + k, y0 + int(r));
            pen += g->advance;
        }
    }
    bool Read() {
        TabImage image{page.bits.data(), page.rowBytes, page.width, page.height};
        return ReadTabNumbers(image, &stave, 1, 0, notes.data(), &count, 0, 0);
    }
};

class TabNumbers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(MERROWDALE_TEXTCHRS, std::ios::binary);
        file_ = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void SetUp() override {
        ASSERT_FALSE(file_.empty()) << MERROWDALE_TEXTCHRS;
        ASSERT_EQ(TextCharLoad::kLoaded, LoadTextCharTemplates(file_.data(), file_.size()));
        ReadingAbortFlag = 0;
    }
    void TearDown() override {
        ClearTextCharTemplates();
        ReadingAbortFlag = 0;
    }
    static std::vector<uint8_t> file_;
};
std::vector<uint8_t> TabNumbers::file_;

std::string Frets(const TabPage& p) {
    std::string s;
    for (int i = 0; i < p.count; i++) {
        const NoteRecord& n = p.notes[size_t(i)];
        if (!s.empty()) s += ' ';
        s += n.headForm == 1 ? "x" : std::to_string(n.tabFret);
    }
    return s;
}

TEST_F(TabNumbers, NumbersAndCrossesOnALineAreRead) {
    struct Case {
        const char* text;
        bool keepLine;
        const char* read;
    };
    const Case cases[] = {
        {"12", false, "12" },
        {"45", false, "4 5"},
        {"32", false, ""   },
        {"31", false, "31" },
        {"3",  false, "3"  },
        {"x",  false, "x"  },
        {"4",  true,  "4"  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.keepLine ? " on an unbroken line" : ""));
        TabPage p;
        p.DrawNumber(c.text, 200, 2, c.keepLine);
        ASSERT_TRUE(p.Read());
        EXPECT_EQ(c.read, Frets(p));
    }
}

TEST_F(TabNumbers, RecordCarriesStringBoxAndTabFields) {
    TabPage p;
    p.DrawNumber("12", 200, 1);
    p.DrawNumber("x", 300, 5);
    ASSERT_TRUE(p.Read());
    ASSERT_EQ(2, p.count);
    const NoteRecord& n = p.notes[0];
    EXPECT_EQ(12, n.tabFret);
    EXPECT_EQ(0, n.headForm);
    EXPECT_EQ(4, n.step);  // the second line from the top of six
    EXPECT_EQ(kDurationTabNumber, n.duration);
    EXPECT_EQ(2, n.downStemMark);
    EXPECT_EQ(100, n.confidence);
    EXPECT_EQ(6, n.weight);
    EXPECT_NEAR(kTop, n.staveTopY, 1);
    EXPECT_EQ(kSpace, n.space);
    EXPECT_LE(n.left, 204);
    EXPECT_GE(n.right, 240);
    EXPECT_LT(n.top, p.LineY(1) - kSpace / 4);
    EXPECT_GT(n.bottom, p.LineY(1) + kSpace / 4);
    const NoteRecord& x = p.notes[1];
    EXPECT_EQ(0, x.tabFret);
    EXPECT_EQ(1, x.headForm);
    EXPECT_EQ(0, x.step);
}

TEST_F(TabNumbers, StrokesAndMarksOfTheWrongSizeAreNotRead) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;  // inclusive, relative to the third line at x 200
    };
    const Case cases[] = {
        {"bar line across the stave",                0, -2 * kSpace, 2,          3 * kSpace},
        {"stem across the line",                     0, -kSpace,     2,          kSpace    },
        {"blot wider than a spacing",                0, -12,         kSpace + 4, 12        },
        {"blot not reaching a quarter spacing up",   0, -5,          14,         14        },
        {"blot not reaching a quarter spacing down", 0, -14,         14,         5         },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TabPage p;
        const int y = p.LineY(2);
        p.page.Fill(200 + c.x0, y + c.y0, 200 + c.x1, y + c.y1);
        ASSERT_TRUE(p.Read());
        EXPECT_EQ("", Frets(p));
    }
}

TEST_F(TabNumbers, FullNoteTableDropsNumbersAndTheWalkGoesOn) {
    TabPage p;
    p.DrawNumber("5", 150, 0);
    p.DrawNumber("4", 300, 3);
    p.count = kMaxPageNotes - 1;
    ASSERT_TRUE(p.Read());
    EXPECT_EQ(kMaxPageNotes, p.count);
    EXPECT_EQ(5, p.notes[size_t(kMaxPageNotes - 1)].tabFret);
    EXPECT_EQ(0, p.notes[size_t(kMaxPageNotes)].duration);  // nothing written past the cap
}

TEST_F(TabNumbers, AbortEndsTheWalkWithFalse) {
    TabPage p;
    p.DrawNumber("5", 150, 0);
    ReadingAbortFlag = 1;
    EXPECT_FALSE(p.Read());
    EXPECT_EQ(0, p.count);
}

}  // namespace tablature_test
