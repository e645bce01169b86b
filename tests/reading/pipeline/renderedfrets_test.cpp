// The tablature numbers and chord frames of pages LilyPond engraved
// (tools/lilypond-pages/make-fret-pages.py: tests/fixtures/pages/tab-*.tif,
// 300 dpi), read with the shipped character definitions on the staves the
// truth gives: how many numbers are read right, wrong, missed or extra, how
// many crosses, how many frames are found with their strings and first fret
// right, and the milliseconds each page takes. The floors hold what the
// passes reach, so that a change cannot lose any of it unseen. Native only
// (libtiff).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pageimage.h"
#include "reading/core/workingset.h"
#include "reading/pipeline/guitarframes.h"
#include "reading/pipeline/tablature.h"
#include "reading/pipeline/textchars.h"

namespace renderedfrets_test {

// Of the 68 numbers printed every one is read; the "T" of the tablature
// clef reads as a 1 (on each of the two tablature staves). Every one of the
// 16 frames is read with its strings and first fret.
const int kNumbersRightAtLeast = 68;
const int kNumbersWrongAtMost = 2;
const int kFramesRightAtLeast = 16;

struct Truth {
    struct Stave {
        int lines = 0;
        double left = 0, right = 0, top = 0, bottom = 0;
    };
    struct Number {
        int stave = 0, line = 0;
        std::string text;
        double left = 0;
    };
    struct Frame {
        std::string name, strings;
        int firstFret = 0;
    };
    std::vector<Stave> staves;
    std::vector<Number> numbers;
    std::vector<Frame> frames;
};

Truth ReadTruth(const std::string& name) {
    Truth t;
    std::ifstream in(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".truth");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind;
        row >> kind;
        if (kind == "stave") {
            Truth::Stave s;
            int index = 0;
            row >> index >> s.lines >> s.left >> s.right >> s.top >> s.bottom;
            t.staves.push_back(s);
        } else if (kind == "number") {
            Truth::Number n;
            row >> n.stave >> n.line >> n.text >> n.left;
            t.numbers.push_back(n);
        } else if (kind == "frame") {
            Truth::Frame f;
            row >> f.name >> f.firstFret >> f.strings;
            t.frames.push_back(f);
        }
    }
    return t;
}

// The truth's staves as the reading has them; `perSystem` staves a system.
std::vector<StaveRecord> Staves(const Truth& truth, int perSystem) {
    std::vector<StaveRecord> staves;
    for (size_t i = 0; i < truth.staves.size(); i++) {
        const Truth::Stave& t = truth.staves[i];
        StaveRecord s{};
        s.left = int16_t(std::lround(t.left));
        s.right = int16_t(std::lround(t.right));
        s.top = int16_t(std::lround(t.top));
        s.bottom = int16_t(std::lround(t.bottom));
        s.curveMidY = s.curveRightY = s.top;
        s.lineCount = int16_t(t.lines);
        s.lineThickness = 2;
        s.kind = t.lines == 6 ? kStaveTablature : kStaveNormal;
        s.system = int16_t(int(i) / perSystem);
        s.staffInSystem = int16_t(int(i) % perSystem + 1);
        s.gapStartX = s.gapEndX = -1;
        staves.push_back(s);
    }
    return staves;
}

class RenderedFrets : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(MERROWDALE_TEXTCHRS, std::ios::binary);
        std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(TextCharLoad::kLoaded, LoadTextCharTemplates(file.data(), file.size()));
        ASSERT_TRUE(set.Allocate());
    }
    void TearDown() override {
        ClearTextCharTemplates();
        set.Free();
    }
    void Load(const std::string& name) {
        std::string error;
        ASSERT_TRUE(ReadPageImage(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".tif", &page, &error))
            << error;
        plane = {page.bytes.data(), page.width, page.height, (page.width + 31) / 32 * 4};
    }
    BitPage page;
    BitPlane plane;
    PageWorkingSet set;
};

TEST_F(RenderedFrets, TablatureNumbersOfTheEngravedPage) {
    Load("tab-fretnumbers");
    const Truth truth = ReadTruth("tab-fretnumbers");
    std::vector<StaveRecord> staves = Staves(truth, 2);
    const TabImage image{plane.bits, plane.rowBytes, plane.width, plane.height};
    std::vector<int> staveOf;  // of each note
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < staves.size(); i++) {
        if (staves[i].kind != kStaveTablature) continue;
        ASSERT_TRUE(ReadTabNumbers(image, staves.data(), int(staves.size()), int(i), set.notes.get(),
                                   &set.noteCount, staves[i].staffInSystem - 1, 0));
        staveOf.resize(size_t(set.noteCount), int(i));
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Each read number against the printed one on its line within a spacing.
    std::vector<bool> used(truth.numbers.size(), false);
    int right = 0, wrong = 0, extra = 0, crosses = 0;
    std::string wrongs;
    for (int k = 0; k < set.noteCount; k++) {
        const NoteRecord& n = set.notes[k];
        if (n.headForm == 1) {
            crosses++;
            continue;
        }
        int stave = staveOf[size_t(k)];
        int line = 5 - n.step;
        int best = -1;
        for (size_t t = 0; t < truth.numbers.size(); t++) {
            const Truth::Number& p = truth.numbers[t];
            if (used[t] || p.stave != stave || p.line != line || std::fabs(p.left - n.left) > n.space)
                continue;
            if (best < 0 || std::fabs(p.left - n.left) < std::fabs(truth.numbers[size_t(best)].left - n.left))
                best = int(t);
        }
        if (best < 0) {
            extra++;
            wrongs += " extra " + std::to_string(n.tabFret) + " at " + std::to_string(n.left) + ";";
            continue;
        }
        used[size_t(best)] = true;
        if (truth.numbers[size_t(best)].text == std::to_string(n.tabFret)) {
            right++;
        } else {
            wrong++;
            wrongs += " " + truth.numbers[size_t(best)].text + " as " + std::to_string(n.tabFret) + ";";
        }
    }
    const int missed = int(std::count(used.begin(), used.end(), false));
    std::printf(
        "tablature: %d numbers printed: %d right, %d wrong, %d missed, %d extra; %d crosses of 5; "
        "%.1f ms\n%s\n",
        int(truth.numbers.size()), right, wrong, missed, extra, crosses, ms, wrongs.c_str());
    EXPECT_GE(right, kNumbersRightAtLeast);
    EXPECT_LE(wrong + extra, kNumbersWrongAtMost);
}

TEST_F(RenderedFrets, ChordFramesOfTheEngravedPage) {
    Load("tab-frames");
    const Truth truth = ReadTruth("tab-frames");
    std::vector<StaveRecord> staves = Staves(truth, 1);
    const int savedCount = ReadingScore.staveCount, savedResolution = ReadingScore.resolution;
    ReadingScore.staveCount = 2;
    ReadingScore.resolution = 300;
    PageReadingSettings.readGuitarFrames = true;
    int found = 0, right = 0;
    std::string wrongs;
    double ms = 0;
    for (size_t i = 0; i < staves.size(); i++) {
        // Notes every 50 pixels along the stave, as the notehead pass leaves
        // them for the frames to link to.
        set.noteCount = 0;
        for (int x = staves[i].left + 50; x + 14 < staves[i].right; x += 50) {
            NoteRecord& n = set.notes[set.noteCount++];
            n = NoteRecord{};
            n.left = int16_t(x);
            n.right = int16_t(x + 14);
            n.top = int16_t(staves[i].top + 30);
            n.bottom = int16_t(staves[i].top + 50);
        }
        const int before = set.guitarFrameCount;
        auto start = std::chrono::steady_clock::now();
        FindGuitarFrames(plane, staves.data(), int(staves.size()), set, int(i));
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::sort(set.guitarFrames.get() + before, set.guitarFrames.get() + set.guitarFrameCount,
                  [](const GuitarFrameRecord& a, const GuitarFrameRecord& b) { return a.left < b.left; });
        const int n = set.guitarFrameCount - before;
        found += n;
        // Four frames a line in print order; a line with another count is
        // compared by content.
        std::vector<Truth::Frame> line(
            truth.frames.begin() + std::min<size_t>(4 * i, truth.frames.size()),
            truth.frames.begin() + std::min<size_t>(4 * i + 4, truth.frames.size()));
        for (int k = 0; k < n; k++) {
            const GuitarFrameRecord& f = set.guitarFrames[before + k];
            std::string strings;
            for (uint8_t v : f.strings) strings += char('0' + v);
            auto same = [&](const Truth::Frame& t) {
                return t.strings == strings && t.firstFret == f.firstFret;
            };
            bool ok =
                n == int(line.size()) ? same(line[size_t(k)]) : std::any_of(line.begin(), line.end(), same);
            right += ok;
            if (!ok)
                wrongs += " " + (n == int(line.size()) ? line[size_t(k)].name : std::string("?")) + " as " +
                          strings + " fret " + std::to_string(f.firstFret) + ";";
        }
    }
    ReadingScore.staveCount = savedCount;
    ReadingScore.resolution = savedResolution;
    PageReadingSettings.readGuitarFrames = false;
    std::printf("frames: %d printed: %d found, %d with strings and first fret right; %.1f ms\n%s\n",
                int(truth.frames.size()), found, right, ms, wrongs.c_str());
    EXPECT_GE(right, kFramesRightAtLeast);
}

}  // namespace renderedfrets_test
