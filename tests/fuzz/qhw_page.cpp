// qhw_page.cpp: fuzzes the library's page mode on a scanned page it is handed:
// bytes 0-1 the page's size in 8-pixel units, byte 2 the staff count (up to
// 4), then per staff its top, spacing, left and right (one byte each, in
// 4-pixel units but the spacing), then the page's rows. Every stroke handed
// to the recogniser must lie inside its episode and the page, every episode
// inside the page, every bar line's box inside the page.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/qhw/pagemode.h"
#include "platform/qhw/qhwrecords.h"

namespace {

int32_t gWidth = 0, gHeight = 0;

bool CheckEpisode(const RecogniserInput& in, RecogniserOutput&) {
    if (in.width < 1 || in.height < 1 || in.width > gWidth || in.height > gHeight || in.staves.size() != 1)
        std::abort();
    for (const RecogniserStroke& s : in.strokes) {
        if (s.left < 0 || s.top < 0 || s.left >= s.right || s.top >= s.bottom || s.right > in.width ||
            s.bottom > in.height || s.stride < (s.right - s.left + 7) / 8 || s.stride % 4 != 0)
            std::abort();
        // Every row of the raster is there to read.
        volatile uint8_t last = s.bits[size_t(s.stride) * size_t(s.bottom - s.top) - 1];
        (void)last;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    PageModeInput in;
    in.width = 8 * (data[0] % 64 + 1);
    in.height = 8 * (data[1] % 64 + 1);
    const int staves = data[2] % 5;
    size_t at = 3;
    for (int s = 0; s < staves && at + 4 <= size; s++, at += 4) {
        RecogniserStaff staff{};
        staff.topLineY = 4 * data[at];
        staff.lineSpacing = data[at + 1];
        staff.left = 4 * data[at + 2];
        staff.right = 4 * data[at + 3];
        staff.clefCode = 1;
        in.staves.push_back(staff);
    }
    in.rowBytes = (in.width + 31) / 32 * 4;
    std::vector<uint8_t> bits(size_t(in.rowBytes) * size_t(in.height), 0);
    for (size_t i = 0; i < bits.size() && at + i < size; i++) bits[i] = data[at + i];
    in.bits = bits.data();
    gWidth = in.width;
    gHeight = in.height;
    std::vector<PageModeStaff> out;
    if (!ReadPageMode(in, CheckEpisode, nullptr, out)) {
        if (!out.empty()) std::abort();
        return 0;
    }
    if (out.size() != in.staves.size()) std::abort();
    for (const PageModeStaff& staff : out)
        for (const std::vector<uint8_t>& line : staff.barlines) {
            const int32_t left = QHWInt32(line.data(), kQHWBarlineBox),
                          top = QHWInt32(line.data(), kQHWBarlineBox + 4);
            const int32_t right = QHWInt32(line.data(), kQHWBarlineBox + 8),
                          bottom = QHWInt32(line.data(), kQHWBarlineBox + 12);
            if (left < 0 || top < 0 || left >= right || top >= bottom || right > in.width ||
                bottom > in.height)
                std::abort();
        }
    return 0;
}
