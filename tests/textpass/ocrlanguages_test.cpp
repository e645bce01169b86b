// The OCR languages: which count as installed, the letters handed to the
// engine, and what the page's set-up asks of the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ocr/idrs.h"
#include "platform/ocr/ocrfiles.h"
#include "reading/core/readingjob.h"
#include "text/ocrlanguages.h"
#include "text/textpass.h"

namespace ocrlanguages_test {

namespace fs = std::filesystem;

// Checks how OCR languages are detected, chosen and handed to the library, against a temporary
// program folder built for each fixture test. Folder holds that folder's path in a static string,
// so the pointer given out through the text pass seam stays valid, and Debug gathers what the
// debug hook receives. DetectOCRLanguages fills the global OcrLanguageInstalled from the files;
// SetUpOcrLibrary then works from that table and TextLanguage, so a test either runs the detection
// first or fills the table by hand. The last test needs no folder and reads the language table
// directly.
std::string& Folder() {
    static std::string folder;
    return folder;
}
// The hook appends to this, so a message sent in several pieces can still be searched as one text;
// SetUp empties it.
std::string& Debug() {
    static std::string text;
    return text;
}

// A program folder with German and English installed, or the shipped files.
class OcrLanguagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // The clock's count keeps the folder name apart from those of earlier runs.
        root_ = fs::temp_directory_path() / ("ocr-languages-" + std::to_string(stamp));
        fs::create_directories(root_ / "Resources" / "iDRS");
        // Joining an empty name makes the path end in a separator.
        Folder() = (root_ / "").string();
        TextPassSeam seam;
        seam.programFolder = [] { return Folder().c_str(); };
        SetTextPassSeam(seam);
        ReadingServiceHooks hooks;
        hooks.debugOutput = [](const char* text) { Debug() += text; };
        SetReadingServiceHooks(hooks);
        Debug().clear();
        IDRS::ResetOcrActivity();
        TextLanguage = 0;
    }
    void TearDown() override {
        IDRS::ClearOcrScript();
        SetTextPassSeam({});
        SetReadingServiceHooks({});
        // The table and the language are globals; entries left set would count as installed in the
        // next test.
        std::fill(std::begin(OcrLanguageInstalled), std::end(OcrLanguageInstalled), false);
        TextLanguage = 0;
        // With an error code, a folder that can't be removed does not throw out of the tear-down.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Writes the three files that make a language count: its own, that of the script, and the
    // engine's data. The script is always latin, so a repeated call just writes latin.ocr again.
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete on return.
    void Install(const char* code, const char* engine) {
        std::ofstream(root_ / "Resources" / "iDRS" / (std::string(code) + ".ytr"))
            << "MERROWDALE OCR LANGUAGE 1\ncode " << code << "\nscript latin\nengine " << engine << "\n";
        std::ofstream(root_ / "Resources" / "iDRS" / "latin.ocr")
            << "MERROWDALE OCR SCRIPT 1\nscript latin\n";
        fs::create_directories(root_ / "Resources" / "Orvak" / "Langs" / engine);
        std::ofstream(root_ / "Resources" / "Orvak" / "Langs" / engine / "langdata.txt") << engine << "\n";
    }
    fs::path root_;
};

TEST_F(OcrLanguagesTest, TheSecondLanguageIsEnglishOnlyWhenInstalledAndCompatible) {
    struct Row {
        const char* name;
        int language;
        bool englishInstalled, compatible;
        std::vector<int> languages;
    };
    // Index 101 stands for no language: it replaces a choice that is not installed, as with
    // Swedish, or that lies outside the table, as with 500. English still follows it when
    // installed and compatible, but is not added twice when it is the choice itself.
    const Row rows[] = {
        {"German with English",     1,   true,  true,  {1, 0}  },
        {"German, not compatible",  1,   true,  false, {1}     },
        {"German without English",  1,   false, true,  {1}     },
        {"English alone",           0,   true,  true,  {0}     },
        {"Swedish, not installed",  6,   true,  true,  {101, 0}},
        {"an index past the table", 500, false, true,  {101}   },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fills the table by hand instead of detecting, so no language files are needed. German is
        // installed in every row.
        std::fill(std::begin(OcrLanguageInstalled), std::end(OcrLanguageInstalled), false);
        OcrLanguageInstalled[1] = true;
        OcrLanguageInstalled[0] = row.englishInstalled;
        TextLanguage = row.language;
        IDRS::OcrScript script;
        script.compatible = row.compatible;
        IDRS::SetOcrScript(script);
        IDRS::COCRContext context;
        EXPECT_TRUE(SetUpOcrLibrary(&context));
        EXPECT_EQ(IDRS::GetOcrActivity().languages, row.languages);
        EXPECT_FALSE(context.IsNull());
        // Unloads the library so that the next row sets it up from the start.
        IDRS::CIDRS::Unload();
    }
}

TEST_F(OcrLanguagesTest, DetectionNeedsBothFilesAndTheEngineData) {
    Install("grm", "German");
    Install("eng", "English");
    // Names the same engine data as eng: two languages may share one engine folder.
    Install("brt", "English");
    std::ofstream(root_ / "Resources" / "iDRS" / "frn.ytr")
        << "MERROWDALE OCR LANGUAGE 1\ncode frn\nscript latin\n";
    std::ofstream(root_ / "Resources" / "iDRS" / "dan.ytr")
        << "MERROWDALE OCR LANGUAGE 1\ncode dan\nscript latin\nengine Danish\n";
    DetectOCRLanguages();
    std::vector<int> installed;
    // Collects in index order, so the result is 0, 1, 5 although grm was installed first.
    for (int i = 0; i < kOCRLanguageCount; i++)
        if (OcrLanguageInstalled[i]) installed.push_back(i);
    EXPECT_EQ(installed, (std::vector<int>{0, 1, 5})) << "French's file lacks its engine, Danish its data";
    EXPECT_FALSE(OcrLanguageInstalled[101]) << "no language has no entry";

    // A removed language file counts until the next detection; the set-up
    // then fails to load it, says so, and leaves the library unloaded.
    fs::remove(root_ / "Resources" / "iDRS" / "grm.ytr");
    EXPECT_TRUE(OcrLanguageInstalled[1]);
    TextLanguage = 1;
    IDRS::COCRContext context;
    EXPECT_FALSE(SetUpOcrLibrary(&context));
    EXPECT_FALSE(IDRS::GetOcrActivity().loaded);
    // The two messages are looked for separately, which leaves open what is written between them.
    EXPECT_NE(Debug().find("An error occured in the iDRS.\nCode 1002\n"), std::string::npos) << Debug();
    EXPECT_NE(Debug().find("Unable to load the specified file. Please check its path.\n"), std::string::npos);
    // Only a new detection notices the removed file and clears the entry.
    DetectOCRLanguages();
    EXPECT_FALSE(OcrLanguageInstalled[1]);
}

TEST_F(OcrLanguagesTest, TheShippedFilesLoad) {
    fs::copy(fs::path(MERROWDALE_OCR_FILES), root_ / "Resources" / "iDRS",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    int languages = 0;
    // Everything without the .ocr extension is taken for a language file and must parse as one.
    // The loop writes only under Orvak, so the folder being listed doesn't change.
    for (const auto& entry : fs::directory_iterator(root_ / "Resources" / "iDRS")) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        if (entry.path().extension() == ".ocr") {
            ocrfiles::ScriptFile script;
            EXPECT_TRUE(ocrfiles::ParseScriptFile(data, bytes.size(), &script));
            continue;
        }
        ocrfiles::LanguageFile language;
        // Ends the test on failure, because the engine name read here is used in the paths below.
        ASSERT_TRUE(ocrfiles::ParseLanguageFile(data, bytes.size(), &language));
        EXPECT_TRUE(fs::exists(fs::path(MERROWDALE_ORVAK_DATA) / "Langs" / language.engine / "langdata.txt"));
        fs::create_directories(root_ / "Resources" / "Orvak" / "Langs" / language.engine);
        // A stub is enough, since detection asks for the file to be there; the line before has
        // checked the real data.
        std::ofstream(root_ / "Resources" / "Orvak" / "Langs" / language.engine / "langdata.txt") << "x\n";
        languages++;
    }
    EXPECT_EQ(languages, 9);
    DetectOCRLanguages();
    // The nine indexes match the nine language files counted above.
    for (int i : {0, 1, 2, 3, 4, 5, 7, 9, 103}) EXPECT_TRUE(OcrLanguageInstalled[i]) << i;
    EXPECT_FALSE(OcrLanguageInstalled[6]) << "Swedish has no engine data";
}

TEST_F(OcrLanguagesTest, CharacterSetOfTheTextLanguage) {
    TextLanguage = 0;
    EXPECT_TRUE(LanguageCharacterSet().empty()) << "English adds nothing";
    TextLanguage = 1;
    const std::wstring german = LanguageCharacterSet();
    EXPECT_EQ(german.substr(0, 12), L"0123456789AB");
    // The yen sign is the last of the symbols; the eleven letters after it are German's.
    EXPECT_EQ(german.substr(german.size() - 12),
              L"\x00A5\x00C4\x00D6\x00DC\x00DF\x00E4\x00F6\x00FC\x00C6\x00E6\x0152\x0153")
        << "the symbols, then the language's own letters";
    TextLanguage = 38;  // Basque: no letters of its own
    const std::wstring basque = LanguageCharacterSet();
    EXPECT_EQ(basque.back(), L'\x00A5');
    // The sum is 96. With no letters added, the set ends at the yen sign that stands before the
    // German letters.
    EXPECT_EQ(basque.size(), 10u + 52u + 15u + 7u + 3u + 9u);
}

TEST(OcrLanguageTableTest, EntriesAndTheirFiles) {
    OcrLanguageFiles files;
    ASSERT_TRUE(OCRLanguageTable(14, &files));
    EXPECT_STREQ(files.code, "grk");
    EXPECT_STREQ(files.script, "greek");
    // Searches for the file name only, as the entry may carry a folder before it.
    EXPECT_NE(files.languageFile.find("grk.ytr"), std::string::npos);
    EXPECT_NE(files.scriptFile.find("greek.ocr"), std::string::npos);
    ASSERT_TRUE(OCRLanguageTable(135, &files));
    EXPECT_STREQ(files.script, "cyrillic");
    // The index -1 has an entry of its own, while -2 below has none.
    ASSERT_TRUE(OCRLanguageTable(-1, &files));
    EXPECT_STREQ(files.code, "nop");
    // Gaps inside the table must fail just like indexes beyond its ends. Index 101 is among them,
    // although OcrLanguageInstalled has a place for it.
    for (int none : {47, 50, 101, 105, 114, 126, 127, 137, -2})
        EXPECT_FALSE(OCRLanguageTable(none, &files)) << none;
}

}  // namespace ocrlanguages_test
