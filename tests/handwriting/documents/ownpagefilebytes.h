// ownpagefilebytes.h: the bytes of an own page file (".mri") for tests and
// seeds: a format byte, the 1080-byte record with the fields the import reads
// (the rest as the caller fills `raw`), three length-prefixed sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ownpagefilebytes {

struct OwnPageFileLayout {
    std::u16string name = u"Sonata";
    int16_t resolution = 300;
    int16_t folderNumber = 7;
    int32_t flags = 0x8002;
    uint8_t state = 3;
    std::u16string scorePath = u"C:\\Elsewhere\\Other.opt";
    std::vector<uint8_t> sections[3] = {
        {1,  2, 3},
        {4, 5},
        {6 }
    };
};

inline void PutLittle(std::vector<uint8_t>& out, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> OwnPageFileBytes(const OwnPageFileLayout& layout) {
    std::vector<uint8_t> out(1 + 1080, 0);
    out[0] = 1;
    const size_t r = 1;
    PutLittle(out, r + 0, uint16_t(layout.folderNumber), 2);
    for (size_t i = 0; i < layout.name.size() && i < 256; i++)
        PutLittle(out, r + 2 + 2 * i, layout.name[i], 2);
    PutLittle(out, r + 514, uint16_t(layout.resolution), 2);
    out[r + 516] = layout.state;
    PutLittle(out, r + 520, uint32_t(layout.flags), 4);
    PutLittle(out, r + 524, 0x12345, 4);
    for (size_t i = 0; i < layout.scorePath.size() && i < 260; i++)
        PutLittle(out, r + 552 + 2 * i, layout.scorePath[i], 2);
    PutLittle(out, r + 1072, uint16_t(-3), 2);
    for (const std::vector<uint8_t>& section : layout.sections) {
        const size_t at = out.size();
        out.resize(at + 4);
        PutLittle(out, at, section.size(), 4);
        out.insert(out.end(), section.begin(), section.end());
    }
    return out;
}

}  // namespace ownpagefilebytes
