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
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

namespace renderednoteheads_test {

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

}  // namespace renderednoteheads_test
