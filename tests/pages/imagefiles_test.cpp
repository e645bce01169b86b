// What every image format shares: the type of a file from its extension or,
// without one, from its first bytes; users' file names in any script; and the
// progress window that a load shows and always takes down again.
#include "pages/imagefiles.h"

#include <gtest/gtest.h>

#include <vector>

#include "imagetesting.h"
#include "foundation/progress.h"

namespace {

using imagetesting::ErrorOf;
using imagetesting::LoadedImage;
using imagetesting::LoadImageFile;
using imagetesting::ScratchFolder;

// TIFF names its byte order in the first two bytes and stores the number 42 in that order after
// them, hence 2A 00 here and 00 2A in the other.
const std::vector<uint8_t> kTiffIntelStart = {0x49, 0x49, 0x2A, 0x00};
const std::vector<uint8_t> kTiffMotorolaStart = {0x4D, 0x4D, 0x00, 0x2A};
const std::vector<uint8_t> kPdfStart = {'%', 'P', 'D', 'F', '-', '1', '.', '4'};
const std::vector<uint8_t> kJfifStart = {0xFF, 0xD8, 0xFF, 0xE0};

// No file here has an extension, so content alone decides. Four bytes are needed: the three-byte
// case is a correct TIFF start as far as it goes and still gives an empty string. For JPEG the
// fourth byte counts as well: E0 is taken, E1 is not.
TEST(ImageFileType, FirstBytesNameTheTypeOfAFileWithoutExtension) {
    ScratchFolder folder;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const wchar_t* extension;
    } cases[] = {
        {"TIFF, Intel order",       kTiffIntelStart,          L".tif"},
        {"TIFF, Motorola order",    kTiffMotorolaStart,       L".tif"},
        {"PDF",                     kPdfStart,                L".pdf"},
        {"JPEG (JFIF)",             kJfifStart,               L".jpg"},
        {"JPEG starting with EXIF", {0xFF, 0xD8, 0xFF, 0xE1}, L""    },
        {"BMP is not guessed",      {'B', 'M', 0x36, 0x00},   L""    },
        {"three bytes",             {0x49, 0x49, 0x2A},       L""    },
        {"empty",                   {},                       L""    },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.extension, GuessImageExtension(folder.Write(L"noextension", c.bytes).c_str()));
    }
    // A missing file and a null path must give the empty string too, not a null pointer.
    EXPECT_STREQ(L"", GuessImageExtension(folder.Path(L"missing").c_str()));
    EXPECT_STREQ(L"", GuessImageExtension(nullptr));
}

// A small 1-bit BMP, TIFF and JPEG made by saving one sprite three ways.
struct ThreeFormats {
    // Only the first two are saved from the 16 x 4 sprite. The JPEG is spelled out byte by byte as
    // an 8 x 8 picture, so its width and mode tell it apart from the others.
    std::vector<uint8_t> bmp, tiff, jpeg;
};

ThreeFormats MakeThreeFormats(const ScratchFolder& folder) {
    ThreeFormats f;
    std::vector<uint8_t> block(size_t(SpriteImageBytes(16, 4, kSpriteMode1Bit)) + kSpritePixelRows);
    SpriteArea* area = InitSpriteArea(block.data(), int32_t(block.size()));
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value, which a function
    // with a result can't do.
    EXPECT_EQ(nullptr, CreateSprite(area, "scanned", 16, 4, kSpriteMode1Bit));
    EXPECT_EQ(nullptr, WriteSpriteAsBmp(area, folder.Path(L"m.bmp").c_str()));
    EXPECT_EQ(nullptr, WriteSpriteAsTiff(area, folder.Path(L"m.tif").c_str()));
    f.bmp = ScratchFolder::Read(folder.Path(L"m.bmp"));
    f.tiff = ScratchFolder::Read(folder.Path(L"m.tif"));
    // The smallest baseline JPEG libjpeg reads: an 8 x 8 grey picture.
    f.jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00, 0x01, 0x01,
              0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    // The segment opened above announces 0x43 = 67 bytes, counting its own two-byte length and the
    // 0x00 after it, which leaves exactly these 64 quantisation values. With another number of
    // them the next marker would not be where the reader looks for it.
    for (int i = 0; i < 64; i++) f.jpeg.push_back(1);
    const std::vector<uint8_t> rest = {
        0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,  // 8 x 8, grey
        0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // DC table: one code for category 0
        0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // AC table: one code for end of block
        0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00,  // scan
        0x00,                                                        // DC 0, end of block
        0xFF, 0xD9};
    f.jpeg.insert(f.jpeg.end(), rest.begin(), rest.end());
    return f;
}

TEST(ImageFileType, ExtensionDecidesIgnoringCaseAndNamesInAnyScriptOpen) {
    ScratchFolder folder;
    ThreeFormats f = MakeThreeFormats(folder);
    // bytes points into f, so f must outlive the table. Mode and width show which reader ran for
    // the JPEG: 21 and 8, against 18 and 16 for BMP and TIFF.
    const struct {
        const char* name;
        const wchar_t* file;
        const std::vector<uint8_t>* bytes;
        int32_t mode, width;
    } cases[] = {
        {"BMP, Cyrillic name",                       L"\u043f\u0430\u0440\u0442\u0438\u0442\u0443\u0440\u0430.bmp",        &f.bmp,  18, 16},
        {"TIFF, Greek name, .TIFF",                  L"\u03c0\u03b1\u03c1\u03c4\u03b9\u03c4\u03bf\u03cd\u03c1\u03b1.TIFF",
         &f.tiff,                                                                                                                   18, 16},
        {"JPEG, Japanese name, .Jpeg",               L"\u697d\u8b5c.Jpeg",                                                 &f.jpeg, 21, 8 },
        {"JPEG, .JPG",                               L"scan.JPG",                                                          &f.jpeg, 21, 8 },
        {"BMP without extension, as page files are", L"Scan0025",                                                          &f.bmp,  18, 16},
        {"TIFF without extension",                   L"scan",                                                              &f.tiff, 18, 16},
        {"JPEG without extension",                   L"photo",                                                             &f.jpeg, 21, 8 },
        {"a dot in the folder only",                 L"v1.5\\scan",                                                        &f.tiff, 18, 16},
    };
    // The dot in v1.5 must not be taken for the start of an extension: the file is named scan and
    // has none, so its first bytes have to decide.
    std::filesystem::create_directories(folder.Path(L"v1.5"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedImage r = LoadImageFile(folder.Write(c.file, *c.bytes));
        ASSERT_EQ(0u, r.infoError);
        ASSERT_EQ(0u, r.loadError);
        EXPECT_EQ(c.mode, r.size.mode);
        EXPECT_EQ(c.width, r.size.width);
    }
}

// PDF is a type GuessImageExtension knows, yet it is no page image. The .png case holds a TIFF
// start and is refused all the same: an extension, once present, is final and the content can't
// overrule it.
TEST(ImageFileType, FilesThatAreNoPageImageAreRefused) {
    ScratchFolder folder;
    const struct {
        const char* name;
        const wchar_t* file;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"PDF without extension", L"document", kPdfStart           },
        {"PDF",                   L"doc.pdf",  kPdfStart           },
        {"unknown extension",     L"page.png", kTiffIntelStart     },
        {"unknown content",       L"page",     {'G', 'I', 'F', '8'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = folder.Write(c.file, c.bytes);
        ImageFileInfo info{};
        EXPECT_EQ(kImageErrBadFile, ErrorOf(GetImageFileInfo(path.c_str(), &info)));
        // A usable area makes sure that the refusal is about the file and not about memory.
        std::vector<uint8_t> block(1024);
        EXPECT_EQ(kImageErrBadFile,
                  ErrorOf(LoadPageImage(InitSpriteArea(block.data(), 1024), path.c_str(), false)));
    }
}

TEST(ImageFileLoad, TakesTheProgressWindowDownWhateverTheOutcome) {
    ScratchFolder folder;
    ThreeFormats f = MakeThreeFormats(folder);
    EXPECT_EQ(0u, LoadImageFile(folder.Write(L"ok.bmp", f.bmp)).loadError);
    EXPECT_EQ(nullptr, ProgressWindow.load());
    // Without its last byte the file still has whole headers, so the load fails only at the pixel
    // rows. This covers the error path, on which the window has to be taken down just as after a
    // success.
    std::vector<uint8_t> cut(f.bmp.begin(), f.bmp.end() - 1);
    EXPECT_EQ(kImageErrBmpReadFailed, LoadImageFile(folder.Write(L"cut.bmp", cut)).loadError);
    EXPECT_EQ(nullptr, ProgressWindow.load());
}

}  // namespace
