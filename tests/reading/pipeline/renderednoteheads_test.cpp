// The notehead reading on pages LilyPond engraved (tests/fixtures/pages, 300
// dpi), with the shipped "Notation" shapes: the scan alone, and the engine's
// notes taken over with the scan after them: the heads found against the heads
// drawn. The counts go to the test's properties.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/enginetesting.h"
#include "pageimage.h"
#include "reading/core/noteheads.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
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
    BitPage image;
    std::string error;
    EXPECT_TRUE(ReadPageImage(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".tif", &image, &error))
        << error;
    BitPlane plane{image.bytes.data(), image.width, image.height, BitRowBytes(image.width)};
    std::vector<StaveRecord> staves(65);
    std::vector<StaveLineProfile> profiles(kMaxPageStaves);
    int count = 0;
    StaveSearchPage search;
    search.image = plane;
    EXPECT_EQ(kStaveSearchFound,
              SearchPageStaves(search, staves.data(), kMaxPageStaves, profiles.data(), &count));
    AssignStaffInstruments(staves.data(), count);
    ReadingEngineSeam engineSeam = DefaultReadingEngine();
    NoteheadReadingSeam seam = DefaultNoteheadReadingSeam();
    if (!withEngine) seam.findEngineObjectInBox = NoEngineObject;  // as if the engine had found nothing
    SetNoteheadReadingSeam(seam);
    if (withEngine) {
        std::vector<int16_t> lines(size_t(count) * kProfileLines * kProfileSamples);
        for (int i = 0; i < count; i++)
            std::memcpy(&lines[size_t(i) * kProfileLines * kProfileSamples], profiles[size_t(i)].samples,
                        sizeof profiles[size_t(i)].samples);
        EXPECT_EQ(0, engineSeam.init(EngineLanguageFor(0), ""));
        EXPECT_EQ(0, engineSeam.loadPageBitmap(plane.bits, plane.width, plane.height));
        engineSeam.stavesFromApplication(staves.data(), lines.data(), count);
        EXPECT_EQ(0, engineSeam.recognisePage());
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
    if (withEngine) engineSeam.release();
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

class RenderedNoteheadPages : public enginetesting::EngineTest {};

TEST_F(RenderedNoteheadPages, ScannedHeadsAgainstTheDrawing) {
    ASSERT_TRUE(ReadShapeClassifierFile(ReadFile(std::string(MERROWDALE_CLASSIFIER_DATA) + "/Notation"),
                                        gShapeTables));
    ReadingBusy = 0;
    ReadingAbortFlag = 0;
    PageReadingSettings = ReadingSettings{};
    PageReadingSettings.readSmallNotes = true;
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
    gShapeTables = ShapeClassifierTables();
    SetNoteheadReadingSeam(DefaultNoteheadReadingSeam());
}

}  // namespace
