// The static libjpeg and libtiff from tools/build-deps.sh, exercised on the
// target: in-memory JPEG through the jpeg62 API with a setjmp error trap, and a
// multi-page TIFF with every codec the program reads (CCITT, PackBits, zlib,
// JPEG) through libtiff's Win32 file layer and a wide path.
#include <windows.h>  // before the libraries: their headers must accept rpcndr.h's boolean and basetsd.h's INT32

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>

#include <gtest/gtest.h>

namespace {

// 8-bit pixels, rows top to bottom, `components` samples a pixel (1 grey, 3 RGB).
struct Raster {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<uint8_t> pixels;

    uint8_t At(int x, int y, int k) const { return pixels[(size_t(y) * width + x) * components + k]; }
};

// Smooth ramps with one soft-edged block: JPEG keeps such content within a few
// levels, while a stride, channel-order or size fault shifts it by far more.
Raster SyntheticRaster(int width, int height, int components) {
    Raster r{width, height, components, std::vector<uint8_t>(size_t(width) * height * components)};
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int ramp = 40 + 160 * x / (width > 1 ? width - 1 : 1);
            int block = (x > width / 4 && x < width / 2 && y > height / 3) ? -30 : 0;
            for (int k = 0; k < components; k++) {
                int v = ramp + block + k * 25 * y / (height > 1 ? height - 1 : 1);
                r.pixels[(size_t(y) * width + x) * components + k] = uint8_t(v);
            }
        }
    }
    return r;
}

// ---------------------------------------------------------------------------
// libjpeg

// libjpeg's error_exit must not return. This one keeps the message and jumps
// back to the setjmp of the function that started the libjpeg call.
struct JpegTrap {
    jpeg_error_mgr mgr;  // first member: libjpeg only sees a jpeg_error_mgr*
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int messageCode;  // of `message`; mgr.msg_code moves on with later warnings
};

void JpegTrapExit(j_common_ptr cinfo) {
    JpegTrap* trap = reinterpret_cast<JpegTrap*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    trap->messageCode = cinfo->err->msg_code;
    std::longjmp(trap->jump, 1);
}

// libjpeg shows only the first warning; the rest are counted in num_warnings.
void JpegTrapOutput(j_common_ptr cinfo) {  // keep the text, print nothing
    JpegTrap* trap = reinterpret_cast<JpegTrap*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    trap->messageCode = cinfo->err->msg_code;
}

jpeg_error_mgr* InitJpegTrap(JpegTrap* trap) {
    jpeg_error_mgr* mgr = jpeg_std_error(&trap->mgr);
    mgr->error_exit = JpegTrapExit;
    mgr->output_message = JpegTrapOutput;
    trap->message[0] = '\0';
    trap->messageCode = 0;
    return mgr;
}

// All libjpeg state lives in these structs, outside the frame that calls
// setjmp, so the jump cannot leave any of it stale.
struct JpegEncoder {
    JpegTrap trap;
    jpeg_compress_struct cinfo;
    bool created = false;
    unsigned char* stream = nullptr;
    unsigned long streamSize = 0;
    ~JpegEncoder() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(stream);
    }
};

struct JpegDecoder {
    JpegTrap trap;
    jpeg_decompress_struct cinfo;
    bool created = false;
    ~JpegDecoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// On a libjpeg error: false, with the text in enc->trap.message.
bool EncodeJpeg(JpegEncoder* enc, const Raster* image, int quality) {
    enc->cinfo.err = InitJpegTrap(&enc->trap);
    if (setjmp(enc->trap.jump)) return false;
    jpeg_create_compress(&enc->cinfo);
    enc->created = true;
    jpeg_mem_dest(&enc->cinfo, &enc->stream, &enc->streamSize);
    enc->cinfo.image_width = JDIMENSION(image->width);
    enc->cinfo.image_height = JDIMENSION(image->height);
    enc->cinfo.input_components = image->components;
    enc->cinfo.in_color_space = image->components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&enc->cinfo);
    jpeg_set_quality(&enc->cinfo, quality, TRUE);
    jpeg_start_compress(&enc->cinfo, TRUE);
    const size_t stride = size_t(image->width) * image->components;
    while (enc->cinfo.next_scanline < enc->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image->pixels[enc->cinfo.next_scanline * stride]);
        jpeg_write_scanlines(&enc->cinfo, &row, 1);
    }
    jpeg_finish_compress(&enc->cinfo);
    return true;
}

// On a libjpeg error: false, with the text in dec->trap.message.
bool DecodeJpeg(JpegDecoder* dec, const std::vector<uint8_t>* stream, Raster* out) {
    dec->cinfo.err = InitJpegTrap(&dec->trap);
    if (setjmp(dec->trap.jump)) return false;
    jpeg_create_decompress(&dec->cinfo);
    dec->created = true;
    jpeg_mem_src(&dec->cinfo, stream->data(), static_cast<unsigned long>(stream->size()));
    jpeg_read_header(&dec->cinfo, TRUE);
    jpeg_start_decompress(&dec->cinfo);
    out->width = int(dec->cinfo.output_width);
    out->height = int(dec->cinfo.output_height);
    out->components = dec->cinfo.output_components;
    out->pixels.assign(size_t(out->width) * out->height * out->components, 0);
    const size_t stride = size_t(out->width) * out->components;
    while (dec->cinfo.output_scanline < dec->cinfo.output_height) {
        JSAMPROW row = &out->pixels[dec->cinfo.output_scanline * stride];
        jpeg_read_scanlines(&dec->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&dec->cinfo);
    return true;
}

std::vector<uint8_t> EncodeOrFail(const Raster& image, int quality) {
    JpegEncoder enc;
    bool ok = EncodeJpeg(&enc, &image, quality);
    EXPECT_TRUE(ok) << enc.trap.message;
    if (!ok) return {};
    return std::vector<uint8_t>(enc.stream, enc.stream + enc.streamSize);
}

struct JpegRoundTripCase {
    const char* name;
    int width, height, components, quality;
    double maxMeanError;  // grey levels, over all samples
    int maxError;         // grey levels, any one sample
};
const JpegRoundTripCase kJpegRoundTrips[] = {
    {"grey 64x48",                   64, 48, 1, 90, 1.0, 12},
    {"grey 37x23, partial blocks",   37, 23, 1, 90, 1.0, 12},
    {"grey 1x1",                     1,  1,  1, 90, 1.0, 2 },
    {"RGB 40x30, subsampled chroma", 40, 30, 3, 90, 1.5, 12},
};

TEST(Jpeg, RoundTripsImagesThroughMemory) {
    for (const JpegRoundTripCase& c : kJpegRoundTrips) {
        SCOPED_TRACE(c.name);
        Raster original = SyntheticRaster(c.width, c.height, c.components);
        std::vector<uint8_t> stream = EncodeOrFail(original, c.quality);
        ASSERT_GE(stream.size(), 4u);
        EXPECT_EQ(0xFF, stream[0]);  // SOI
        EXPECT_EQ(0xD8, stream[1]);
        EXPECT_EQ(0xFF, stream[stream.size() - 2]);  // EOI
        EXPECT_EQ(0xD9, stream[stream.size() - 1]);

        JpegDecoder dec;
        Raster decoded;
        ASSERT_TRUE(DecodeJpeg(&dec, &stream, &decoded)) << dec.trap.message;
        EXPECT_EQ(0, dec.cinfo.err->num_warnings) << dec.trap.message;
        ASSERT_EQ(c.width, decoded.width);
        ASSERT_EQ(c.height, decoded.height);
        ASSERT_EQ(c.components, decoded.components);

        long long errorSum = 0;
        int worst = 0;
        for (size_t i = 0; i < original.pixels.size(); i++) {
            int e = std::abs(int(original.pixels[i]) - int(decoded.pixels[i]));
            errorSum += e;
            worst = std::max(worst, e);
        }
        EXPECT_LE(double(errorSum) / double(original.pixels.size()), c.maxMeanError);
        EXPECT_LE(worst, c.maxError);
    }
}

// The error trap has to carry libjpeg's fatal errors back across its C frames
// (mingw's longjmp unwinds them) and leave the decoder destroyable.
TEST(Jpeg, BrokenStreamsReachTheErrorTrap) {
    const std::vector<uint8_t> valid = EncodeOrFail(SyntheticRaster(16, 16, 1), 90);
    ASSERT_GE(valid.size(), 2u);
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        int messageCode;
    };
    const Case cases[] = {
        {"empty",             {},                             JERR_INPUT_EMPTY},
        {"not a JPEG",        {'I', 'I', '*', 0, 8, 0, 0, 0}, JERR_NO_SOI     },
        {"start marker only", {valid[0], valid[1]},           JERR_NO_IMAGE   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegDecoder dec;
        Raster decoded;
        EXPECT_FALSE(DecodeJpeg(&dec, &c.stream, &decoded));
        EXPECT_EQ(c.messageCode, dec.trap.messageCode) << dec.trap.message;
        EXPECT_NE('\0', dec.trap.message[0]);
    }
}

// A file cut inside the image data is not fatal: libjpeg pads the missing
// rows and warns, so a reader can still show what arrived.
TEST(Jpeg, StreamCutInsideTheImageDecodesWithAWarning) {
    Raster original = SyntheticRaster(64, 64, 1);
    std::vector<uint8_t> stream = EncodeOrFail(original, 90);
    stream.resize(stream.size() * 2 / 3);

    JpegDecoder dec;
    Raster decoded;
    ASSERT_TRUE(DecodeJpeg(&dec, &stream, &decoded)) << dec.trap.message;
    EXPECT_GT(dec.cinfo.err->num_warnings, 0);
    EXPECT_EQ(JWRN_JPEG_EOF, dec.trap.messageCode) << dec.trap.message;
    ASSERT_EQ(64, decoded.width);
    ASSERT_EQ(64, decoded.height);
    EXPECT_NEAR(int(original.At(10, 2, 0)), int(decoded.At(10, 2, 0)), 8);  // top rows arrived
}

// ---------------------------------------------------------------------------
// libtiff

std::string gTiffMessages;  // what libtiff reported through the handlers below

void CollectTiffMessage(const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    gTiffMessages += std::string(module ? module : "?") + ": " + text + "\n";
}

// Fills a page with ruled lines, a diagonal and a filled disc: long runs and
// short ones, in both colours, across the whole width.
bool BilevelInk(int x, int y, int width) {
    if (y % 9 == 4) return true;
    if (x == y || x + 1 == y) return true;
    int dx = x - width / 2, dy = y - 20;
    return dx * dx + dy * dy <= 100;
}

uint8_t GreyLevel(int x, int y) { return uint8_t((x * 7 + y * 3 + (x / 8 % 2) * 60) & 0xFF); }

struct TiffPageCase {
    const char* name;
    uint16_t bitsPerSample;  // 1: ink is 1 (min-is-white, as in faxes); 8: min-is-black grey
    uint16_t compression;
    uint32_t group3Options;  // for CCITT G3 only
    uint32_t width, height;
    int maxError;  // grey levels; 0 for the lossless codecs
};
const TiffPageCase kTiffPages[] = {
    {"1-bit CCITT G4",       1, COMPRESSION_CCITTFAX4,     0,                    203, 61, 0 },
    {"1-bit CCITT G3 1D",    1, COMPRESSION_CCITTFAX3,     0,                    120, 40, 0 },
    {"1-bit CCITT G3 2D",    1, COMPRESSION_CCITTFAX3,     GROUP3OPT_2DENCODING, 77,  33, 0 },
    {"8-bit PackBits",       8, COMPRESSION_PACKBITS,      0,                    90,  50, 0 },
    {"8-bit Deflate (zlib)", 8, COMPRESSION_ADOBE_DEFLATE, 0,                    45,  70, 0 },
    {"8-bit JPEG",           8, COMPRESSION_JPEG,          0,                    64,  48, 24},
};
const uint16_t kPageCount = uint16_t(sizeof kTiffPages / sizeof kTiffPages[0]);
const float kResolutionDpi = 300.0f;
const uint32_t kRowsPerStrip = 16;  // JPEG strips must hold whole 8-row blocks

uint8_t ExpectedGrey(const TiffPageCase& c, uint32_t x, uint32_t y) {
    if (c.bitsPerSample == 1) return BilevelInk(int(x), int(y), int(c.width)) ? 0 : 255;
    return GreyLevel(int(x), int(y));
}

// Sample value as stored in the scanline (ink bit for 1-bit pages).
int StoredSample(const TiffPageCase& c, const std::vector<uint8_t>& row, uint32_t x) {
    if (c.bitsPerSample == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
    return row[x];
}

class TiffFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-ASCII name: the program opens users' files through wide paths.
        path_ = std::filesystem::temp_directory_path() /
                (L"deps_tests_\u00e9t\u00e9_" + std::to_wstring(GetCurrentProcessId()) + L".tif");
        gTiffMessages.clear();
        oldError_ = TIFFSetErrorHandler(CollectTiffMessage);
        oldWarning_ = TIFFSetWarningHandler(CollectTiffMessage);
    }
    void TearDown() override {
        TIFFSetErrorHandler(oldError_);
        TIFFSetWarningHandler(oldWarning_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    void WritePages() {
        TIFF* tif = TIFFOpenW(path_.c_str(), "w");
        ASSERT_NE(nullptr, tif) << gTiffMessages;
        for (uint16_t page = 0; page < kPageCount; page++) {
            const TiffPageCase& c = kTiffPages[page];
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(TIFFIsCODECConfigured(c.compression)) << "libtiff built without this codec";
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, kPageCount);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bitsPerSample);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                         c.bitsPerSample == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, kResolutionDpi);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, kResolutionDpi);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            ASSERT_EQ(1, TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression)) << gTiffMessages;
            if (c.compression == COMPRESSION_CCITTFAX3)
                TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, c.group3Options);
            if (c.compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);

            std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
            for (uint32_t y = 0; y < c.height; y++) {
                std::fill(row.begin(), row.end(), 0);
                for (uint32_t x = 0; x < c.width; x++) {
                    if (c.bitsPerSample == 1) {
                        if (BilevelInk(int(x), int(y), int(c.width))) row[x / 8] |= uint8_t(0x80 >> (x % 8));
                    } else {
                        row[x] = GreyLevel(int(x), int(y));
                    }
                }
                ASSERT_EQ(1, TIFFWriteScanline(tif, row.data(), y, 0)) << gTiffMessages;
            }
            ASSERT_EQ(1, TIFFWriteDirectory(tif)) << gTiffMessages;
        }
        TIFFClose(tif);
    }

    std::filesystem::path path_;
    TIFFErrorHandler oldError_ = nullptr;
    TIFFErrorHandler oldWarning_ = nullptr;
};

TEST_F(TiffFile, MultiPageRoundTripKeepsFieldsAndPixels) {
    ASSERT_NO_FATAL_FAILURE(WritePages());

    TIFF* tif = TIFFOpenW(path_.c_str(), "r");
    ASSERT_NE(nullptr, tif) << gTiffMessages;
    EXPECT_EQ(kPageCount, TIFFNumberOfDirectories(tif));
    for (uint16_t page = 0; page < kPageCount; page++) {
        const TiffPageCase& c = kTiffPages[page];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(1, TIFFSetDirectory(tif, page));

        uint32_t width = 0, height = 0;
        uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, unit = 0;
        uint16_t pageNumber = 0, pageTotal = 0;
        float xres = 0, yres = 0;
        ASSERT_EQ(1, TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width));
        ASSERT_EQ(1, TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height));
        ASSERT_EQ(c.width, width);
        ASSERT_EQ(c.height, height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_PAGENUMBER, &pageNumber, &pageTotal);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        EXPECT_EQ(c.bitsPerSample, bits);
        EXPECT_EQ(1, samples);
        EXPECT_EQ(c.compression, compression);
        EXPECT_EQ(c.bitsPerSample == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK, photometric);
        EXPECT_EQ(page, pageNumber);
        EXPECT_EQ(kPageCount, pageTotal);
        EXPECT_FLOAT_EQ(kResolutionDpi, xres);
        EXPECT_FLOAT_EQ(kResolutionDpi, yres);
        EXPECT_EQ(RESUNIT_INCH, unit);
        if (c.compression == COMPRESSION_CCITTFAX3) {
            uint32_t options = 0xFFFFFFFF;
            TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &options);
            EXPECT_EQ(c.group3Options, options & GROUP3OPT_2DENCODING);
        }

        // The stored samples, as a reader of raw scanlines sees them.
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        int worstStored = 0;
        for (uint32_t y = 0; y < height; y++) {
            ASSERT_EQ(1, TIFFReadScanline(tif, row.data(), y, 0)) << gTiffMessages;
            for (uint32_t x = 0; x < width; x++) {
                int want = c.bitsPerSample == 1 ? (BilevelInk(int(x), int(y), int(width)) ? 1 : 0)
                                                : GreyLevel(int(x), int(y));
                worstStored = std::max(worstStored, std::abs(StoredSample(c, row, x) - want));
            }
        }
        EXPECT_LE(worstStored, c.maxError);

        // The same page as 8-bit RGBA, photometric applied. TIFFReadRGBAImage
        // fills the raster bottom row first.
        std::vector<uint32_t> rgba(size_t(width) * height);
        ASSERT_EQ(1, TIFFReadRGBAImage(tif, width, height, rgba.data(), 1)) << gTiffMessages;
        int worstShown = 0;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                uint32_t px = rgba[size_t(height - 1 - y) * width + x];
                int want = ExpectedGrey(c, x, y);
                ASSERT_EQ(TIFFGetR(px), TIFFGetG(px));
                ASSERT_EQ(TIFFGetR(px), TIFFGetB(px));
                ASSERT_EQ(255u, TIFFGetA(px));
                worstShown = std::max(worstShown, std::abs(int(TIFFGetR(px)) - want));
            }
        }
        EXPECT_LE(worstShown, c.maxError);
    }
    TIFFClose(tif);
    EXPECT_EQ("", gTiffMessages);
}

// A damaged file must come back as a failed open with the reason delivered to
// the handler the program installs, never as a crash or a message box.
TEST_F(TiffFile, RefusesNonTiffThroughTheErrorHandler) {
    FILE* f = _wfopen(path_.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    const char junk[] = "II*\0not really a TIFF";
    std::fwrite(junk, 1, sizeof junk, f);
    std::fclose(f);

    EXPECT_EQ(nullptr, TIFFOpenW(path_.c_str(), "r"));
    EXPECT_NE("", gTiffMessages);
}

}  // namespace
