// "QHWStyles.txt" as the style dialogs write it: its bytes, and a folder that
// cannot take it.
#include "handwriting/window/styledialogsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stylefixture.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace styledialogsupport_test {

using namespace stylefixture;
namespace fs = std::filesystem;

// Checks the handwriting styles file byte for byte, and what happens when it cannot be written.
// The fixture points the data folder at a scratch directory and replaces the message box with a
// recorder, so WriteHandwritingStylesFile runs against a real disk without waiting for a click.
// The writer takes no arguments and works from the global style table, so a test fills that table
// first. Expected text is encoded here, low byte first, so the comparison does not lean on the
// writer's own encoding.
std::vector<uint8_t> Utf16Le(const std::wstring& text) {
    std::vector<uint8_t> bytes;
    for (wchar_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

class StylesFile : public StyleTableTest {
protected:
    void SetUp() override {
        StyleTableTest::SetUp();
        root_ = fs::temp_directory_path() / L"mhstylesfile";
        std::error_code ignored;
        // With an error code passed in, a failed removal is not thrown as an exception.
        fs::remove_all(root_, ignored);
        fs::create_directories(root_ / L"VazadIvoza_v5");
        wcsncpy(DataFolderPath, root_.wstring().c_str(), MAX_PATH - 1);
        shown_.clear();
        // The lambda captures nothing, so it can only store the text in a static member; that is
        // why shown_ has to be emptied for each test.
        kept_ = SetMessageBoxHandler([](HWND, const wchar_t* text, const wchar_t*, UINT) {
            shown_ = text;
            return IDOK;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(kept_);
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        StyleTableTest::TearDown();
    }
    fs::path File() const { return root_ / L"VazadIvoza_v5" / L"QHWStyles.txt"; }

    fs::path root_;
    MessageBoxHandler kept_ = nullptr;
    static inline std::wstring shown_;
};

TEST_F(StylesFile, BuiltInStylesOnlyGiveTheHeaderTwoEmptyLinesAndTheEnd) {
    AddStyle(L"Neat", true);
    {
        std::ofstream old(File(), std::ios::binary);
        old << "an older, longer file that must not show through at its end";
    }
    ASSERT_TRUE(WriteHandwritingStylesFile());
    std::ifstream in(File(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> expected = {0xFF, 0xFE};
    const wchar_t* lines[] = {
        L"// This file contains handwriting styles",
        L"// that can be selected to optimize the",
        L"// handwritten recognition results in",
        L"// Merrowdale",
        L"",
        L"// Key to symbols at beginning of lines:",
        L"// \t// \tRemark",
        L"// \t>> \tStyle name",
        L"// \t|| \tObject type",
        L"// \t-- \tOption type",
        L"// \t<< \tEnd of file",
        L"",
        L"",
        L"<< End of file - this line must be followed by a carriage-return",
    };
    for (const wchar_t* line : lines) {
        // The line end is encoded too, so an empty line still adds four bytes: 0D 00 0A 00.
        std::vector<uint8_t> encoded = Utf16Le(std::wstring(line) + L"\r\n");
        expected.insert(expected.end(), encoded.begin(), encoded.end());
    }
    EXPECT_EQ(expected, bytes);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(StylesFile, AFolderThatCannotTakeItSaysSoAndKeepsTheTable) {
    AddStyle(L"Mine");
    // With the subfolder gone the file has nowhere to be created, which forces the failure without
    // touching permissions.
    fs::remove_all(root_ / L"VazadIvoza_v5");
    EXPECT_FALSE(WriteHandwritingStylesFile());
    // The box says "Cannot open " (from the string table, which this test does not link) and the path.
    EXPECT_NE(std::wstring::npos, shown_.find(L"VazadIvoza_v5\\QHWStyles.txt"));
    EXPECT_EQ(1, HandwritingStyleTable.count);
}

}  // namespace styledialogsupport_test
