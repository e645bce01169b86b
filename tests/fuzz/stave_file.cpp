// stave_file.cpp: fuzzes the decoder of companion stave files.
#include <cstdint>
#include <vector>

#include "pages/stavefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<StaveFileEntry> entries;
    DecodeStaveFile(data, size, &entries);
    return 0;
}
