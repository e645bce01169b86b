// qhw_prototypes.cpp: fuzzes the handwriting recogniser's prototype file
// reader. Each input is read as it is and once more with its checksum made
// right, so the fields behind the checksum are reached; an accepted file must
// write back to the same bytes and serve a recognition.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/qhw/recogniserdata.h"

namespace {

// A filled head on a stem, a few pixels of each, on one staff.
bool RecogniseSmallEpisode(const RecogniserPrototypes& prototypes) {
    static uint8_t head[4 * 8], stem[4 * 40];
    for (int y = 0; y < 8; y++) head[4 * y] = 0xFF;
    for (int y = 0; y < 40; y++) stem[4 * y] = 0x80;
    RecogniserInput in;
    in.width = 100;
    in.height = 100;
    in.penWidth = 2;
    in.staves.push_back({20, 10, 0, 99, 1, 0});
    in.strokes.push_back({1, 8, stem, 30, 10, 31, 50, 4, false});
    in.strokes.push_back({2, 8, head, 22, 45, 30, 53, 4, false});
    RecogniserOutput out;
    return RecogniseEpisode(in, prototypes, out) && out.labels.size() == 100 * 100;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RecogniserPrototypes prototypes;
    LoadRecogniserPrototypes(data, size, prototypes);
    if (size < 4) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    uint32_t crc = RecogniserCrc32(bytes.data(), size - 4);
    for (int i = 0; i < 4; i++) bytes[size - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
    if (!LoadRecogniserPrototypes(bytes.data(), bytes.size(), prototypes)) {
        if (!prototypes.prototypes.empty()) abort();  // a refused file keeps nothing
        return 0;
    }
    if (WriteRecogniserPrototypes(prototypes) != bytes) abort();
    if (!RecogniseSmallEpisode(prototypes)) abort();
    return 0;
}
