// readpage: reads one page image into an empty score the way the program does
// and writes the score as MusicXML and as a Standard MIDI File. A native
// developer tool, not part of the program.
//
//   readpage [--musicxml OUT] [--midi OUT] [--json] [--text-lines] [--text-items] [--texts] [--data
//   ORVAK_DATA]
//            [--dpi N] [--no-STAGE ...] PAGE
//
// The page (TIFF, PNG, BMP or JPEG) is prepared as the program prepares a
// page it opens (PreparePage below); then the engine and page reading's core
// read it, score building assembles its stave groups, corrects its rhythms
// and merges it into the empty score (the merge called directly, without the frame). A summary
// goes to the standard output; --json writes it as one JSON object (with the
// staves located and how many of them have fewer than five lines) with each
// stage's time in milliseconds. "Advanced Correction" is on, as the program's
// setting is by default. For measuring what a stage adds, each optional stage
// can be left out (kOptionalStages below): --no-note-values (the engine's
// notes keep the values they were taken over with), --no-rhythm-correction
// (the bars stay as assembled), --no-stave-pass (clefs, keys, times and bar
// lines stay as read), --no-notehead-scan (the engine's heads alone),
// --no-object-conflicts, --no-articulation, --no-appendages (accidentals and
// dots beside the heads), --no-slurs (slurs, ties and hairpins),
// --no-tab-numbers and --no-guitar-frames. --text-lines prints the text lines
// the text pass forms ("textline LEFT TOP RIGHT BOTTOM BOXES", right and
// bottom exclusive) with their character boxes ("  box ..."), before the
// summary.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "building/pagemerge.h"
#include "building/pagestreams.h"
#include "building/readpagestages.h"
#include "building/staveassembly.h"
#include "engine/core/paths.h"
#include "pageimage.h"
#include "reading/core/articulations.h"
#include "reading/core/bloboutline.h"
#include "reading/core/noteheads.h"
#include "reading/symbols/classifierdata.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/core/stavegroup.h"
#include "reading/core/staves.h"
#include "reading/pipeline/greythreshold.h"
#include "reading/pipeline/guitarframes.h"
#include "reading/pipeline/linesremoval.h"
#include "reading/pipeline/pageclean.h"
#include "reading/pipeline/pagelevel.h"
#include "reading/pipeline/pagestaves.h"
#include "reading/pipeline/rhythmcorrection.h"
#include "reading/pipeline/tablature.h"
#include "reading/pipeline/textchars.h"
#include "score/score.h"
#include "score/streamevents.h"
#include "score/streams.h"
#include "text/charboxes.h"
#include "text/interpretation.h"
#include "text/pagetext.h"
#include "text/wordlists.h"
#include "writescore.h"
#include "programfolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string page, musicxml, midi, prepared, data = READPAGE_ORVAK_DATA;
    bool json = false, textLines = false, textItems = false, texts = false, noteValues = true,
         rhythmCorrection = true, stavePass = true, noteheadScan = true, objectConflicts = true,
         articulation = true, appendages = true, slurs = true, tabNumbers = true, guitarFrames = true;
    int dpi = 300;
};

// The stages a read can go without, by the name of their switch.
struct OptionalStage {
    const char* name;
    bool Options::*on;
};
const OptionalStage kOptionalStages[] = {
    {"note-values",       &Options::noteValues      },
    {"rhythm-correction", &Options::rhythmCorrection},
    {"stave-pass",        &Options::stavePass       },
    {"notehead-scan",     &Options::noteheadScan    },
    {"object-conflicts",  &Options::objectConflicts },
    {"articulation",      &Options::articulation    },
    {"appendages",        &Options::appendages      },
    {"slurs",             &Options::slurs           },
    {"tab-numbers",       &Options::tabNumbers      },
    {"guitar-frames",     &Options::guitarFrames    },
};

bool SwitchStageOff(const std::string& arg, Options* out) {
    for (const OptionalStage& stage : kOptionalStages)
        if (arg == std::string("--no-") + stage.name) {
            out->*stage.on = false;
            return true;
        }
    return false;
}

bool ParseOptions(int argc, char** argv, Options* out) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--json") {
            out->json = true;
        } else if (a == "--text-lines") {
            out->textLines = true;
        } else if (a == "--text-items") {
            out->textItems = true;
        } else if (a == "--texts") {
            out->texts = true;
        } else if (SwitchStageOff(a, out)) {
        } else if (a == "--musicxml" && i + 1 < argc) {
            out->musicxml = argv[++i];
        } else if (a == "--midi" && i + 1 < argc) {
            out->midi = argv[++i];
        } else if (a == "--prepared" && i + 1 < argc) {
            out->prepared = argv[++i];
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
    int located = 0, partial = 0;  // staves located, and those of fewer than five lines
    Stage staves{"staves"}, lines{"lines"}, engine{"engine"}, noteheads{"noteheads"}, symbols{"symbols"},
        groups{"groups"}, noteValues{"notevalues"}, stavePass{"stavepass"}, rhythms{"rhythms"},
        rhythmCorrection{"rhythmcorrection"}, findchars{"findchars"}, textLines{"textlines"},
        textPass{"textpass"}, ocr{"ocr"}, interpret{"interpret"};
    Clock::time_point textStart, linesFound;
    bool printTextLines = false, printTextItems = false;
    // Each text item as interpretation left it, by its reference (a short
    // item's index, 4096 plus a long item's), with the object it went to.
    struct Text {
        int type = 0;
        std::string text;
        int left = 0, top = 0, right = 0, bottom = 0;
        int kind = 0, stave = -1, x = 0;
        bool onRest = false;
    };
    std::map<int, Text> texts;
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
    gRead->located = *count;
    gRead->partial = 0;
    for (int i = 0; i < *count; i++) gRead->partial += staves[i].lineCount < 5;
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

// The text pass's hooks, timed: Findchars, and the text pass up to its lines
// (the sparse boxes, the dot runs and FindTextLines), then the rest.
PageReadingHooks gTextHooks;
bool TimedFindchars(const ReadingPass& pass) {
    Clock::time_point start = Clock::now();
    bool ok = gTextHooks.findChars(pass);
    gRead->findchars.ms += Since(start);
    return ok;
}
bool TimedReadPageText(ReadingPass& pass) {
    gRead->textStart = Clock::now();
    bool ok = gTextHooks.readPageText(pass);
    gRead->textPass.ms += Since(gRead->textStart);
    // The OCR step runs from the lines' hand-over to its items (the engine
    // results' conversion after it is a small share).
    gRead->ocr.ms += Since(gRead->linesFound);
    if (gRead->printTextItems) {
        auto print = [](const auto& item) {
            std::string text;
            for (const wchar_t* c = item.text; *c; c++) text += *c >= 0x20 && *c < 0x100 ? char(*c) : '?';
            std::printf("text %d box %d %d %d %d text \"%s\"\n", int(item.type), item.left, item.top,
                        item.right, item.bottom, text.c_str());
        };
        for (int i = 0; i < pass.set->shortTextCount; i++) print(pass.set->shortTexts[i]);
        for (int i = 0; i < pass.set->textCount; i++) print(pass.set->texts[i]);
    }
    return ok;
}
void TextLinesFound(const TextCharBox* boxes, int boxCount, const TextLineRecord* lines, int lineCount) {
    gRead->textLines.ms += Since(gRead->textStart);
    gRead->linesFound = Clock::now();
    if (!gRead->printTextLines) return;
    int first = 0;
    for (int l = 0; l < lineCount; l++) {
        int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (int i = first; i < lines[l].end && i < boxCount; i++) {
            left = std::min(left, boxes[i].left);
            top = std::min(top, int(boxes[i].top));
            right = std::max(right, int(boxes[i].right));
            bottom = std::max(bottom, int(boxes[i].bottom));
        }
        std::printf("textline %d %d %d %d %d\n", left, top, right, bottom, lines[l].end - first);
        for (int i = first; i < lines[l].end && i < boxCount; i++)
            std::printf("  box %d %d %d %d\n", boxes[i].left, boxes[i].top, boxes[i].right, boxes[i].bottom);
        first = lines[l].end;
    }
}

ReadingStages gStages;
bool TimedNoteheads(ReadingPass& pass, int stave, int staff, int group) {
    Clock::time_point start = Clock::now();
    bool ok = gStages.readStaveNoteheads(pass, stave, staff, group);
    gRead->noteheads.ms += Since(start);
    return ok;
}
bool TimedBigSymbols(ReadingPass& pass, int stave, int staff, int group) {
    Clock::time_point start = Clock::now();
    bool ok = gStages.findBigSymbols(pass, stave, staff, group);
    gRead->symbols.ms += Since(start);
    return ok;
}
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

// A page of two levels only (a 1-bit file) is taken as it is, as the program
// keeps a two-level scan: the threshold map finds its cells' thresholds from
// soft edges, which such a page has none of, and would blank whole cells.
bool IsTwoLevel(const GreyPage& grey) {
    for (uint8_t p : grey.pixels)
        if (p != 0 && p != 255) return false;
    return true;
}

void TakeTwoLevelPage(const GreyPage& grey, Read* read) {
    for (int32_t y = 0; y < read->height; y++) {
        const uint8_t* src = grey.pixels.data() + size_t(y) * size_t(grey.width);
        uint8_t* row = read->bits.data() + size_t(y) * size_t(read->rowBytes);
        for (int32_t x = 0; x < read->width; x++)
            if (src[x] < 128) row[x >> 3] |= uint8_t(1u << (x & 7));
    }
}

// A two-level page as the program takes one: its colour checked, then
// levelled by its skew or, when level, turned a quarter when it lies on its
// side ("Auto rotate" is on by default).
void LevelTwoLevelPage(Read* read) {
    BitPlane page{read->bits.data(), read->width, read->height, read->rowBytes};
    InvertIfMostlyDark(page);
    const double angle = LevellingAngle(page, read->dpi);
    int32_t width = read->height, height = read->width;  // a quarter turn
    if (angle != 0)
        RotatedPageSize(read->width, read->height, angle, &width, &height);
    else if (!IsPageOnSide(page, 2, read->dpi))
        return;
    std::vector<uint8_t> bits(size_t(BitRowBytes(width)) * size_t(height), 0);
    const BitPlane out{bits.data(), width, height, BitRowBytes(width)};
    if (angle != 0)
        RotatePageBits(page, out, angle);
    else
        TurnBitsOnSide(page, out, kTurnAnticlockwise);
    read->width = width;
    read->height = height;
    read->rowBytes = out.rowBytes;
    read->bits = std::move(bits);
}

// The program's preparation of a page (the page store opens files with
// cropping off): a two-level page (a 1-bit file, as the program's stored
// pages arrive) levelled as above and thinned by a pixel when its strokes
// measure thick; a grey one resampled to 300 dpi when scanned at less (the
// page is then read at 300 dpi), stretched, turned when it lies on its side, then made black and white
// through the threshold map (a skewed one levelled in grey and made black and white again, one of thick
// strokes thinned and a light copy's worn strokes thickened in grey and made black and white again). Then
// every page is given a half turn when its staves show it upside down, and
// finished (cleaned, its border whitened) by the program's own routine.
void PreparePage(GreyPage* grey, BitPage* bits, Read* read) {
    if (bits->width > 0) {
        read->width = bits->width;
        read->height = bits->height;
        read->rowBytes = BitRowBytes(bits->width);
        read->bits = std::move(bits->bytes);
        LevelTwoLevelPage(read);
        ThinThickBits(BitPlane{read->bits.data(), read->width, read->height, read->rowBytes});
    } else {
        GreyImageView view{grey->width, grey->height,        grey->width,
                           read->dpi,   grey->pixels.data(), grey->width * grey->height};
        auto map = std::make_unique<ThresholdMap>();
        std::vector<uint8_t> resampled, turned;
        const bool twoLevel = IsTwoLevel(*grey);
        if (!twoLevel && ResampleToReadingResolution(&view, &resampled)) read->dpi = view.resolution;
        if (!twoLevel) NormaliseGreyPage(&view, map.get(), &turned);
        read->width = view.width;
        read->height = view.height;
        read->rowBytes = BitRowBytes(view.width);
        read->bits.assign(size_t(read->rowBytes) * size_t(read->height), 0);
        const BitPlane page{read->bits.data(), read->width, read->height, read->rowBytes};
        if (twoLevel) {
            TakeTwoLevelPage(*grey, read);
            ThinThickBits(page);
        } else {
            ConvertGreyToBitmap(view, page, map.get(), false);
            std::vector<uint8_t> levelled, thinned, thickened;
            if (LevelGreyPage(&view, page, &levelled) != 0) {
                read->width = view.width;
                read->height = view.height;
                read->rowBytes = BitRowBytes(view.width);
                read->bits.assign(size_t(read->rowBytes) * size_t(read->height), 0);
                const BitPlane level{read->bits.data(), read->width, read->height, read->rowBytes};
                ConvertGreyToBitmap(view, level, map.get(), false);
            }
            const BitPlane converted{read->bits.data(), read->width, read->height, read->rowBytes};
            if (ThinThickStrokes(&view, converted, &thinned) ||
                ThickenThinStrokes(&view, converted, &thickened))
                ConvertGreyToBitmap(view, converted, map.get(), false);
            else
                TrimBlurredStrokes(view, converted);
        }
    }
    const BitPlane page{read->bits.data(), read->width, read->height, read->rowBytes};
    if (IsPageUpsideDown(page, read->dpi)) TurnPageUpsideDownInPlace(page, nullptr);
    FinishPageBits(page, read->dpi, PageFinishing{});
}

// The prepared 1-bit page as a binary PBM (rows packed with the leftmost
// pixel in the highest bit, 1 black), to see what stave location is given.
bool WritePreparedPage(const Read& read, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P4\n%d %d\n", read.width, read.height);
    std::vector<uint8_t> row(size_t(read.width + 7) / 8);
    for (int32_t y = 0; y < read.height; y++) {
        const uint8_t* src = read.bits.data() + size_t(y) * size_t(read.rowBytes);
        for (size_t b = 0; b < row.size(); b++) {
            uint8_t v = src[b], r = 0;
            for (int k = 0; k < 8; k++)
                if (v & (1u << k)) r |= uint8_t(0x80u >> k);
            row[b] = r;
        }
        if (read.width % 8) row.back() &= uint8_t(0xFF00u >> (read.width % 8));
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

StaveGroupStages gGroupStages;
bool TimedNoteValues(ReadingPass& pass, int group) {
    Clock::time_point start = Clock::now();
    bool ok = gGroupStages.findNoteValues(pass, group);
    gRead->noteValues.ms += Since(start);
    return ok;
}
bool SkipNoteValues(ReadingPass&, int) { return true; }
void TimedStavePass(ReadingPass& pass, int group) {
    Clock::time_point start = Clock::now();
    gGroupStages.scanStaveSymbols(pass, group);
    gRead->stavePass.ms += Since(start);
}
void SkipStavePass(ReadingPass&, int) {}

// What interpretation made of the page's items so far. Score building marks
// the items it wrote as used (255): an item keeps the type it had before.
void RecordTexts(ReadingPass& pass, int group) {
    PageWorkingSet& set = *pass.set;
    auto item = [&](const auto& it, int reference) {
        Read::Text& t = gRead->texts[reference];
        if (it.type != kTextDiscarded || t.type == kTextUnread) t.type = it.type;
        t.text.clear();
        for (const wchar_t* c = it.text; *c; c++)
            t.text += *c >= 0x20 && *c < 0x7F && *c != '"' ? char(*c) : '?';
        t.left = it.left;
        t.top = it.top;
        t.right = it.right;
        t.bottom = it.bottom;
    };
    for (int i = 0; i < set.shortTextCount; i++) item(set.shortTexts[i], i);
    for (int i = 0; i < set.textCount; i++) item(set.texts[i], 4096 + i);
    auto attachments = [&](const NoteItem* items, int count, int staff, int x, bool rest) {
        for (int k = 0; k < std::min(count, kMaxNoteItems); k++) {
            if (items[k].code < 16 || items[k].code > 31) continue;
            Read::Text& t = gRead->texts[items[k].value];
            t.kind = items[k].code;
            t.stave = FindStaveInSystem(pass.staves, pass.staveCount, group, staff);
            t.x = x;
            t.onRest = rest;
        }
    };
    for (int n = 0; n < set.noteCount; n++)
        attachments(set.notes[n].items, set.notes[n].itemCount, set.notes[n].staff, set.notes[n].left, false);
    for (int s = 0; s < set.symbolCount; s++)
        attachments(set.symbols[s].items, set.symbols[s].itemCount, set.symbols[s].staff, set.symbols[s].left,
                    true);
}
void TimedInterpret(ReadingPass& pass, int group) {
    Clock::time_point start = Clock::now();
    gGroupStages.interpretTextItems(pass, group);
    gRead->interpret.ms += Since(start);
    RecordTexts(pass, group);
}
void RecordedDefaultTempo(ReadingPass& pass, ShortTextItem& item) {
    gGroupStages.interpretTextItem(pass, item);
    RecordTexts(pass, 0);
}

// The rhythm correction passes, each timed into one stage; a pass called from
// within another is counted once.
RhythmCorrectionPasses gRhythm;
int gRhythmDepth = 0;
template <typename Call>
auto TimedRhythm(Call call) {
    Clock::time_point start = Clock::now();
    gRhythmDepth++;
    auto result = call();
    if (--gRhythmDepth == 0) gRead->rhythmCorrection.ms += Since(start);
    return result;
}

void InstallTimedRhythmCorrection() {
    InstallRhythmCorrection();
    gRhythm = GetRhythmCorrectionPasses();
    RhythmCorrectionPasses timed;
    timed.markPairedBeamEvents = [](StreamEvent* events, uint8_t* counts, int slotCount) {
        TimedRhythm([&] { return (gRhythm.markPairedBeamEvents(events, counts, slotCount), 0); });
    };
    timed.assignEventVoices = [](StreamEvent* events, uint8_t* counts, int* slotCount, int numerator,
                                 int denominatorCode, int options) {
        TimedRhythm([&] {
            return (gRhythm.assignEventVoices(events, counts, slotCount, numerator, denominatorCode, options),
                    0);
        });
    };
    timed.findVoiceOverrunningBar = [](int32_t value, int32_t barTicks, int32_t* voiceLengths) {
        return TimedRhythm([&] { return gRhythm.findVoiceOverrunningBar(value, barTicks, voiceLengths); });
    };
    timed.searchRhythmCorrection = [](StreamEvent* events, uint8_t* counts, int* slotCount, int options,
                                      bool topLevel) {
        TimedRhythm([&] {
            return (gRhythm.searchRhythmCorrection(events, counts, slotCount, options, topLevel), 0);
        });
    };
    timed.applyRhythmCorrection = [](uint8_t* stream, int32_t start, int32_t end, const StreamEvent* events,
                                     const uint8_t* counts, int slotCount, int firstIndex, int unused,
                                     bool writeAll) {
        return TimedRhythm([&] {
            return gRhythm.applyRhythmCorrection(stream, start, end, events, counts, slotCount, firstIndex,
                                                 unused, writeAll);
        });
    };
    SetRhythmCorrectionPasses(timed);
}

void InstallReading(const Options& options) {
    PageReadingHooks hooks;
    hooks.loadPage = LoadPage;
    hooks.locateStaves = LocateStaves;
    hooks.removeStaveLines = RemoveLines;
    hooks.estimateSingleLineSpacing = EstimateSpacing;
    hooks.emptyPageStreams = ClearPageStreams;
    hooks.showError = [](const wchar_t* text) { std::fprintf(stderr, "%ls\n", text); };
    hooks.post = [](ReadingPost message) { gRead->posts.push_back(message); };
    SetPageReadingHooks(hooks);
    InstallPageTextReading();
    InstallTextInterpretation();
    gTextHooks = GetPageReadingHooks();
    hooks = gTextHooks;
    hooks.findChars = TimedFindchars;
    hooks.readPageText = TimedReadPageText;
    SetPageReadingHooks(hooks);
    TextPassSeam text;
    text.linesFound = TextLinesFound;
    SetTextPassSeam(text);
    gRead->printTextLines = options.textLines;
    gRead->printTextItems = options.textItems;

    ReadingEngineSeam engine = gEngine;
    engine.recognisePage = TimedRecognise;
    SetReadingEngine(engine);

    InstallReadPageBuilding();
    InstallTabNumberReading();
    InstallGuitarFrameReading();
    StaveAssemblySettings settings;
    settings.advancedCorrection = true;
    SetStaveAssemblySettings(settings);
    if (options.rhythmCorrection) InstallTimedRhythmCorrection();
    gGroupStages = GetStaveGroupStages();
    StaveGroupStages group = gGroupStages;
    group.findNoteValues = options.noteValues ? TimedNoteValues : SkipNoteValues;
    group.scanStaveSymbols = options.stavePass ? TimedStavePass : SkipStavePass;
    group.interpretTextItems = TimedInterpret;
    group.interpretTextItem = RecordedDefaultTempo;
    if (!options.objectConflicts) group.resolveObjectConflicts = [](ReadingPass&, int) {};
    if (!options.articulation) group.findArticulation = [](ReadingPass&, int) { return true; };
    if (!options.appendages) group.findAppenditures = [](ReadingPass&, int) { return true; };
    if (!options.slurs) group.findSlursTiesHairpins = [](ReadingPass&, int) { return true; };
    if (!options.guitarFrames) group.findGuitarFrames = [](ReadingPass&, int) { return true; };
    SetStaveGroupStages(group);
    SetNoteheadImageScan(options.noteheadScan);
    gStages = GetReadingStages();
    if (!options.tabNumbers) gStages.readTabNumbers = [](ReadingPass&, int, int, int) { return true; };
    ReadingStages timed = gStages;
    timed.readStaveNoteheads = TimedNoteheads;
    timed.findBigSymbols = TimedBigSymbols;
    timed.finishStaveGroup = TimedGroup;
    timed.correctStreamRhythms = TimedRhythms;
    SetReadingStages(timed);

    ReadPageMergeHooks merge;
    merge.postReadingDone = [] { gRead->readingDone++; };
    SetReadPageMergeHooks(merge);
}

std::vector<uint8_t> ReadDataFile(const char* name) {
    std::ifstream in(std::string(READPAGE_PROGRAM_DATA) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
}

// What the program loads for page reading at start-up: the classifier
// samples and shapes, the outline move table and the character definitions.
// Without them the image scans of the stave groups find nothing.
bool LoadReadingData() {
    bool ok = true;
    if (!ReadSymbolClassifierFile(ReadDataFile("Xxxdata"), gSymbolClassifierTables)) ok = false;
    if (!ReadShapeClassifierFile(ReadDataFile("Notation"), gShapeTables)) ok = false;
    static std::vector<uint8_t> moves;  // the stages keep a pointer to it
    moves = ReadDataFile("otable");
    if (moves.size() == size_t(kBlobMoveTableBytes))
        SetMarkPassMoveTable(moves.data());
    else
        ok = false;
    const std::string data = READPAGE_PROGRAM_DATA;
    wchar_t failedList[512] = {};
    if (!LoadWordLists(std::wstring(data.begin(), data.end()).c_str(), failedList, 512)) {
        std::fprintf(stderr, "word list not read: %ls\n", failedList);
        ok = false;
    }
    const std::vector<uint8_t> chars = ReadDataFile("TextChrs");
    if (chars.empty() || LoadTextCharTemplates(chars.data(), chars.size()) != TextCharLoad::kLoaded)
        ok = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::string stages;
        for (const OptionalStage& stage : kOptionalStages)
            stages += std::string(" [--no-") + stage.name + "]";
        std::fprintf(stderr,
                     "usage: readpage [--musicxml OUT] [--midi OUT] [--prepared OUT.pbm] [--json] "
                     "[--text-lines] [--text-items] [--texts] "
                     "[--data ORVAK_DATA] "
                     "[--dpi N]%s "
                     "PAGE.{tif,png,bmp,jpg}\n",
                     stages.c_str());
        return 2;
    }
    Read read;
    read.dpi = options.dpi;
    gRead = &read;
    std::vector<Stage> stages;

    Clock::time_point start = Clock::now();
    GreyPage grey;
    BitPage bits;
    std::string error;
    if (!ReadTwoLevelOrGreyPageImage(options.page, &grey, &bits, &error)) {
        std::fprintf(stderr, "%s: %s\n", options.page.c_str(), error.c_str());
        return 1;
    }
    stages.push_back({"image", Since(start)});

    start = Clock::now();
    PreparePage(&grey, &bits, &read);
    stages.push_back({"threshold", Since(start)});
    if (!options.prepared.empty() && !WritePreparedPage(read, options.prepared)) {
        std::fprintf(stderr, "%s: cannot be written\n", options.prepared.c_str());
        return 1;
    }

    // The program loads its reading data at start-up and reads with the
    // settings' defaults: slurs, ties and hairpins, articulation, small notes,
    // text and guitar frames on, handwritten music off.
    if (!LoadReadingData())
        std::fprintf(stderr, "%s: reading data not read in full\n", READPAGE_PROGRAM_DATA);
    PageReadingSettings.readSlurs = true;
    PageReadingSettings.readArticulation = true;
    PageReadingSettings.readSmallNotes = true;
    PageReadingSettings.readText = true;
    PageReadingSettings.readGuitarFrames = true;
    ProgramFolder folder(options.data, "readpage");
    engine::SetEngineProgramFolder(folder.WithSeparator().c_str());
    InstallReading(options);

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
    stages.push_back(read.findchars);
    stages.push_back(read.textLines);
    stages.push_back(read.textPass);
    stages.push_back(read.ocr);
    stages.push_back(read.interpret);
    stages.push_back(read.noteheads);
    stages.push_back(read.symbols);
    stages.push_back(read.groups);
    stages.push_back(read.noteValues);
    stages.push_back(read.stavePass);
    stages.push_back(read.rhythms);
    stages.push_back(read.rhythmCorrection);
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

    if (options.texts)
        for (const auto& [reference, t] : read.texts) {
            std::printf("texts %d type %d box %d %d %d %d", reference, t.type, t.left, t.top, t.right,
                        t.bottom);
            if (t.kind)
                std::printf(" attach %d %s stave %d x %d", t.kind, t.onRest ? "rest" : "note", t.stave, t.x);
            else
                std::printf(" attach none");
            std::printf(" text \"%s\"\n", t.text.c_str());
        }
    int staves = MainScore.staveCount > 0 ? MainScore.staveCount - 1 : 0;
    ScoreCounts counts = CountScoreTokens();
    BarFill fill = CountFullBars();
    if (options.json) {
        std::printf(
            "{\"page\": \"%s\", \"width\": %d, \"height\": %d, \"read\": %s, \"pages\": %d, "
            "\"staves\": %d, \"bars\": %d, \"chords\": %d, \"rests\": %d, \"barsTimed\": %d, "
            "\"barsFull\": %d, \"located\": %d, \"partial\": %d, \"ms\": {",
            options.page.c_str(), read.width, read.height, read_ok ? "true" : "false", ScorePages.pageCount,
            staves, counts.bars, counts.chords, counts.rests, fill.timed, fill.full, read.located,
            read.partial);
        for (size_t i = 0; i < stages.size(); i++)
            std::printf("%s\"%s\": %.1f", i ? ", " : "", stages[i].name, stages[i].ms);
        std::printf("}}\n");
    } else {
        std::printf("%s: %dx%d, %s, %d staves, %d bars, %d chords, %d rests; %d of %d timed bars full\n",
                    options.page.c_str(), read.width, read.height, read_ok ? "read" : "not read", staves,
                    counts.bars, counts.chords, counts.rests, fill.full, fill.timed);
        for (const Stage& s : stages) std::printf("  %-16s %8.1f ms\n", s.name, s.ms);
    }
    return read_ok && written ? 0 : 1;
}
