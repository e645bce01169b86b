// Whole pages engraved as the score view paints them, compared with their
// reference images: the small sample scores and a full page of piano music.
// Each sample is also written as a score file beside the test, and the page
// tool's picture of one must equal the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "render/barlines.h"
#include "render/engraver.h"
#include "render/pageimage.h"
#include "rendertestsupport.h"
#include "testscores.h"

namespace {

const double kScoreViewZoom = 1.33;

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring TestFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The sample score files are kept here for looking at them with the tool.
std::wstring SampleFile(const std::string& name) {
    std::wstring folder = TestFolder() + L"score-samples";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\" + Widen(name) + L".opt";
}

class PageReferenceTest : public ProgramFontsTest {
protected:
    void SetUp() override {
        ProgramFontsTest::SetUp();
        UseClassicScoreColours();
        ClearColumnPositionMemory();
    }
};

TEST_F(PageReferenceTest, SampleScores) {
    for (const char* name : kGoldenSampleNames) {
        SCOPED_TRACE(name);
        TestScore score;
        BuildGoldenSample(score, name, true);
        EXPECT_TRUE(WriteTestScoreFile(SampleFile(name)));
        RgbImage image;
        ASSERT_TRUE(RenderScorePageImage(1, kScoreViewZoom, &image));
        EXPECT_TRUE(MatchesReferenceImage(image, ("score-" + std::string(name)).c_str()));
    }
}

TEST_F(PageReferenceTest, AFullPageOfPianoMusic) {
    TestScore score;
    BuildFullPage(score);
    EXPECT_TRUE(WriteTestScoreFile(SampleFile("full-page")));
    RgbImage image;
    ASSERT_TRUE(RenderScorePageImage(1, kScoreViewZoom, &image));
    EXPECT_TRUE(MatchesReferenceImage(image, "score-full-page"));
}

TEST_F(PageReferenceTest, ThePageToolDrawsWhatTheTestDraws) {
    TestScore score;
    BuildFullPage(score);
    std::wstring file = SampleFile("tool-full-page");
    ASSERT_TRUE(WriteTestScoreFile(file));
    RgbImage expected;
    ASSERT_TRUE(RenderScorePageImage(1, kScoreViewZoom, &expected));

    std::wstring png = TestFolder() + L"tool-full-page.png";
    DeleteFileW(png.c_str());
    std::wstring command =
        L"\"" + Widen(MERROWDALE_RENDER_SCORE_TOOL) + L"\" --zoom 1.33 \"" + file + L"\" \"" + png + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    WaitForSingleObject(process.hProcess, 120000);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(0u, exitCode);

    RgbImage tool;
    ASSERT_TRUE(ReadPngFile(png.c_str(), &tool));
    EXPECT_EQ(0, CountDifferingPixels(tool, expected));
    DeleteFileW(png.c_str());
}

}  // namespace
