// Stave location on pages that LilyPond engraved and ghostscript rendered at
// 300 dpi (tests/fixtures/pages, made by tools/make-lilypond-pages.sh): every
// stave found, with its line count and system, and every line within a pixel of
// where LilyPond drew it, all along the stave; every notehead LilyPond drew
// with a notehead candidate of its box. Built natively, with libtiff.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/assembly/pointindex.h"
#include "engine/pipeline/engine.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/ledgerlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavemodel.h"
#include "enginetesting.h"
#include "pageimage.h"
#include "noprogress.h"

namespace {

static const double kMostOffPixels = 1.0;  // between a found line and the drawn one
static const int kColumnsCompared = 9;     // along each line, both ends included

// The drawn line: its ink ends, and its centre row there (pixels from the page's
// top-left corner; ink over rows 100 and 101 centres at 101).
struct TruthLine {
    double leftColumn, leftRow, rightColumn, rightRow;

    // Straight between the ends; at the middle of the column.
    double RowAt(int32_t column) const {
        double t = (column + 0.5 - leftColumn) / (rightColumn - leftColumn);
        return leftRow + t * (rightRow - leftRow);
    }
};

struct TruthStave {
    int32_t lines = 0, system = -1;
    std::vector<TruthLine> drawn;
};

// The page's .truth file: "stave INDEX lines N system S" rows, then "line STAVE
// LINE LEFT-COLUMN LEFT-ROW RIGHT-COLUMN RIGHT-ROW" rows; '#' starts a comment
// and braces are not read here. False with the reason when a row does not fit.
bool ReadTruth(const std::string& path, std::vector<TruthStave>* staves, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string text;
    for (int number = 1; std::getline(in, text); number++) {
        std::istringstream row(text);
        std::string kind, linesWord, systemWord;
        row >> kind;
        *error = path + ":" + std::to_string(number) + ": " + text;
        if (kind == "stave") {
            TruthStave s;
            size_t index = 0;
            if (!(row >> index >> linesWord >> s.lines >> systemWord >> s.system) || linesWord != "lines" ||
                systemWord != "system" || index != staves->size())
                return false;
            staves->push_back(s);
        } else if (kind == "line") {
            size_t stave = 0, line = 0;
            TruthLine l{};
            if (!(row >> stave >> line >> l.leftColumn >> l.leftRow >> l.rightColumn >> l.rightRow) ||
                stave >= staves->size() || line != (*staves)[stave].drawn.size() ||
                l.rightColumn <= l.leftColumn)
                return false;
            (*staves)[stave].drawn.push_back(l);
        }
    }
    for (size_t s = 0; s < staves->size(); s++)
        if ((*staves)[s].drawn.size() != size_t((*staves)[s].lines)) {
            *error = path + ": stave " + std::to_string(s) + " has not one drawn line for each of its lines";
            return false;
        }
    error->clear();
    return !staves->empty();
}

struct RenderedPage {
    const char* name;  // tests/fixtures/pages/NAME.tif and NAME.truth
};

static const RenderedPage kRenderedPages[] = {
    {"melody"},   // one treble stave a system, the first indented
    {"piano"},    // two staves a system, joined by a brace
    {"quartet"},  // four staves a system
};

class RenderedPagesTest : public enginetesting::EngineTest {};

TEST_F(RenderedPagesTest, EveryStaveIsFoundWithItsLinesWithinAPixel) {
    for (const RenderedPage& c : kRenderedPages) {
        SCOPED_TRACE(c.name);
        const std::string stem = std::string(MERROWDALE_PAGE_FIXTURES) + "/" + c.name;
        std::vector<TruthStave> truth;
        std::string error;
        ASSERT_TRUE(ReadTruth(stem + ".truth", &truth, &error)) << error;
        BitPage page;
        ASSERT_TRUE(ReadPageImage(stem + ".tif", &page, &error)) << error;

        ASSERT_EQ(0, engine::EngineInit());
        ASSERT_EQ(nullptr, engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0));
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        ASSERT_EQ(int32_t(truth.size()), engine::StaveCount);
        for (int32_t s = 0; s < engine::StaveCount; s++) {
            SCOPED_TRACE("stave " + std::to_string(s));
            const TruthStave& want = truth[size_t(s)];
            ASSERT_EQ(want.lines, engine::StaveLineCount(s));
            EXPECT_EQ(want.system, engine::StaveSystem(s));
            for (int32_t k = 0; k < want.lines; k++) {
                const TruthLine& drawn = want.drawn[size_t(k)];
                // The columns wholly inside the drawn line, ends included.
                const int32_t first = int32_t(std::ceil(drawn.leftColumn));
                const int32_t last = int32_t(std::floor(drawn.rightColumn)) - 1;
                for (int i = 0; i < kColumnsCompared; i++) {
                    const int32_t x = first + (last - first) * i / (kColumnsCompared - 1);
                    const double found = engine::StaveLineRowX1024(s, k, x) / 1024.0;
                    EXPECT_NEAR(drawn.RowAt(x), found, kMostOffPixels) << "line " << k << ", column " << x;
                }
            }
        }
        engine::EngineRelease();
    }
}

// The noteheads LilyPond drew ("head LEFT TOP RIGHT BOTTOM SIZE" rows of the
// .truth file).
struct TruthHead {
    double left, top, right, bottom;
};

std::vector<TruthHead> ReadHeads(const std::string& path) {
    std::vector<TruthHead> heads;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind;
        TruthHead h{};
        if (row >> kind && kind == "head" && row >> h.left >> h.top >> h.right >> h.bottom)
            heads.push_back(h);
    }
    return heads;
}

// Every drawn notehead, of every size and on every kind of position, gets a
// candidate box whose edges lie within a few pixels of the glyph's, before any
// prototype judges it: what the trained prototypes can accept.
TEST_F(RenderedPagesTest, EveryDrawnNoteheadHasACandidateOfItsBox) {
    static const double kMostOffColumns = 3.0;
    static const char* const kPages[] = {"melody", "piano", "quartet", "chords", "cues"};
    for (const char* name : kPages) {
        SCOPED_TRACE(name);
        const std::string stem = std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name;
        const std::vector<TruthHead> heads = ReadHeads(stem + ".truth");
        ASSERT_FALSE(heads.empty());
        BitPage page;
        std::string error;
        ASSERT_TRUE(ReadPageImage(stem + ".tif", &page, &error)) << error;
        ASSERT_EQ(0, engine::EngineInit());
        ASSERT_EQ(nullptr, engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0));
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        engine::PointIndexInit();
        engine::DetectLedgerLines();
        engine::FindNoteheadCandidates();
        const engine::NoteheadCandidateState& c = engine::NoteheadCandidates;
        for (const TruthHead& h : heads) {
            bool found = false;
            for (int32_t t = 0; t < engine::kNoteheadTypeCount && !found; t++)
                for (int32_t i = 0; i < c.counts[t] && !found; i++) {
                    const engine::NoteheadCandidate& k = c.tables[t][i];
                    const double row = k.rowX1024 / 1024.0;
                    found = std::abs(k.x0 - h.left) <= kMostOffColumns &&
                            std::abs(k.x1 - h.right) <= kMostOffColumns && row >= h.top && row <= h.bottom;
                }
            EXPECT_TRUE(found) << "no candidate for the head at column " << h.left << ", row " << h.top;
        }
        engine::EngineRelease();
    }
}

}  // namespace
