// imagefiles.cpp: the entry points of image-file reading: typing a file,
// measuring it and loading it into a sprite area, whatever its format.
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "pages/imageformats.h"
#include "unicode/utils/messages.h"
#include "unicode/utils/progress.h"
#include "unicode/utils/unicode.h"

int32_t SourcePageIndex = 0;
int32_t SourcePageCount = 1;

namespace {

const char kLoadedSpriteName[] = "scanned";

// The extension of the last path component, with its dot; "" when it has none.
const wchar_t* ExtensionOf(const wchar_t* path) {
    const wchar_t* dot = nullptr;
    for (const wchar_t* p = path; *p; p++) {
        if (*p == L'\\' || *p == L'/') dot = nullptr;
        if (*p == L'.') dot = p;
    }
    return dot ? dot : L"";
}

bool SameTextIgnoringCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; a++, b++)
        if (std::towlower(*a) != std::towlower(*b)) return false;
    return *a == *b;
}

ImageFileType TypeOfExtension(const wchar_t* extension) {
    struct Known {
        const wchar_t* extension;
        ImageFileType type;
    };
    static const Known kKnown[] = {
        {L".bmp",  ImageFileType::kBmp },
        {L".tif",  ImageFileType::kTiff},
        {L".tiff", ImageFileType::kTiff},
        {L".jpg",  ImageFileType::kJpeg},
        {L".jpeg", ImageFileType::kJpeg},
        {L".pdf",  ImageFileType::kPdf },
    };
    for (const Known& k : kKnown)
        if (SameTextIgnoringCase(extension, k.extension)) return k.type;
    return ImageFileType::kNone;
}

// Closes the progress window however the load ends.
struct ProgressWindowScope {
    ProgressWindowScope() { ShowProgressWindow(ResourceString(kOpeningImageText).c_str(), false, false); }
    ~ProgressWindowScope() { CloseProgressWindow(); }
    ProgressWindowScope(const ProgressWindowScope&) = delete;
    ProgressWindowScope& operator=(const ProgressWindowScope&) = delete;
};

}  // namespace

const wchar_t* GuessImageExtension(const wchar_t* path) {
    uint8_t b[4] = {};
    FILE* file = path ? UniFOpen(path, L"rb") : nullptr;
    if (!file) return L"";
    size_t n = std::fread(b, 1, sizeof b, file);
    std::fclose(file);
    if (n < sizeof b) return L"";
    if ((b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A && b[3] == 0x00) ||
        (b[0] == 0x4D && b[1] == 0x4D && b[2] == 0x00 && b[3] == 0x2A))
        return L".tif";
    if (b[0] == 0x25 && b[1] == 0x50 && b[2] == 0x44 && b[3] == 0x46) return L".pdf";
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0) return L".jpg";
    return L"";
}

ImageFileType ImageFileTypeOf(const wchar_t* path) {
    if (!path) return ImageFileType::kNone;
    const wchar_t* extension = ExtensionOf(path);
    if (!*extension) extension = GuessImageExtension(path);
    return TypeOfExtension(extension);
}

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

ImageErrorRecord* GetImageFileInfo(const wchar_t* path, ImageFileInfo* out) {
    ClearImageError();
    switch (ImageFileTypeOf(path)) {
    case ImageFileType::kNone:  // the page store's own plain page files have no extension
    case ImageFileType::kBmp: return GetBmpFileInfo(path, out);
    case ImageFileType::kTiff: return GetTiffFileInfo(path, out);
    case ImageFileType::kJpeg: return GetJpegFileInfo(path, out);
    default: return ImageError(kImageErrBadFile);
    }
}

ImageErrorRecord* LoadPageImage(SpriteArea* area, const wchar_t* path, bool allowTrueColour) {
    ClearImageError();
    if (!area) return ImageError(kImageErrNotFound);
    ProgressWindowScope progress;
    switch (ImageFileTypeOf(path)) {
    case ImageFileType::kNone:
    case ImageFileType::kBmp: return LoadBmpImage(area, path, allowTrueColour);
    case ImageFileType::kTiff: return LoadTiffImage(area, path);
    case ImageFileType::kJpeg: return LoadJpegIntoArea(area, path);
    default: return ImageError(kImageErrBadFile);
    }
}
