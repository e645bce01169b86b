// make_seeds.cpp: writes the fuzzers' seed inputs with the tests' own fixture
// builders (PDF files, a drawn page, its recognition result as text, the
// shipped data files cut short). Run once after changing a harness's input
// layout:   make_seeds CORPUS_FOLDER   (tests/fuzz/corpus)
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
#include "platform/pdf/pdfbuilder.h"
#include "score/scorefile.h"
#include "score/scorefileparse.h"
#include "score/tokenfields.h"
#include "unicode/utils/bytes.h"

namespace {

namespace fs = std::filesystem;

// Seeds stay small: libFuzzer takes the largest seed as its input length cap.
const size_t kDataFileSeedBytes = 4096;

void Write(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

std::string ReadPrefix(const fs::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.substr(0, limit);
}

void WritePdfSeeds(const fs::path& corpus) {
    using pdftest::Codec;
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
    };
    for (const auto& f : files) {
        Write(corpus / "fuzz_pdf_document", f.name, f.pdf);
        Write(corpus / "fuzz_pdf_objects", f.name, f.pdf);
    }
    std::string samples(grey.begin(), grey.end());
    std::string rows;
    for (size_t y = 0; y < 8; y++) rows += '\2' + samples.substr(y * 16, 16);
    // Byte 0 picks the filter (0 Flate, 1 LZW, 2 hex, 3 ASCII85, 4 RunLength,
    // 5 predictor, 6 Flate then predictor); byte 1 the predictor's parameters.
    Write(corpus / "fuzz_pdf_filters", "flate", std::string("\0\0", 2) + pdftest::Deflated(samples));
    Write(corpus / "fuzz_pdf_filters", "flate-png-up", std::string("\6\0", 2) + pdftest::Deflated(rows));
    Write(corpus / "fuzz_pdf_filters", "hex", std::string("\2\0", 2) + "48656c6c6f>");
    Write(corpus / "fuzz_pdf_filters", "ascii85", std::string("\3\0", 2) + "87cURD]i,\"Ebo80~>");
    Write(corpus / "fuzz_pdf_filters", "runlength", std::string("\4\0", 2) + "\2abc\375x\200");
    Write(corpus / "fuzz_pdf_filters", "lzw",
          std::string("\1\0", 2) + "\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01");
}

void WriteEngineSeeds(const fs::path& corpus) {
    enginetest::SyntheticPageLayout layout;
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
    std::string header = {char(512 / 16 - 1), char(320 / 16 - 1), '\0'};
    Write(corpus / "fuzz_engine_page", "two-staves",
          header + std::string(page.bytes.begin(), page.bytes.end()));

    std::string text;
    enginefolder::DataFolder();
    engine::RunEngineGuarded([&] {
        if (engine::EngineInit() != 0) return;
        if (engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 1)) return;
        if (engine::LocateStaves([](int32_t) {}) != engine::kStavesLocated) return;
        if (engine::RecognisePage(1.0f) == 0) text = engine::WriteResultText();
    });
    engine::EngineRelease();
    if (!text.empty()) Write(corpus / "fuzz_result_text", "two-staves", text);

    const char* files[] = {"Learned/nhOLD",
                           "Learned/fssOLD",
                           "Learned/Text",
                           "Langs/English/langdata.txt",
                           "Langs/English/sylngram.bin",
                           "User/dict.txt"};
    for (size_t i = 0; i < std::size(files); i++) {
        std::string bytes = ReadPrefix(fs::path(MERROWDALE_ORVAK_DATA) / files[i], kDataFileSeedBytes);
        Write(corpus / "fuzz_engine_data", fs::path(files[i]).filename().string(), char(i) + bytes);
    }
}

// Score files of two staves with empty streams: the current version with its
// page records, the first version (ANSI names, no page section) and a backup.
std::string ScoreFile(int version, bool backup) {
    ByteWriter out;
    out.Text(backup ? kScoreFileBackupMagic : kScoreFileUserMagic);
    out.Text("Velkorant Merrowdale");
    out.U8(version);
    for (int i = 0; backup && i < kScoreFileFillerBytes; i++) out.U8(i);
    out.U16(1240);
    out.U16(1754);
    out.U8(10);
    out.U16(900);
    out.U8(2);
    for (int s = 0; s < 2; s++) {
        out.U24(uint32_t(s + 1));
        for (const char* name : {"Flute", "Fl."}) {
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

void WriteScoreSeeds(const fs::path& corpus) {
    Write(corpus / "fuzz_score_file", "latest", ScoreFile(kScoreFileLatestVersion, false));
    Write(corpus / "fuzz_score_file", "first-version", ScoreFile(1, false));
    Write(corpus / "fuzz_score_file", "backup", ScoreFile(kScoreFileLatestVersion, true));
}

// Page data of two staves (the first with line profiles) and two entries, in
// the oldest, the first profiled, the stored and the working versions; and a
// stave file of the same two staves.
void WritePageSeeds(const fs::path& corpus) {
    auto layout = std::make_unique<PageLayout>();
    layout->staveCount = 2;
    for (int s = 0; s < 2; s++) {
        PageStaveRecord& r = layout->staves[s];
        r.left = 100;
        r.right = 1600;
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
    ByteWriter stv;
    stv.I32(2);
    for (int s = 0; s < 2; s++)
        for (int32_t v : {5, s, 100, 200 + 200 * s, 1500, 80}) stv.I32(v);
    Write(corpus / "fuzz_stave_file", "two-staves", std::string(stv.bytes.begin(), stv.bytes.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    WritePdfSeeds(argv[1]);
    WriteEngineSeeds(argv[1]);
    WriteScoreSeeds(argv[1]);
    WritePageSeeds(argv[1]);
    return 0;
}
