// Pages of four staves drawn with the music font: heads with stems, and at
// random an accidental, an augmentation dot and an articulation mark, with
// their truth. The articulation and appendage stages read them from note
// records made from that truth (so that only these two stages are measured),
// with the shipped "Notation" shapes and either the shipped zone samples or
// samples cut as the accidental pass reads its windows. Recall and precision
// per class and the milliseconds per page of each stage go to the test's
// properties; the assertions hold what these stages must not lose.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "markfixture.h"
#include "../pipeline/pagedrawing.h"
#include "musicglyphs.h"
#include "reading/core/appendages.h"
#include "reading/core/articulations.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/symbols/classifierdata.h"
#include "score/score.h"

namespace markpages_test {

using pagedrawing::Page;

const int kSpace = 20;  // pixels at 300 dpi: a 6 mm stave
const int kStaves = 4;
const int kStaveTops[kStaves] = {160, 420, 680, 940};
const int kNoteGap = 96;

// Glyph codes of the font, and the item codes they stand for.
struct Sign {
    int glyph, code;
    const char* name;
};
const Sign kAccidentals[] = {
    {35, 129, "sharp"       },
    {36, 130, "flat"        },
    {39, 128, "natural"     },
    {37, 131, "double sharp"}
};
const Sign kMarksAbove[] = {
    {46,  149, "staccato"     },
    {120, 155, "tenuto"       },
    {116, 152, "accent"       },
    {113, 153, "marcato"      },
    {115, 150, "staccatissimo"},
    {122, 156, "up-bow"       },
    {121, 157, "down-bow"     },
    {118, 144, "fermata"      }
};

struct Truth {
    int accidental = 0, dots = 0, mark = 0;
};

struct DrawnPage {
    Page page{2400, 1200};
    std::vector<StaveRecord> staves;
    std::vector<NoteRecord> notes;
    std::vector<Truth> truth;
};

int StepY(int top, int step) { return top + (20 - step) * kSpace / 2; }

StaveRecord Stave(int top, int index) {
    StaveRecord s = markfixture::StraightStave(top, kSpace, 100, 2300);
    s.system = int16_t(index);
    return s;
}

// Draws the glyph centred on cx with its ink's top (or bottom) at row y.
void GlyphAt(const musicglyphs::MusicFont& font, Page& page, int glyph, int cx, int y, bool byTop) {
    const std::vector<int> box = font.Box(glyph, 100, 300, kSpace);
    const int w = box[2] - box[0] + 1;
    font.Draw(page, glyph, cx - (box[0] - 100) - w / 2, 300 + y - (byTop ? box[1] : box[3]), kSpace);
}

// One note: its head, stem, and what the dice give it. The stem goes down
// from step 16 up, so that the marks sit on the free side: above a stem-down
// note, below a stem-up one (where staccato and tenuto are the marks drawn).
void DrawNote(const musicglyphs::MusicFont& font, std::mt19937& rng, DrawnPage& d, int stave, int left) {
    const int top = kStaveTops[stave], step = 12 + int(rng() % 9), cy = StepY(top, step);
    const bool down = step >= 16;
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 26);
    n.top = int16_t(cy - kSpace / 2);
    n.bottom = int16_t(n.top + kSpace);
    n.step = int16_t(step);
    n.duration = kDurationQuarter;
    n.space = kSpace;
    n.weight = 80;
    n.staff = 0;
    n.highestHead = n.lowestHead = 1;
    n.stemDown = down;
    n.stemRight = !down;
    n.stemLength[down ? 2 : 1] = 3;
    n.stemOffset[down ? 2 : 1] = int16_t(down ? 12 : 13);
    pagedrawing::DrawHead(d.page, left + 13, cy, 26, kSpace);
    if (down)
        d.page.Fill(left, cy, left + 1, cy + 70);
    else
        d.page.Fill(left + 25, cy - 70, left + 26, cy);
    Truth t;
    if (rng() % 3 == 0) {
        const Sign& a = kAccidentals[rng() % 4];
        const std::vector<int> box = font.Box(a.glyph, 100, 300, kSpace);
        font.Draw(d.page, a.glyph, left - 6 - (box[2] - 100), cy, kSpace);
        t.accidental = a.code;
    }
    if (rng() % 3 == 0) {
        const int dotY = step % 2 ? cy : cy - kSpace / 2;  // a head on a line: the space above
        pagedrawing::DrawHead(d.page, left + 26 + 10, dotY, 8, 8);
        t.dots = 1;
    }
    if (rng() % 2 == 0) {
        const int T = top, B = top + 4 * kSpace;
        if (down) {
            const Sign& m = kMarksAbove[rng() % 8];
            int bottom = std::min<int>(n.top, T) - 8;
            if (m.code == 149 || m.code == 155) {  // close: the space above the head, in the stave or out
                const int centre = cy - kSpace - (step % 2 ? 0 : kSpace / 2);
                bottom = centre < T ? std::min(centre, T - 8) + 3 : centre + 3;
                if (m.code == 155) bottom -= 2;
            }
            GlyphAt(font, d.page, m.glyph, left + 13, bottom, false);
            t.mark = m.code;
        } else {
            const Sign& m = kMarksAbove[rng() % 2];  // staccato or tenuto below
            const int centre = cy + kSpace + (step % 2 ? 0 : kSpace / 2);
            const int topRow = centre > B ? std::max(centre, B + 8) - 3 : centre - 3;
            GlyphAt(font, d.page, m.glyph, left + 13, topRow + (m.code == 155 ? 2 : 0), true);
            t.mark = m.code;
        }
    }
    d.notes.push_back(n);
    d.truth.push_back(t);
}

DrawnPage DrawPage(const musicglyphs::MusicFont& font, int seed) {
    std::mt19937 rng{static_cast<uint32_t>(seed)};
    DrawnPage d;
    for (int s = 0; s < kStaves; s++) {
        d.staves.push_back(Stave(kStaveTops[s], s));
        for (int x = 260; x + 60 < 2300; x += kNoteGap) DrawNote(font, rng, d, s, x);
    }
    return d;
}

using markfixture::NoEngineObject;

struct Tally {
    int drawn = 0, found = 0, right = 0;
    double Recall() const { return drawn ? double(right) / drawn : 1; }
    double Precision() const { return found ? double(right) / found : 1; }
};

struct Measured {
    std::map<int, Tally> accidentals, marks;
    Tally dots;
    double articulationMs = 0, appendageMs = 0;
    int pages = 0;
};

// The note records of the group of stave s (one stave a system), read.
void ReadGroup(DrawnPage& d, int s, Measured& m) {
    std::vector<NoteRecord> notes;
    std::vector<int> index;
    for (size_t i = 0; i < d.notes.size(); i++)
        if (d.notes[i].top > kStaveTops[s] - 100 && d.notes[i].top < kStaveTops[s] + 180) {
            notes.push_back(d.notes[i]);
            index.push_back(int(i));
        }
    int32_t count = int32_t(notes.size());
    notes.resize(notes.size() + 16);
    SymbolRecord symbols[4] = {};
    int32_t symbolCount = 0;
    InkImage image{d.page.bits.data(), d.page.rowBytes / 4 - 1, d.page.width, d.page.height};
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(FindArticulation(image, d.staves.data(), int(d.staves.size()), notes.data(), &count, symbols,
                                 &symbolCount, s, MarkTexts{}));
    auto t1 = std::chrono::steady_clock::now();
    ASSERT_TRUE(FindAppenditures(image, d.staves.data(), int(d.staves.size()), notes.data(), &count, symbols,
                                 &symbolCount, s));
    auto t2 = std::chrono::steady_clock::now();
    m.articulationMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    m.appendageMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    ASSERT_EQ(int32_t(index.size()), count) << "no note is lost";
    for (int k = 0; k < count; k++) {
        const Truth& t = d.truth[size_t(index[size_t(k)])];
        const NoteRecord& n = notes[size_t(k)];
        if (t.accidental) m.accidentals[t.accidental].drawn++;
        if (t.mark) m.marks[t.mark].drawn++;
        for (int i = 0; i < n.itemCount; i++) {
            const int code = n.items[i].code;
            if (code >= kItemNatural && code <= kItemNaturalFlat) {
                m.accidentals[code].found++;
                m.accidentals[code].right += code == t.accidental;
            } else if (code >= kItemFirstMark && code <= kItemLastMark) {
                m.marks[code].found++;
                m.marks[code].right += code == t.mark;
            }
        }
        m.dots.drawn += t.dots;
        m.dots.found += n.dots > 0;
        m.dots.right += n.dots > 0 && t.dots > 0;
    }
}

class MarkPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        moves_ = markfixture::ReadProgramData("otable");
        saved_ = GetMarkPassSeam();
        MarkPassSeam seam;
        seam.engineObjectInBox = NoEngineObject;
        seam.moveTable = moves_.data();
        SetMarkPassSeam(seam);
        savedShapes_ = gShapeTables;
        savedSamples_ = gSymbolClassifierTables;
        ASSERT_TRUE(ReadShapeClassifierFile(markfixture::ReadProgramData("Notation"), gShapeTables));
        savedSettings_ = PageReadingSettings;
        PageReadingSettings.readArticulation = true;
        savedResolution_ = ReadingScore.resolution;
        ReadingScore.resolution = 300;
        ReadingAbortFlag = 0;
        ReadingHandwritten = 0;
        ASSERT_TRUE(font_.Loaded());
    }
    void TearDown() override {
        SetMarkPassSeam(saved_);
        gShapeTables = savedShapes_;
        gSymbolClassifierTables = savedSamples_;
        PageReadingSettings = savedSettings_;
        ReadingScore.resolution = savedResolution_;
    }
    Measured Measure(int pages) {
        Measured m;
        for (int p = 0; p < pages; p++) {
            DrawnPage d = DrawPage(font_, 53 + p);
            for (int s = 0; s < kStaves; s++) ReadGroup(d, s, m);
            m.pages++;
        }
        return m;
    }
    void Report(const char* prefix, const Measured& m) {
        auto put = [&](const std::string& name, const Tally& t) {
            char text[96];
            std::snprintf(text, sizeof text, "%d drawn, %d found, %d right: recall %.2f precision %.2f",
                          t.drawn, t.found, t.right, t.Recall(), t.Precision());
            RecordProperty(std::string(prefix) + name, text);
        };
        for (const Sign& a : kAccidentals)
            put(a.name, m.accidentals.count(a.code) ? m.accidentals.at(a.code) : Tally{});
        for (const Sign& k : kMarksAbove) put(k.name, m.marks.count(k.code) ? m.marks.at(k.code) : Tally{});
        put("dots", m.dots);
        RecordProperty(std::string(prefix) + "articulation ms per page",
                       std::to_string(m.articulationMs / m.pages));
        RecordProperty(std::string(prefix) + "appendages ms per page",
                       std::to_string(m.appendageMs / m.pages));
    }

    musicglyphs::MusicFont font_{std::string(MERROWDALE_PROGRAM_FONTS) + "/MRWDLX__.TTF"};
    std::vector<uint8_t> moves_;
    MarkPassSeam saved_;
    ShapeClassifierTables savedShapes_;
    XxXTables savedSamples_;
    ReadingSettings savedSettings_;
    int32_t savedResolution_ = 0;
};

TEST_F(MarkPagesTest, WithTheShippedZoneSamples) {
    ASSERT_TRUE(ReadSymbolClassifierFile(markfixture::ReadProgramData("Xxxdata"), gSymbolClassifierTables));
    const Measured m = Measure(2);
    Report("shipped ", m);
    EXPECT_GE(m.dots.Recall(), 0.9);
    EXPECT_GE(m.dots.Precision(), 0.9);
}

TEST_F(MarkPagesTest, WithSamplesCutAsThePassReads) {
    gSymbolClassifierTables = musicglyphs::AccidentalSamples(font_, kSpace, 300);
    const Measured m = Measure(2);
    Report("cut ", m);
    for (const Sign& a : kAccidentals) {
        SCOPED_TRACE(a.name);
        EXPECT_GE(m.accidentals.at(a.code).Precision(), 0.9);
    }
}

}  // namespace markpages_test
