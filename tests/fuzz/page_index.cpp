// page_index.cpp: fuzzes the decoder of the page list "!Index" (every
// layout), and writes what it accepted and reads that back: a list the program
// takes in must survive its own next write.
#include <cstdint>
#include <cstdlib>

#include "pages/pagelistrecords.h"

namespace {

// The tables are large (4,096 records): allocated once, not per input.
PageListTable gList, gAgain;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PageListTable* list = &gList;
    PageListTable* again = &gAgain;
    bool pathTooLong = false;
    if (!DecodePageIndex(data, size, list, &pathTooLong)) return 0;
    std::vector<uint8_t> written = EncodePageIndex(*list);
    if (!DecodePageIndex(written.data(), written.size(), again, nullptr)) std::abort();
    if (again->count != list->count) std::abort();
    return 0;
}
