// make_seeds.cpp: writes the fuzzers' seed inputs with the tests' own fixture
// builders (PDF files, a drawn page, its recognition result as text, the
// shipped data files cut short). Run once after changing a harness's input
// layout:   make_seeds CORPUS_FOLDER   (tests/fuzz/corpus)
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/resulttext.h"
#include "engine/pipeline/engine.h"
#include "engine/pipeline/stagedrivers.h"
#include "syntheticpage.h"
#include "fuzz/enginefolder.h"
#include "pages/pagedata.h"
#include "pages/pageimagecodec.h"
#include "pages/pagelistrecords.h"
#include "platform/pdf/pdfbuilder.h"
#include "score/scorefile.h"
#include "score/scorefileparse.h"
#include "score/tokenfields.h"
#include "foundation/bytes.h"
#include "handwriting/documents/inkfixtures.h"
#include "handwriting/documents/ownpagefilebytes.h"
#include "handwriting/documents/statefiles.h"

namespace {

namespace fs = std::filesystem;

// Seeds stay small: libFuzzer takes the largest seed as its input length cap.
const size_t kDataFileSeedBytes = 4096;

// The folder is made on demand, so a new harness needs no setup here. A seed of the same name is
// replaced, but one that is no longer written stays in the corpus until deleted by hand. The bytes
// travel as std::string so that zeros inside them survive.
void Write(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// The whole file is read before the cut, so a file shorter than the limit comes back entire, and
// one that can't be opened gives an empty string.
std::string ReadPrefix(const fs::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.substr(0, limit);
}

void WritePdfSeeds(const fs::path& corpus) {
    using pdftest::Codec;
    // 16 x 8 samples at one byte each make 128 bytes; the row loop for the predictor seed below
    // relies on that width and height.
    std::vector<uint8_t> grey = pdftest::QuadrantPicture(16, 8);
    const struct {
        const char* name;
        std::string pdf;
    } files[] = {
        {"raw-page.pdf",        pdftest::ImagePdf({pdftest::GreyPage(72, 36, 16, 8, grey, Codec::kRaw)})},
        {"flate-two-pages.pdf",
         pdftest::ImagePdf({pdftest::GreyPage(72, 36, 16, 8, grey),
                            pdftest::GreyPage(36, 72, 16, 8, grey, Codec::kFlate, "0 36 -72 0 36 0")})  },
        {"dct-page.pdf",        pdftest::ImagePdf({pdftest::GreyPage(72, 36, 16, 8, grey, Codec::kDct)})},
        {"vector-page.pdf",     pdftest::VectorDrawingPdf(false)                                        },
        {"text-page.pdf",       pdftest::TextPagePdf(false)                                             },
    };
    // Each file goes to both PDF harnesses, since both take a plain PDF with no selector byte in
    // front.
    for (const auto& f : files) {
        Write(corpus / "fuzz_pdf_document", f.name, f.pdf);
        Write(corpus / "fuzz_pdf_objects", f.name, f.pdf);
    }
    std::string samples(grey.begin(), grey.end());
    std::string rows;
    // A PNG predictor expects a filter type byte before each row, and 2 is Up. Eight rows of 1 +
    // 16 bytes give 136 bytes before deflating.
    for (size_t y = 0; y < 8; y++) rows += '\2' + samples.substr(y * 16, 16);
    // Byte 0 picks the filter (0 Flate, 1 LZW, 2 hex, 3 ASCII85, 4 RunLength,
    // 5 predictor, 6 Flate then predictor); byte 1 the predictor's parameters.
    Write(corpus / "fuzz_pdf_filters", "flate", std::string("\0\0", 2) + pdftest::Deflated(samples));
    // The explicit length of 2 keeps the zero parameter byte, which would otherwise end the
    // literal. The same holds for the other two-byte prefixes here.
    Write(corpus / "fuzz_pdf_filters", "flate-png-up", std::string("\6\0", 2) + pdftest::Deflated(rows));
    Write(corpus / "fuzz_pdf_filters", "hex", std::string("\2\0", 2) + "48656c6c6f>");
    Write(corpus / "fuzz_pdf_filters", "ascii85", std::string("\3\0", 2) + "87cURD]i,\"Ebo80~>");
    // Length byte 2 copies the next three bytes, 253 repeats the next one 257 - 253 = 4 times and
    // 128 ends the data, so this decodes to "abcxxxx".
    Write(corpus / "fuzz_pdf_filters", "runlength", std::string("\4\0", 2) + "\2abc\375x\200");
    Write(corpus / "fuzz_pdf_filters", "lzw",
          std::string("\1\0", 2) + "\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01");
}

// One drawn page serves twice: its bitmap becomes the page seed, and the text the engine makes
// from it becomes the result text seed. The data file seeds are cut straight from the shipped
// folder and don't depend on that run.
void WriteEngineSeeds(const fs::path& corpus) {
    enginetest::SyntheticPageLayout layout;
    // Both sides must be multiples of 16 and at most 512, because the page harness can only
    // express 1 to 32 units of 16 pixels.
    layout.width = 512;
    layout.height = 320;
    layout.staves = {
        {5, 60,  14, 2, 30, 480, 0, 0, {}},
        {5, 200, 14, 2, 30, 480, 1, 0, {}}
    };
    layout.symbols = {
        {enginetest::SyntheticKind::FilledHead, 0, 200, 2,  0,  0},
        {enginetest::SyntheticKind::Stem,       0, 214, -6, 50, 0},
        {enginetest::SyntheticKind::BarLine,    0, 300, 0,  0,  0},
        {enginetest::SyntheticKind::Sharp,      1, 150, 3,  0,  0},
        {enginetest::SyntheticKind::LedgerLine, 1, 250, -2, 0,  0}
    };
    enginetest::TestPage page(1, 1);
    enginetest::DrawSyntheticPage(layout, &page);
    // The harness adds 1 to each side byte and multiplies by 16: 512 is stored as 31 and 320 as
    // 19. The third byte, 0, becomes a thickening of 1, the value also passed to LoadPageBitmap
    // below.
    std::string header = {char(512 / 16 - 1), char(320 / 16 - 1), '\0'};
    Write(corpus / "fuzz_engine_page", "two-staves",
          header + std::string(page.bytes.begin(), page.bytes.end()));

    std::string text;
    // Called for its effect: the first call makes the folder copy and sets the engine's program
    // folder and hooks, which has to happen before EngineInit.
    enginefolder::DataFolder();
    engine::RunEngineGuarded([&] {
        if (engine::EngineInit() != 0) return;
        if (engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 1)) return;
        if (engine::LocateStaves([](int32_t) {}) != engine::kStavesLocated) return;
        if (engine::RecognisePage(1.0f) == 0) text = engine::WriteResultText();
    });
    // This stands outside the guard so that it also runs after an early return or a fatal error
    // that unwound.
    engine::EngineRelease();
    // The text stays empty when any stage before it failed; then no result seed is written and the
    // remaining seeds still are.
    if (!text.empty()) Write(corpus / "fuzz_result_text", "two-staves", text);

    // A file's position in this list becomes the first byte of its seed, so reordering the list
    // changes the number each seed carries.
    const char* files[] = {"Learned/nhOLD",
                           "Learned/fssOLD",
                           "Learned/Text",
                           "Langs/English/langdata.txt",
                           "Langs/English/sylngram.bin",
                           "User/dict.txt"};
    for (size_t i = 0; i < std::size(files); i++) {
        std::string bytes = ReadPrefix(fs::path(MERROWDALE_ORVAK_DATA) / files[i], kDataFileSeedBytes);
        // Seeds are named by the last path component alone, so two listed files with the same one
        // would overwrite each other. A seed is at most 4097 bytes: the index and the prefix.
        Write(corpus / "fuzz_engine_data", fs::path(files[i]).filename().string(), char(i) + bytes);
    }
}

// Score files of two staves with empty streams: the current version with its
// page records, the first version (ANSI names, no page section) and a backup.
std::string ScoreFile(int version, bool backup) {
    // Fields are written in file order with nothing to mark them, so the order and width of every
    // call here must follow the score file reader.
    ByteWriter out;
    out.Text(backup ? kScoreFileBackupMagic : kScoreFileUserMagic);
    out.Text("Velkorant Merrowdale");
    out.U8(version);
    // Only a backup has this filler, between the version byte and the fields that both kinds
    // share.
    for (int i = 0; backup && i < kScoreFileFillerBytes; i++) out.U8(i);
    out.U16(1240);
    out.U16(1754);
    out.U8(10);
    out.U16(900);
    out.U8(2);
    for (int s = 0; s < 2; s++) {
        out.U24(uint32_t(s + 1));
        for (const char* name : {"Flute", "Fl."}) {
            // Wide names are 16-bit units closed by a 16-bit zero. Widening char by char is enough
            // because both names are ASCII.
            if (version >= kFirstWideTextVersion) {
                for (const char* c = name; *c; c++) out.U16(*c);
                out.U16(0);
            } else {
                out.Text(name);
            }
        }
        out.I32(0);
    }
    out.I32(0);  // the reference stave's bars
    // A version 1 file ends with the bar value above; later ones go on with the page ids and one
    // page record.
    if (version >= 2) {
        out.I32(7);  // page id
        out.I32(3);  // layout id
        out.I32(1);  // page records follow
        out.U16(kScorePageRecordHeaderBytes);
        out.U16(12);   // folder
        out.U16(300);  // resolution
        out.I32(7);
        out.I32(4);
        out.I32(0x01020304);
    }
    return std::string(out.bytes.begin(), out.bytes.end());
}

// Together the three seeds take both sides of ScoreFile's version and backup branches.
void WriteScoreSeeds(const fs::path& corpus) {
    Write(corpus / "fuzz_score_file", "latest", ScoreFile(kScoreFileLatestVersion, false));
    Write(corpus / "fuzz_score_file", "first-version", ScoreFile(1, false));
    Write(corpus / "fuzz_score_file", "backup", ScoreFile(kScoreFileLatestVersion, true));
}

// Page data of two staves (the first with line profiles) and two entries, in
// the oldest, the first profiled, the stored and the working versions; and a
// stave file of the same two staves.
void WritePageSeeds(const fs::path& corpus) {
    // make_unique value-initialises the layout, so what isn't set below doesn't hold stray heap
    // bytes that would change the seeds from run to run.
    auto layout = std::make_unique<PageLayout>();
    layout->staveCount = 2;
    for (int s = 0; s < 2; s++) {
        PageStaveRecord& r = layout->staves[s];
        r.left = 100;
        r.right = 1600;
        // The staves span 200 to 280 and 400 to 480, so they don't overlap.
        r.top = int16_t(200 + 200 * s);
        r.bottom = int16_t(r.top + 80);
        r.lineCount = 5;
        r.lineThickness = 20;
        r.storedSpacing = 19.5;
    }
    layout->profiles[0].profileValid = 1;
    for (int line = 0; line < 5; line++)
        for (int i = 0; i < kProfileSamples; i++)
            layout->profiles[0].samples[line][i] = int16_t(line * 100 - i);
    layout->entryValues[0] = 0.5f;
    layout->entryValues[1] = 1.25f;
    const ScoreIndexEntry entries[2] = {
        {1, 2, 3, 4},
        {5, 6, 7, 8}
    };
    for (int version : {1, 4, kStoredPageDataVersion, kWorkingPageDataVersion}) {
        std::vector<uint8_t> bytes = EncodePageData(*layout, entries, 2, 42, version, true);
        Write(corpus / "fuzz_page_data", "version" + std::to_string(version),
              std::string(bytes.begin(), bytes.end()));
    }
    // The stave count comes first, then six 32-bit values a stave. Here the size replaces the far
    // edges: 1500 is right 1600 less left 100, and 80 is bottom less top.
    ByteWriter stv;
    stv.I32(2);
    for (int s = 0; s < 2; s++)
        for (int32_t v : {5, s, 100, 200 + 200 * s, 1500, 80}) stv.I32(v);
    Write(corpus / "fuzz_stave_file", "two-staves", std::string(stv.bytes.begin(), stv.bytes.end()));
}

// A bottom-up BMP of width x height at `bits` per pixel with a grey colour
// table (none above 8 bits); the pixels are a diagonal pattern.
std::string BmpFile(int width, int height, int bits) {
    const int colours = bits <= 8 ? 1 << bits : 0;
    // BMP rows are padded to four bytes: 9 pixels at 4 bits are 36 bits, stored in 8 bytes.
    const int rowBytes = (width * bits + 31) / 32 * 4;
    // The pixels follow the 14-byte file header, the 40-byte info header and four bytes a colour:
    // offset 62 at 1 bit, 1078 at 8 bits and 54 at 24.
    const int pixelOffset = 14 + 40 + 4 * colours;
    ByteWriter out;
    out.Bytes("BM", 2);
    out.I32(pixelOffset + rowBytes * height);
    out.I32(0);
    out.I32(pixelOffset);
    // The positive height is what makes the file bottom-up.
    for (int32_t v : {40, width, height}) out.I32(v);
    out.U16(1);
    out.U16(bits);
    // In order: no compression, the pixel bytes, the resolution both ways in pixels per metre
    // (11811 is about 300 dpi), the colours used, and 0 for all colours important.
    for (int32_t v : {0, rowBytes * height, 11811, 11811, colours, 0}) out.I32(v);
    for (int i = 0; i < colours; i++) {
        // Levels run evenly from 0 to 255, in steps of 17 at 4 bits. The divisor is at least 1, as
        // the loop runs only with two or more colours.
        uint8_t level = uint8_t(255 * i / (colours - 1));
        for (uint8_t b : {level, level, level, uint8_t(0)}) out.U8(b);
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < rowBytes; x++) {
            // x counts bytes, padding included, not pixels. The marked byte moves one place left
            // on each row, which gives the diagonals.
            uint8_t b = uint8_t((x + y) % 3 ? 0x00 : 0x5A);
            out.U8(b);
        }
    return std::string(out.bytes.begin(), out.bytes.end());
}

// A compressed page image of a small 1-bit page: the raw length, then the code.
std::string CompressedPageImage() {
    // The sprite area is laid out inside this block, so the block must outlive both the drawing
    // and the encoding.
    std::vector<uint8_t> block(4096);
    SpriteArea* area = InitSpriteArea(block.data(), int32_t(block.size()));
    // The sprite calls report failure with a nonzero result, RleEncode with false. Any failure
    // returns an empty string, which the caller then writes as an empty seed.
    if (CreateSprite(area, "scanned", 64, 32, kSpriteMode1Bit)) return {};
    SpriteHeader sprite;
    if (FindSprite(area, "scanned", &sprite)) return {};
    // Rows 8, 14, 20 and 26 are filled; 8 bytes cover the full 64 pixels at 1 bit each.
    for (int y = 8; y < 32; y += 6) memset(sprite.pixels + y * sprite.rowBytes, 0xFF, 8);
    size_t raw = StoredPageImageBytes(area);
    std::vector<uint8_t> code(raw);
    size_t used = 0;
    if (!RleEncode(block.data(), raw, code.data(), code.size(), &used)) return {};
    std::string bytes(1, char(1));
    // The raw length is stored low byte first: 700 would be BC 02 00 00.
    for (int i = 0; i < 4; i++) bytes += char(raw >> (8 * i));
    return bytes + std::string(code.begin(), code.begin() + long(used));
}

// Byte 0 of each seed is the harness's selector: 0 for the BMPs with a colour table, 2 for the
// 24-bit one, and 1, which CompressedPageImage adds itself.
void WritePageImageSeeds(const fs::path& corpus) {
    const fs::path folder = corpus / "fuzz_page_image";
    Write(folder, "bmp-1bit", std::string(1, char(0)) + BmpFile(40, 6, 1));
    Write(folder, "bmp-4bit", std::string(1, char(0)) + BmpFile(9, 3, 4));
    Write(folder, "bmp-8bit", std::string(1, char(0)) + BmpFile(7, 4, 8));
    Write(folder, "bmp-24bit", std::string(1, char(2)) + BmpFile(5, 3, 24));
    Write(folder, "compressed", CompressedPageImage());
}

// A page list of two pages, one of them with a score path.
void WritePageIndexSeeds(const fs::path& corpus) {
    auto list = std::make_unique<PageListTable>();
    list->count = 2;
    list->keptValue = 7;
    for (int i = 0; i < 2; i++) {
        PageRecord& page = list->records[i];
        page.folderNumber = int16_t(i + 1);
        wcscpy(page.name, i ? L"Second page" : L"First page");
        page.resolution = 300;
        page.state = uint8_t(i ? kPageStateSaved : kPageStateNew);
        page.pageId = 100 + i;
        page.removedMark = int16_t(-i);
    }
    // Only the second page gets a path, so the list holds an empty and a filled one.
    wcscpy(list->records[1].scorePath, L"C:\\Scores\\Song.mer");
    std::vector<uint8_t> bytes = EncodePageIndex(*list);
    Write(corpus / "fuzz_page_index", "two-pages", std::string(bytes.begin(), bytes.end()));
    // The oldest layout: no marker, the count first, 40-byte ANSI names.
    ByteWriter old;
    for (int32_t v : {1, 0, 3}) old.I32(v);
    // The array's unset tail is zero and sizeof writes all 40 bytes, the fixed name width. The
    // whole seed is 12 + 40 + 4 + 1 + 8 = 65 bytes.
    const char name[40] = "Old page";
    old.Bytes(name, sizeof name);
    old.I32(200);
    old.U8(0);
    for (int32_t v : {0, 55}) old.I32(v);
    Write(corpus / "fuzz_page_index", "version1", std::string(old.bytes.begin(), old.bytes.end()));
}

// A full handwritten score at each coded version the harness picks (byte 0),
// once for a part (byte 1 bit 3), and the predefined-ink bars of every version.
void WriteHandwritingSeeds(const fs::path& corpus) {
    const fs::path folder = corpus / "fuzz_handwriting_files";
    InkBarChain score = inkfixtures::FullScore();
    // This must stay equal to the harness's own table, since the position goes into byte 0 and the
    // harness looks the version up from it.
    static const int kCoded[] = {11, 12, 13, 47, 54, 64, 65, kCurrentPartBarsVersion};
    for (int pick = 0; pick < 8; pick++) {
        std::vector<uint8_t> block = inkfixtures::BlockBytes(score.first, kCoded[pick]);
        // Only the version 47 seed is read for a part: 8 sets bit 3, and the low two bits ask for
        // a leading bar of 2 staves.
        std::string bytes = {char(pick), char(pick == 4 ? 8 | 2 : 0)};
        bytes.append(block.begin(), block.end());
        Write(folder, "bars-" + std::to_string(kCoded[pick]), bytes);
    }
    // The chain is owned here and freed only after the last block has been written from it.
    FreeInkBarChain(score.first);
    for (int version = 1; version <= 10; version++) {
        std::vector<uint8_t> block = inkfixtures::LegacyBlock(version);
        // The harness takes 7 off again to get the version, so versions 1 to 10 use selectors 8 to
        // 17.
        std::string bytes = {char(7 + version), 0};
        bytes.append(block.begin(), block.end());
        Write(folder, "legacy-" + std::to_string(version), bytes);
    }
    HandwritingPrefs prefs;
    prefs.composer = L"Anon";
    std::vector<uint8_t> file = HandwritingPrefsBytes(prefs);
    // 0x12 is selector 18, the prefs reader; 0x13 below is 19, the ui reader. Byte 1 is unused by
    // both but must be present.
    Write(folder, "prefs", std::string("\x12\0", 2) + std::string(file.begin(), file.end()));
    HandwritingUiState ui;
    ui.scoreName = L"Waltz";
    ui.zoom = 2;
    file = HandwritingUiBytes(ui);
    Write(folder, "ui", std::string("\x13\0", 2) + std::string(file.begin(), file.end()));
    // Selector 20 with three listed names. The low bit of that 3 is also passed to
    // MakeUniqueScoreName as a flag.
    std::string names = "\x14\x03";
    // Each character becomes a UTF-16 unit, low byte first. The carriage returns end the three
    // listed names; the fourth string is the source and runs to the end of the input. Its file
    // name repeats the listed "Sonata 3", so the seed starts from a clash.
    for (const char* n : {"Sonata 3\r", "Scrivlet Score 1\r", "Sonata\r", "C:\\Music\\Sonata 3.opt"})
        for (const char* c = n; *c; c++) names += std::string{*c, 0};
    Write(folder, "names", names);
}

// Own page files: a whole one with a small page image section, one with
// empty sections, and one whose name the rename rule refuses.
void WriteOwnPageFileSeeds(const fs::path& corpus) {
    const fs::path folder = corpus / "fuzz_own_page_file";
    using ownpagefilebytes::OwnPageFileBytes;
    ownpagefilebytes::OwnPageFileLayout layout;
    layout.sections[0] = std::vector<uint8_t>(64, 0xAA);
    std::vector<uint8_t> bytes = OwnPageFileBytes(layout);
    Write(folder, "page", std::string(bytes.begin(), bytes.end()));
    layout.name = u"Scrivlet Score 12";
    // The same layout is reused, so the sections stay empty for the third file too, which differs
    // from this one only in its name.
    for (std::vector<uint8_t>& section : layout.sections) section.clear();
    bytes = OwnPageFileBytes(layout);
    Write(folder, "empty-sections", std::string(bytes.begin(), bytes.end()));
    layout.name = u"..\\page";
    bytes = OwnPageFileBytes(layout);
    Write(folder, "path-name", std::string(bytes.begin(), bytes.end()));
}

}  // namespace

// Exactly one argument is accepted, otherwise the exit code is 2 and nothing is written. The
// writers fill separate folders, so their order doesn't matter.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    WritePdfSeeds(argv[1]);
    WriteEngineSeeds(argv[1]);
    WriteScoreSeeds(argv[1]);
    WritePageSeeds(argv[1]);
    WritePageImageSeeds(argv[1]);
    WritePageIndexSeeds(argv[1]);
    WriteHandwritingSeeds(argv[1]);
    WriteOwnPageFileSeeds(argv[1]);
    return 0;
}
