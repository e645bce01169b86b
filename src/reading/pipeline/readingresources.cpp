// readingresources.cpp: the start-up loader of page reading's resources.
#include "reading/pipeline/readingresources.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pages/currentpages.h"
#include "pages/pageimages.h"
#include "reading/core/articulations.h"
#include "reading/core/beamtracing.h"
#include "reading/pipeline/readingtables.h"
#include "reading/pipeline/symbolglyphs.h"
#include "reading/pipeline/textchars.h"
#include "resources/resourceids.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

// Loads at start-up the tables and definitions page reading works from, and runs the steps other
// subsystems have hooked in. LoadReadingResources times one pass of the loader, which drops any
// earlier blocks, allocates two new ones, fills them and calls the hooks in a fixed order, ending
// early when memory or a word list fails. Hooks must be set before that pass. The results stay in
// the globals below, and the move table is also handed to the mark pass by pointer, so it must be
// withdrawn there whenever its block goes.
uint8_t* OutlineMoveTable = nullptr;
// Tells a table read from the file from one that is merely zeroed, since OutlineMoveTable is
// non-null in both cases.
bool OutlineMoveTableLoaded = false;
uint8_t* ZoneScaleTable = nullptr;
bool ReadingResourcesLoaded = false;

namespace {

ReadingResourceHooks gReadingResourceHooks;

const wchar_t kTooManyTextChars[] = L"Insufficient memory allocated to load all text definitions.";

// Args is deduced from the hook and from the arguments, so the argument types must match the
// hook's parameters exactly.
template <typename... Args>
void Call(void (*hook)(Args...), Args... args) {
    if (hook) hook(args...);
}

// The hook replaces the page store's allocator instead of running beside it, and its blocks must
// be ones that free() accepts, because ReleaseReadingResources frees them.
bool Allocate(void** block, size_t size) {
    if (gReadingResourceHooks.allocate)
        return gReadingResourceHooks.allocate(block, size, IDS_NO_MEMORY_TO_LOAD_PROGRAM, 1);
    return AllocWithMessage(block, size, IDS_NO_MEMORY_TO_LOAD_PROGRAM, 1);
}

void RequestQuit() { Call(gReadingResourceHooks.requestQuit); }

// The whole file, or false when it cannot be opened or read.
bool ReadResourceFile(const wchar_t* path, std::vector<uint8_t>* bytes) {
    // Binary mode matters: newline translation would change the byte count that the move table's
    // size test relies on.
    FILE* f = _wfopen(path, L"rb");
    if (!f) return false;
    bytes->clear();
    uint8_t chunk[16384];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
    // and it must be asked before the file is closed.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

void ShowCannotOpen(const wchar_t* path) {
    ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + path).c_str());
}

// The move table only when the file holds exactly its 2048 bytes: a shorter
// one would leave moves undefined, a longer one does not fit the block.
void LoadOutlineMoveTable() {
    // The table is withdrawn before it is zeroed and handed back only after a full copy, so each
    // early return below leaves the mark pass without one.
    SetMarkPassMoveTable(nullptr);
    std::memset(OutlineMoveTable, 0, kOutlineMoveTableBytes);
    OutlineMoveTableLoaded = false;
    wchar_t path[MAX_PATH];
    std::vector<uint8_t> bytes;
    // A missing or unreadable file is passed over without a message here, unlike "TextChrs".
    if (!BuildResourcesPath(path, L"otable") || !ReadResourceFile(path, &bytes)) return;
    if (bytes.size() != kOutlineMoveTableBytes) return;
    std::memcpy(OutlineMoveTable, bytes.data(), kOutlineMoveTableBytes);
    OutlineMoveTableLoaded = true;
    SetMarkPassMoveTable(OutlineMoveTable);
}

void ResetScoreAndPageState() {
    for (int32_t& used : PageStaffStreams.used) used = 0;
    ScorePages.pageCount = 0;
    ScorePages.currentPage = 0;
    UpdatePageCounter();
}

void LoadClassifierData() {
    // An unset hook counts as nothing to load, not as a failure, so it does not end the program.
    if (!gReadingResourceHooks.loadSymbolClassifierData) return;
    std::wstring message;
    // On failure the quit is only requested; the loader still goes on with its remaining steps.
    if (gReadingResourceHooks.loadSymbolClassifierData(&message)) return;
    if (!message.empty()) ShowErrorMessage(message.c_str());
    RequestQuit();
}

void LoadAllReadingResources() {
    // 1. The two fixed blocks; without them reading cannot run at all.
    ReleaseReadingResources();
    // The blocks stay in locals until both exist, so the globals are never left with just one of
    // them.
    void* zone = nullptr;
    void* moves = nullptr;
    if (!Allocate(&zone, kZoneScaleTableBytes) || !Allocate(&moves, kOutlineMoveTableBytes)) {
        // Reached with zone null when the first allocation failed, which free() ignores, or with a
        // real block when the second did.
        free(zone);
        RequestQuit();
        ReadingResourcesLoaded = true;
        return;
    }
    ZoneScaleTable = static_cast<uint8_t*>(zone);
    OutlineMoveTable = static_cast<uint8_t*>(moves);

    ResetScoreAndPageState();
    FillZoneScaleTable(ZoneScaleTable);
    LoadClassifierData();
    BuildBeamProbeTables();
    LoadOutlineMoveTable();

    Call(gReadingResourceHooks.layoutScoreWindow);
    Call(gReadingResourceHooks.resetEditingState);
    Call(gReadingResourceHooks.enableScanCommands);
    Call(gReadingResourceHooks.updateCommandStates);
    BuildSymbolGlyphTable();
    Call(gReadingResourceHooks.resetStaffClefs);

    // A missing word list stops here: the lists after it, the character
    // definitions, the OCR languages and the MIDI start are not done, and
    // page reading goes on without them.
    if (gReadingResourceHooks.loadWordLists) {
        // Starts empty so that the message below still gets a terminated string if the hook fails
        // without writing a path.
        wchar_t failed[MAX_PATH] = L"";
        if (!gReadingResourceHooks.loadWordLists(failed, MAX_PATH)) {
            ShowCannotOpen(failed);
            ReadingResourcesLoaded = true;
            return;
        }
    }
    LoadTextCharFile();
    Call(gReadingResourceHooks.detectOcrLanguages);
    Call(gReadingResourceHooks.startMidiOutput);
    ReadingResourcesLoaded = true;
}

}  // namespace

// Copies the whole struct, so a second call replaces every hook and those left unset become null
// again.
void SetReadingResourceHooks(const ReadingResourceHooks& hooks) { gReadingResourceHooks = hooks; }
const ReadingResourceHooks& GetReadingResourceHooks() { return gReadingResourceHooks; }

void LoadTextCharFile() {
    wchar_t path[MAX_PATH];
    std::vector<uint8_t> bytes;
    if (!BuildResourcesPath(path, L"TextChrs") || !ReadResourceFile(path, &bytes)) {
        // Definitions from an earlier load are cleared as well, so a missing file does not leave
        // old templates in use.
        ClearTextCharTemplates();
        ShowCannotOpen(path);
        return;
    }
    switch (LoadTextCharTemplates(bytes.data(), bytes.size())) {
    case TextCharLoad::kLoaded: break;
    case TextCharLoad::kTooMany: ShowErrorMessage(kTooManyTextChars); break;
    case TextCharLoad::kShort:
        ShowErrorMessage((ResourceString(IDS_SHORT_LOAD) + L" " + path).c_str());
        break;
    }
}

void LoadReadingResources() {
    const DWORD started = GetTickCount();
    LoadAllReadingResources();
    char text[64];
    // The unsigned subtraction stays right when the tick counter wraps between the two readings.
    snprintf(text, sizeof text, "LoadReadingResources: %lu ms\n",
             static_cast<unsigned long>(GetTickCount() - started));
    OutputDebugStringA(text);
}

// Page reading must not be running, since the blocks are freed at once. Nulling the pointers is
// what makes a second call do nothing.
void ReleaseReadingResources() {
    free(ZoneScaleTable);
    free(OutlineMoveTable);
    ZoneScaleTable = nullptr;
    OutlineMoveTable = nullptr;
    SetMarkPassMoveTable(nullptr);
    OutlineMoveTableLoaded = false;
}
