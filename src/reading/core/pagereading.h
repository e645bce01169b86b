// pagereading.h: reading one stored page on the page-reading thread, from the
// page in memory to the page's staff streams, and the seams through which the
// program, the engine and the stages of later subsystems are reached.
//
// The thread reports only by posting: kPostPageRead (the page is ready to
// merge: at least one stave group reached the streams and the read was not
// aborted) or kPostReadingDone (nothing to merge). A fatal engine error ends
// the read inside the engine's guard, which posts the engine failure instead.
#pragma once

#include <cstdint>
#include <string>

#include "pages/pagedata.h"
#include "reading/core/staves.h"
#include "reading/core/workingset.h"
#include "reading/pipeline/pageplanes.h"
#include "score/score.h"

const int kReadingStaveTable = 65;
const int kMaxScorePagesRead = 400;

// Page record flags the thread reads.
const uint32_t kPageFlagOwnPlace = 0x80;       // bits 16..31 hold the page's place
const uint32_t kPageFlagHandwritten = 0x1000;  // handwritten music

// The page as the program loaded it (LoadReadingPageImage).
struct PageToRead {
    BitPlane image;  // 1-bit rows; bits null when the page sprite is missing
    GreyPlane grey;  // pixels null when there is no grey copy
    int32_t resolution = 0;
    uint32_t flags = 0;            // the page record's flags
    PageLayout* layout = nullptr;  // stored staves and profiles (the reading page's layout)
    std::wstring name;             // the page's name, for a new score's title
};

// What one pass gets: the page, the working copies, the staves and the tables.
struct ReadingPass {
    const PageToRead* page = nullptr;
    uint8_t* firstCopy = nullptr;  // the 1-bit working copy (lines removed)
    uint8_t* greyCopy = nullptr;   // the grey working copy, or null
    StaveRecord* staves = nullptr;
    int staveCount = 0;
    PageWorkingSet* set = nullptr;
    bool handwritten = false;
};

enum class ReadingPost { kPageRead, kReadingDone };

struct ReadingSettings {
    bool readHandwrittenMusic = false;  // "Read handwritten music"
    bool readText = false;              // "Read text"
    bool readSlurs = false;             // "Read slurs, hairpins and ties"
    bool readArticulation = false;      // "Read articulation"
    bool readSmallNotes = false;        // "Read small notes"
    bool readGuitarFrames = false;      // "Read guitar frames"
    bool transposingStaves = false;     // "Transposing staves"
    int32_t ocrLanguage = 0;
    uint32_t textTypes = 0xFFFFFFFFu;  // bit n: "Read text type n" (12: lyrics)
};

// The program around the thread. Unset entries do nothing, read 0 or false,
// or (where marked) succeed.
struct PageReadingHooks {
    int (*scorePageCount)() = nullptr;
    void (*setFirstPageFlag)() = nullptr;
    bool (*loadPage)(PageToRead* page) = nullptr;  // unset: fails
    void (*attachInput)() = nullptr;
    void (*markPageBeingRead)() = nullptr;  // state 1, flags 0x10, 0x20, 0x40 cleared
    void (*storePageResolution)(int32_t dpi) = nullptr;
    void (*recordViewExtent)(int32_t extent[4]) = nullptr;
    bool (*pageShownInView)() = nullptr;
    void (*copyStavesToPageView)(const PageLayout& layout) = nullptr;
    // Stave location through the engine (Part of the page view's command too);
    // unset: fails.
    bool (*locateStaves)(const BitPlane& image, StaveRecord* staves, int* count) = nullptr;
    void (*removeStaveLines)(const ReadingPass& pass, int index) = nullptr;
    void (*estimateSingleLineSpacing)(StaveRecord* staves, int count) = nullptr;
    // The OCR character set (for the engine's extra letters).
    std::wstring (*ocrCharacterSet)() = nullptr;
    // Text passes; unset: succeed and find nothing.
    bool (*findChars)(const ReadingPass& pass) = nullptr;
    bool (*readPageText)(ReadingPass& pass) = nullptr;
    // The staves numbered as staff slots from the printed instrument names
    // (text interpretation's); `scorePages` the score's pages before this
    // one. Unset: AssignStaffInstruments below.
    void (*assignStaffInstruments)(ReadingPass& pass, int scorePages) = nullptr;
    void (*nameNewScore)(const std::wstring& pageName) = nullptr;
    void (*emptyPageStreams)() = nullptr;
    void (*showError)(const wchar_t* text) = nullptr;                   // as ShowErrorMessage
    void (*showAllocFailure)(unsigned textId, size_t bytes) = nullptr;  // AllocWithMessage's message
    void (*post)(ReadingPost message) = nullptr;
    // A read that failed (its page unloadable, memory short, the engine not
    // started or not taking the page, its recognition ended early) takes its
    // page out of the queue, so that it is not read again at once; the failure
    // has been told already, where it has a message.
    void (*setPageAside)() = nullptr;
    void* programInstance = nullptr;
};
void SetPageReadingHooks(const PageReadingHooks& hooks);
const PageReadingHooks& GetPageReadingHooks();
extern ReadingSettings PageReadingSettings;

// The engine as the thread drives it; the defaults call the Orvak engine.
struct ReadingEngineSeam {
    int (*init)(const char* language, const char* extraLetters);  // 0 ready
    int (*loadPageBitmap)(const uint8_t* bits, int32_t width, int32_t height);
    int (*stavesFromApplication)(const StaveRecord* staves, const int16_t* profiles, int32_t count);
    int (*recognisePage)();  // 0 complete
    void (*release)();
};
ReadingEngineSeam DefaultReadingEngine();
void SetReadingEngine(const ReadingEngineSeam& seam);

// The stages of later subsystems, in the order the thread runs them. The
// defaults read the stave's noteheads (ReadStaveNoteheads) and big symbols
// (FindBigSymbols) and finish each group (FinishStaveGroup); the tablature
// numbers and the rhythm correction are the declared stages: they find nothing
// and stop only when the read is to stop.
struct ReadingStages {
    bool (*readStaveNoteheads)(ReadingPass& pass, int stave, int staff, int group);
    bool (*readTabNumbers)(ReadingPass& pass, int stave, int staff, int group);
    bool (*findBigSymbols)(ReadingPass& pass, int stave, int staff, int group);
    bool (*finishStaveGroup)(ReadingPass& pass, int group);
    void (*correctStreamRhythms)();
    // Score building's page streams: a hold on them for the whole read (the
    // default hands out none, 0) and its give-back (an old hold does nothing).
    uint32_t (*takePageStreams)();
    void (*givePageStreamsBack)(uint32_t hold);
};
ReadingStages DefaultReadingStages();
ReadingStages GetReadingStages();
void SetReadingStages(const ReadingStages& stages);

// Gives back the read's hold on the page streams (ReadingStreamsHold), if it
// still has one. The reading-done handler calls it: after a merge, or once the
// read gave its hold back, it does nothing.
void ReleaseReadingStreams();

// The body of the page-reading thread for the page ReadingPageIndex names.
void ReadPageOnThread();

// The engine language for the OCR language setting.
const char* EngineLanguageFor(int32_t ocrLanguage);

// Least of the text pass's staff assignment: each system's staves numbered
// from 1; ReadingScore's staff count is the largest system's staves + 1.
void AssignStaffInstruments(StaveRecord* staves, int count);

// The resolution for a page stored below 198 dpi, from its typical stave
// height (tenths of a millimetre at 300 dpi), taking a stave as 6 mm high;
// 300 when that derives below 1.
int32_t ResolutionFromStaveHeight(int32_t typicalTenthsMm);

// The stored staves are unusable (any one outside the image, of no width,
// upside down or with a line count outside 1..6).
bool StoredStavesUnusable(const PageStaveRecord* staves, int count, int32_t width, int32_t height);

// A stave as the page data keep it, and back (every field both records hold).
PageStaveRecord ToStoredStave(const StaveRecord& s);
StaveRecord FromStoredStave(const PageStaveRecord& p);
