// A handwritten page read through the library's page calls: staff lines taken
// out under the pen's ink, bar lines found, the notes read bar by bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "handwrittenpages.h"
#include "platform/qhw/pagemode.h"
#include "platform/qhw/qhw.h"

namespace {

using handwrittenpages::Page;

const std::string kPageFixtures = std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/page";

// Five lines 10 pixels apart, two pixels thick, with an upright pen line
// crossing them all at column 20 and a head-like blob resting on the third.
TEST(PageModeStaffLines, LinesGoAndTheInkCrossingThemStays) {
    const int32_t w = 60, h = 60, top = 10, space = 10;
    std::vector<uint8_t> band(size_t(w * h), 0);
    auto set = [&](int32_t x, int32_t y) { band[size_t(y * w + x)] = 1; };
    for (int k = 0; k < 5; k++)
        for (int32_t x = 0; x < w; x++) {
            set(x, top + k * space);
            set(x, top + k * space + 1);
        }
    for (int32_t y = top - 5; y < top + 4 * space + 5; y++) set(20, y);
    for (int32_t x = 38; x < 46; x++)
        for (int32_t y = top + 2 * space - 4; y < top + 2 * space; y++) set(x, y);
    RemoveStaffLines(band, w, h, top, space, 5);
    auto ink = [&](int32_t x, int32_t y) { return band[size_t(y * w + x)] != 0; };
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(ink(5, top + k * space)) << "the line is gone";
        EXPECT_FALSE(ink(55, top + k * space + 1));
        EXPECT_TRUE(ink(20, top + k * space)) << "the upright's ink through the line stays";
        EXPECT_TRUE(ink(20, top + k * space + 1));
    }
    EXPECT_TRUE(ink(41, top + 2 * space)) << "the line under a resting head stays with it";
}

// A hollow head (an outline two pixels thick, 25 x 17) resting on a staff
// line or hanging from it runs along the line for a stretch; taking the line
// out must not cut its outline open there (it would read as a filled head),
// nor put back a line crossing a head's middle. Space 20, lines two rows thick.
TEST(PageModeStaffLines, AHollowHeadOnALineKeepsItsOutline) {
    struct Case {
        const char* name;
        int32_t middle;  // the head's middle row
        int32_t row;     // a row of the line the head meets
        bool kept;       // the line's ink under the head's middle column is the head's
    };
    // clang-format off
    const Case cases[] = {
        {"resting on a line",        133, 140, true},
        {"hanging from a line",      128, 120, true},
        {"a line through its middle", 140, 140, false},
    };
    // clang-format on
    const int32_t w = 200, h = 260, rowBytes = 28, top = 100, space = 20, cx = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bits(size_t(rowBytes) * h, 0);
        auto set = [&](int32_t x, int32_t y) {
            bits[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(1u << (x % 8));
        };
        for (int k = 0; k < 5; k++)
            for (int32_t x = 0; x < w; x++) {
                set(x, top + k * space);
                set(x, top + k * space + 1);
            }
        const double turn = 2 * std::acos(-1.0);
        for (double grow : {0.0, -1.0})
            for (int k = 0; k < 720; k++) {
                const double y = c.middle + (8 + grow) * std::sin(k * turn / 720);
                set(cx + int32_t(std::lround((12 + grow) * std::cos(k * turn / 720))),
                    int32_t(c.middle < c.row ? std::floor(y + 0.5) : std::ceil(y - 0.5)));
            }
        PageModeInput in;
        in.bits = bits.data();
        in.width = w;
        in.height = h;
        in.rowBytes = rowBytes;
        in.staves = {
            RecogniserStaff{top, space, 20, 180, 1, 0}
        };
        bool underHead = false, far = false;
        auto read = [&](const RecogniserInput& episode, RecogniserOutput&) {
            for (const RecogniserStroke& s : episode.strokes) {
                auto inked = [&](int32_t x, int32_t y) {
                    return x >= s.left && x < s.right && y >= s.top && y < s.bottom &&
                           (s.bits[(y - s.top) * s.stride + (x - s.left) / 8] &
                            (0x80u >> ((x - s.left) % 8)));
                };
                underHead = underHead || inked(cx, c.row);
                far = far || inked(cx + 50, c.row);
            }
            return true;
        };
        std::vector<PageModeStaff> out;
        ASSERT_TRUE(ReadPageMode(in, read, nullptr, out));
        EXPECT_EQ(c.kept, underHead);
        EXPECT_FALSE(far) << "the line away from the head is gone";
    }
}

// A note's ink in one connected piece reaches the recogniser as the strokes a
// pen would have written: per stem its heads, the stem, then the beams joining
// the stems' ends; every pixel in a stroke, none outside the ink (a stem runs
// on through the heads it touches, as a pen's would; a slur touching its
// heads is a stroke of its own after their notes, also where the notes are
// parted, as beamed ones are; a hairpin's lines touching at its tip are its
// two lines). Space 20, pen 3.
TEST(PageModePieces, ANotesPieceArrivesAsAWritersStrokes) {
    enum Shape { Head, Stem, Beam, Ledger, Line, Other };
    struct Case {
        const char* name;
        std::vector<std::vector<int>>
            heads;           // per note, its heads' middle rows; the stem rises from their right edge
        int beams;           // 7 rows thick, 7 rows apart, from row 70 down
        bool hollow;         // heads drawn as a one-pixel outline
        bool fillingApart;   // a line inside each outline, touching nothing: a filling written apart
        bool ledgerThrough;  // a ledger line two rows thick across each head's middle, past both its sides
        bool stemDown;       // the stem falls from the head's left edge across a second ledger a space lower
        std::vector<std::array<int, 4>> lines;  // pen lines from x, y to x, y, each in a row's run of 3
        std::vector<Shape> written;
    };
    // clang-format off
    const Case cases[] = {
        {"two beamed eighths",            {{150}, {140}},        1, false, false, false, false, {}, {Head, Stem, Head, Stem, Beam}},
        {"three beamed eighths",          {{150}, {140}, {130}}, 1, false, false, false, false, {}, {Head, Stem, Head, Stem, Head, Stem, Beam}},
        {"a quarter",                     {{150}},               0, false, false, false, false, {}, {Head, Stem}},
        {"two beamed sixteenths",         {{150}, {140}},        2, false, false, false, false, {}, {Head, Stem, Head, Stem, Beam, Beam}},
        {"a chord's heads a third apart", {{170, 150, 130}},     0, false, false, false, false, {}, {Head, Head, Head, Stem}},
        {"a half note",                   {{150}},               0, true,  false, false, false, {}, {Head, Stem}},
        {"a half note on a ledger line",  {{200}},               0, true,  false, true,  false, {}, {Head, Ledger, Stem}},
        {"a half note between ledgers",   {{200}},               0, true,  false, true,  true,  {}, {Head, Ledger, Ledger, Stem}},
        {"eighths filled apart",          {{150}, {140}},        1, true,  true,  false, false, {}, {Head, Other, Stem, Head, Other, Stem, Beam}},
        {"a slur touching its heads",     {{150}, {150}},        0, false, false, false, false, {{110, 158, 116, 172}, {116, 172, 124, 187}, {124, 187, 140, 198}, {140, 198, 156, 187}, {156, 187, 164, 172}, {164, 172, 170, 158}}, {Head, Stem, Head, Stem, Other}},
        {"a tie leaving a beamed head",   {{150}, {150}},        1, false, false, false, false, {{110, 158, 116, 172}, {116, 172, 124, 187}, {124, 187, 140, 198}, {140, 198, 150, 192}}, {Head, Stem, Head, Stem, Beam, Other}},
        {"a slur through a head",         {{140}, {150}, {140}}, 0, false, false, false, false, {{100, 182, 124, 164}, {124, 164, 148, 153}, {148, 153, 171, 150}, {171, 150, 194, 153}, {194, 153, 218, 164}, {218, 164, 242, 182}}, {Head, Stem, Head, Stem, Other, Head, Stem}},
        {"a slur through a beamed head",  {{140}, {150}, {140}}, 1, false, false, false, false, {{100, 182, 124, 164}, {124, 164, 148, 153}, {148, 153, 171, 150}, {171, 150, 194, 153}, {194, 153, 218, 164}, {218, 164, 242, 182}}, {Head, Stem, Head, Stem, Head, Stem, Beam, Other}},
        {"a crescendo",                   {},                    0, false, false, false, false, {{130, 240, 300, 228}, {130, 241, 300, 254}}, {Line, Line}},
        {"a diminuendo, one line longer", {},                    0, false, false, false, false, {{126, 230, 300, 242}, {130, 256, 300, 243}}, {Line, Line}},
    };
    // clang-format on
    const int32_t w = 400, h = 300, rowBytes = 52;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bits(size_t(rowBytes) * h, 0);
        auto set = [&](int32_t x, int32_t y) {
            bits[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(1u << (x % 8));
        };
        for (size_t n = 0; n < c.heads.size(); n++) {
            const int32_t stemX = 121 + 60 * int32_t(n);
            // Heads 24 x 16 (24 x 24 in a chord: they touch), their right edge on the stem.
            for (int32_t y0 : c.heads[n]) {
                const int halfHeight = c.heads[n].size() > 1 ? 12 : 8;
                if (c.hollow) {  // a pen's one-pixel outline, filling less than a fifth of its box
                    const double turn = 2 * std::acos(-1.0);
                    // Crossed by a ledger line, the outline is the pen's width (3) and a little taller.
                    // A stem-down head leans, its lower arc falling to the stem.
                    const double tilt = c.stemDown ? 0.2 : 0;
                    for (double grow :
                         c.ledgerThrough ? std::vector<double>{-1, 0, 1} : std::vector<double>{0})
                        for (int k = 0; k < 720; k++) {
                            const double ex = (12 + grow) * std::cos(k * turn / 720),
                                         ey = (c.ledgerThrough ? 9 + grow : 7.5) * std::sin(k * turn / 720);
                            set(stemX - 11 + int32_t(std::lround(ex * std::cos(tilt) - ey * std::sin(tilt))),
                                y0 + int32_t(std::lround(ex * std::sin(tilt) + ey * std::cos(tilt))));
                        }
                    if (c.fillingApart)
                        for (int32_t x = stemX - 17; x < stemX - 5; x++) set(x, y0);
                    if (c.ledgerThrough)
                        for (int32_t x = stemX - 27; x < stemX + 6; x++) {
                            set(x, y0);
                            set(x, y0 + 1);
                        }
                    continue;
                }
                for (int32_t y = y0 - halfHeight; y < y0 + halfHeight; y++)
                    for (int32_t x = stemX - 23; x <= stemX + 1; x++) {
                        const double dx = (x - (stemX - 11)) / 12.5, dy = (y - y0 + 0.5) / halfHeight;
                        if (dx * dx + dy * dy <= 1) set(x, y);
                    }
            }
            const int32_t lowest = *std::max_element(c.heads[n].begin(), c.heads[n].end());
            if (c.stemDown) {  // its outline's lower arc lies between the two ledgers
                for (int32_t y = lowest - 8; y < lowest + 40; y++)
                    for (int32_t x = stemX - 22; x < stemX - 19; x++) set(x, y);
                for (int32_t x = stemX - 27; x < stemX + 6; x++) {
                    set(x, lowest + 20);
                    set(x, lowest + 21);
                }
                continue;
            }
            for (int32_t y = 70; y < lowest; y++)
                for (int32_t x = stemX; x < stemX + 3; x++) set(x, y);
        }
        for (const std::array<int, 4>& l : c.lines)
            for (int32_t x = l[0]; x <= l[2]; x++) {
                const int32_t y =
                    l[1] + int32_t(std::lround(double(l[3] - l[1]) * (x - l[0]) / (l[2] - l[0])));
                for (int32_t dy = -1; dy <= 1; dy++) set(x, y + dy);
            }
        for (int b = 0; b < c.beams; b++)
            for (int32_t y = 70 + 14 * b; y < 77 + 14 * b; y++)
                for (int32_t x = 121; x < 124 + 60 * int32_t(c.heads.size() - 1); x++) set(x, y);

        PageModeInput in;
        in.bits = bits.data();
        in.width = w;
        in.height = h;
        in.rowBytes = rowBytes;
        in.staves = {
            RecogniserStaff{100, 20, 40, 360, 1, 0}
        };
        std::vector<RecogniserStroke> strokes;
        std::vector<uint8_t> covered(bits.size(), 0);
        auto read = [&](const RecogniserInput& episode, RecogniserOutput&) {
            for (const RecogniserStroke& s : episode.strokes) {
                strokes.insert(strokes.begin(), s);  // newest first: back to writing order
                for (int32_t y = s.top; y < s.bottom; y++)
                    for (int32_t x = s.left; x < s.right; x++)
                        if (s.bits[(y - s.top) * s.stride + (x - s.left) / 8] & (0x80u >> ((x - s.left) % 8)))
                            covered[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(1u << (x % 8));
            }
            return true;
        };
        std::vector<PageModeStaff> out;
        ASSERT_TRUE(ReadPageMode(in, read, nullptr, out));
        std::vector<Shape> written;
        for (const RecogniserStroke& s : strokes) {
            const int32_t sw = s.right - s.left, sh = s.bottom - s.top;
            written.push_back(sw <= 5 && sh >= 40     ? Stem
                              : sw >= 50 && sh <= 10  ? Beam
                              : sw >= 150 && sh <= 18 ? Line
                              : sw >= 15 && sh <= 8   ? Ledger
                              : sw >= 15 && sh <= 26  ? Head
                                                      : Other);
        }
        EXPECT_EQ(c.written, written);
        EXPECT_EQ(bits, covered) << "every pixel in a stroke, none outside the ink";
    }
}

// A page run as page reading makes it, left set up for the read-outs.
bool ReadPageRun(const Page& page, const std::vector<handwrittenpages::TruthStaff>& staves);

class PageModeLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path shipped =
            std::filesystem::path(MERROWDALE_SOURCE_DIR) / "resources/QHW/Prototypes";
        if (!std::filesystem::exists(shipped)) GTEST_SKIP() << "no trained prototypes in this checkout";
        SetQHWPrototypeFile(shipped);
        ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
        pages = handwrittenpages::ReadTruth(kPageFixtures + "/pages.truth");
        ASSERT_EQ(1u, pages.size());
        ASSERT_TRUE(handwrittenpages::ReadTiff(kPageFixtures + "/" + pages[0].file, page));
    }
    void TearDown() override {
        QHW_ReleaseBitmap();
        QHW_Deinitialise();
        SetQHWPrototypeFile({});
    }
    // Reads the one page of the generated fixture folder `name` through page
    // mode, in place of the plain page.
    void ReadFixturePage(const std::string& name) {
        const std::string folder = std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/" + name;
        pages = handwrittenpages::ReadTruth(folder + "/pages.truth");
        ASSERT_EQ(1u, pages.size());
        ASSERT_TRUE(handwrittenpages::ReadTiff(folder + "/" + pages[0].file, page));
        ASSERT_TRUE(ReadPageRun(page, pages[0].staves));
    }
    std::vector<handwrittenpages::TruthPage> pages;
    Page page;
};

TEST_F(PageModeLibrary, AGeneratedPageGivesItsNotesAndBarLines) {
    const handwrittenpages::PageRead read = handwrittenpages::ReadPageThroughLibrary(page, pages[0].staves);
    ASSERT_TRUE(read.ok);
    const std::vector<handwrittenpages::Note>& truth = pages[0].notes;
    const int right = handwrittenpages::NotesInCommon(truth, read.notes);
    // What the page mode reads of this page today (a chord's two heads on one
    // stem and a flagged eighth above the staff are still missed); staff lines
    // left in, or ink cut away at the lines, read far less.
    EXPECT_GE(right * 100, 55 * int(truth.size())) << right << " of " << truth.size() << " notes read";
    EXPECT_GE(right * 100, 80 * int(read.notes.size()))
        << right << " of " << read.notes.size() << " read are right";
    ASSERT_EQ(pages[0].staves.size(), read.barlines.size());
    for (size_t s = 0; s < read.barlines.size(); s++)
        EXPECT_EQ(int(pages[0].staves[s].barRights.size()), read.barlines[s]) << "staff " << s;
}

bool ReadPageRun(const Page& page, const std::vector<handwrittenpages::TruthStaff>& staves) {
    QHWSetupParams params{};
    params.flags = 0x7fe;
    params.timeNumerator = 4;
    params.timeDenominator = 4;
    const std::vector<uint8_t> entries = handwrittenpages::StaffEntries(staves);
    const uint16_t* labels = nullptr;
    return QHWSucceeded(
               QHW_SetupBitmap(page.bits.data(), nullptr, 0, page.width, page.height, 300, params)) &&
           QHWSucceeded(QHW_SetupStaves(entries.data(), nullptr, int32_t(staves.size()))) &&
           QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr));
}

// What a page run hands out per staff, kind by kind, as the recogniser read
// each bar: the library keeps none of a bar's records back.
struct HandedOutKind {
    const char* name;
    int bytes;
    QHWCountSlot count;
    int32_t (*get)(int32_t which, int32_t staff, int32_t index, uint8_t* record);
};
// clang-format off
const HandedOutKind kHandedOutKinds[] = {
    {"chords",          kQHWChordBytes,   kQHWCountChords,  QHW_GetChord  },
    {"rests",           kQHWRestBytes,    kQHWCountRests,   QHW_GetRest   },
    {"key signatures",  kQHWKeySigBytes,  kQHWCountKeys,    QHW_GetKeySig },
    {"clefs",           kQHWClefBytes,    kQHWCountClefs,   QHW_GetClef   },
    {"time signatures", kQHWTimeBytes,    kQHWCountTimes,   QHW_GetTimeSig},
    {"slurs and ties",  kQHWSlurTieBytes, kQHWCountSlurs,   QHW_GetSlurTie},
    {"hairpins",        kQHWHairpinBytes, kQHWCountHairpins, QHW_GetHairpin},
    {"tuplets",         kQHWTupletBytes,  kQHWCountTuplets, QHW_GetTuplet },
};
// clang-format on
const size_t kHandedOutKindCount = std::size(kHandedOutKinds);

// Per kind, the records the bars' reader gave, with the top line of the staff it was reading.
std::vector<std::pair<int32_t, std::vector<uint8_t>>> gBarRecords[kHandedOutKindCount];

// One record of each kind per bar: its first three strokes in writing order
// (page mode numbers a bar's strokes from 1), marked with the bar's leftmost
// column so that no two bars' records are alike.
bool OneOfEachPerBar(const RecogniserInput& episode, RecogniserOutput& out) {
    int32_t leftmost = episode.width;
    for (const RecogniserStroke& st : episode.strokes) leftmost = std::min(leftmost, st.left);
    std::vector<std::vector<uint8_t>>* lists[] = {out.chords, out.rests, out.keys,     out.clefs,
                                                  out.times,  out.slurs, out.hairpins, out.tuplets};
    for (size_t k = 0; k < kHandedOutKindCount; k++) {
        std::vector<uint8_t> r(size_t(kHandedOutKinds[k].bytes), uint8_t(k + 1));
        ClearQHWStrokeIds(r.data(), 0);
        for (int32_t id = 1; id <= 3 && id <= int32_t(episode.strokes.size()); id++)
            PutQHWInt32(r.data(), 4 * (id - 1), id);
        PutQHWInt32(r.data(), kQHWStrokeIdBytes - 4, leftmost);
        lists[k][0].push_back(r);
        gBarRecords[k].emplace_back(episode.staves[0].topLineY, std::move(r));
    }
    return true;
}

TEST_F(PageModeLibrary, EveryBarsRecordsAreHandedOutOnItsStaff) {
    for (auto& records : gBarRecords) records.clear();
    SetQHWRecogniserForTesting(OneOfEachPerBar);
    const std::vector<handwrittenpages::TruthStaff>& staves = pages[0].staves;
    const bool read = ReadPageRun(page, staves);
    SetQHWRecogniserForTesting(nullptr);
    ASSERT_TRUE(read);
    ASSERT_GT(staves.size(), 1u);
    for (size_t k = 0; k < kHandedOutKindCount; k++) {
        const HandedOutKind& kind = kHandedOutKinds[k];
        SCOPED_TRACE(kind.name);
        for (size_t s = 0; s < staves.size(); s++) {
            SCOPED_TRACE(s);
            std::vector<std::vector<uint8_t>> given, handedOut;
            for (const auto& [top, r] : gBarRecords[k])
                if (top == staves[s].top) given.push_back(r);
            ASSERT_FALSE(given.empty()) << "every staff of the page has bars with ink";
            int32_t counts[kQHWCountSlots] = {};
            ASSERT_TRUE(QHWSucceeded(QHW_GetCounts(-1, int32_t(s), counts)));
            std::vector<uint8_t> r(size_t(kind.bytes));
            for (int32_t i = 0; i < counts[kind.count] && QHWSucceeded(kind.get(-1, int32_t(s), i, r.data()));
                 i++)
                handedOut.push_back(r);
            EXPECT_EQ(given, handedOut);
        }
    }
}

// Beamed groups written as three eighths under a 3 (make-handwriting-pages.py
// --tuplets): each staff hands out its own triplets' numbers, read from its
// bars' strokes, and no others.
TEST_F(PageModeLibrary, AGeneratedPagesTripletsAreHandedOutOnTheirStaves) {
    ASSERT_NO_FATAL_FAILURE(ReadFixturePage("page-tuplets"));
    const std::vector<handwrittenpages::TruthStaff>& staves = pages[0].staves;
    for (size_t s = 0; s < staves.size(); s++) {
        SCOPED_TRACE(s);
        ASSERT_GT(staves[s].tuplets, 0) << "every staff of the page has a triplet";
        int32_t counts[kQHWCountSlots] = {};
        ASSERT_TRUE(QHWSucceeded(QHW_GetCounts(-1, int32_t(s), counts)));
        EXPECT_EQ(staves[s].tuplets, counts[kQHWCountTuplets]);
        std::vector<uint8_t> r(static_cast<size_t>(kQHWTupletBytes));
        for (int32_t i = 0; i < counts[kQHWCountTuplets]; i++) {
            ASSERT_TRUE(QHWSucceeded(QHW_GetTuplet(-1, int32_t(s), i, r.data())));
            EXPECT_EQ(3, r[kQHWTupletNumber]);
            EXPECT_GE(QHWInt32(r.data(), 0), 1) << "its strokes are its bar's";
            const int32_t top = QHWInt32(r.data(), kQHWTupletBox + 4),
                          bottom = QHWInt32(r.data(), kQHWTupletBox + 12);
            EXPECT_TRUE(bottom < staves[s].top + 4 * staves[s].space + 6 * staves[s].space &&
                        top > staves[s].top - 6 * staves[s].space)
                << "in page pixels, within its staff's band: " << top << ".." << bottom;
        }
    }
}

// Ties, slurs and hairpins written in the bars (make-handwriting-pages.py
// --lines): each staff hands out those read from its own bars' strokes, in
// page pixels within its band.
TEST_F(PageModeLibrary, AGeneratedPagesTiesSlursAndHairpinsAreHandedOutOnTheirStaves) {
    ASSERT_NO_FATAL_FAILURE(ReadFixturePage("page-lines"));
    const std::vector<handwrittenpages::TruthStaff>& staves = pages[0].staves;
    int read = 0, written = 0, hairpinsRead = 0, hairpinsWritten = 0;
    for (size_t s = 0; s < staves.size(); s++) {
        SCOPED_TRACE(s);
        int32_t counts[kQHWCountSlots] = {};
        ASSERT_TRUE(QHWSucceeded(QHW_GetCounts(-1, int32_t(s), counts)));
        EXPECT_LE(counts[kQHWCountSlurs], staves[s].slursAndTies) << "no other ink read as a curve";
        EXPECT_LE(counts[kQHWCountHairpins], staves[s].hairpins) << "no other ink read as a hairpin";
        read += counts[kQHWCountSlurs];
        written += staves[s].slursAndTies;
        hairpinsRead += counts[kQHWCountHairpins];
        hairpinsWritten += staves[s].hairpins;
        const int32_t bandTop = staves[s].top - 6 * staves[s].space,
                      bandBottom = staves[s].top + 10 * staves[s].space;
        std::vector<uint8_t> r(static_cast<size_t>(kQHWSlurTieBytes));
        for (int32_t i = 0; i < counts[kQHWCountSlurs]; i++) {
            ASSERT_TRUE(QHWSucceeded(QHW_GetSlurTie(-1, int32_t(s), i, r.data())));
            EXPECT_GE(QHWInt32(r.data(), 0), 1) << "its strokes are its bar's";
            const int32_t leftY = QHWInt32(r.data(), kQHWSlurLeft + 4),
                          rightY = QHWInt32(r.data(), kQHWSlurRight + 4);
            EXPECT_TRUE(leftY > bandTop && leftY < bandBottom && rightY > bandTop && rightY < bandBottom)
                << "in page pixels, within its staff's band: " << leftY << ", " << rightY;
        }
    }
    // Two of the page's three: a tie touching a slur's notes is read only once
    // the slur is parted from their heads; the slur itself runs on through a
    // head and turns there, steeply down to the next.
    EXPECT_GE(read, 2) << read << " of " << written << " ties and slurs read";
    // Each hairpin's lines touch at its tip: read only once cut apart there.
    EXPECT_EQ(hairpinsWritten, hairpinsRead) << hairpinsRead << " of " << hairpinsWritten << " hairpins read";
}

// A hairpin written under a bar line, across its column, is handed out once
// on its staff, also where its two lines do not meet at the tip and their
// middles lie either side of the bar line. Space 20, lines 3 pixels thick.
TEST_F(PageModeLibrary, AHairpinAcrossABarLineIsHandedOut) {
    struct Case {
        const char* name;
        std::array<int, 4> upper, lower;  // from x, y to x, y
    };
    // clang-format off
    const Case cases[] = {
        {"its lines meeting at the tip",      {300, 240, 500, 230}, {300, 241, 500, 252}},
        {"its lines apart, across the line",  {301, 236, 501, 226}, {302, 242, 498, 254}},
    };
    // clang-format on
    const int32_t top = 100, space = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page drawn;
        drawn.width = 800;
        drawn.height = 400;
        drawn.rowBytes = 100;
        drawn.bits.assign(size_t(drawn.rowBytes) * size_t(drawn.height), 0);
        auto set = [&](int32_t x, int32_t y) {
            drawn.bits[size_t(y) * size_t(drawn.rowBytes) + size_t(x / 8)] |= uint8_t(1u << (x % 8));
        };
        for (int k = 0; k < 5; k++)
            for (int32_t x = 40; x < 760; x++) {
                set(x, top + k * space);
                set(x, top + k * space + 1);
            }
        for (int32_t y = top; y <= top + 4 * space + 1; y++) {
            set(400, y);
            set(401, y);
        }
        for (const std::array<int, 4>& l : {c.upper, c.lower})
            for (int32_t x = l[0]; x <= l[2]; x++) {
                const int32_t y =
                    l[1] + int32_t(std::lround(double(l[3] - l[1]) * (x - l[0]) / (l[2] - l[0])));
                for (int32_t dy = -1; dy <= 1; dy++) set(x, y + dy);
            }
        handwrittenpages::TruthStaff staff;
        staff.top = top;
        staff.space = space;
        staff.left = 40;
        staff.right = 760;
        staff.barRights = {401, 760};
        const handwrittenpages::PageRead read = handwrittenpages::ReadPageThroughLibrary(drawn, {staff});
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(1u, read.barlines.size());
        EXPECT_EQ(1, read.barlines[0]);
        ASSERT_EQ(1u, read.marks.size()) << "one hairpin, handed out once";
        EXPECT_EQ(handwrittenpages::kCrescendo, std::get<2>(read.marks[0]));
    }
}

TEST_F(PageModeLibrary, BadPageRunsAnswerFalse) {
    QHWSetupParams params{};
    params.flags = 0x7fe;
    params.timeNumerator = 4;
    params.timeDenominator = 4;
    const std::vector<uint8_t> entries = handwrittenpages::StaffEntries(pages[0].staves);
    auto setUp = [&] {
        return QHWSucceeded(
            QHW_SetupBitmap(page.bits.data(), nullptr, 0, page.width, page.height, 300, params));
    };
    ASSERT_TRUE(setUp());
    const uint8_t bits[4] = {0xff, 0, 0, 0};
    const QHWEpisodeStroke stroke{1, -1, kQHWStrokeKindOther, bits, 0, 0, 1, 1, 0};
    EXPECT_FALSE(QHWSucceeded(QHW_AddEpisode(&stroke))) << "a page takes no strokes";
    std::vector<uint8_t> many(size_t(kQHWSetupStaffSlots + 1) * kQHWStaffEntryBytes);
    for (int s = 0; s <= kQHWSetupStaffSlots; s++)
        std::memcpy(&many[size_t(s) * kQHWStaffEntryBytes], entries.data(), kQHWStaffEntryBytes);
    EXPECT_FALSE(QHWSucceeded(QHW_SetupStaves(many.data(), nullptr, kQHWSetupStaffSlots + 1)))
        << "more staves than the set-up's slots";

    struct Case {
        const char* name;
        int16_t left, right, top, bottom;
    };
    const Case staves[] = {
        {"lines 1 pixel apart",       150,  1090, 330,  334 },
        {"a staff right of the page", 2000, 2100, 330,  480 },
        {"a staff below the page",    150,  1090, 2000, 2150},
    };
    for (const Case& c : staves) {
        SCOPED_TRACE(c.name);
        QHW_ReleaseBitmap();
        ASSERT_TRUE(setUp());
        std::vector<uint8_t> entry(entries.begin(), entries.begin() + kQHWStaffEntryBytes);
        const int16_t values[] = {c.left, c.right, c.top, c.bottom, 5};
        std::memcpy(entry.data(), values, sizeof values);
        if (!QHWSucceeded(QHW_SetupStaves(entry.data(), nullptr, 1))) continue;
        const uint16_t* labels = nullptr;
        EXPECT_FALSE(QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr)));
    }
}

}  // namespace
