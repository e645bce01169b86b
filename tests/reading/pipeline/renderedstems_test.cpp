// Stems, beams and flags traced on the pages LilyPond engraved (tests/fixtures/
// pages, 300 dpi): the staves located and their lines removed as the reading
// thread does, the drawn noteheads of the page's truth file taken as the
// heads, and every head's stem candidates and beams compared with the drawn
// stems and beams. Native only (libtiff).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/enginetesting.h"
#include "pageimage.h"
#include "reading/core/beamtracing.h"
#include "reading/core/pagereading.h"
#include "reading/core/stemtracing.h"
#include "reading/pipeline/linesremoval.h"
#include "reading/pipeline/pagestaves.h"

namespace {

const int kDpi = 300;

struct DrawnStem {
    double column, top, bottom;
};
struct DrawnBeam {
    double left, leftRow, right, rightRow;
};
struct DrawnHead {
    double left, top, right, bottom;
};
struct Truth {
    std::vector<DrawnStem> stems;
    std::vector<DrawnBeam> beams;
    std::vector<DrawnHead> heads;  // normal size only
};

Truth ReadTruth(const std::string& name) {
    Truth t;
    std::ifstream in(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".truth");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind, size;
        row >> kind;
        if (kind == "stem") {
            DrawnStem s{};
            row >> s.column >> s.top >> s.bottom;
            t.stems.push_back(s);
        } else if (kind == "beam") {
            DrawnBeam b{};
            row >> b.left >> b.leftRow >> b.right >> b.rightRow;
            t.beams.push_back(b);
        } else if (kind == "head") {
            DrawnHead h{};
            row >> h.left >> h.top >> h.right >> h.bottom >> size;
            if (size == "normal") t.heads.push_back(h);
        }
    }
    return t;
}

struct Page {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
    BitPlane Plane() { return {bytes.data(), width, height, BitRowBytes(width)}; }
};

// The drawn head's stem: the drawn stem standing at one of its edges and
// reaching into it. Null when it has none.
const DrawnStem* StemOf(const Truth& t, const DrawnHead& h) {
    for (const DrawnStem& s : t.stems)
        if ((std::abs(s.column - h.left) < 3 || std::abs(s.column - h.right) < 3) && s.top < h.bottom &&
            s.bottom > h.top)
            return &s;
    return nullptr;
}

int BeamsAt(const Truth& t, const DrawnStem& s) {
    int n = 0;
    for (const DrawnBeam& b : t.beams) {
        if (s.column < b.left - 3 || s.column > b.right + 3) continue;
        const double row = b.leftRow + (b.rightRow - b.leftRow) * (s.column - b.left) / (b.right - b.left);
        n += row > s.top - 3 && row < s.bottom + 3;
    }
    return n;
}

struct Score {
    int heads = 0, withStem = 0, direction = 0, length = 0, beamEnds = 0, beamsRight = 0;
    double ms = 0;
};

Score TracePage(const std::string& name) {
    Score score;
    BitPage image;
    std::string error;
    EXPECT_TRUE(ReadPageImage(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".tif", &image, &error))
        << error;
    Page page{image.width, image.height, image.bytes};
    std::vector<StaveRecord> staves(65);
    std::vector<StaveLineProfile> profiles(kMaxPageStaves);
    int count = 0;
    StaveSearchPage search;
    search.image = page.Plane();
    search.resolution = kDpi;
    EXPECT_EQ(kStaveSearchFound,
              SearchPageStaves(search, staves.data(), kMaxPageStaves, profiles.data(), &count));
    Page removed = page;
    for (int s = 0; s < count; s++) {
        LineRemovalStave stave;
        stave.stave = &staves[size_t(s)];
        stave.profile = &profiles[size_t(s)];
        stave.spacing = StaveSpacingOf(staves.data(), count, s, kDpi, 0);
        stave.lineUnit = std::max(1, ((4 * (stave.stave->bottom - stave.stave->top) / 50) + 1) / 2);
        RemovePrintedStaveLines(page.Plane(), removed.Plane(), nullptr, stave);
    }
    AssignStaffInstruments(staves.data(), count);
    const Truth truth = ReadTruth(name);

    auto records = std::make_unique<std::unique_ptr<StemTraceRecord[]>[]>(4);
    StemTraceRecord* arrays[4];
    for (int s = 0; s < 4; s++) {
        records[s] = std::make_unique<StemTraceRecord[]>(kStemTraceRecords);
        arrays[s] = records[s].get();
    }
    auto scratch = std::make_unique<BeamTraceScratch>();
    auto started = std::chrono::steady_clock::now();
    for (int group = 0; group < count; group++) {
        if (group > 0 && staves[size_t(group)].system == staves[size_t(group - 1)].system) continue;
        // The heads of this system, on their nearest stave.
        std::vector<NoteRecord> notes;
        std::vector<const DrawnHead*> drawn;
        for (const DrawnHead& h : truth.heads) {
            const double middle = (h.top + h.bottom) / 2;
            int best = -1;
            double distance = 1e9;
            for (int s = 0; s < count; s++) {
                const StaveRecord& st = staves[size_t(s)];
                double d = std::abs(middle - (st.top + st.bottom) / 2.0);
                if (d < distance) distance = d, best = s;
            }
            if (best < 0 || staves[size_t(best)].system != staves[size_t(group)].system) continue;
            const StaveRecord& st = staves[size_t(best)];
            const double half = double(st.bottom - st.top) / 8;
            NoteRecord n;
            std::memset(&n, 0, sizeof n);
            n.left = int16_t(std::lround(h.left));
            n.right = int16_t(std::lround(h.right));
            n.top = int16_t(std::lround(h.top));
            n.bottom = int16_t(std::lround(h.bottom));
            n.step = int16_t(20 - std::lround((middle - st.top) / half));
            n.duration = kDurationQuarter;
            n.staff = int16_t(st.staffInSystem - 1);
            n.space = int16_t(std::lround(2 * half));
            notes.push_back(n);
            drawn.push_back(&h);
        }
        const int32_t noteCount = int32_t(notes.size());
        if (noteCount == 0) continue;
        const float half = float(GetStaveLineSpacing(staves.data(), count, group) / 2);
        MeasureStemCandidates(removed.Plane(), notes.data(), noteCount, group, staves.data(), count, 0, half);
        EXPECT_TRUE(TraceNoteStemEnds(removed.Plane(), staves.data(), count, group, notes.data(), noteCount,
                                      arrays, scratch.get()));
        ConfirmBeamElements(staves.data(), count, group, notes.data(), noteCount, arrays);

        for (int i = 0; i < noteCount; i++) {
            score.heads++;
            const DrawnStem* stem = StemOf(truth, *drawn[size_t(i)]);
            if (!stem) continue;
            score.withStem++;
            // The slot the note-value stage would choose first: most support.
            const NoteRecord& n = notes[size_t(i)];
            int slot = -1;
            for (int s = 0; s < 4; s++)
                if (n.stemLength[s] > 0 && (slot < 0 || StemSupport(n, s) > StemSupport(n, slot))) slot = s;
            if (slot < 0) continue;
            const bool up = stem->top < n.top - n.space;
            const double length = up ? (n.top - stem->top) / n.space : (stem->bottom - n.bottom) / n.space;
            if (SlotIsUp(slot) != up) continue;
            score.direction++;
            score.length += std::abs(n.stemLength[slot] - length) <= 1;
            const int beams = BeamsAt(truth, *stem);
            if (beams == 0) continue;
            score.beamEnds++;
            const StemTraceRecord& r = arrays[slot][i];
            score.beamsRight += std::max(r.halves[0].count, r.halves[1].count) == beams;
        }
    }
    score.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return score;
}

class RenderedStems : public enginetesting::EngineTest {};

void Print(const char* name, const Score& s) {
    std::printf(
        "%s: %d heads, %d with a drawn stem; direction %d, length within a space %d; "
        "beams counted right at %d of %d stem ends; tracing %.1f ms\n",
        name, s.heads, s.withStem, s.direction, s.length, s.beamsRight, s.beamEnds, s.ms);
}

TEST_F(RenderedStems, BeamsLevelsPageAsDrawn) {
    Score s = TracePage("beams-levels");
    Print("beams-levels", s);
    ASSERT_GT(s.withStem, 40);
    EXPECT_GE(s.direction * 10, s.withStem * 9);
    EXPECT_GE(s.length * 10, s.direction * 9);
    EXPECT_GE(s.beamsRight * 10, s.beamEnds * 9);
}

// The measurement over every page, on request (MERROWDALE_MEASURE_PAGES=1):
// the candidates before the stem passes, so chords and voices score low.
TEST_F(RenderedStems, EveryPageMeasured) {
    if (!std::getenv("MERROWDALE_MEASURE_PAGES")) GTEST_SKIP() << "set MERROWDALE_MEASURE_PAGES=1";
    for (const char* name :
         {"melody", "piano", "quartet", "chords", "cues", "hairpins", "keysigs", "slurs-ties"})
        Print(name, TracePage(name));
}

}  // namespace
