// pagetext.cpp: ReadPageText, the engine results' turn, and the hooks.
#include "text/pagetext.h"

#include <cstdlib>

#include "engine/core/result.h"
#include "engine/core/resultread.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "resources/resourceids.h"
#include "text/charboxes.h"
#include "text/engineresults.h"
#include "text/ocrlanguages.h"
#include "text/textlines.h"

namespace {

// Frees the block at the end of the scope, on early returns too. A null p does no harm, as free
// ignores it.
struct Freed {
    void* p;
    ~Freed() { std::free(p); }
};

// The engine's result page, when the engine made one.
bool HaveResultPage() { return engine::RecognitionResult.pageCount > 0 && engine::RecognitionResult.pages; }

// Goes through the result stave by stave. Lyrics are taken only for the languages
// EngineLyricsLanguage accepts; the other kinds are converted whatever the language.
void ConvertEngineResults(TextItemTables* items) {
    if (!HaveResultPage()) return;
    const bool lyrics = EngineLyricsLanguage(PageReadingSettings.ocrLanguage);
    int32_t pageStave = 0;
    const int32_t systems = engine::GetResultSystemCount();
    for (int32_t s = 0; s < systems; s++) {
        const int32_t staves = engine::GetResultStaveCount(s);
        for (int32_t t = 0; t < staves; t++) {
            if (lyrics) ConvertEngineLyrics(s, t, items);
            ConvertEngineDynamics(s, t, items);
            ConvertEngineFlowControls(s, t, items);
            // pageStave counts on across systems while t starts again in each: after a first
            // system of two staves, the next stave has s 1, t 0 and pageStave 2.
            ConvertEngineFloatingSymbols(s, t, pageStave++, items);
        }
    }
}

// The view borrows the pass's bits and owns nothing, so it must not outlive the pass. A row of 100
// bytes gives rowWordsLess1 24.
TextPageImage PageOf(const ReadingPass& pass) {
    TextPageImage page;
    page.bits = pass.firstCopy;
    page.rowWordsLess1 = pass.page->image.rowBytes / 4 - 1;
    page.width = pass.page->image.width;
    page.height = pass.page->image.height;
    page.dpi = ReadingScore.resolution;
    return page;
}

}  // namespace

// Numbers between the listed ones, such as 6 and 8, fall to the default and get no engine lyrics.
bool EngineLyricsLanguage(int32_t language) {
    switch (language) {
    case 0:    // English
    case 1:    // German
    case 2:    // French
    case 3:    // Spanish
    case 4:    // Italian
    case 5:    // English (UK)
    case 7:    // Danish
    case 9:    // Dutch
    case 103:  // Latin
        return true;
    default: return false;
    }
}

// False means only that the working memory could not be had. When no text is wanted the result is
// true, and the engine's results are not converted either.
bool ReadPageText(const TextPageImage& page, const TextGreyImage& grey, const StaveRecord* staves,
                  int staveCount, TextItemTables* items) {
    // The page's box list is this page's alone, whatever happens below.
    CharBoxList list = TakeCharBoxes();
    Freed freeList{list.boxes};
    if (!TextReadingWanted()) return true;

    const size_t boxBytes = size_t(kMaxCharBoxes) * sizeof(TextCharBox);
    const size_t lineBytes = size_t(kMaxTextLines) * sizeof(TextLineRecord);
    Freed boxMemory{AllocateTextMemory(boxBytes)};
    // Not tried when the boxes already failed, so the size reported below is that of the request
    // that failed.
    Freed lineMemory{boxMemory.p ? AllocateTextMemory(lineBytes) : nullptr};
    if (!boxMemory.p || !lineMemory.p) {
        if (GetPageReadingHooks().showAllocFailure)
            GetPageReadingHooks().showAllocFailure(IDS_NO_MEMORY_TO_READ_PAGE,
                                                   boxMemory.p ? lineBytes : boxBytes);
        return false;
    }
    auto* boxes = static_cast<TextCharBox*>(boxMemory.p);
    auto* lines = static_cast<TextLineRecord*>(lineMemory.p);

    int count = 0;
    for (int i = 0; i < list.count && count < kMaxCharBoxes; i++) {
        const BlobBox& b = list.boxes[i];
        // A box must fit the working record's 16-bit ends; one that does not
        // is dropped rather than stored wrapped.
        if (b.X1() + 1 > INT16_MAX || b.Y1() + 1 > INT16_MAX) continue;
        // A blob's last column and row are inclusive, the record's ends exclusive: X1 99 is stored
        // as 100.
        boxes[count++] = TextCharBox{b.X0(), int16_t(b.X1() + 1), int16_t(b.Y0()), int16_t(b.Y1() + 1), 0};
    }
    // Both steps may shorten the list through count, and FindTextLines gets its address too, so
    // later steps must use the count as it then stands.
    DropSparseBoxes(page, boxes, &count);
    RemoveDotRuns(boxes, &count, page.dpi);
    int lineCount = 0;
    const int32_t start = ReadingClockTicks();
    FindTextLines(boxes, &count, lines, &lineCount, staves, staveCount, page);
    ReadingTiming("FindTextLines: %d\n", ReadingClockTicks() - start);
    ReportReadingProgress(-1);
    if (GetTextPassSeam().linesFound) GetTextPassSeam().linesFound(boxes, count, lines, lineCount);
    // The result is not looked at: engine results are converted below even when OCR has added
    // nothing.
    ReadTextLinesOCR(page, grey, staves, staveCount, items, boxes, count, lines, lineCount);
    ReportReadingProgress(-1);

    ConvertEngineResults(items);
    return true;
}

// Starts from the hooks already installed and replaces three of them, so the others stay as they
// were.
void InstallPageTextReading() {
    PageReadingHooks hooks = GetPageReadingHooks();
    hooks.findChars = [](const ReadingPass& pass) {
        return Findchars(PageOf(pass), pass.staves, pass.staveCount);
    };
    hooks.ocrCharacterSet = LanguageCharacterSet;
    hooks.readPageText = [](ReadingPass& pass) {
        TextGreyImage grey;
        grey.pixels = pass.greyCopy;
        if (pass.page->grey.pixels) grey.rowWordsLess1 = pass.page->grey.stride / 4 - 1;
        // The tables borrow the set's arrays but hold copies of the counts. The counts must be
        // written back after the call, or the set would not know of the new items; this is done on
        // failure too.
        TextItemTables items{pass.set->shortTexts.get(), pass.set->shortTextCount, pass.set->texts.get(),
                             pass.set->textCount};
        const bool ok = ReadPageText(PageOf(pass), grey, pass.staves, pass.staveCount, &items);
        pass.set->shortTextCount = items.shortCount;
        pass.set->textCount = items.longCount;
        return ok;
    };
    SetPageReadingHooks(hooks);
}
