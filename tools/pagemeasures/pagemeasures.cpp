// pagemeasures: page reading's stages measured on the engraved pages of
// tests/fixtures (LilyPond's and MuseScore 3's, 300 dpi), page by page. The
// tests hold floors on a few of these pages; this prints the figures over all
// of them, for a change to a stage to be judged by.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

#include "engine/core/paths.h"
#include "pagedrawing.h"
#include "pageimage.h"
#include "pagelocation.h"
#include "programfolder.h"
#include "reading/core/enginechords.h"
#include "reading/core/noteheads.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/core/stemtracing.h"
#include "reading/pipeline/greythreshold.h"
#include "reading/pipeline/linesremoval.h"
#include "reading/pipeline/pageclean.h"
#include "reading/pipeline/pagestaves.h"
#include "reading/symbols/classifierdata.h"
#include "stemscores.h"

namespace {

// Runs one of three measurements chosen on the command line and prints its figures, with failures
// going to stderr and into the exit code. Stem figures come ready-made from stemscores. Notehead
// figures come from locating a page, running the engine on it, reading the staves one by one and
// matching the read heads to the drawn ones. Stage times come from clocking three passes over each
// page. The notehead run depends on shared state: the settings, the shape tables and a seam of
// timed wrappers that add to gTakeOverMs must be in place before the first page, and the engine is
// released after each page it has read.
const char kUsage[] =
    "usage: pagemeasures stems | noteheads [--show-wrong] | stages\n"
    "\n"
    "  stems      per page: stems and beams traced on the drawn heads against the\n"
    "             drawing (candidates before the stem passes, so chords and voices\n"
    "             score low), then the note-value stage's values and stem directions\n"
    "  noteheads  per page and engraver: the drawn heads, the engine's heads and how\n"
    "             many are right, the heads the scan adds (right, again on a head\n"
    "             already read, wrong), recall and precision of the engine alone and\n"
    "             of the whole notehead reading, and the scan's milliseconds of\n"
    "             processor time (without the take-over and the engine heads' stems);\n"
    "             --show-wrong lists the scan's wrong heads\n"
    "  stages     milliseconds of grey preparation, stave location and line removal\n"
    "             on the LilyPond pages melody, piano and quartet\n"
    "\n"
    "Times mean something only from an optimised build without the sanitizers:\n"
    "  cmake -S . -B build/native-rel -DCMAKE_BUILD_TYPE=Release\n"
    "  cmake --build build/native-rel --target pagemeasures\n"
    "  build/native-rel/tools/pagemeasures/pagemeasures noteheads\n";

// Handed to each stage as it stands rather than taken from the image, so pages engraved at another
// resolution would need a change here.
const int kDpi = 300;
const std::string kLilyPondPages = MERROWDALE_PAGE_FIXTURES, kMuseScorePages = MERROWDALE_MUSESCORE_FIXTURES;

// ---- Stems and note values -----------------------------------------------

int MeasureStems() {
    // A failed page adds to this count but doesn't stop the run: its reason goes to stderr, its
    // row is still printed from whatever was counted, and the exit code turns to 1.
    int failures = 0;
    for (const char* name :
         {"melody", "piano", "quartet", "chords", "cues", "hairpins", "keysigs", "slurs-ties"}) {
        const stemscores::Score s = stemscores::TracePage(kLilyPondPages, name);
        if (!s.error.empty()) std::fprintf(stderr, "%s\n", s.error.c_str()), failures++;
        std::printf("%s\n", stemscores::DescribeScore(name, s).c_str());
    }
    // The second pass prepares the pages afresh, since TracePage and ValuePage each load and
    // locate for themselves and share nothing.
    for (const char* name : {"melody", "piano", "quartet", "beams-levels", "chords", "cues", "hairpins",
                             "keysigs", "slurs-ties"}) {
        const stemscores::Values v = stemscores::ValuePage(kLilyPondPages, name);
        if (!v.error.empty()) std::fprintf(stderr, "%s\n", v.error.c_str()), failures++;
        std::printf("%s\n", stemscores::DescribeValues(name, v).c_str());
    }
    return failures == 0 ? 0 : 1;
}

// ---- The notehead scan beside the engine ---------------------------------

// A drawn head: its box, its centre row and whether a read head took it.
struct TruthHead {
    // Image pixels with rows growing downwards, kept as fractions because the drawing's
    // coordinates need not fall on whole pixels.
    double left, top, right, bottom;
    bool taken = false;
    double Row() const { return (top + bottom) / 2; }
};

// The "head" rows of a LilyPond page's .truth or a MuseScore page's .heads.
std::vector<TruthHead> ReadTruthHeads(const std::string& path) {
    // Rows of other kinds are skipped, and words after the fourth number of a head row are not
    // read. A file that doesn't open gives an empty list, so the page counts no drawn heads.
    std::vector<TruthHead> heads;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream row(text);
        std::string kind;
        row >> kind;
        if (kind != "head") continue;
        // Zeroed first, so a row that breaks off early leaves zeros in the missing places and not
        // stray values.
        TruthHead h{};
        row >> h.left >> h.top >> h.right >> h.bottom;
        heads.push_back(h);
    }
    return heads;
}

// Milliseconds of processor time of this thread: on a shared machine the
// wall clock counts the other processes' time as well.
double ThreadMs() {
    // Only differences between two calls on the same thread mean anything. Work that a stage
    // handed to another thread would not be counted.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What the take-over and the engine heads' stem measurement cost, so that
// the scan's own time is the rest of the notehead reading.
double gTakeOverMs = 0;

// Stands in for the seam's notesFromEngineChords. It passes arguments and result through
// unchanged, so the reading goes on as it would without the clock.
bool TimedTakeOver(const StaveRecord* staves, int position, int count, NoteRecord* notes, int32_t* n,
                   int staff, int stave) {
    const double start = ThreadMs();
    bool ok = NotesFromEngineChords(staves, position, count, notes, n, staff, stave);
    gTakeOverMs += ThreadMs() - start;
    return ok;
}

// Stands in for the seam's measureStemCandidates and adds to the same total as TimedTakeOver,
// since both costs are taken off the reading time together.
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
    // Each read head counts once under engine or scanned. A drawn head is credited to the first
    // read head that takes it, so recalled equals engineRight + scanRight. The scan's wrong heads
    // have no field: they are scanned - scanRight - scanAgain.
    int drawn = 0, engine = 0, engineRight = 0, scanned = 0, scanRight = 0, scanAgain = 0, recalled = 0;
    double scanMs = 0;
    int Read() const { return engine + scanned; }
    int Right() const { return engineRight + scanRight; }
    // Adds raw counts, so percentages worked out from a total weigh each head alike and not each
    // page alike.
    HeadCounts& operator+=(const HeadCounts& o) {
        drawn += o.drawn, engine += o.engine, engineRight += o.engineRight, scanned += o.scanned;
        scanRight += o.scanRight, scanAgain += o.scanAgain, recalled += o.recalled, scanMs += o.scanMs;
        return *this;
    }
};

// The drawn head at the read head's place: its middle column within the
// box and the row of its step within a quarter space of the box's middle.
TruthHead* DrawnHeadAt(std::vector<TruthHead>& drawn, const NoteRecord& n, int y, double spacing) {
    // With a line spacing of 20 the row may be off by 5 pixels at most, while a neighbouring step
    // lies 10 away, so a head read one step wrong finds nothing here.
    double cx = (n.left + n.right) / 2.0;
    TruthHead* best = nullptr;
    for (TruthHead& h : drawn) {
        if (cx < h.left || cx > h.right || std::abs(y - h.Row()) > spacing / 4) continue;
        // A free head replaces a taken one, but nothing replaces a free one. Where two drawn heads
        // overlap, the second read head therefore gets the second drawn head. A taken head comes
        // back only when no free one fits, which the caller counts as read again.
        if (!best || (best->taken && !h.taken)) best = &h;
    }
    return best;
}

// Fills *out only on success; on failure it returns false with the reason in *error. Once
// recognition has been tried, every way out releases the engine, so the next page starts with a
// fresh one.
bool MeasurePageHeads(const std::string& image, const std::string& truth, bool showWrong, HeadCounts* out,
                      std::string* error) {
    HeadCounts c;
    pagelocation::LocatedPage page;
    if (!pagelocation::LocatePageImage(image, kDpi, &page, error)) return false;
    if (!pagelocation::RecogniseLocatedPage(page, error)) {
        DefaultReadingEngine().release();
        return false;
    }
    const BitPlane plane = page.Plane();
    const StaveRecord* staves = page.staves.data();
    std::vector<TruthHead> drawn = ReadTruthHeads(truth);
    c.drawn = int(drawn.size());
    // One table serves the whole page: each stave's notes are appended behind those of the staves
    // before it, and count carries on from stave to stave.
    std::vector<NoteRecord> notes(kNoteTableRoom);
    int32_t count = 0;
    int group = 0;
    // Cleared for each page, because it is subtracted from this page's reading time alone.
    gTakeOverMs = 0;
    double readingMs = 0;
    for (int i = 0; i < page.count; i++) {
        // group is the index of the system's first stave. With systems 1, 1, 2, 2 it is 0 for
        // staves 0 and 1, and 2 for staves 2 and 3. This relies on the staves of a system standing
        // next to each other.
        if (i > 0 && staves[i].system != staves[i - 1].system) group = i;
        // Marks where this stave's notes begin, so that the matching below looks at the new ones
        // only.
        const int first = count;
        const double start = ThreadMs();
        // The timed wrappers run inside this call, so their cost is part of the difference taken
        // after it and has to come off again at the end of the page.
        if (!ReadStaveNoteheads(plane, staves, page.count, i, notes.data(), &count,
                                staves[i].staffInSystem - 1, group, false)) {
            DefaultReadingEngine().release();
            *error = image + ": notehead reading failed on stave " + std::to_string(i);
            return false;
        }
        readingMs += ThreadMs() - start;
        const double spacing = GetStaveLineSpacing(staves, page.count, i);
        // The engine's heads claim their drawn heads before the scan's do.
        for (bool scanned : {false, true})
            for (int k = first; k < count; k++) {
                const NoteRecord& n = notes[size_t(k)];
                // The weight tells the two sources apart: below kWeightRecognised the head came
                // from the scan, otherwise from the engine.
                if ((n.weight < kWeightRecognised) != scanned) continue;
                const int x = (n.left + n.right) / 2;
                // The row is worked out from the step that was read and not from the box, so the
                // match tests pitch as well as place.
                const int y = NotePositionToY(staves, page.count, i, x,
                                              StepToNotePosition(n.step, staves[i].lineCount));
                TruthHead* h = DrawnHeadAt(drawn, n, y, spacing);
                // Has to be settled before the head is marked as taken on the next line;
                // afterwards each match would look like a repeat.
                const bool fresh = h && !h->taken;
                if (h) h->taken = true;
                if (scanned && !h && showWrong)
                    std::printf("  wrong: stave %d box %d,%d-%d,%d step %d %s%s confidence %d\n", i, n.left,
                                n.top, n.right, n.bottom, n.step,
                                n.duration == kDurationHalf ? "half" : "quarter", n.cue ? " small" : "",
                                n.confidence);
                (scanned ? c.scanned : c.engine)++;
                (scanned ? c.scanRight : c.engineRight) += fresh;
                // An engine head on a drawn head already taken has no count of its own. It shows
                // only as the gap between engine and engineRight.
                c.scanAgain += scanned && h && !fresh;
                c.recalled += fresh;
            }
    }
    c.scanMs = readingMs - gTakeOverMs;
    DefaultReadingEngine().release();
    *out = c;
    return true;
}

// Gives 0.0 when there is nothing to divide by, as on a page where the scan and the engine read no
// heads. For example, 45 of 60 gives " 75.0".
std::string Pct(int part, int whole) {
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f", whole ? 100.0 * part / whole : 0.0);
    return text;
}

// The columns must keep the order and widths of the heading printed in MeasureNoteheads. The wrong
// heads are worked out here: 12 scanned with 9 right and 2 again leave 1. Heads read again also
// lower the overall precision, because Read() includes them and Right() does not.
void PrintHeadCounts(const char* name, const HeadCounts& c) {
    std::printf("%-16s %5d %6d %5d %6d %5d %5d %5d %7s %7s %7s %7s %7.1f\n", name, c.drawn, c.engine,
                c.engineRight, c.scanned, c.scanRight, c.scanAgain, c.scanned - c.scanRight - c.scanAgain,
                Pct(c.engineRight, c.drawn).c_str(), Pct(c.engineRight, c.engine).c_str(),
                Pct(c.recalled, c.drawn).c_str(), Pct(c.Right(), c.Read()).c_str(), c.scanMs);
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// vector, with no error of its own.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Returns 1 if the shapes can't be read or any page failed, otherwise 0. The reading state is
// global, so it is set here once for all pages.
int MeasureNoteheads(bool showWrong) {
    // The settings a read starts with, small notes read; the shipped
    // "Notation" shapes score the scan's filled form.
    ReadingBusy = 0;
    ReadingAbortFlag = 0;
    // Starts from the default settings, so that nothing set earlier in the process can shift the
    // figures.
    PageReadingSettings = ReadingSettings{};
    PageReadingSettings.readSmallNotes = true;
    if (!ReadShapeClassifierFile(ReadFile(std::string(MERROWDALE_CLASSIFIER_DATA) + "/Notation"),
                                 gShapeTables)) {
        std::fprintf(stderr, "cannot read %s/Notation\n", MERROWDALE_CLASSIFIER_DATA);
        return 1;
    }
    // Copying the default seam and swapping two of its members leaves the other stages as the
    // program runs them. The early return above comes before this change and so has nothing to put
    // back.
    NoteheadReadingSeam seam = DefaultNoteheadReadingSeam();
    seam.notesFromEngineChords = TimedTakeOver;
    seam.measureStemCandidates = TimedStems;
    SetNoteheadReadingSeam(seam);
    std::printf("%-16s %5s %6s %5s %6s %5s %5s %5s %7s %7s %7s %7s %7s\n", "page", "drawn", "engine", "right",
                "scan+", "right", "again", "wrong", "eng.rec", "eng.pre", "recall", "precis", "scan ms");
    // The two engravers' pages differ in folder and in the extension of the file that lists the
    // drawn heads; the image name is the page name with .tif.
    struct Set {
        const char* name;
        std::vector<const char*> pages;
        std::string folder, truth;
    } sets[] = {
        {"LilyPond",
         {"melody", "piano", "quartet", "beams-levels", "chords", "cues", "hairpins", "keysigs", "slurs-ties",
          "barsymbols"},
         kLilyPondPages,  ".truth"},
        {"MuseScore 3",
         {"ms-melody", "ms-chords", "ms-beams", "ms-dotted", "ms-tuplets", "ms-voices"},
         kMuseScorePages, ".heads"},
    };
    int failures = 0;
    for (const Set& set : sets) {
        HeadCounts all;
        for (const char* name : set.pages) {
            HeadCounts c;
            std::string error;
            // A failed page gets no row and adds nothing to the counts of its set, but the pages
            // after it are still measured.
            if (!MeasurePageHeads(set.folder + "/" + name + ".tif", set.folder + "/" + name + set.truth,
                                  showWrong, &c, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                failures++;
                continue;
            }
            PrintHeadCounts(name, c);
            all += c;
        }
        all.scanMs /= double(set.pages.size());  // per page
        PrintHeadCounts(set.name, all);
    }
    SetNoteheadReadingSeam(DefaultNoteheadReadingSeam());
    return failures == 0 ? 0 : 1;
}

// ---- The stave passes' times ---------------------------------------------

int MeasureStages() {
    using Clock = std::chrono::steady_clock;
    // Wall-clock time, unlike the notehead scan's thread time, so other load on the machine shows
    // in these figures.
    auto ms = [](Clock::time_point a) {
        return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    };
    for (const char* name : {"melody", "piano", "quartet"}) {
        BitPage image;
        std::string error;
        if (!ReadPageImage(kLilyPondPages + "/" + name + ".tif", &image, &error)) {
            std::fprintf(stderr, "%s: %s\n", name, error.c_str());
            return 1;
        }
        const int32_t width = image.width, height = image.height;
        const BitPlane page{image.bytes.data(), width, height, BitRowBytes(width)};
        pagedrawing::Page drawn(width, height);
        drawn.bits = image.bytes;
        // The grey page is made from the bit page before the clock starts, so the rendering isn't
        // counted as preparation.
        std::vector<uint8_t> grey = pagedrawing::RenderGrey(drawn, 40, 150, 245);

        auto t0 = Clock::now();
        GreyImageView view{width, height, width, kDpi, grey.data(), width * height};
        ThresholdMap map;
        std::vector<uint8_t> turned;
        NormaliseGreyPage(&view, &map, &turned);
        // The converted page serves the timing only. The passes below work on the original bits,
        // so a change to the grey stage can't shift their figures.
        std::vector<uint8_t> converted(image.bytes.size());
        const BitPlane convertedPlane{converted.data(), width, height, BitRowBytes(width)};
        ConvertGreyToBitmap(view, convertedPlane, &map, false);
        CleanPageBits(convertedPlane, kDpi, false, false);
        const double preparation = ms(t0);

        t0 = Clock::now();
        std::vector<StaveRecord> staves(kMaxPageStaves + 1);
        std::vector<StaveLineProfile> profiles(kMaxPageStaves);
        int count = 0;
        StaveSearchPage search;
        search.image = page;
        search.resolution = kDpi;
        SearchPageStaves(search, staves.data(), kMaxPageStaves, profiles.data(), &count);
        const double location = ms(t0);

        t0 = Clock::now();
        // The copy is made after the clock starts and so counts towards the removal time. It is
        // needed because the removal takes the page with its lines and the page to clear as
        // separate planes.
        std::vector<uint8_t> removed = image.bytes;
        const BitPlane removedPlane{removed.data(), width, height, BitRowBytes(width)};
        for (int s = 0; s < count; s++) {
            LineRemovalStave stave;
            stave.stave = &staves[size_t(s)];
            stave.profile = &profiles[size_t(s)];
            stave.spacing = StaveSpacingOf(staves.data(), count, s, kDpi, 0);
            // Whole-number arithmetic that comes to about a 25th of the stave's height, at least
            // 1. A height of 80 gives 320 / 50 = 6, then 7 / 2 = 3; a height of 10 gives 0, which
            // is raised to 1.
            stave.lineUnit = std::max(1, ((4 * (stave.stave->bottom - stave.stave->top) / 50) + 1) / 2);
            RemovePrintedStaveLines(page, removedPlane, nullptr, stave);
        }
        const double removal = ms(t0);
        std::printf("%s %dx%d: grey preparation %.0f ms, LocatePageStaves %.0f ms, line removal %.0f ms\n",
                    name, width, height, preparation, location, removal);
    }
    return 0;
}

}  // namespace

// Exit codes: 0 when the measurement went through or help was asked for, 1 when a page or the
// shapes failed, 2 for a wrong command line.
int main(int argc, char** argv) {
    const std::string what = argc >= 2 ? argv[1] : "";
    const bool showWrong = argc == 3 && std::strcmp(argv[2], "--show-wrong") == 0;
    // --show-wrong is accepted after noteheads only, and an extra argument after stems or stages
    // is refused and not ignored.
    const bool known = (what == "noteheads" && (argc == 2 || showWrong)) ||
                       ((what == "stems" || what == "stages") && argc == 2);
    if (!known) {
        std::fprintf(what == "--help" ? stdout : stderr, "%s", kUsage);
        return what == "--help" ? 0 : 2;
    }
    // A named local, so the folder object lasts until the measurement returns. The engine is told
    // of it first, because the notehead run starts the engine on its first page.
    ProgramFolder folder(MERROWDALE_ORVAK_DATA, "pagemeasures");
    engine::SetEngineProgramFolder(folder.WithSeparator().c_str());
    if (what == "stems") return MeasureStems();
    if (what == "noteheads") return MeasureNoteheads(showWrong);
    return MeasureStages();
}
