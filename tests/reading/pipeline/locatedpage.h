// locatedpage.h: the engraved pages (tests/fixtures/pages) located and
// recognised as the reading thread has them before page reading
// (tools/pagemeasures/pagelocation.h), with the failures as assertions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pagelocation.h"

namespace locatedpage {

using pagelocation::LocatedPage;

inline ::testing::AssertionResult LocatePageImage(const std::string& path, int dpi, LocatedPage* page) {
    std::string error;
    if (!pagelocation::LocatePageImage(path, dpi, page, &error))
        return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

// The same for NAME.tif of the LilyPond pages (tests/fixtures/pages).
inline ::testing::AssertionResult LocateFixturePage(const std::string& name, int dpi, LocatedPage* page) {
    return LocatePageImage(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".tif", dpi, page);
}

inline ::testing::AssertionResult RecogniseLocatedPage(LocatedPage& page) {
    std::string error;
    if (!pagelocation::RecogniseLocatedPage(page, &error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

}  // namespace locatedpage
