// imagerows.cpp: what every image-file reader shares: row sizes, the measured
// size of a file's image, and the sprite "scanned" its rows are loaded into.
#include "pages/imageformats.h"

namespace {

const char kLoadedSpriteName[] = "scanned";

}  // namespace

int64_t PaddedImageRowBytes(int64_t width, int bits) {
    if (width < 1 || width > kMaxImageBufferBytes) return -1;
    int64_t bytes;
    switch (bits) {
    case 1: bytes = (width + 7) / 8; break;
    case 4: bytes = (width + 7) / 8 * 4; break;
    case 8: bytes = width; break;
    case 24: bytes = width * 3; break;
    case 32: bytes = width * 4; break;
    default: return -1;
    }
    return (bytes + 3) / 4 * 4;
}

ImageErrorRecord* FillImageFileInfo(int64_t rowBytes, int64_t height, int bits, int32_t resolutionDpi,
                                    unsigned errorId, ImageFileInfo* out) {
    // Divide rather than multiply, so that no product can wrap.
    if (rowBytes < 4 || height < 1 || height > (kMaxImageBufferBytes - kImageAreaSlackBytes) / rowBytes)
        return ImageError(errorId);
    out->areaBytes = rowBytes * height + kImageAreaSlackBytes;
    out->widthWordsMinus1 = static_cast<int32_t>(rowBytes / 4 - 1);
    out->heightMinus1 = static_cast<int32_t>(height - 1);
    if (bits == 1) out->mode = kSpriteMode1Bit;
    if (bits == 4) out->mode = kSpriteMode4Bit;
    if (bits == 8) out->mode = kSpriteMode8Bit;
    out->resolutionDpi = resolutionDpi;
    return nullptr;
}

ImageErrorRecord* StartLoadedSprite(SpriteArea* area, int64_t width, int64_t height, int mode,
                                    SpriteHeader* sprite) {
    if (SpriteImageBytes(width, height, mode) < 0) return ImageError(kImageErrNoMemory);
    if (ImageErrorRecord* error = CreateSprite(area, kLoadedSpriteName, static_cast<int32_t>(width),
                                               static_cast<int32_t>(height), mode))
        return error;
    return FindSprite(area, kLoadedSpriteName, sprite);
}

void FinishLoadedSprite(SpriteArea* area, const SpriteHeader& sprite) {
    // The allocation size is not kept: the area records what its sprite
    // occupies, which FindSprite checks every header against.
    int64_t used = kSpritePixelRows + int64_t(sprite.rowBytes) * (int64_t(sprite.heightMinus1) + 1);
    WriteSpriteAreaField(area, kSpriteAreaSize, static_cast<int32_t>(used));
}

uint8_t ReverseImageBits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}
