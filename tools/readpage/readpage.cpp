// readpage: reads one page image into an empty score the way the program does
// and writes the score as MusicXML and as a Standard MIDI File. A native
// developer tool, not part of the program.
//
//   readpage [--musicxml OUT] [--midi OUT] [--json] [--data ORVAK_DATA] [--dpi N] PAGE
//
// The page (TIFF, PNG, BMP or JPEG) is taken as grey and made 1-bit through the
// threshold map; then the engine and page reading's core read it, score
// building assembles its stave groups, corrects its rhythms and merges it into
// the empty score (the merge called directly, without the frame). A summary
// goes to the standard output; --json writes it as one JSON object with each
// stage's time in milliseconds.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "building/pagemerge.h"
#include "building/pagestreams.h"
#include "building/readpagestages.h"
#include "engine/core/paths.h"
#include "pageimage.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/staves.h"
#include "reading/pipeline/greythreshold.h"
#include "reading/pipeline/guitarframes.h"
#include "reading/pipeline/linesremoval.h"
#include "reading/pipeline/pagestaves.h"
#include "reading/pipeline/tablature.h"
#include "reading/pipeline/textchars.h"
#include "score/score.h"
#include "score/streams.h"
#include "writescore.h"
#include "programfolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string page, musicxml, midi, data = READPAGE_ORVAK_DATA;
    bool json = false;
    int dpi = 300;
};

bool ParseOptions(int argc, char** argv, Options* out) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--json") {
            out->json = true;
        } else if (a == "--musicxml" && i + 1 < argc) {
            out->musicxml = argv[++i];
        } else if (a == "--midi" && i + 1 < argc) {
            out->midi = argv[++i];
        } else if (a == "--data" && i + 1 < argc) {
            out->data = argv[++i];
        } else if (a == "--dpi" && i + 1 < argc) {
            out->dpi = std::atoi(argv[++i]);
        } else if (!a.empty() && a[0] != '-' && out->page.empty()) {
            out->page = a;
        } else {
            return false;
        }
    }
    return !out->page.empty() && out->dpi > 0;
}

struct Stage {
    const char* name;
    double ms = 0;
};

// The read's state, reached from the hooks.
struct Read {
    int32_t width = 0, height = 0, rowBytes = 0, dpi = 300;
    std::vector<uint8_t> bits;
    PageLayout layout;
    std::vector<ReadingPost> posts;
    int readingDone = 0;
    Stage staves{"staves"}, lines{"lines"}, engine{"engine"}, groups{"groups"}, rhythms{"rhythms"};
};
Read* gRead = nullptr;

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool LoadPage(PageToRead* page) {
    page->image = {gRead->bits.data(), gRead->width, gRead->height, gRead->rowBytes};
    page->resolution = gRead->dpi;
    page->layout = &gRead->layout;
    page->name = L"Page";
    return true;
}

bool LocateStaves(const BitPlane& image, StaveRecord* staves, int* count) {
    Clock::time_point start = Clock::now();
    StaveSearchPage search;
    search.image = image;
    search.resolution = gRead->dpi;
    int result = SearchPageStaves(search, staves, kMaxPageStaves, gRead->layout.profiles, count);
    gRead->staves.ms += Since(start);
    return result == kStaveSearchFound;
}

// The program's printed-page line removal, stave by stave.
void RemoveLines(const ReadingPass& pass, int index) {
    Clock::time_point start = Clock::now();
    const BitPlane& image = pass.page->image;
    BitPlane out{pass.firstCopy, image.width, image.height, image.rowBytes};
    SetStaveDrawingUnits(pass.staves, index);
    const StaveLineProfile& profile = gRead->layout.profiles[std::min(index, kMaxPageStaves - 1)];
    LineRemovalStave stave;
    stave.stave = &pass.staves[index];
    stave.profile = index < kMaxPageStaves && profile.profileValid ? &profile : nullptr;
    stave.spacing = StaveSpacingOf(pass.staves, pass.staveCount, index, ReadingScore.resolution,
                                   ReadingScore.typicalStaveHeight[5]);
    stave.lineUnit = StaveLineUnit;
    RemovePrintedStaveLines(image, out, nullptr, stave);
    gRead->lines.ms += Since(start);
}

void EstimateSpacing(StaveRecord* staves, int count) {
    EstimateSingleLineSpacingAt(staves, count, ReadingScore.resolution);
}

ReadingEngineSeam gEngine = DefaultReadingEngine();
int TimedRecognise() {
    Clock::time_point start = Clock::now();
    int result = gEngine.recognisePage();
    gRead->engine.ms += Since(start);
    return result;
}

ReadingStages gStages;
bool TimedGroup(ReadingPass& pass, int group) {
    Clock::time_point start = Clock::now();
    bool ok = gStages.finishStaveGroup(pass, group);
    gRead->groups.ms += Since(start);
    return ok;
}
void TimedRhythms() {
    Clock::time_point start = Clock::now();
    gStages.correctStreamRhythms();
    gRead->rhythms.ms += Since(start);
}

void InstallReading() {
    PageReadingHooks hooks;
    hooks.loadPage = LoadPage;
    hooks.locateStaves = LocateStaves;
    hooks.removeStaveLines = RemoveLines;
    hooks.estimateSingleLineSpacing = EstimateSpacing;
    hooks.emptyPageStreams = ClearPageStreams;
    hooks.showError = [](const wchar_t* text) { std::fprintf(stderr, "%ls\n", text); };
    hooks.post = [](ReadingPost message) { gRead->posts.push_back(message); };
    SetPageReadingHooks(hooks);

    ReadingEngineSeam engine = gEngine;
    engine.recognisePage = TimedRecognise;
    SetReadingEngine(engine);

    InstallReadPageBuilding();
    InstallTabNumberReading();
    InstallGuitarFrameReading();
    gStages = GetReadingStages();
    ReadingStages timed = gStages;
    timed.finishStaveGroup = TimedGroup;
    timed.correctStreamRhythms = TimedRhythms;
    SetReadingStages(timed);

    ReadPageMergeHooks merge;
    merge.postReadingDone = [] { gRead->readingDone++; };
    SetReadPageMergeHooks(merge);
}

bool LoadTextChars(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    return !file.empty() && LoadTextCharTemplates(file.data(), file.size()) == TextCharLoad::kLoaded;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: readpage [--musicxml OUT] [--midi OUT] [--json] [--data ORVAK_DATA] [--dpi N] "
                     "PAGE.{tif,png,bmp,jpg}\n");
        return 2;
    }
    Read read;
    read.dpi = options.dpi;
    gRead = &read;
    std::vector<Stage> stages;

    Clock::time_point start = Clock::now();
    GreyPage grey;
    std::string error;
    if (!ReadGreyPageImage(options.page, &grey, &error)) {
        std::fprintf(stderr, "%s: %s\n", options.page.c_str(), error.c_str());
        return 1;
    }
    stages.push_back({"image", Since(start)});

    // The program's preparation of a grey page: stretched, turned when it
    // lies on its side, then black and white through the threshold map.
    start = Clock::now();
    GreyImageView view{grey.width, grey.height,        grey.width,
                       read.dpi,   grey.pixels.data(), grey.width * grey.height};
    auto map = std::make_unique<ThresholdMap>();
    std::vector<uint8_t> turned;
    NormaliseGreyPage(&view, map.get(), &turned);
    read.width = view.width;
    read.height = view.height;
    read.rowBytes = BitRowBytes(view.width);
    read.bits.assign(size_t(read.rowBytes) * size_t(read.height), 0);
    ConvertGreyToBitmap(view, {read.bits.data(), read.width, read.height, read.rowBytes}, map.get(), false);
    stages.push_back({"threshold", Since(start)});

    // The program loads the character definitions at start-up and reads
    // guitar frames unless the user turns it off.
    if (!LoadTextChars(READPAGE_TEXTCHRS)) std::fprintf(stderr, "%s: not read\n", READPAGE_TEXTCHRS);
    PageReadingSettings.readGuitarFrames = true;
    ProgramFolder folder(options.data, "readpage");
    engine::SetEngineProgramFolder(folder.WithSeparator().c_str());
    InstallReading();

    start = Clock::now();
    ReadingBusy = 1;
    ReadPageOnThread();
    double readMs = Since(start);
    bool read_ok = read.posts.size() == 1 && read.posts[0] == ReadingPost::kPageRead;
    start = Clock::now();
    if (read_ok) MergeReadPage();
    double mergeMs = Since(start);
    stages.push_back(read.staves);
    stages.push_back(read.lines);
    stages.push_back(read.engine);
    stages.push_back(read.groups);
    stages.push_back(read.rhythms);
    stages.push_back({"read", readMs});
    stages.push_back({"merge", mergeMs});

    bool written = true;
    if (!options.musicxml.empty()) {
        start = Clock::now();
        written = WriteScoreMusicXml(options.musicxml) && written;
        stages.push_back({"musicxml", Since(start)});
    }
    if (!options.midi.empty()) {
        start = Clock::now();
        written = WriteScoreMidi(options.midi) && written;
        stages.push_back({"midi", Since(start)});
    }

    int staves = MainScore.staveCount > 0 ? MainScore.staveCount - 1 : 0;
    ScoreCounts counts = CountScoreTokens();
    if (options.json) {
        std::printf(
            "{\"page\": \"%s\", \"width\": %d, \"height\": %d, \"read\": %s, \"pages\": %d, "
            "\"staves\": %d, \"bars\": %d, \"chords\": %d, \"rests\": %d, \"ms\": {",
            options.page.c_str(), read.width, read.height, read_ok ? "true" : "false", ScorePages.pageCount,
            staves, counts.bars, counts.chords, counts.rests);
        for (size_t i = 0; i < stages.size(); i++)
            std::printf("%s\"%s\": %.1f", i ? ", " : "", stages[i].name, stages[i].ms);
        std::printf("}}\n");
    } else {
        std::printf("%s: %dx%d, %s, %d staves, %d bars, %d chords, %d rests\n", options.page.c_str(),
                    read.width, read.height, read_ok ? "read" : "not read", staves, counts.bars,
                    counts.chords, counts.rests);
        for (const Stage& s : stages) std::printf("  %-10s %8.1f ms\n", s.name, s.ms);
    }
    return read_ok && written ? 0 : 1;
}
