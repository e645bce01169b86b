// jpegread.cpp: decoding JPEG photographs of pages through libjpeg, from the
// whole file held in memory, to 8-bit grey turned upright by the EXIF
// orientation. libjpeg's fatal errors come back here through a setjmp trap, so
// a damaged file is a failed load, never the end of the program.
#include <windows.h>  // before jpeglib.h, which must accept rpcndr.h's boolean

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "pages/imageformats.h"
#include "foundation/progress.h"
#include "foundation/unicode.h"

namespace {

const int32_t kJpegResolutionDpi = 300;  // JPEG density fields are rarely right for scans
const uint8_t kWhite = 255;

// ---------------------------------------------------------------------------
// The file in memory as libjpeg's data source. Once the whole buffer is used,
// every further request gets an end-of-image marker, so a file cut short ends
// cleanly with its missing rows filled by libjpeg.

struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    size_t size;
    bool handedOver;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    if (!src->handedOver) {
        src->pub.next_input_byte = src->data;
        src->pub.bytes_in_buffer = src->size;
        src->handedOver = true;
    } else {
        src->pub.next_input_byte = kEndOfImage;
        src->pub.bytes_in_buffer = sizeof kEndOfImage;
    }
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    if (count <= 0) return;
    if (!src->handedOver) FillInput(cinfo);
    size_t n = size_t(count) < src->pub.bytes_in_buffer ? size_t(count) : src->pub.bytes_in_buffer;
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

void UseMemorySource(j_decompress_ptr cinfo, const std::vector<uint8_t>& file) {
    auto* src = static_cast<MemorySource*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                      JPOOL_PERMANENT, sizeof(MemorySource)));
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInput;
    src->pub.skip_input_data = SkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    src->data = file.data();
    src->size = file.size();
    src->handedOver = false;
    cinfo->src = &src->pub;
}

// ---------------------------------------------------------------------------
// The error trap. All libjpeg state lives in a JpegSession outside the frames
// that call setjmp, and those frames hold nothing that needs destroying, so the
// jump leaves nothing stale behind.

struct JpegTrap {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void TrapExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegTrap*>(cinfo->err)->jump, 1); }
void TrapOutput(j_common_ptr) {}  // warnings (a file cut short) are not the user's concern

struct JpegSession {
    JpegTrap trap;
    jpeg_decompress_struct cinfo;
    bool created = false;
    std::vector<uint8_t> file;
    std::vector<uint8_t> row;  // one decoded scanline
    JpegSession() = default;
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;
    ~JpegSession() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>* out) {
    FILE* file = path ? UniFOpen(path, L"rb") : nullptr;
    if (!file) return false;
    bool ok = false;
    if (_fseeki64(file, 0, SEEK_END) == 0) {
        int64_t length = _ftelli64(file);
        if (length > 0 && length <= kMaxImageBufferBytes && _fseeki64(file, 0, SEEK_SET) == 0) {
            try {
                out->resize(size_t(length));
                ok = std::fread(out->data(), 1, out->size(), file) == out->size();
            } catch (const std::bad_alloc&) {
            }
        }
    }
    std::fclose(file);
    return ok;
}

// Reads the header with every APPn and COM marker kept (the orientation lies in
// APP1) and fixes grey output; decompression starts only once the caller has
// checked the size. False when libjpeg refuses the file.
bool ReadHeader(JpegSession* s) {
    s->cinfo.err = jpeg_std_error(&s->trap.mgr);
    s->trap.mgr.error_exit = TrapExit;
    s->trap.mgr.output_message = TrapOutput;
    if (setjmp(s->trap.jump)) return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    UseMemorySource(&s->cinfo, s->file);
    jpeg_save_markers(&s->cinfo, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; m++) jpeg_save_markers(&s->cinfo, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&s->cinfo, TRUE);
    s->cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_calc_output_dimensions(&s->cinfo);
    return true;
}

// Where pixel x of source row y (of w x h) lands in the upright picture, whose
// rows are `stride` bytes apart.
size_t PlacePixel(int orientation, size_t x, size_t y, size_t w, size_t h, size_t stride) {
    switch (orientation) {
    case 2: return y * stride + (w - 1 - x);
    case 3: return (h - 1 - y) * stride + (w - 1 - x);
    case 4: return (h - 1 - y) * stride + x;
    case 5: return x * stride + y;
    case 6: return x * stride + (h - 1 - y);
    case 7: return (w - 1 - x) * stride + (h - 1 - y);
    case 8: return (w - 1 - x) * stride + y;
    }
    return y * stride + x;
}

bool Turned(int orientation) { return orientation >= 5 && orientation <= 8; }

// The upright picture's size; false when it would exceed kMaxImageBufferBytes.
bool UprightSize(const jpeg_decompress_struct& cinfo, int orientation, JpegImage* out) {
    int64_t w = cinfo.output_width, h = cinfo.output_height;
    if (Turned(orientation)) std::swap(w, h);
    int64_t stride = (w + 3) / 4 * 4;
    if (w < 1 || h < 1 || h > kMaxImageBufferBytes / stride) return false;
    out->width = static_cast<int32_t>(stride);
    out->height = static_cast<int32_t>(h);
    out->stride = static_cast<int32_t>(stride);
    return true;
}

bool DecodeRows(JpegSession* s, int orientation, JpegImage* out) {
    if (setjmp(s->trap.jump)) return false;
    jpeg_start_decompress(&s->cinfo);
    const size_t w = s->cinfo.output_width, h = s->cinfo.output_height, stride = size_t(out->stride);
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        const size_t y = s->cinfo.output_scanline;
        SetProgressPercent(int(y * 100 / h));
        JSAMPROW row = s->row.data();
        if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1) return false;
        if (orientation <= 1) {
            std::memcpy(&out->pixels[y * stride], row, w);
        } else {
            for (size_t x = 0; x < w; x++) out->pixels[PlacePixel(orientation, x, y, w, h, stride)] = row[x];
        }
    }
    jpeg_finish_decompress(&s->cinfo);
    return true;
}

const uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
const int kMinExifMarkerBytes = 32;
const int kTiffHeaderSearchBytes = 16;
const uint16_t kOrientationTag = 274;
const uint16_t kShortType = 3;

}  // namespace

int ExifOrientationFromMarker(const uint8_t* data, size_t length) {
    if (!data || length < size_t(kMinExifMarkerBytes) || std::memcmp(data, kExifId, sizeof kExifId) != 0)
        return 0;
    size_t header = 0;
    bool bigEndian = false;
    for (size_t i = 1; i + 4 <= size_t(kTiffHeaderSearchBytes) && !header; i++) {
        if (data[i] == 0x49 && data[i + 1] == 0x49 && data[i + 2] == 0x2A && data[i + 3] == 0) header = i;
        if (data[i] == 0x4D && data[i + 1] == 0x4D && data[i + 2] == 0 && data[i + 3] == 0x2A) {
            header = i;
            bigEndian = true;
        }
    }
    if (!header) return 0;
    auto u16 = [&](size_t at) {
        return bigEndian ? uint16_t(data[at] << 8 | data[at + 1]) : uint16_t(data[at] | data[at + 1] << 8);
    };
    auto u32 = [&](size_t at) {
        return bigEndian ? uint32_t(u16(at)) << 16 | u16(at + 2) : uint32_t(u16(at + 2)) << 16 | u16(at);
    };
    if (header + 8 > length) return 0;
    uint64_t directory = uint64_t(header) + u32(header + 4);
    if (directory + 2 > length) return 0;
    uint16_t count = u16(size_t(directory));
    if (directory + 2 + uint64_t(count) * 12 > length) return 0;
    for (uint16_t i = 0; i < count; i++) {
        size_t entry = size_t(directory) + 2 + size_t(i) * 12;
        if (u16(entry) != kOrientationTag) continue;
        if (u16(entry + 2) != kShortType || u32(entry + 4) != 1) return 0;
        uint16_t value = u16(entry + 8);
        return value < 9 ? value : 0;
    }
    return 0;
}

int ReadExifOrientation(const jpeg_decompress_struct* decompressor) {
    const jpeg_marker_struct* exif = nullptr;
    for (jpeg_saved_marker_ptr m = decompressor ? decompressor->marker_list : nullptr; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof kExifId &&
            std::memcmp(m->data, kExifId, sizeof kExifId) == 0)
            exif = m;
    return exif ? ExifOrientationFromMarker(exif->data, exif->data_length) : 0;
}

bool LoadJpegImage(const wchar_t* path, JpegImage* out) {
    *out = JpegImage{};
    JpegSession s;
    if (!ReadWholeFile(path, &s.file) || !ReadHeader(&s)) return false;
    const int orientation = ReadExifOrientation(&s.cinfo);
    JpegImage image{};
    if (s.cinfo.output_components != 1 || !UprightSize(s.cinfo, orientation, &image)) return false;
    try {
        image.pixels.assign(size_t(image.stride) * size_t(image.height), kWhite);
        s.row.resize(s.cinfo.output_width);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!DecodeRows(&s, orientation, &image)) return false;
    *out = std::move(image);
    return true;
}

ImageErrorRecord* GetJpegFileInfo(const wchar_t* path, ImageFileInfo* out) {
    JpegSession s;
    if (!ReadWholeFile(path, &s.file) || !ReadHeader(&s)) return ImageError(kImageErrBadFile);
    // Measured upright, as LoadJpegImage will deliver it: a turned picture of
    // a width that is not a multiple of 4 needs a different number of bytes.
    JpegImage size{};
    if (!UprightSize(s.cinfo, ReadExifOrientation(&s.cinfo), &size)) return ImageError(kImageErrNoMemory);
    return FillImageFileInfo(size.stride, size.height, 8, kJpegResolutionDpi, kImageErrNoMemory, out);
}

ImageErrorRecord* LoadJpegIntoArea(SpriteArea* area, const wchar_t* path) {
    JpegImage image;
    if (!LoadJpegImage(path, &image)) return ImageError(kImageErrBadFile);
    SpriteHeader sprite;
    if (ImageErrorRecord* error =
            StartLoadedSprite(area, image.width, image.height, kSpriteMode8Bit, &sprite))
        return error;
    for (int32_t y = 0; y < image.height; y++)
        std::memcpy(sprite.pixels + size_t(y) * size_t(sprite.rowBytes),
                    &image.pixels[size_t(y) * image.stride], size_t(image.stride));
    FinishLoadedSprite(area, sprite);
    return nullptr;
}
