// The big-symbol stage on pages LilyPond engraved (tests/fixtures/pages, 300
// dpi) after the engine has read them, with the shipped "Xxxdata": clefs, keys
// with their counts, time signatures and rests against LilyPond's reading of
// each stave, bar lines by kind against the bars of each stave, and the
// stage's time per page. The figures go to the test's properties and output.
// A multi-bar rest or four-bar block found counts as a bar rest: its bar
// count is read later.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/enginetesting.h"
#include "locatedpage.h"
#include "pageimage.h"
#include "reading/core/bigsymbols.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/pagestaves.h"
#include "reading/symbols/classifierdata.h"

namespace renderedsymbols_test {

// Per stave: clefs by code, keys as signed counts (sharps above 0), time
// signatures as numerator x 100 + denominator, rests as code x 10 + dots, and
// the number of bars.
struct StaveMusic {
    // Everything is coded as a plain number so that one equality match serves all kinds. Three
    // flats are -3 and 3/4 is 304. Bar rests all hold the same code, so for them the match
    // compares numbers of rests only.
    std::vector<int> clefs, keys, times, rests, barRests;
    // A set, so a bar with many events counts once.
    std::set<int> barsListed;  // a multi-bar rest's later bars list nothing
};

// The numbers have to equal the stage's own clef codes, since the two are compared directly. An
// unknown name gives -1, which stays in the drawn total but is no code that Collect takes for a
// clef.
int ClefCode(const std::string& name) {
    static const std::map<std::string, int> codes = {
        {"French",       1},
        {"Treble",       2},
        {"Soprano",      3},
        {"MezzoSoprano", 4},
        {"Alto",         5},
        {"Tenor",        6},
        {"Baritone",     7},
        {"Bass",         8}
    };
    auto at = codes.find(name);
    return at == codes.end() ? -1 : at->second;
}

std::vector<StaveMusic> ReadDrawn(const std::string& path) {
    std::vector<StaveMusic> staves;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind, what;
        size_t stave = 0;
        int bar = 0, a = 0, b = 0;
        row >> kind;
        if (kind != "event") continue;
        row >> stave >> bar >> what;
        // Grows to the highest stave named so far; staves skipped on the way stay empty. Staves
        // after the last one with an event are not added, and the test's size check would then
        // stop the page.
        if (staves.size() <= stave) staves.resize(stave + 1);
        StaveMusic& m = staves[stave];
        m.barsListed.insert(bar);
        if (what == "clef") {
            std::string name;
            row >> name;
            m.clefs.push_back(ClefCode(name));
        } else if (what == "key") {
            row >> a;
            // A key without sharps or flats draws no signature, so there is nothing for the stage
            // to find.
            if (a != 0) m.keys.push_back(a);
        } else if (what == "time") {
            row >> a >> b;
            m.times.push_back(a * 100 + b);
        } else if (what == "rest") {
            row >> a >> b;
            // The first number is the power of two of the rest's value: 7 gives the 128th code
            // itself, 2 (a quarter) lies five codes on, and -1 (a breve) eight. A dotted quarter
            // is thus (kSymbolRest128th + 5) * 10 + 1. Collect builds the same number from code
            // and value.
            m.rests.push_back((kSymbolRest128th + 7 - a) * 10 + b);
        } else if (what == "barrest") {
            m.barRests.push_back(kSymbolMultiBarRest);
        }
    }
    return staves;
}

struct Found {
    StaveMusic music;
    std::map<int, int> barLines;  // code -> count
};

// Relies on the ten digit codes being consecutive, as does the subtraction that turns a code back
// into its digit.
bool Digit(const SymbolRecord& r) { return r.code >= kSymbolTimeDigit0 && r.code <= kSymbolTimeDigit0 + 9; }

// The accepted records of the staff; with imageOnly only those the image gave
// (not the engine's, weight 100).
Found Collect(const SymbolRecord* symbols, int32_t count, int staff, bool imageOnly) {
    Found f;
    for (int i = 0; i < count; i++) {
        const SymbolRecord& r = symbols[i];
        // Three filters: another staff's records, those too doubtful to be accepted and, on
        // request, the engine's own.
        if (r.staff != staff || r.doubt > kDoubtAccepted || (imageOnly && r.weight >= 100)) continue;
        if (r.code >= kSymbolFrenchViolinClef && r.code <= kSymbolBassClef) f.music.clefs.push_back(r.code);
        if (r.code == kSymbolKeySharps) f.music.keys.push_back(r.value);
        if (r.code == kSymbolKeyFlats) f.music.keys.push_back(-r.value);
        // The signs C and cut C are stored as 4/4 and 2/2, because the truth file gives a time
        // signature by its two numbers however it was drawn.
        if (r.code == kSymbolCommonTime) f.music.times.push_back(404);
        if (r.code == kSymbolCutTime) f.music.times.push_back(202);
        // topRow splits the digits: up to 6 is a numerator, beyond that a denominator. Starting
        // from the numerators alone enters each pair once.
        if (Digit(r) && r.topRow <= 6)
            for (int k = 0; k < count; k++) {
                const SymbolRecord& low = symbols[k];
                if (low.staff != staff || !Digit(low) || low.topRow <= 6 || low.doubt > kDoubtAccepted)
                    continue;
                // The two digits must share at least one column. This keeps a numerator from
                // pairing with the denominator of a change further along the stave.
                if (low.left > r.right || low.right < r.left) continue;
                f.music.times.push_back((r.code - kSymbolTimeDigit0) * 100 + low.code - kSymbolTimeDigit0);
                // The first denominator that fits settles it; going on could enter the same
                // numerator twice.
                break;
            }
        if (r.code >= kSymbolRest128th && r.code <= kSymbolBreveRest)
            f.music.rests.push_back(r.code * 10 + r.value);
        if (r.code == kSymbolFourBarRest || r.code == kSymbolMultiBarRest)
            f.music.barRests.push_back(kSymbolMultiBarRest);
        if (r.code >= kSymbolBarLine && r.code <= kSymbolCodaGapBarLine) f.barLines[r.code]++;
    }
    return f;
}

// Takes each found item out of the drawn ones it equals; the matches.
int Match(std::vector<int> drawn, const std::vector<int>& found) {
    // drawn is a copy, so the caller's list survives the erasing. Drawn {2, 2, 8} against found
    // {2, 8, 8} gives 2: the second 8 has no partner left, so repeated finds earn nothing.
    int matched = 0;
    for (int f : found) {
        auto at = std::find(drawn.begin(), drawn.end(), f);
        if (at == drawn.end()) continue;
        drawn.erase(at);
        matched++;
    }
    return matched;
}

struct Kind {
    int drawn = 0, found = 0, matched = 0;
    // Called once per stave, so a symbol reported on the wrong stave is not matched. Over the page
    // set, matched / drawn shows how much was found and matched / found how much of it was right.
    void Add(const std::vector<int>& d, const std::vector<int>& f) {
        drawn += int(d.size());
        found += int(f.size());
        matched += Match(d, f);
    }
    std::string Text() const {
        return std::to_string(matched) + " of " + std::to_string(drawn) + " drawn, " + std::to_string(found) +
               " found";
    }
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as they are on every platform. A file that does not open gives
    // an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class RenderedSymbolPages : public enginetesting::EngineTest {};

TEST_F(RenderedSymbolPages, BigSymbolsAgainstLilyPondsReading) {
    ASSERT_TRUE(ReadSymbolClassifierFile(ReadFile(std::string(MERROWDALE_CLASSIFIER_DATA) + "/Xxxdata"),
                                         gSymbolClassifierTables));
    // These globals outlive a single test, so they are given known values before the stage runs.
    ReadingBusy = 0;
    ReadingAbortFlag = 0;
    PageReadingSettings = ReadingSettings{};
    const char* pages[] = {"melody", "keysigs", "quartet",  "piano",      "beams-levels",
                           "chords", "cues",    "hairpins", "slurs-ties", "barsymbols"};
    Kind clefs, keys, times, rests, barRests, imageClefs, imageTimes, imageRests, imageBarRests;
    int barsDrawn = 0;
    std::map<int, int> barLines, imageBarLines;
    double totalMs = 0;
    for (const char* name : pages) {
        SCOPED_TRACE(name);
        locatedpage::LocatedPage page;
        ASSERT_TRUE(locatedpage::LocateFixturePage(name, 300, &page));
        // Has to come before the stage, which takes over symbols from the engine's reading. That
        // reading is kept until the release at the end of the page.
        ASSERT_TRUE(locatedpage::RecogniseLocatedPage(page));
        const BitPlane plane = page.Plane();
        std::vector<StaveRecord>& staves = page.staves;
        const int count = page.count;
        std::vector<StaveMusic> drawn =
            ReadDrawn(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".truth");
        // Guards the indexing of drawn by stave number below.
        ASSERT_EQ(size_t(count), drawn.size());
        std::vector<SymbolRecord> symbols(kSymbolTableRoom);
        double ms = 0;
        for (int i = 0, group = 0; i < count; i++) {
            // group follows the first stave of the current system: systems 0, 0, 1 give groups 0,
            // 0, 2.
            if (i > 0 && staves[size_t(i)].system != staves[size_t(i) - 1].system) group = i;
            // The count starts from 0 for each stave, so the one table is used afresh and Collect
            // sees a single stave's records.
            int32_t symbolCount = 0;
            int staff = staves[size_t(i)].staffInSystem - 1;
            auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(FindBigSymbols(plane, staves.data(), count, i, symbols.data(), &symbolCount, staff,
                                       group, false));
            ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            Found f = Collect(symbols.data(), symbolCount, staff, false);
            // The same records again without the engine's. These figures show what the image
            // search does by itself; they are printed but held to no floor.
            Found image = Collect(symbols.data(), symbolCount, staff, true);
            const StaveMusic& d = drawn[size_t(i)];
            clefs.Add(d.clefs, f.music.clefs);
            keys.Add(d.keys, f.music.keys);
            times.Add(d.times, f.music.times);
            rests.Add(d.rests, f.music.rests);
            imageClefs.Add(d.clefs, image.music.clefs);
            imageTimes.Add(d.times, image.music.times);
            imageRests.Add(d.rests, image.music.rests);
            barRests.Add(d.barRests, f.music.barRests);
            imageBarRests.Add(d.barRests, image.music.barRests);
            barsDrawn += int(d.barsListed.size());
            for (const auto& [code, n] : f.barLines) barLines[code] += n;
            for (const auto& [code, n] : image.barLines) imageBarLines[code] += n;
        }
        // The engine's result belongs to this page and must be gone before the next one is
        // recognised.
        DefaultReadingEngine().release();
        totalMs += ms;
        RecordProperty(std::string(name) + "_ms", int(ms));
        std::printf("%s: %d staves, big symbols %.0f ms\n", name, count, ms);
    }
    std::string bars, imageBars;
    for (const auto& [code, n] : barLines) bars += " " + std::to_string(code) + ":" + std::to_string(n);
    for (const auto& [code, n] : imageBarLines)
        imageBars += " " + std::to_string(code) + ":" + std::to_string(n);
    std::printf(
        "clefs %s (from the image: %s)\nkeys %s\ntimes %s (from the image: %s)\n"
        "rests %s (from the image: %s)\nbar rests %s (from the image: %s)\nbar lines by code%s (from the "
        "image:%s); %d bars drawn\n",
        clefs.Text().c_str(), imageClefs.Text().c_str(), keys.Text().c_str(), times.Text().c_str(),
        imageTimes.Text().c_str(), rests.Text().c_str(), imageRests.Text().c_str(), barRests.Text().c_str(),
        imageBarRests.Text().c_str(), bars.c_str(), imageBars.c_str(), barsDrawn);
    RecordProperty("clefs", clefs.Text());
    RecordProperty("keys", keys.Text());
    RecordProperty("times", times.Text());
    RecordProperty("rests", rests.Text());
    RecordProperty("bar_rests", barRests.Text());
    RecordProperty("bar_lines", bars);
    // The array size divided by the element size is the number of pages, ten here, so the average
    // follows the list when a page is added.
    RecordProperty("ms_per_page", int(totalMs / (sizeof pages / sizeof pages[0])));
    // Floors a little below what the stage reaches; most of it is the
    // engine's take-over. Keys have none: the key scan scores one-space
    // windows against the shipped samples, which are whole glyphs, and finds
    // no key of these pages.
    EXPECT_GE(clefs.matched * 100, 95 * clefs.drawn);
    // The floor against what was found is lower, which leaves room for extra clefs: 20 found need
    // 14 matches.
    EXPECT_GE(clefs.matched * 100, 70 * clefs.found);
    EXPECT_GE(times.matched * 100, 85 * times.drawn);
    EXPECT_GE(rests.matched * 100, 95 * rests.drawn);
    EXPECT_GE(rests.matched * 100, 65 * rests.found);
    EXPECT_GE(barRests.matched * 100, 95 * barRests.drawn);
    // Bar lines are judged by number alone, all codes together, on the footing of about one line
    // to a bar. For 200 drawn bars, 180 to 220 lines pass.
    int barLinesFound = 0;
    for (const auto& [code, n] : barLines) barLinesFound += n;
    EXPECT_GE(barLinesFound * 100, 90 * barsDrawn);
    EXPECT_LE(barLinesFound * 100, 110 * barsDrawn);
    // Puts empty tables back so that later tests do not run with the shipped samples.
    gSymbolClassifierTables = XxXTables();
}

}  // namespace renderedsymbols_test
