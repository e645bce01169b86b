// page_image.cpp: fuzzes the readers of page image files: byte 0 picks a plain
// BMP (as an opened picture or a stored page, 8-bit, 24-bit or 32-bit allowed
// by bit 1) or a compressed page image (bytes 1-4 the raw length, then code).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pages/imageformats.h"
#include "pages/pageimagecodec.h"

namespace {

// Room for an image the BMP header asks for, bounded so a header alone cannot
// make the harness allocate gigabytes.
const int64_t kMaxAreaBytes = int64_t(64) << 20;

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
using Block = std::unique_ptr<uint8_t, FreeBlock>;

Block Allocate(size_t bytes) { return Block(static_cast<uint8_t*>(std::calloc(bytes, 1))); }

// What the page store and the views read of a loaded area.
void ReadBackArea(SpriteArea* area) {
    SpriteSize size;
    SpriteHeader sprite;
    if (FindAreaSprite(area, &size, &sprite)) return;
    SpriteScale scale{};
    uint8_t table[256];
    MakeSpritePalette(area, &scale, table);
    volatile uint8_t sum = 0;
    const size_t rows = size_t(sprite.heightMinus1) + 1;
    for (size_t y = 0; y < rows; y++) sum = uint8_t(sum + sprite.pixels[y * size_t(sprite.rowBytes)]);
}

const std::wstring& BmpPath() {
    static const std::wstring path = L"/tmp/fuzz-page-image-" + std::to_wstring(getpid()) + L".bmp";
    return path;
}

void ReadBmp(const uint8_t* data, size_t size, bool allowTrueColour) {
    std::string narrow(BmpPath().begin(), BmpPath().end());
    FILE* file = std::fopen(narrow.c_str(), "wb");
    if (!file) return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    ImageFileInfo info{};
    if (!GetBmpFileInfo(BmpPath().c_str(), &info) && info.areaBytes <= kMaxAreaBytes) {
        Block block = Allocate(size_t(info.areaBytes) + kPageImageSlackBytes);
        SpriteArea* area = InitSpriteArea(block.get(), int32_t(info.areaBytes));
        if (!LoadBmpImage(area, BmpPath().c_str(), allowTrueColour)) ReadBackArea(area);
    }
    // A stored page kept as a plain BMP, or a start-up texture: the area is
    // sized by the file's length.
    Block block = Allocate(size + kPageImageSlackBytes);
    SpriteArea* area = InitSpriteArea(block.get(), int32_t(size + 8));
    if (!LoadBmpImage(area, BmpPath().c_str(), allowTrueColour)) ReadBackArea(area);
}

void ReadCompressed(const uint8_t* data, size_t size) {
    if (size < 4) return;
    uint32_t rawLength = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
    const uint8_t* code = data + 4;
    size_t codeLength = size - 4;
    if (!CompressedPageImageLengthsFit(rawLength, codeLength)) return;
    Block block = Allocate(size_t(rawLength) + kPageImageSlackBytes);
    if (DecodeCompressedPageImage(code, codeLength, rawLength, block.get()))
        ReadBackArea(reinterpret_cast<SpriteArea*>(block.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1)
        ReadCompressed(data + 1, size - 1);
    else
        ReadBmp(data + 1, size - 1, (data[0] & 2) != 0);
    return 0;
}
