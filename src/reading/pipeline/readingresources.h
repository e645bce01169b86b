// readingresources.h: the start-up loading of everything page reading needs
// before the first page can be read: the classifier's lookup tables and data
// files, the outline tracer's move table "otable", the word lists, the
// character definitions "TextChrs" and the symbol glyph table; and, as the
// program's one start-up data routine, the reset of the score and page state
// and the start of the MIDI output.
//
// Called once by WinMain on the UI thread after the settings and the frame
// exist. What it builds is only read afterwards, by any thread, without a
// lock. Later subsystems take part through ReadingResourceHooks; an unset
// hook does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ReadingResourceHooks {
    // Allocation with its message (the page store's AllocWithMessage); tests
    // make it fail.
    bool (*allocate)(void** block, size_t size, unsigned textId, int exitAfter) = nullptr;
    // The program must end after start-up (QuitRequested).
    void (*requestQuit)() = nullptr;
    // The symbol classifier's two data files; false with the text to show.
    bool (*loadSymbolClassifierData)(std::wstring* message) = nullptr;
    void (*layoutScoreWindow)() = nullptr;
    // The selection, insertion templates and edit mode back to their start.
    void (*resetEditingState)() = nullptr;
    void (*enableScanCommands)() = nullptr;
    void (*updateCommandStates)() = nullptr;
    // The clef in force on every staff of the page streams back to treble,
    // with no octave.
    void (*resetStaffClefs)() = nullptr;
    // The eleven word lists in order; false with the path of the one that
    // could not be opened (those after it stay unloaded).
    bool (*loadWordLists)(wchar_t* failedPath, size_t capacity) = nullptr;
    void (*detectOcrLanguages)() = nullptr;
    // The MIDI player, its ports, the configured port or port 0.
    void (*startMidiOutput)() = nullptr;
};
void SetReadingResourceHooks(const ReadingResourceHooks& hooks);
const ReadingResourceHooks& GetReadingResourceHooks();

const size_t kOutlineMoveTableBytes = 2048;
// The outline tracer's move table: all zero unless "otable" held exactly
// kOutlineMoveTableBytes; null until the loader allocated it.
extern uint8_t* OutlineMoveTable;
extern bool OutlineMoveTableLoaded;
// The classifier's zone-scale table (readingtables.h); null until loaded.
extern uint8_t* ZoneScaleTable;
// Set at the end of LoadReadingResources, also when it stopped early.
extern bool ReadingResourcesLoaded;

void LoadReadingResources();
// Frees the blocks the loader allocated; harmless twice.
void ReleaseReadingResources();

// The "TextChrs" step alone: reads the definitions from the resources folder,
// reporting a missing file, more than the table holds, or a file that ends
// early, each with one message.
void LoadTextCharFile();
