// probe.cpp: runs the recognition engine's stave location on one page image
// and prints what it found, one object a line (or as JSON with --json):
//   stave 0 top-left 212 top-right 219 lines 5 space 20.25 system 0 first 118 end 2362
//   system 0 staves 0-1
//   brace 0-1
// plus a timing line. Exit code 0 when staves were found, 1 when not, 2 on a
// bad argument or unreadable image.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "engine/core/engine.h"
#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/paths.h"
#include "engine/core/stagedrivers.h"
#include "engine/symbols/stavemodel.h"
#include "pageimage.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    bool json = false;
    std::string data = ORVAK_PROBE_DATA;
    std::string page;
};

bool ParseArguments(int argc, char** argv, Options* out) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--json") == 0) {
            out->json = true;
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

// The engine finds its data below a program folder, in Resources/Orvak: a
// temporary one pointing at the data folder stands in for the program's.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& data) {
        root_ = fs::temp_directory_path() / ("orvak-probe-" + std::to_string(getpid()));
        fs::create_directories(root_ / "Resources");
        fs::create_directory_symlink(fs::absolute(data), root_ / "Resources" / "Orvak");
    }
    ~ProgramFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string WithSeparator() const { return root_.string() + "/"; }

private:
    fs::path root_;
};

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

void PrintText(int32_t result, double ms) {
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
    std::printf("time LocateStaves %.1f ms\n", ms);
}

void PrintJson(int32_t result, double ms) {
    std::printf("{\"result\": %d, \"locateStavesMs\": %.1f, \"staves\": [", result, ms);
    for (int32_t s = 0; s < engine::StaveCount; s++) {
        StaveLine d = Describe(s);
        std::printf(
            "%s\n  {\"index\": %d, \"topLeft\": %d, \"topRight\": %d, \"lines\": %d, \"space\": %.2f, "
            "\"system\": %d, \"first\": %d, \"end\": %d, \"bracedToNext\": %d}",
            s ? "," : "", d.index, d.topLeft, d.topRight, d.lines, d.space, d.system, d.first, d.end,
            engine::StaveModel[s].bracedToNext);
    }
    std::printf("]}\n");
}

void NoProgress(int32_t) {}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, &options)) {
        std::fprintf(stderr, "usage: orvak_probe [--json] [--data ORVAK_DATA_FOLDER] PAGE.{tif,png,bmp}\n");
        return 2;
    }
    BitPage page;
    std::string error;
    if (!ReadPageImage(options.page, &page, &error)) {
        std::fprintf(stderr, "%s: %s\n", options.page.c_str(), error.c_str());
        return 2;
    }
    ProgramFolder folder(options.data);
    engine::SetEngineProgramFolder(folder.WithSeparator().c_str());
    int exitCode = 2;
    bool survived = engine::RunEngineGuarded([&] {
        if (engine::EngineInit() != 0) {
            std::fprintf(stderr, "the engine could not start (data folder %s)\n", options.data.c_str());
        } else if (engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0) != nullptr) {
            std::fprintf(stderr, "the engine could not take the page\n");
        } else {
            auto start = std::chrono::steady_clock::now();
            int32_t result = engine::LocateStaves(NoProgress);
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (options.json)
                PrintJson(result, ms);
            else
                PrintText(result, ms);
            exitCode = result == engine::kStavesLocated ? 0 : 1;
        }
        engine::EngineRelease();
    });
    if (!survived) std::fprintf(stderr, "the engine stopped on an internal inconsistency\n");
    return exitCode;
}
