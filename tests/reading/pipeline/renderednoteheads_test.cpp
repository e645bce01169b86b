// The notehead reading on pages LilyPond engraved (tests/fixtures/pages, 300
// dpi), with the shipped "Notation" shapes: the scan alone, and the engine's
// notes taken over with the scan after them: the heads found against the heads
// drawn; and the engine's notes, rests and clefs as the take-over turns them
// into records, against LilyPond's own reading of the page. The counts go to
// the test's properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

#include "engine/enginetesting.h"
#include "locatedpage.h"
#include "pageimage.h"
#include "reading/core/enginechords.h"
#include "reading/core/enginesymbols.h"
#include "reading/core/noteheads.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/core/stemtracing.h"
#include "reading/pipeline/pagestaves.h"

namespace {

struct DrawnHead {
    double left, top, right, bottom;
    bool found = false;
};

std::vector<DrawnHead> ReadHeads(const std::string& path) {
    std::vector<DrawnHead> heads;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind;
        row >> kind;
        if (kind != "head") continue;
        DrawnHead h{};
        row >> h.left >> h.top >> h.right >> h.bottom;
        heads.push_back(h);
    }
    return heads;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Tally {
    int drawn = 0, found = 0, right = 0, recalled = 0;
    double ms = 0;
};

int NoEngineObject(const StaveRecord*, int, int, int, int, int, int, int, int) { return -1; }

// With the engine: the page recognised first; its notes are taken over and
// the scan leaves the places of its objects alone.
Tally ReadPageHeads(const std::string& name, bool withEngine) {
    Tally t;
    locatedpage::LocatedPage page;
    EXPECT_TRUE(locatedpage::LocateFixturePage(name, 300, &page));
    const BitPlane plane = page.Plane();
    std::vector<StaveRecord>& staves = page.staves;
    const int count = page.count;
    NoteheadReadingSeam seam = DefaultNoteheadReadingSeam();
    if (!withEngine) seam.findEngineObjectInBox = NoEngineObject;  // as if the engine had found nothing
    SetNoteheadReadingSeam(seam);
    if (withEngine) {
        EXPECT_TRUE(locatedpage::RecogniseLocatedPage(page));
    }
    std::vector<NoteRecord> notes(kNoteTableRoom);
    int32_t noteCount = 0;
    int group = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) {
        if (i > 0 && staves[size_t(i)].system != staves[size_t(i) - 1].system) group = i;
        EXPECT_TRUE(ReadStaveNoteheads(plane, staves.data(), count, i, notes.data(), &noteCount,
                                       staves[size_t(i)].staffInSystem - 1, group, false));
    }
    t.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (withEngine) DefaultReadingEngine().release();
    std::vector<DrawnHead> drawn = ReadHeads(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".truth");
    t.drawn = int(drawn.size());
    t.found = noteCount;
    for (int i = 0; i < noteCount; i++) {
        const NoteRecord& n = notes[size_t(i)];
        double cx = (n.left + n.right) / 2.0, cy = (n.top + n.bottom) / 2.0;
        bool right = false;
        for (DrawnHead& h : drawn) {
            if (cx < h.left || cx > h.right || cy < h.top || cy > h.bottom) continue;
            right = true;
            if (!h.found) t.recalled++;
            h.found = true;
        }
        t.right += right;
    }
    return t;
}

// Every test reads with the settings a read starts with, small notes read;
// the shape tables and the seam are put back at the end.
class RenderedNoteheadPages : public enginetesting::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ReadingBusy = 0;
        ReadingAbortFlag = 0;
        PageReadingSettings = ReadingSettings{};
        PageReadingSettings.readSmallNotes = true;
    }
    void TearDown() override {
        gShapeTables = ShapeClassifierTables();
        SetNoteheadReadingSeam(DefaultNoteheadReadingSeam());
        EngineTest::TearDown();
    }
    // The shipped "Notation" shapes, which the scan's filled form is scored by.
    static bool LoadNotationShapes() {
        return ReadShapeClassifierFile(ReadFile(std::string(MERROWDALE_CLASSIFIER_DATA) + "/Notation"),
                                       gShapeTables);
    }
};

TEST_F(RenderedNoteheadPages, ScannedHeadsAgainstTheDrawing) {
    ASSERT_TRUE(LoadNotationShapes());
    // Floors in percent, a little below what the reading reaches. Alone the
    // scan's half form also fires on clefs, time signatures and final bar
    // lines, which the engine's objects keep it from; the cue page's small
    // heads are looked for only beside the engine's cue notes. With the engine
    // nearly every head is its own, taken over.
    struct Page {
        const char* name;
        bool engine;
        int rightPct, recallPct;
    } pages[] = {
        {"chords", false, 80, 75},
        {"cues",   false, 40, 25},
        {"chords", true,  95, 92},
        {"cues",   true,  90, 92},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(std::string(p.name) + (p.engine ? " after the engine" : " alone"));
        Tally t = ReadPageHeads(p.name, p.engine);
        std::string key = std::string(p.name) + (p.engine ? "_engine" : "_alone");
        RecordProperty(key + "_drawn", t.drawn);
        RecordProperty(key + "_found", t.found);
        RecordProperty(key + "_right", t.right);
        RecordProperty(key + "_recalled", t.recalled);
        RecordProperty(key + "_ms", int(t.ms));
        EXPECT_GE(t.right * 100, p.rightPct * t.found);
        EXPECT_GE(t.recalled * 100, p.recallPct * t.drawn);
    }
}

// LilyPond's reading of the page (the truth's event lines): per stave its
// notes as (step, duration code, dots), its rests as (code, dots) and
// its clefs as codes.
struct DrawnMusic {
    std::vector<std::vector<std::array<int, 3>>> notes;
    std::vector<std::vector<std::array<int, 2>>> rests;
    std::vector<std::vector<int>> clefs;
};

DrawnMusic ReadDrawnMusic(const std::string& path) {
    DrawnMusic m;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind, what;
        size_t stave = 0;
        int bar = 0;
        row >> kind;
        if (kind != "event") continue;
        row >> stave >> bar >> what;
        if (m.notes.size() <= stave) {
            m.notes.resize(stave + 1);
            m.rests.resize(stave + 1);
            m.clefs.resize(stave + 1);
        }
        int a = 0, b = 0, c = 0;
        if (what == "note") {
            // Position downwards from the middle line, log2 of the value, dots
            // (then a grace flag; the engine's small heads are cue and grace
            // notes alike, so it is not compared).
            row >> a >> b >> c;
            m.notes[stave].push_back({16 - a, 7 - b, c});
        } else if (what == "rest") {
            row >> a >> b;
            m.rests[stave].push_back({kSymbolRest128th + 7 - a, b});
        } else if (what == "clef") {
            std::string name;
            row >> name;
            m.clefs[stave].push_back(name == "Bass"     ? kSymbolBassClef
                                     : name == "Treble" ? kSymbolTrebleClef
                                                        : 5);
        }
    }
    return m;
}

// Takes each found item out of the drawn ones it equals; the matches.
template <class T>
int Match(std::vector<T> drawn, const std::vector<T>& found) {
    int matched = 0;
    for (const T& f : found) {
        auto at = std::find(drawn.begin(), drawn.end(), f);
        if (at == drawn.end()) continue;
        drawn.erase(at);
        matched++;
    }
    return matched;
}

TEST_F(RenderedNoteheadPages, EngineTakeOverAgainstLilyPondsReading) {
    // Floors in percent, a little below what the take-over reaches: notes by
    // step, value and dots (precision against the notes taken, recall
    // against those drawn); rests by code and dots; clefs by code.
    struct Page {
        const char* name;
        int notePrecision, noteRecall, restPct, clefPct;
    } pages[] = {
        {"piano",        95, 97, 0,  100},
        {"beams-levels", 97, 97, 95, 100},
        {"chords",       97, 87, 0,  100},
        {"cues",         85, 80, 0,  100},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.name);
        locatedpage::LocatedPage page;
        ASSERT_TRUE(locatedpage::LocateFixturePage(p.name, 300, &page));
        ASSERT_TRUE(locatedpage::RecogniseLocatedPage(page));
        std::vector<StaveRecord>& staves = page.staves;
        const int count = page.count;
        DrawnMusic drawn = ReadDrawnMusic(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + p.name + ".truth");
        ASSERT_EQ(size_t(count), drawn.notes.size());
        std::vector<NoteRecord> notes(kNoteTableRoom);
        std::vector<SymbolRecord> symbols(kSymbolTableRoom);
        int taken = 0, drawnNotes = 0, notesMatched = 0, drawnRests = 0, restsMatched = 0, drawnClefs = 0,
            clefsMatched = 0;
        for (int i = 0; i < count; i++) {
            int32_t noteCount = 0, symbolCount = 0;
            int position = GetStaveIndexInSystem(staves.data(), count, i),
                staff = staves[size_t(i)].staffInSystem - 1;
            EXPECT_TRUE(
                NotesFromEngineChords(staves.data(), position, count, notes.data(), &noteCount, staff, i));
            EXPECT_TRUE(
                TakeOverEngineSymbols(staves.data(), position, symbols.data(), &symbolCount, staff, i));
            std::vector<std::array<int, 3>> foundNotes;
            for (int k = 0; k < noteCount; k++)
                if (notes[size_t(k)].headForm == 0)
                    foundNotes.push_back(
                        {notes[size_t(k)].step, notes[size_t(k)].duration, notes[size_t(k)].dots});
            std::vector<std::array<int, 2>> foundRests;
            std::vector<int> foundClefs;
            for (int k = 0; k < symbolCount; k++) {
                const SymbolRecord& r = symbols[size_t(k)];
                if (r.code >= kSymbolRest128th && r.code <= kSymbolBreveRest)
                    foundRests.push_back({r.code, int(r.value)});
                if (r.code >= kSymbolFrenchViolinClef && r.code <= kSymbolBassClef)
                    foundClefs.push_back(r.code);
            }
            taken += int(foundNotes.size());
            drawnNotes += int(drawn.notes[size_t(i)].size());
            notesMatched += Match(drawn.notes[size_t(i)], foundNotes);
            drawnRests += int(drawn.rests[size_t(i)].size());
            restsMatched += Match(drawn.rests[size_t(i)], foundRests);
            drawnClefs += int(drawn.clefs[size_t(i)].size());
            clefsMatched += Match(drawn.clefs[size_t(i)], foundClefs);
        }
        DefaultReadingEngine().release();
        std::string key = p.name;
        RecordProperty(key + "_notes_drawn", drawnNotes);
        RecordProperty(key + "_notes_taken", taken);
        RecordProperty(key + "_notes_matched", notesMatched);
        RecordProperty(key + "_rests", std::to_string(restsMatched) + "/" + std::to_string(drawnRests));
        RecordProperty(key + "_clefs", std::to_string(clefsMatched) + "/" + std::to_string(drawnClefs));
        EXPECT_GE(notesMatched * 100, p.notePrecision * taken);
        EXPECT_GE(notesMatched * 100, p.noteRecall * drawnNotes);
        EXPECT_GE(restsMatched * 100, p.restPct * drawnRests);
        EXPECT_GE(clefsMatched * 100, p.clefPct * drawnClefs);
    }
}

// ---- The scan beside the engine on every engraved page --------------------

// A drawn head: its box, its centre row and whether a read head took it.
struct TruthHead {
    double left, top, right, bottom;
    bool taken = false;
    double Row() const { return (top + bottom) / 2; }
};

// The "head" rows of a LilyPond page's .truth or a MuseScore page's .heads.
std::vector<TruthHead> ReadTruthHeads(const std::string& path) {
    std::vector<TruthHead> heads;
    for (const DrawnHead& h : ReadHeads(path)) heads.push_back({h.left, h.top, h.right, h.bottom});
    return heads;
}

// Milliseconds of processor time of this thread: on a shared machine the
// wall clock counts the other processes' time as well.
double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What the take-over and the engine heads' stem measurement cost, so that
// the scan's own time is the rest of the notehead reading.
double gTakeOverMs = 0;

bool TimedTakeOver(const StaveRecord* staves, int position, int count, NoteRecord* notes, int32_t* n,
                   int staff, int stave) {
    const double start = ThreadMs();
    bool ok = NotesFromEngineChords(staves, position, count, notes, n, staff, stave);
    gTakeOverMs += ThreadMs() - start;
    return ok;
}

void TimedStems(const BitPlane& page, NoteRecord* notes, int32_t count, int firstStave,
                const StaveRecord* staves, int staveCount, int start, float halfSpace) {
    const double begin = ThreadMs();
    MeasureStemCandidates(page, notes, count, firstStave, staves, staveCount, start, halfSpace);
    gTakeOverMs += ThreadMs() - begin;
}

// One page's heads: the engine's, the scan's (right: a drawn head no other
// read head took, at its place and step; again: a drawn head already taken;
// wrong: no drawn head there), and the drawn heads found by either.
struct HeadCounts {
    int drawn = 0, engine = 0, engineRight = 0, scanned = 0, scanRight = 0, scanAgain = 0, recalled = 0;
    double scanMs = 0;
    int Read() const { return engine + scanned; }
    int Right() const { return engineRight + scanRight; }
    HeadCounts& operator+=(const HeadCounts& o) {
        drawn += o.drawn, engine += o.engine, engineRight += o.engineRight, scanned += o.scanned;
        scanRight += o.scanRight, scanAgain += o.scanAgain, recalled += o.recalled, scanMs += o.scanMs;
        return *this;
    }
};

// The drawn head at the read head's place: its middle column within the
// box and the row of its step within a quarter space of the box's middle.
TruthHead* DrawnHeadAt(std::vector<TruthHead>& drawn, const NoteRecord& n, int y, double spacing) {
    double cx = (n.left + n.right) / 2.0;
    TruthHead* best = nullptr;
    for (TruthHead& h : drawn) {
        if (cx < h.left || cx > h.right || std::abs(y - h.Row()) > spacing / 4) continue;
        if (!best || (best->taken && !h.taken)) best = &h;
    }
    return best;
}

HeadCounts MeasurePageHeads(const std::string& image, const std::string& truth) {
    HeadCounts c;
    locatedpage::LocatedPage page;
    EXPECT_TRUE(locatedpage::LocatePageImage(image, 300, &page));
    EXPECT_TRUE(locatedpage::RecogniseLocatedPage(page));
    const BitPlane plane = page.Plane();
    const StaveRecord* staves = page.staves.data();
    std::vector<TruthHead> drawn = ReadTruthHeads(truth);
    c.drawn = int(drawn.size());
    std::vector<NoteRecord> notes(kNoteTableRoom);
    int32_t count = 0;
    int group = 0;
    gTakeOverMs = 0;
    double readingMs = 0;
    for (int i = 0; i < page.count; i++) {
        if (i > 0 && staves[i].system != staves[i - 1].system) group = i;
        const int first = count;
        const double start = ThreadMs();
        EXPECT_TRUE(ReadStaveNoteheads(plane, staves, page.count, i, notes.data(), &count,
                                       staves[i].staffInSystem - 1, group, false));
        readingMs += ThreadMs() - start;
        const double spacing = GetStaveLineSpacing(staves, page.count, i);
        // The engine's heads claim their drawn heads before the scan's do.
        for (bool scanned : {false, true})
            for (int k = first; k < count; k++) {
                const NoteRecord& n = notes[size_t(k)];
                if ((n.weight < kWeightRecognised) != scanned) continue;
                const int x = (n.left + n.right) / 2;
                const int y = NotePositionToY(staves, page.count, i, x,
                                              StepToNotePosition(n.step, staves[i].lineCount));
                TruthHead* h = DrawnHeadAt(drawn, n, y, spacing);
                const bool fresh = h && !h->taken;
                if (h) h->taken = true;
                if (scanned && !h && std::getenv("MERROWDALE_SHOW_WRONG_HEADS"))
                    std::printf("  wrong: stave %d box %d,%d-%d,%d step %d %s%s confidence %d\n", i, n.left,
                                n.top, n.right, n.bottom, n.step,
                                n.duration == kDurationHalf ? "half" : "quarter", n.cue ? " small" : "",
                                n.confidence);
                (scanned ? c.scanned : c.engine)++;
                (scanned ? c.scanRight : c.engineRight) += fresh;
                c.scanAgain += scanned && h && !fresh;
                c.recalled += fresh;
            }
    }
    c.scanMs = readingMs - gTakeOverMs;
    DefaultReadingEngine().release();
    return c;
}

std::string Pct(int part, int whole) {
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f", whole ? 100.0 * part / whole : 0.0);
    return text;
}

void PrintHeadCounts(const char* name, const HeadCounts& c) {
    std::printf("%-16s %5d %6d %5d %6d %5d %5d %5d %7s %7s %7s %7s %7.1f\n", name, c.drawn, c.engine,
                c.engineRight, c.scanned, c.scanRight, c.scanAgain, c.scanned - c.scanRight - c.scanAgain,
                Pct(c.engineRight, c.drawn).c_str(), Pct(c.engineRight, c.engine).c_str(),
                Pct(c.recalled, c.drawn).c_str(), Pct(c.Right(), c.Read()).c_str(), c.scanMs);
}

// The measurement over every engraved page, on request
// (MERROWDALE_MEASURE_PAGES=1; times from a Release build): per page the
// drawn heads, the engine's heads and how many are right, the heads the scan
// adds (right, again on a head already read, wrong), recall and precision of
// the engine's heads alone and of the whole notehead reading, and the scan's
// milliseconds of processor time (the notehead reading without the take-over
// and the engine heads' stems). MERROWDALE_SHOW_WRONG_HEADS=1 lists the
// scan's wrong heads.
TEST_F(RenderedNoteheadPages, ScanBesideTheEngineOnEveryPage) {
    if (!std::getenv("MERROWDALE_MEASURE_PAGES")) GTEST_SKIP() << "set MERROWDALE_MEASURE_PAGES=1";
    ASSERT_TRUE(LoadNotationShapes());
    NoteheadReadingSeam seam = DefaultNoteheadReadingSeam();
    seam.notesFromEngineChords = TimedTakeOver;
    seam.measureStemCandidates = TimedStems;
    SetNoteheadReadingSeam(seam);
    std::printf("%-16s %5s %6s %5s %6s %5s %5s %5s %7s %7s %7s %7s %7s\n", "page", "drawn", "engine", "right",
                "scan+", "right", "again", "wrong", "eng.rec", "eng.pre", "recall", "precis", "scan ms");
    const std::string pages = MERROWDALE_PAGE_FIXTURES, musescore = MERROWDALE_MUSESCORE_FIXTURES;
    struct Set {
        const char* name;
        std::vector<const char*> pages;
        std::string folder, truth;
    } sets[] = {
        {"LilyPond",
         {"melody", "piano", "quartet", "beams-levels", "chords", "cues", "hairpins", "keysigs", "slurs-ties",
          "barsymbols"},
         pages,     ".truth"},
        {"MuseScore 3",
         {"ms-melody", "ms-chords", "ms-beams", "ms-dotted", "ms-tuplets", "ms-voices"},
         musescore, ".heads"},
    };
    for (const Set& set : sets) {
        HeadCounts all;
        for (const char* name : set.pages) {
            SCOPED_TRACE(name);
            HeadCounts c =
                MeasurePageHeads(set.folder + "/" + name + ".tif", set.folder + "/" + name + set.truth);
            PrintHeadCounts(name, c);
            all += c;
        }
        all.scanMs /= double(set.pages.size());  // per page
        PrintHeadCounts(set.name, all);
    }
}

}  // namespace
