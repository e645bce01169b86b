// probe.cpp: runs the recognition engine on one page image and prints what it
// found, one object a line (or as JSON with --json):
//   stave 0 top-left 212 top-right 219 lines 5 space 20.25 system 0 first 118 end 2362
//   system 0 staves 0-1
//   brace 0-1
//   barline 0 box 300 212 304 293 staves 0-1 score 12
//   notehead 0 box 410 240 436 262 stave 0 position 3 type 0 score 310
//   stem 0 top 180 436 bottom 251 436 width 2.50 score 40 gap 0
//   lyric 0 item 2 box 410 250 470 270 text "brown"
//   text 0 kind 1 item 0 box 300 90 340 112 text "Am7"
// plus timing lines. Bar lines, noteheads and stems come from the page recognition
// that runs after the staves are found (a bar line's box runs from its
// stave's top line to its bottom line; "staves" names the staves it spans
// through its partners below). Exit code 0 when staves were found, 1 when
// not, 2 on a bad argument or unreadable image.
// With --components, also the second component pass again (timed), its
// bracket lines and the joined sharps it splits. With --result, only the
// page's recognition result in its text form (resulttext.h) instead. With
// --stages, each stage of the page recognition with its time goes to the
// error stream ("stage NAME MS"). --language NAME reads the texts in that
// engine language (English unless given).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "engine/pipeline/engine.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/paths.h"
#include "engine/core/resulttext.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/text/textlines.h"
#include "engine/core/language.h"
#include "engine/symbols/barlines.h"
#include "engine/symbols/noteheads.h"
#include "engine/symbols/stavelineremoval.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/stemstrokes.h"
#include "engine/text/bracketlines.h"
#include "engine/text/pagecomponents.h"
#include "engine/text/sharpsplit.h"
#include "pageimage.h"
#include "programfolder.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    bool json = false;
    bool components = false;
    bool result = false;
    std::string language = "English";
    std::string letters;  // the extra letters, Windows-1252 codes 161 to 255 as the program passes them
    std::string data = ORVAK_PROBE_DATA;
    std::string page;
};

bool ParseArguments(int argc, char** argv, Options* out) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--json") == 0) {
            out->json = true;
        } else if (std::strcmp(argv[i], "--components") == 0) {
            out->components = true;
        } else if (std::strcmp(argv[i], "--stages") == 0) {
            engine::SetPageStageTimer(
                [](const char* stage, double ms) { std::fprintf(stderr, "stage %s %.2f\n", stage, ms); });
        } else if (std::strcmp(argv[i], "--result") == 0) {
            out->result = true;
        } else if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc) {
            out->language = argv[++i];
        } else if (std::strcmp(argv[i], "--letters") == 0 && i + 1 < argc) {
            for (const char* c = argv[++i]; *c; c++)
                if (uint8_t(*c) >= 161) out->letters += *c;
        } else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            out->data = argv[++i];
        } else if (argv[i][0] == '-' || !out->page.empty()) {
            return false;
        } else {
            out->page = argv[i];
        }
    }
    return !out->page.empty();
}

struct StaveLine {
    int32_t index, topLeft, topRight, lines, system, first, end;
    double space;
};

StaveLine Describe(int32_t s) {
    int32_t first = engine::StaveFirstX(s), last = engine::StaveEndX(s) - 1;
    return {s,
            engine::StaveLineY(s, 0, first),
            engine::StaveLineY(s, 0, last),
            engine::StaveLineCount(s),
            engine::StaveSystem(s),
            first,
            last + 1,
            engine::StaveSpace(s) / 1024.0};
}

struct BarlineLine {
    int32_t index, x0, top, x1, bottom, firstStave, lastStave, score;
};

// A bar line with the staves it spans through its chain of partners below.
BarlineLine DescribeBarline(int32_t i) {
    const engine::BarlineObject& b = engine::Barlines[i];
    int32_t last = i, bottom = engine::GetBarlineBottom(i).row;
    for (int32_t guard = 0; engine::Barlines[last].linkedBelow && engine::Barlines[last].partner >= 0 &&
                            guard < engine::BarlineCount;
         guard++) {
        last = engine::Barlines[last].partner;
        bottom = engine::GetBarlineBottom(last).row;
    }
    return {i,      b.x0,    engine::GetBarlineTop(i).row, b.x1,
            bottom, b.stave, engine::Barlines[last].stave, b.score};
}

struct NoteheadLine {
    int32_t index, x0, top, x1, bottom, stave, position, type, score;
};

// The box: the edge columns and half a space above and below the centre row.
NoteheadLine DescribeNotehead(int32_t i) {
    const engine::NoteheadObject& h = engine::Noteheads[i];
    const int32_t half = engine::StaveSpace(h.stave) / 2048;
    return {
        i, h.x0, h.row - half, h.x1, h.row + half, h.stave, h.position, h.type, engine::GetNoteheadScore(i)};
}

// The second component pass again, on the page without its stave lines, timed,
// then its bracket lines and the joined sharps it splits:
//   bracket 0 left 410 right 520 start-y 300 end-y 302 side 0 hooks 1 1
//   sharps 3 box 180 220 240 300 pieces 2: 180 220 211 290 208 230 240 300
void PrintSecondPassComponents() {
    engine::SavePageBitmap();
    engine::RemoveStaveLines();
    auto start = std::chrono::steady_clock::now();
    engine::ResetPageComponents();
    engine::FindPageComponents(1000, 900, 1600);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    engine::RestorePageBitmap();
    engine::DetectAllBracketLines();
    for (int32_t i = 0; i < engine::GetBracketLineCount(); i++) {
        engine::BracketLine b = engine::GetBracketLine(i);
        std::printf("bracket %d left %d right %d start-y %d end-y %d side %d hooks %d %d\n", i, b.left,
                    b.right, b.startY, b.endY, b.side, b.startHook, b.endHook);
    }
    const int32_t before = engine::GetPageComponentCount();
    for (int32_t i = 0; i < before; i++) {
        const int32_t count = engine::GetPageComponentCount();
        engine::SplitJoinedSharps(i);
        if (engine::GetPageComponentCount() == count) continue;
        engine::ComponentBox b = engine::GetPageComponentBox(i);
        std::printf("sharps %d box %d %d %d %d pieces %d:", i, b.x0, b.y0, b.x1, b.y1,
                    engine::GetPageComponentCount() - count);
        for (int32_t k = count; k < engine::GetPageComponentCount(); k++) {
            engine::ComponentBox p = engine::GetPageComponentBox(k);
            std::printf(" %d %d %d %d", p.x0, p.y0, p.x1, p.y1);
        }
        std::printf("\n");
    }
    std::printf("time second component pass %.1f ms (%d components)\n", ms, before);
}

void PrintText(int32_t result, double ms, int32_t recognised, double recogniseMs) {
    std::printf("result %d\n", result);
    for (int32_t s = 0; s < engine::StaveCount; s++) {
        StaveLine d = Describe(s);
        std::printf("stave %d top-left %d top-right %d lines %d space %.2f system %d first %d end %d\n",
                    d.index, d.topLeft, d.topRight, d.lines, d.space, d.system, d.first, d.end);
    }
    for (int32_t s = 0; s < engine::StaveCount;) {
        int32_t last = s;
        while (last + 1 < engine::StaveCount && engine::StaveSystem(last + 1) == engine::StaveSystem(s))
            last++;
        std::printf("system %d staves %d-%d\n", engine::StaveSystem(s), s, last);
        s = last + 1;
    }
    for (int32_t s = 0; s < engine::StaveCount; s++)
        if (engine::StaveModel[s].bracedToNext) std::printf("brace %d-%d\n", s, s + 1);
    for (int32_t i = 0; i < engine::BarlineCount; i++) {
        if (engine::Barlines[i].linkedFromAbove) continue;  // printed with the bar line above
        BarlineLine b = DescribeBarline(i);
        std::printf("barline %d box %d %d %d %d staves %d-%d score %d\n", b.index, b.x0, b.top, b.x1,
                    b.bottom, b.firstStave, b.lastStave, b.score);
    }
    for (int32_t i = 0; i < engine::NoteheadCount; i++) {
        NoteheadLine h = DescribeNotehead(i);
        std::printf("notehead %d box %d %d %d %d stave %d position %d type %d score %d\n", h.index, h.x0,
                    h.top, h.x1, h.bottom, h.stave, h.position, h.type, h.score);
    }
    for (int32_t i = 0; i < engine::StemStrokeCount; i++) {
        const engine::StemStrokeObject& t = engine::StemStrokes[i];
        std::printf("stem %d top %d %d bottom %d %d width %.2f score %d gap %d\n", i, t.startRow,
                    t.startColumn, t.endRow, t.endColumn, t.width / 1024.0, t.score, t.gap);
    }
    for (const engine::LineTable* table : {&engine::LyricLines, &engine::TextLines}) {
        for (int32_t l = 0; l < table->count; l++) {
            const engine::TextLineObject& line = table->lines[l];
            for (int32_t k = 0; k < line.itemCount; k++) {
                const engine::TextLineItem& item = line.items[k];
                if (table == &engine::LyricLines)
                    std::printf("lyric %d item %d", l, k);
                else
                    std::printf("text %d kind %d item %d", l, line.textKind, k);
                std::printf(" box %d %d %d %d text \"%s\"\n", item.box.left, item.box.top, item.box.right,
                            item.box.bottom, item.text);
            }
        }
    }
    std::printf("time LocateStaves %.1f ms\n", ms);
    if (recognised >= 0) std::printf("time RecognisePage %.1f ms (result %d)\n", recogniseMs, recognised);
}

void PrintJson(int32_t result, double ms, int32_t recognised, double recogniseMs) {
    std::printf(
        "{\"result\": %d, \"locateStavesMs\": %.1f, \"recognised\": %d, \"recognisePageMs\": %.1f, "
        "\"staves\": [",
        result, ms, recognised, recogniseMs);
    for (int32_t s = 0; s < engine::StaveCount; s++) {
        StaveLine d = Describe(s);
        std::printf(
            "%s\n  {\"index\": %d, \"topLeft\": %d, \"topRight\": %d, \"lines\": %d, \"space\": %.2f, "
            "\"system\": %d, \"first\": %d, \"end\": %d, \"bracedToNext\": %d}",
            s ? "," : "", d.index, d.topLeft, d.topRight, d.lines, d.space, d.system, d.first, d.end,
            engine::StaveModel[s].bracedToNext);
    }
    std::printf("],\n\"barlines\": [");
    bool first = true;
    for (int32_t i = 0; i < engine::BarlineCount; i++) {
        if (engine::Barlines[i].linkedFromAbove) continue;
        BarlineLine b = DescribeBarline(i);
        std::printf("%s\n  {\"index\": %d, \"box\": [%d, %d, %d, %d], \"staves\": [%d, %d], \"score\": %d}",
                    first ? "" : ",", b.index, b.x0, b.top, b.x1, b.bottom, b.firstStave, b.lastStave,
                    b.score);
        first = false;
    }
    std::printf("],\n\"noteheads\": [");
    for (int32_t i = 0; i < engine::NoteheadCount; i++) {
        NoteheadLine h = DescribeNotehead(i);
        std::printf(
            "%s\n  {\"index\": %d, \"box\": [%d, %d, %d, %d], \"stave\": %d, \"position\": %d, "
            "\"type\": %d, \"score\": %d}",
            i ? "," : "", h.index, h.x0, h.top, h.x1, h.bottom, h.stave, h.position, h.type, h.score);
    }
    std::printf("],\n\"stems\": [");
    for (int32_t i = 0; i < engine::StemStrokeCount; i++) {
        const engine::StemStrokeObject& t = engine::StemStrokes[i];
        std::printf(
            "%s\n  {\"index\": %d, \"top\": [%d, %d], \"bottom\": [%d, %d], \"width\": %.2f, "
            "\"score\": %d, \"gap\": %d}",
            i ? "," : "", i, t.startRow, t.startColumn, t.endRow, t.endColumn, t.width / 1024.0, t.score,
            t.gap);
    }
    std::printf("]}\n");
}

void NoProgress(int32_t) {}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: orvak_probe [--json] [--components] [--result] [--stages] [--language NAME] "
                     "[--letters EXTRA] [--data ORVAK_DATA_FOLDER] PAGE.{tif,png,bmp}\n");
        return 2;
    }
    BitPage page;
    std::string error;
    if (!ReadPageImage(options.page, &page, &error)) {
        std::fprintf(stderr, "%s: %s\n", options.page.c_str(), error.c_str());
        return 2;
    }
    ProgramFolder folder(options.data, "orvak-probe");
    engine::SetEngineProgramFolder(folder.WithSeparator().c_str());
    int exitCode = 2;
    bool survived = engine::RunEngineGuarded([&] {
        engine::SetEngineLanguage(options.language.c_str(), options.letters.c_str());
        if (engine::EngineInit() != 0) {
            std::fprintf(stderr, "the engine could not start (data folder %s)\n", options.data.c_str());
        } else if (engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0) != nullptr) {
            std::fprintf(stderr, "the engine could not take the page\n");
        } else {
            auto start = std::chrono::steady_clock::now();
            int32_t result = engine::LocateStaves(NoProgress);
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            int32_t recognised = -1;
            double recogniseMs = 0;
            if (result == engine::kStavesLocated) {
                start = std::chrono::steady_clock::now();
                recognised = engine::RecognisePage(1.0f);
                recogniseMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
            }
            if (options.result && recognised >= 0)
                std::fputs(engine::WriteResultText().c_str(), stdout);
            else if (options.json)
                PrintJson(result, ms, recognised, recogniseMs);
            else
                PrintText(result, ms, recognised, recogniseMs);
            if (options.components && recognised >= 0 && !options.result) PrintSecondPassComponents();
            exitCode = result == engine::kStavesLocated ? 0 : 1;
        }
        engine::EngineRelease();
    });
    if (!survived) std::fprintf(stderr, "the engine stopped on an internal inconsistency\n");
    return exitCode;
}
