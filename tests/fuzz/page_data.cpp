// page_data.cpp: fuzzes the decoder of page data files (every version) into
// a fresh layout.
#include <cstdint>
#include <memory>

#include "pages/pagedata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto layout = std::make_unique<PageLayout>();
    DecodedPageData decoded;
    DecodePageData(data, size, layout.get(), &decoded);
    return 0;
}
