// imagefiles.cpp: the entry points of image-file reading: typing a file,
// measuring it and loading it into a sprite area, whatever its format.
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "pages/imageformats.h"
#include "foundation/messages.h"
#include "foundation/progress.h"
#include "foundation/unicode.h"

// Finds a file's format from its extension or, when the path has none, from its first four bytes,
// and hands the work to that format's reader. Measuring and loading share this typing, so both
// choose the same reader for an unchanged file. Each clears the image error first, then returns
// the reader's result as it stands.
int32_t SourcePageIndex = 0;
int32_t SourcePageCount = 1;

namespace {

// The extension of the last path component, with its dot; "" when it has none.
const wchar_t* ExtensionOf(const wchar_t* path) {
    // A separator drops a dot found earlier, so "scans.v2\page" gives "" while "a.b.tif" gives
    // ".tif".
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
    // Equal only if both ended together: ".tif" against ".tiff" stops with one at its terminator
    // and the other at 'f'.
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
    // An unlisted extension such as ".png" ends here like an empty one, and the entry points then
    // try the BMP reader.
    return ImageFileType::kNone;
}

// Closes the progress window however the load ends.
struct ProgressWindowScope {
    ProgressWindowScope() { ShowProgressWindow(ResourceString(kOpeningImageText).c_str(), false, false); }
    ~ProgressWindowScope() { CloseProgressWindow(); }
    // A copy would close the window a second time from its own destructor.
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
    // The number 42 follows "II" or "MM" in the byte order they announce, so 0x2A comes first or
    // last.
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
    // The guess is itself an extension, so both routes use one table; unrecognised bytes give ""
    // and so kNone.
    if (!*extension) extension = GuessImageExtension(path);
    return TypeOfExtension(extension);
}

ImageErrorRecord* GetImageFileInfo(const wchar_t* path, ImageFileInfo* out) {
    ClearImageError();
    switch (ImageFileTypeOf(path)) {
    case ImageFileType::kNone:  // the page store's own plain page files have no extension
    case ImageFileType::kBmp: return GetBmpFileInfo(path, out);
    case ImageFileType::kTiff: return GetTiffFileInfo(path, out);
    case ImageFileType::kJpeg: return GetJpegFileInfo(path, out);
    // A PDF is typed so that it is refused here instead of being parsed as a BMP.
    default: return ImageError(kImageErrBadFile);
    }
}

ImageErrorRecord* LoadPageImage(SpriteArea* area, const wchar_t* path, bool allowTrueColour) {
    ClearImageError();
    if (!area) return ImageError(kImageErrNotFound);
    // Created after the null check, so that failure shows no window; the returns below close it
    // once the reader has finished.
    ProgressWindowScope progress;
    switch (ImageFileTypeOf(path)) {
    case ImageFileType::kNone:
    case ImageFileType::kBmp: return LoadBmpImage(area, path, allowTrueColour);
    case ImageFileType::kTiff: return LoadTiffImage(area, path);
    case ImageFileType::kJpeg: return LoadJpegIntoArea(area, path);
    default: return ImageError(kImageErrBadFile);
    }
}
