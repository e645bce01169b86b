// ownpagefile.cpp: see ownpagefile.h.
#include "handwriting/documents/ownpagefile.h"

#include <string>

#include "handwriting/documents/storedscorenames.h"

namespace {

// Offsets in the 1080-byte record.
const size_t kNameOffset = 2;
// Offsets count from the record's first byte, not the file's. The format byte ahead of the record
// is added separately as data + 1.
const size_t kResolutionOffset = 514;
const size_t kSpare1Offset = 528;
const size_t kSpare2Offset = 536;

// Builds the value from the highest byte down, so neither host byte order nor alignment matters:
// bytes 34 12 (hex) give 0x1234.
uint64_t Little(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

// The name's UTF-16 units up to its terminator; false without one.
bool ReadName(const uint8_t* p, std::wstring* name) {
    for (int i = 0; i < kPageNameChars; i++) {
        const wchar_t c = wchar_t(Little(p + 2 * i, 2));
        if (!c) return true;
        name->push_back(c);
    }
    return false;
}

}  // namespace

OwnPageFileFault ReadOwnPageFile(const uint8_t* data, size_t size, OwnPageFile* page) {
    // From here on the fixed offsets into the record are in bounds, and size - at below starts at
    // zero or more.
    if (!data || size < 1 + kOwnPageRecordBytes) return OwnPageFileFault::kTooShort;
    const uint8_t* record = data + 1;

    std::wstring name;
    if (!ReadName(record + kNameOffset, &name) || name.size() > kLongestRenamedScoreName ||
        !IsAcceptableScoreName(name))
        return OwnPageFileFault::kBadName;
    // The cast restores the sign: a stored 0xFFFF becomes -1 and fails the lower bound.
    const int resolution = int16_t(Little(record + kResolutionOffset, 2));
    if (resolution < kLowestPageResolution || resolution > kHighestPageResolution)
        return OwnPageFileFault::kBadResolution;

    // Filled locally and copied out only at the end, which is what leaves *page alone on a fault.
    OwnPageFile read;
    size_t at = 1 + kOwnPageRecordBytes;
    for (OwnPageSection& section : read.sections) {
        if (size - at < 4) return OwnPageFileFault::kSectionOverrun;
        const size_t length = size_t(Little(data + at, 4));
        at += 4;
        // Compared by subtraction because at + length could wrap. Since at never exceeds size,
        // size - at cannot.
        if (length > size - at) return OwnPageFileFault::kSectionOverrun;
        section.offset = at;
        section.length = length;
        at += length;
    }
    // Three empty sections make the smallest accepted file: 1 + 1080 + 3 * 4 = 1093 bytes.
    if (at != size) return OwnPageFileFault::kTrailingBytes;

    PageRecord& out = read.record;
    out.folderNumber = -1;
    name.copy(out.name, name.size());
    out.name[name.size()] = 0;
    out.resolution = int16_t(resolution);
    out.state = kPageStateNew;
    out.flags = 0;
    out.pageId = 0;
    // Carried as the page list carries them, never interpreted.
    out.spare1 = int64_t(Little(record + kSpare1Offset, 8));
    out.spare2 = int64_t(Little(record + kSpare2Offset, 8));
    *page = read;
    return OwnPageFileFault::kNone;
}
