// twain_data.cpp: fuzzes the readers of what a TWAIN data source hands over.
// Byte 0 picks: 0-3 a capability container (one-value, enumeration, array,
// range; byte 1 the units) read and walked as the capability calls do, 4 to
// 7 a native-transfer DIB checked and copied, 8 and above the headers of a
// library taken for the source manager. The rest is the block, in a
// heap block of exactly its length so that any read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scan/twaindata.h"

namespace {

const uint16_t kContainerTypes[] = {TWON_ONEVALUE, TWON_ENUMERATION, TWON_ARRAY, TWON_RANGE};
// Bounds the copy a DIB header alone could ask for.
const uint64_t kMaxRowsBytes = uint64_t(64) << 20;

void ReadContainer(uint16_t conType, uint16_t units, const uint8_t* block, size_t size) {
    TwainContainer c;
    if (!ReadTwainContainer(conType, block, size, &c)) return;
    volatile float sum = 0;
    for (uint32_t i = 0; i < c.count; i++) sum = sum + c.Item(i);
    OfferedResolutions offered = ResolutionsOffered(&c, &c, units);
    if (offered.list.size() > size_t(kMaxListedResolutions)) std::abort();
    sum = sum + float(GreyDepthOffered(c)) + float(offered.previewDpi);
}

void ReadDib(const uint8_t* block, size_t size) {
    DibLayout dib;
    if (CheckDib(block, size, &dib) != kDibReadable) return;
    const uint64_t bytes = uint64_t(dib.rowBytes) * uint64_t(dib.height);
    if (bytes > kMaxRowsBytes) return;
    std::vector<uint8_t> rows(static_cast<size_t>(bytes));
    CopyDibRows(block, dib, rows.data(), dib.rowBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    const uint16_t units = data[1] & 1;
    const size_t bytes = pick < 4 ? size - 2 : size - 1;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!block) return 0;
    if (pick < 4) {
        std::memcpy(block, data + 2, bytes);
        ReadContainer(kContainerTypes[pick], units, block, bytes);
    } else {
        std::memcpy(block, data + 1, bytes);
        if (pick < 8)
            ReadDib(block, bytes);
        else
            static_cast<void>(PortableExecutableMachine(block, bytes));
    }
    std::free(block);
    return 0;
}
