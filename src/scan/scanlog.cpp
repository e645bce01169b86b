// scanlog.cpp: see scanlog.h.
#include "scan/scanlog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/folders.h"

namespace {

// Appends one line per call to the log, below the folder BuildPagesPath supplies. Between calls
// only the name table, one entry per level, and the first-write flag are kept.
const int kNamedLevels = 11;
const size_t kNameBytes = 64;
char LevelNames[kNamedLevels][kNameBytes];
bool FirstWrite = true;

}  // namespace

void WriteScanLog(int level, const char* name, const char* format, ...) {
    wchar_t path[MAX_PATH];
    if (!BuildPagesPath(path, L"ScanLog.txt")) return;
    // Levels beyond the named ones print their own name and remember none.
    const char* shown = name ? name : "";
    if (level >= 0 && level < kNamedLevels) {
        // Names are cut to 63 characters and always terminated.
        if (name) std::snprintf(LevelNames[level], kNameBytes, "%s", name);
        shown = LevelNames[level];
    }
    FILE* file = _wfopen(path, FirstWrite ? L"w" : L"a");
    // Cleared before the result of the open is checked, so after a failed first open later lines
    // append instead of truncating.
    FirstWrite = false;
    if (!file) return;
    if (level < 0) {
        std::fputs("\n*** START OF NEW LOG SESSION ***", file);
    } else {
        // Level 3, for example, indents by six spaces.
        for (int i = 0; i < level; i++) std::fputs("  ", file);
        std::fprintf(file, "%s() -> ", shown);
        if (format) {
            va_list arguments;
            va_start(arguments, format);
            std::vfprintf(file, format, arguments);
            va_end(arguments);
        } else {
            std::fputs("Last operation successful", file);
        }
    }
    std::fputs("\n", file);
    std::fclose(file);
}

void RestartScanLogForTesting() {
    FirstWrite = true;
    std::memset(LevelNames, 0, sizeof LevelNames);
}
