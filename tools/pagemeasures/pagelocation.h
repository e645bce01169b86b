// pagelocation.h: a page image as the reading thread has it before page
// reading: its bits and the staves found on it with their line profiles, and,
// when asked, the engine's recognition of it. Shared by the page measurements
// and by the tests that check page reading's stages on the engraved pages.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "pageimage.h"
#include "pages/pagedata.h"
#include "reading/core/pagereading.h"
#include "reading/pipeline/pageplanes.h"
#include "reading/pipeline/pagestaves.h"

namespace pagelocation {

struct LocatedPage {
    BitPage image;
    std::vector<StaveRecord> staves = std::vector<StaveRecord>(kMaxPageStaves + 1);
    std::vector<StaveLineProfile> profiles = std::vector<StaveLineProfile>(kMaxPageStaves);
    int count = 0;
    BitPlane Plane() { return {image.bytes.data(), image.width, image.height, BitRowBytes(image.width)}; }
};

// Reads the page image at `path`, finds its staves as the program does (at
// `dpi`) and gives them their instruments. False with the reason in *error.
inline bool LocatePageImage(const std::string& path, int dpi, LocatedPage* page, std::string* error) {
    if (!ReadPageImage(path, &page->image, error)) {
        *error = path + ": " + *error;
        return false;
    }
    StaveSearchPage search;
    search.image = page->Plane();
    search.resolution = dpi;
    const int result =
        SearchPageStaves(search, page->staves.data(), kMaxPageStaves, page->profiles.data(), &page->count);
    if (result != kStaveSearchFound) {
        *error = path + ": stave search " + std::to_string(result);
        return false;
    }
    AssignStaffInstruments(page->staves.data(), page->count);
    return true;
}

// The engine's recognition of the located page, given the staves found; the
// caller releases the engine (DefaultReadingEngine().release()).
inline bool RecogniseLocatedPage(LocatedPage& page, std::string* error) {
    std::vector<int16_t> lines(size_t(page.count) * kProfileLines * kProfileSamples);
    for (int i = 0; i < page.count; i++)
        std::memcpy(&lines[size_t(i) * kProfileLines * kProfileSamples], page.profiles[size_t(i)].samples,
                    sizeof page.profiles[size_t(i)].samples);
    ReadingEngineSeam engine = DefaultReadingEngine();
    const BitPlane plane = page.Plane();
    if (engine.init(EngineLanguageFor(0), "") != 0) {
        *error = "engine start";
        return false;
    }
    if (engine.loadPageBitmap(plane.bits, plane.width, plane.height) != 0) {
        *error = "engine page";
        return false;
    }
    engine.stavesFromApplication(page.staves.data(), lines.data(), page.count);
    if (engine.recognisePage() != 0) {
        *error = "engine recognition";
        return false;
    }
    return true;
}

}  // namespace pagelocation
