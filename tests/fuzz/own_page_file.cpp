// own_page_file.cpp: fuzzes the reader of the program's own page files
// (".mri"). An accepted file must give a name the rename rule takes, a fresh
// page's flags and state, and sections that lie inside the input, in order,
// ending at its end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "handwriting/documents/ownpagefile.h"
#include "handwriting/documents/storedscorenames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OwnPageFile page;
    if (ReadOwnPageFile(data, size, &page) != OwnPageFileFault::kNone) return 0;
    const std::wstring name = page.record.name;
    if (!IsAcceptableScoreName(name) || name.size() > kLongestRenamedScoreName) std::abort();
    if (page.record.flags != 0 || page.record.state != kPageStateNew || page.record.scorePath[0])
        std::abort();
    size_t end = 1 + kOwnPageRecordBytes;
    uint32_t sum = 0;
    for (const OwnPageSection& section : page.sections) {
        if (section.offset != end + 4 || section.length > size - section.offset) std::abort();
        // Touched, so the sanitizers see a section reaching past the input.
        for (size_t i = 0; i < section.length; i++) sum += data[section.offset + i];
        end = section.offset + section.length;
    }
    if (end != size) std::abort();
    return int(sum & 0);
}
