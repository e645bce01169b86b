// Real reading through the OCR layer: word images set in a face the text
// reader was not trained on, pasted into a page, read by the engine behind
// the library's calls, and made into items with their boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/paths.h"
#include "engine/pipeline/engine.h"
#include "engine/text/textreset.h"
#include "platform/ocr/idrs.h"
#include "testpage.h"
#include "text/ocrlanguages.h"
#include "text/pagetext.h"
#include "textpages.h"

namespace ocrreading_test {

namespace fs = std::filesystem;
using textpages::InkBox;

std::string& Folder() {
    static std::string folder;
    return folder;
}

class OcrReadingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        Root() = fs::temp_directory_path() / ("ocr-reading-" + std::to_string(stamp));
        fs::create_directories(Root() / "Resources");
        fs::copy(fs::path(MERROWDALE_ORVAK_DATA), Root() / "Resources" / "Orvak",
                 fs::copy_options::recursive);
        fs::copy(fs::path(MERROWDALE_OCR_FILES), Root() / "Resources" / "iDRS", fs::copy_options::recursive);
        Folder() = (Root() / "").string();
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(Root(), ignored);
    }
    static fs::path& Root() {
        static fs::path root;
        return root;
    }
    void SetUp() override {
        if (!engine::ArenaExists()) engine::ArenaCreate();
        engine::SetEngineProgramFolder(Folder().c_str());
        // As on the reading thread: the engine is set up for the page, and
        // its text data released again by its own line finding.
        ASSERT_EQ(engine::EngineInit(), 0);
        engine::ReleaseTextReading();
        TextPassSeam seam;
        seam.programFolder = [] { return Folder().c_str(); };
        SetTextPassSeam(seam);
        IDRS::ClearOcrScript();
        TextLanguage = 0;
        DetectOCRLanguages();
    }
    void TearDown() override {
        engine::EngineRelease();
        SetTextPassSeam({});
        TextLanguage = 0;
    }

    // Pastes each line's words (a gap of 24 pixels between words) and reads
    // the lines; each line is one text-pass line of one box per word.
    void Read(const std::vector<std::vector<std::string>>& lines, int stavesBottom = -1) {
        page_ = std::make_unique<enginetest::TestPage>(2400, 1600);
        std::vector<TextCharBox> boxes;
        std::vector<TextLineRecord> records;
        int y = 200;
        for (const auto& words : lines) {
            int x = 300;
            for (const std::string& word : words) {
                const textpages::WordImage image = textpages::LoadWord(word);
                const InkBox box = textpages::Paste(*page_, image, x, y);
                boxes.push_back({box.left, int16_t(box.right), int16_t(box.top), int16_t(box.bottom), 0});
                x += image.width + 24;
            }
            TextLineRecord record{};
            record.end = int16_t(boxes.size());
            records.push_back(record);
            y += 200;
        }
        StaveRecord stave{};
        stave.left = 100;
        stave.right = 2300;
        stave.bottom = int16_t(stavesBottom);
        items_ = TextItemTables{shortItems_.get(), 0, longItems_.get(), 0};
        ReadTextLinesOCR(textpages::ImageOf(*page_), TextGreyImage{}, &stave, stavesBottom < 0 ? 0 : 1,
                         &items_, boxes.data(), int(boxes.size()), records.data(), int(records.size()));
        boxes_ = boxes;
    }
    std::vector<std::wstring> Texts() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < items_.shortCount; i++) out.push_back(shortItems_[size_t(i)].text);
        for (int i = 0; i < items_.longCount; i++) out.push_back(longItems_[size_t(i)].text);
        return out;
    }

    std::unique_ptr<enginetest::TestPage> page_;
    std::vector<TextCharBox> boxes_;
    std::unique_ptr<ShortTextItem[]> shortItems_{new ShortTextItem[kMaxShortTextItems]()};
    std::unique_ptr<TextItem[]> longItems_{new TextItem[kMaxTextItems]()};
    TextItemTables items_{};
};

TEST_F(OcrReadingTest, WordsOfAHeldOutFaceAreReadWithTheirBoxes) {
    ASSERT_TRUE(OcrLanguageInstalled[0]);
    Read({
        {"Sonata"},
        {       "Allegro"       },
        { "Piano",        "Sonata"}
    });
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"Sonata", L"Allegro", L"Piano Sonata"}));
    ASSERT_GE(items_.shortCount, 1);
    const ShortTextItem& first = shortItems_[0];
    EXPECT_NEAR(first.left, boxes_[0].left, 2);
    EXPECT_NEAR(first.right, boxes_[0].right, 2);
    EXPECT_LE(first.top, boxes_[0].top);
    EXPECT_GE(first.bottom, boxes_[0].bottom - 2);
    EXPECT_FALSE(IDRS::GetOcrActivity().loaded) << "the engine's text data is released after the page";
}

}  // namespace ocrreading_test
