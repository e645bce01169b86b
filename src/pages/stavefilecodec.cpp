// stavefilecodec.cpp: a stave file's bytes decoded. No files or Windows
// calls, so it builds natively, where it is fuzzed.
#include <cstdint>

#include "pages/stavefiles.h"
#include "foundation/bytes.h"

namespace {

const int kStaveFileMaxLineCount = 6;

// Keeps the sign of the low half: 0x0001FFFF gives -1, whatever the upper 16 bits hold.
int16_t Low16(int32_t value) { return int16_t(uint16_t(uint32_t(value) & 0xFFFF)); }

}  // namespace

bool DecodeStaveFile(const uint8_t* bytes, size_t size, std::vector<StaveFileEntry>* out) {
    out->clear();
    ByteReader in{bytes, bytes + size};
    uint32_t count = uint32_t(in.I32());
    if (!in.ok) return false;
    // The count was read as unsigned, so a negative one such as -1 becomes 4294967295 and is
    // capped here too, which bounds the loop.
    if (count > uint32_t(kMaxPageStaves)) count = kMaxPageStaves;
    for (uint32_t i = 0; i < count; i++) {
        StaveFileEntry entry;
        entry.lineCount = Low16(in.I32());
        entry.sameSystemAsPrevious = in.I32() != 0;
        entry.left = Low16(in.I32());
        entry.top = Low16(in.I32());
        // The file gives width and height, the entry holds edges: left 100 and width 500 make
        // right 600.
        entry.right = int16_t(entry.left + Low16(in.I32()));
        entry.bottom = int16_t(entry.top + Low16(in.I32()));
        // One test covers all six reads, before the entry is kept.
        if (!in.ok || entry.lineCount < 1 || entry.lineCount > kStaveFileMaxLineCount) {
            out->clear();
            return false;
        }
        out->push_back(entry);
    }
    return true;
}
