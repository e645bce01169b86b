/*
 * Checks the three PDF import dialogs (page range, password, resolution) and the parser behind the
 * page entry. The parser is called directly with a table of entries. Each dialog test hands
 * RunDialog two lambdas: one makes the Ask call and keeps its result, the other works the dialog's
 * controls by id. Values read inside the second lambda are stored in locals and mostly compared
 * after the dialog has ended. The dialogs take their input partly from globals, the source file
 * path and the score's resolution, so these must be set before an Ask call.
 */
#include "app/pdfdialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/globalsettings.h"
#include "dialogdriver.h"
#include "pages/pageimages.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "foundation/messages.h"

namespace {

using namespace dialogdriver;

// Turns flags into one-based page numbers: flags[0] is page 1. A nonzero byte counts as set, so a
// flag the parser failed to clear shows up here as an extra page.
std::vector<int> Flagged(const uint8_t* flags) {
    std::vector<int> pages;
    for (int i = 0; i < kPdfPageFlagCount; i++)
        if (flags[i]) pages.push_back(i + 1);
    return pages;
}

// Both ends are included, so Pages(7, 10) gives 7, 8, 9, 10.
std::vector<int> Pages(int first, int last) {
    std::vector<int> pages;
    for (int p = first; p <= last; p++) pages.push_back(p);
    return pages;
}

// Runs the parser on one entry at a time and compares the complete list of marked pages, so a page
// too many fails as well as a page missing.
TEST(PdfPageRange, EntriesMarkTheirPages) {
    struct Case {
        const char* name;
        const wchar_t* entry;
        int pageCount;
        std::vector<int> pages;
    };
    // Commas and semicolons both separate items, and an open end runs to the document's edge:
    // "1-3, 5; 8-" of 10 pages gives 1, 2, 3, 5, 8, 9, 10. Ends past the last page are cut back
    // ("7-20" gives 7 to 10), while a range starting past it, or running backwards like "5-3",
    // marks nothing.
    const Case cases[] = {
        {"list with open end",    L"1-3, 5; 8-",         10,                 {1, 2, 3, 5, 8, 9, 10}                                             },
        {"open start",            L"-4",                 10,                 Pages(1,                                                             4)},
        {"end beyond the document",                       L"7-20",                    10,         Pages(7,                                                       10)},
        {"page beyond the document",                    L"12",                                         10,                                  {}                      },
        {"start after end",                     L"5-3",                                          10,           {}                             },
        {"one-page range",                     L"3-3",                                          10,                                   {3}                                              },
        {"empty items",                    L",,2,,",                                         10,             {2}      },
        {"zero",                    L"0",                                         10,                                          {}                                                                               },
        {"empty entry",                     L"",                                          10,       {}},
        {"not a number",                     L"abc, x-y",                                          10,                                         {}                                                                                                         },
        {"spaces before numbers",                     L"  4 -  6",                                          10,Pages(4,6)},
        {"overlap",                L"2-4,3-5",                                   10,                                                        Pages(2,                                                                                                                                                                                           5)},
        {"every page of the largest",                     L"1-", 400,Pages(1,400)},
        {"huge numbers saturate",L"99999999999999999999-",                400,                                                                  {}                                                                                                                                                                                                                                                                                              },
        {"huge end is the last page", L"399-99999999999999999", 400, {399, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte more than the parser may write; the last one is a guard.
        uint8_t flags[kPdfPageFlagCount + 1];
        // The fill is nonzero so that the parser has to clear flags itself, including those past
        // pageCount: with 10 pages, flags 10 to 399 must still come back as 0.
        memset(flags, 0xEE, sizeof flags);
        MarkPdfPageRange(c.entry, c.pageCount, flags);
        EXPECT_EQ(c.pages, Flagged(flags));
        EXPECT_EQ(0xEE, flags[kPdfPageFlagCount]) << "wrote beyond the 400 flags";
    }
}

// Gives each dialog test the same source path, whose file name part the captions are expected to
// show, and puts the score's resolution back afterwards because the resolution test overwrites
// that global.
class PdfDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        wcscpy_s(SourceFilePath, L"C:\\Music\\Scores\\Etudes.pdf");
        savedResolution_ = MainScore.resolution;
    }
    void TearDown() override { MainScore.resolution = savedResolution_; }
    int32_t savedResolution_ = 0;
};

TEST_F(PdfDialogs, PageRangeOffersEveryPageAndMarksTheEntry) {
    bool selected[kPdfPageFlagCount] = {};
    std::wstring caption, offered;
    bool confirmed = false;
    // The assignment inside the cast keeps the answer for the checks below and also passes it on
    // as the lambda's INT_PTR result.
    RunDialog([&] { return INT_PTR(confirmed = AskPdfPageRange(10, selected)); },
              [&](HWND dialog) {
                  caption = Text(dialog);
                  offered = ItemText(dialog, IDC_PDF_PAGES);
                  SetText(dialog, IDC_PDF_PAGES, L"1-3, 5; 8-");
                  // IDCANCEL is a different command from the dialog's own Cancel button,
                  // IDC_PDF_PAGES_CANCEL, which does end it. The entry typed before must survive
                  // this and be what IDOK confirms.
                  Command(dialog, IDCANCEL);  // Esc does nothing
                  EXPECT_TRUE(StillOpen(dialog));
                  Command(dialog, IDOK);
              });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(L"Etudes.pdf", caption);
    EXPECT_EQ(L"1-10", offered);
    std::vector<int> pages;
    for (int i = 0; i < 10; i++)
        if (selected[i]) pages.push_back(i + 1);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 5, 8, 9, 10}), pages);
}

TEST_F(PdfDialogs, PageRangeClosedOrCancelledChoosesNothing) {
    for (int how : {0, 1}) {
        SCOPED_TRACE(how ? "Cancel" : "close box");
        bool selected[kPdfPageFlagCount] = {};
        // Starts as true so that the false expected below has to come from the call.
        bool confirmed = true;
        RunDialog([&] { return INT_PTR(confirmed = AskPdfPageRange(4, selected)); },
                  [&](HWND dialog) {
                      if (how)
                          Click(dialog, IDC_PDF_PAGES_CANCEL);
                      else
                          Close(dialog);
                  });
        EXPECT_FALSE(confirmed);
    }
}

TEST_F(PdfDialogs, PasswordIsHandedOverAndWiped) {
    char password[kPdfPasswordChars];
    // Leaves no terminator in the buffer, so the string comparison below holds only if the call
    // writes one itself.
    memset(password, 'x', sizeof password);
    std::wstring caption;
    bool confirmed = false;
    RunDialog([&] { return INT_PTR(confirmed = AskPdfPassword(password, sizeof password)); },
              [&](HWND dialog) {
                  caption = Text(dialog);
                  EXPECT_EQ(L"", ItemText(dialog, IDC_PDF_PASSWORD));
                  SetText(dialog, IDC_PDF_PASSWORD, L"op3n sesame");
                  Click(dialog, IDC_PDF_PASSWORD_OK);
              });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(L"Etudes.pdf", caption);
    EXPECT_STREQ("op3n sesame", password);
    // Walks the whole array, not just up to the first terminator, so characters left further along
    // are found too.
    for (wchar_t c : PdfImportState.password) ASSERT_EQ(L'\0', c) << "the password stayed in memory";

    // confirmed is still true from the first run, so cancelling has to turn it to false. The typed
    // text must be wiped on this way out as well.
    RunDialog([&] { return INT_PTR(confirmed = AskPdfPassword(password, sizeof password)); },
              [&](HWND dialog) {
                  SetText(dialog, IDC_PDF_PASSWORD, L"typed then cancelled");
                  Click(dialog, IDC_PDF_PASSWORD_CANCEL);
              });
    EXPECT_FALSE(confirmed);
    for (wchar_t c : PdfImportState.password) ASSERT_EQ(L'\0', c);
}

// Opens the dialog for several score resolutions and checks which button is preselected and which
// value comes back: low gives 200, medium 300, high 400.
TEST_F(PdfDialogs, ResolutionChecksTheNearestChoice) {
    struct Case {
        int32_t scoreResolution;
        int checked;
        // Button to click before confirming; 0 accepts the preselected one.
        int pick;
        int32_t result;
    };
    // 398 is nearest to 400, so high is checked. 250 lies midway between 200 and 300 and goes to
    // the lower. A resolution of 0 is not treated as a distance, which would give low, but
    // preselects medium.
    const Case cases[] = {
        {300, IDC_PDF_RESOLUTION_MEDIUM, 0,                         300},
        {398, IDC_PDF_RESOLUTION_HIGH,   0,                         400},
        {250, IDC_PDF_RESOLUTION_LOW,    0,                         200},
        {0,   IDC_PDF_RESOLUTION_MEDIUM, IDC_PDF_RESOLUTION_HIGH,   400},
        {150, IDC_PDF_RESOLUTION_LOW,    IDC_PDF_RESOLUTION_MEDIUM, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scoreResolution);
        MainScore.resolution = c.scoreResolution;
        int32_t dpi = 300;
        std::wstring caption;
        int checked = 0;
        RunDialog([&] { return INT_PTR(AskPdfResolution(&dpi)); },
                  [&](HWND dialog) {
                      caption = Text(dialog);
                      // Relies on the button ids being consecutive from low to high. checked stays
                      // 0 if no button is set, which matches no row.
                      for (int id = IDC_PDF_RESOLUTION_LOW; id <= IDC_PDF_RESOLUTION_HIGH; id++)
                          if (Checked(dialog, id)) checked = id;
                      if (c.pick) Click(dialog, c.pick);
                      Command(dialog, IDOK);
                  });
        EXPECT_EQ(c.checked, checked);
        EXPECT_EQ(c.result, dpi);
        EXPECT_EQ(L"Processing 'Etudes.pdf'...", caption);
    }
}

}  // namespace
