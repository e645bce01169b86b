// PDF import: rendered pages named after the document and queued after it,
// the sizing rules, page choice, and errors that leave partial results.
#include "pages/pdfimport.h"

#include <windows.h>

#include <tiffio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pages/openfiles.h"
#include "pages/sprites.h"
#include "platform/pdf/document.h"
#include "platform/pdf/pdfbuilder.h"
#include "platform/pdf/render.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace pdfimport_test {

namespace fs = std::filesystem;
using namespace pdftest;

std::vector<std::wstring> gBoxes;
// Records the text and answers at once, so an error message cannot hold up the run and a test can
// compare the exact wording.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text ? text : L"");
    return IDOK;
}

// These variables are the user's answers: a test sets them before LoadPDF, and the dialog
// functions below hand them over. SetUp restores the defaults.
int gResolution = 100;
std::vector<int> gPagesChosen;  // from 1; empty: cancel the page dialog
int gPageDialogCalls = 0;

bool AskResolution(int32_t* dpi) {
    *dpi = gResolution;
    return true;
}
std::vector<std::string> gPasswords;  // typed in turn; past the end: Cancel
size_t gPasswordCalls = 0;
// The call is counted before the check for Cancel, so a cancelled prompt counts as asked too. A
// password shorter than capacity - 1 gets its terminator from the zero padding of strncpy.
bool AskPassword(char* password, size_t capacity) {
    size_t turn = gPasswordCalls++;
    if (turn >= gPasswords.size()) return false;
    strncpy(password, gPasswords[turn].c_str(), capacity - 1);
    return true;
}

int gPagesOffered = 0;
// The choice is listed from 1 while selected is indexed from 0, so page 2 sets selected[1]. An
// empty choice returns false, which is Cancel.
bool AskPageRange(int pageCount, bool* selected) {
    gPageDialogCalls++;
    gPagesOffered = pageCount;
    for (int p : gPagesChosen) selected[p - 1] = true;
    return !gPagesChosen.empty();
}

// The defaults mark failure: a file that does not open keeps size 0, and an unreadable first row
// keeps topLeft at -1, which no pixel value can equal.
struct TiffFacts {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0;
    int topLeft = -1;
};

TiffFacts ReadTiff(const std::wstring& path) {
    TiffFacts f;
    // Turns off libtiff's own error output; a failure shows up in the returned defaults instead.
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpenW(path.c_str(), "r");
    if (!tif) return f;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    // One byte per pixel, which fits images with a single 8-bit sample per pixel.
    std::vector<uint8_t> row(f.width);
    if (TIFFReadScanline(tif, row.data(), 0, 0) >= 0 && !row.empty()) f.topLeft = row[0];
    TIFFClose(tif);
    return f;
}

// Gives each test its own data folder and input folder, an empty open queue and dialogs that
// answer from the variables above.
class PdfImport : public testing::Test {
protected:
    void SetUp() override {
        static int next = 0;
        // The accented letter here and the Chinese character in the input folder's name put
        // characters outside ASCII into each path, so a step that goes through a narrow string is
        // likely to fail.
        root_ = fs::temp_directory_path() /
                (L"pdfimp_\u00e9_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(next++));
        fs::create_directories(root_ / L"Velkorant" / L"VazadIvoza_v5" / L"PDF");
        files_ = root_ / L"in \u4e50";
        fs::create_directories(files_);
        SetAppDataFolderForTesting(root_.c_str());
        ASSERT_TRUE(InitDataFolder());
        // The queue and the several-files flag are globals that LoadPDF reads, so a leftover entry
        // would show up in the names a test compares.
        OpenQueue.count = 0;
        SeveralFilesQueued = false;
        gBoxes.clear();
        gResolution = 100;
        gPagesChosen = {1, 2, 3};
        gPageDialogCalls = 0;
        previousBox_ = SetMessageBoxHandler(RecordBox);
        PdfImportDialogs dialogs{};
        dialogs.askResolution = AskResolution;
        dialogs.askPageRange = AskPageRange;
        dialogs.askPassword = AskPassword;
        SetPdfImportDialogs(dialogs);
        gPasswords.clear();
        gPasswordCalls = 0;
    }
    void TearDown() override {
        SetPdfImportDialogs(PdfImportDialogs{});
        SetMessageBoxHandler(previousBox_);
        OpenQueue.count = 0;
        SeveralFilesQueued = false;
        // Has to run while the data folder still points into the temporary profile, so before the
        // override is lifted and the path cleared.
        EmptyPdfFolder();
        SetAppDataFolderForTesting(nullptr);
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Writes the file and queues it as the open command would.
    std::wstring QueuePdf(const std::wstring& name, const std::string& bytes) {
        fs::path path = files_ / name;
        FILE* f = _wfopen(path.c_str(), L"wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        EXPECT_TRUE(AppendToOpenQueue(path.c_str(), L""));
        return path.wstring();
    }
    // File names only, because the folders differ from run to run and the rendered pages lie in
    // another folder than their document.
    std::vector<std::wstring> QueuedNames() const {
        std::vector<std::wstring> names;
        for (int i = 0; i < OpenQueue.count; i++)
            names.push_back(fs::path(OpenQueue.entries[i].path).filename());
        return names;
    }
    std::vector<std::wstring> PdfFolderFiles() const {
        std::vector<std::wstring> names;
        for (const auto& e : fs::directory_iterator(root_ / L"Velkorant" / L"VazadIvoza_v5" / L"PDF"))
            names.push_back(e.path().filename());
        // A directory iterator promises no order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_, files_;
    MessageBoxHandler previousBox_ = nullptr;
};

// The first page is wide and the second tall, so the size of a rendered file tells which page it
// came from.
std::string TwoImagePages() {
    return ImagePdf({GreyPage(72, 36, 16, 8, QuadrantPicture(16, 8)),
                     GreyPage(36, 72, 2, 2, std::vector<uint8_t>(4, 255), Codec::kDct)});
}

// Covers the ways a page is sized: at the wanted resolution, at one pixel per point, or shrunk to
// 17 inches high at that resolution. The huge page is 300 inches high, 90000 pixels at 300 dpi;
// reduced to 5100 pixels that is 17 dpi. With user unit 2, 8640 units are 60 inches, or 18000
// pixels, which gives 85 dpi.
TEST(PdfImportSizing, FollowsTheSheetRules) {
    struct Case {
        const char* name;
        double r, u, pw, ph;
        bool fit;
        double dpi;
        int width, height;
    } cases[] = {
        {"A4 at 300",                             300, 1, 595,   842,   false, 300,                              0,    0   },
        {"40 x 60 inch poster at its point size", 300, 1, 2880,  4320,  true,  0,                                2880, 4320},
 // 200 x 300 inches: too big even in points; shrunk to 17 inches high.
        {"huge page shrunk",                      300, 1, 14400, 21600, false, 300 / (300.0 * 300 / (17 * 300)), 0,    0   },
        {"user unit 2 never at point size",       300, 2, 5760,  8640,  false,
         300 / (300.0 * 8640 / 144 / (17 * 300)),                                                                0,    0   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfPageRendering how = ChoosePdfPageRendering(c.r, c.u, c.pw, c.ph);
        EXPECT_EQ(c.fit, how.fitToSize);
        // fitToSize decides which half of the result counts: width and height when it is set, the
        // resolution otherwise.
        if (c.fit) {
            EXPECT_EQ(c.width, how.width);
            EXPECT_EQ(c.height, how.height);
        } else {
            EXPECT_NEAR(c.dpi, how.dpi, 1e-6);
        }
    }
    // 595 x 842 points at 300 dots per inch are 2479.2 x 3508.3 pixels, which come out as whole
    // numbers.
    pdf::PageInfo a4;
    a4.box = {0, 0, 595, 842};
    int64_t w = 0, h = 0;
    pdf::PagePixelSize(a4, 300, &w, &h);
    EXPECT_EQ(2479, w);
    EXPECT_EQ(3508, h);
}

TEST_F(PdfImport, OnePageBecomesOneQueuedTiffNamedAfterTheDocument) {
    std::wstring pdf = QueuePdf(L"score.pdf", ImagePdf({GreyPage(72, 36, 16, 8, QuadrantPicture(16, 8))}));
    EXPECT_TRUE(LoadPDF(pdf.c_str()));
    // A single page leaves nothing to choose, so the page dialog must stay closed.
    EXPECT_EQ(0, gPageDialogCalls);
    ASSERT_EQ((std::vector<std::wstring>{L"score.pdf", L"score pg1.pdf.tif"}), QueuedNames());
    EXPECT_EQ(std::wstring(L".pdf"), OpenQueue.entries[1].typeHint);
    EXPECT_EQ(100, PageImageAreas.resolutionDpi);
    TiffFacts t = ReadTiff(OpenQueue.entries[1].path);
    // 72 x 36 points are 1 x 0.5 inch, hence 100 x 50 pixels at the resolution the dialog
    // answered.
    EXPECT_EQ(100u, t.width);
    EXPECT_EQ(50u, t.height);
    EXPECT_EQ(8, t.bits);
    // Zero is a pixel that was really read, since a failed read would have left -1.
    EXPECT_EQ(0, t.topLeft);
    // Only the named page is left: the working copy and the first rendering are gone.
    EXPECT_EQ((std::vector<std::wstring>{L"score pg1.pdf.tif"}), PdfFolderFiles());
    EXPECT_TRUE(IsPageRenderedByPdfImport(OpenQueue.entries[1].path));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(PdfImport, PagesAreChosenUnlessSeveralFilesWereQueued) {
    struct Case {
        const char* name;
        bool several;
        std::vector<int> chosen;
        bool result;
        std::vector<std::wstring> queued;
        int dialogs;
    } cases[] = {
        {"second page chosen",        false, {2}, true,  {L"two.pdf", L"two pg2.pdf.tif"},                     1},
        {"dialog cancelled",          false, {},  false, {L"two.pdf"},                                         1},
        {"several files: every page",
         true,                               {},
         true,                                           {L"two.pdf", L"two pg1.pdf.tif", L"two pg2.pdf.tif"},
         0                                                                                                      },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenQueue.count = 0;
        gPageDialogCalls = 0;
        gPagesChosen = c.chosen;
        // With several files queued the import takes all pages without asking. Otherwise the
        // dialog decides, and cancelling it makes LoadPDF return false with only the document
        // queued.
        SeveralFilesQueued = c.several;
        std::wstring pdf = QueuePdf(L"two.pdf", TwoImagePages());
        EXPECT_EQ(c.result, LoadPDF(pdf.c_str()));
        EXPECT_EQ(c.queued, QueuedNames());
        EXPECT_EQ(c.dialogs, gPageDialogCalls);
    }
    // The second page is 36 x 72 points: 50 x 100 pixels at 100 dots per inch.
    TiffFacts t = ReadTiff(OpenQueue.entries[2].path);
    // Entry 2 comes from the last case, where it follows the document and its first page.
    EXPECT_EQ(50u, t.width);
    EXPECT_EQ(100u, t.height);
}

TEST_F(PdfImport, AtMost400PagesAreOffered) {
    std::vector<ImagePage> pages(500, GreyPage(72, 36, 1, 1, std::vector<uint8_t>(1, 0)));
    // Page 400 is the last one the dialog may offer, so this also checks the upper end of the
    // selection.
    gPagesChosen = {400};
    std::wstring pdf = QueuePdf(L"long.pdf", ImagePdf(pages));
    EXPECT_TRUE(LoadPDF(pdf.c_str()));
    EXPECT_EQ(400, gPagesOffered);
    EXPECT_EQ((std::vector<std::wstring>{L"long.pdf", L"long pg400.pdf.tif"}), QueuedNames());
}

TEST_F(PdfImport, PagesGoRightAfterTheDocumentInTheQueue) {
    ASSERT_TRUE(AppendToOpenQueue(L"C:\\a.tif", L""));
    // Skips the page dialog, so both pages are rendered.
    SeveralFilesQueued = true;
    std::wstring pdf = QueuePdf(L"m.pdf", TwoImagePages());
    // Queued before the import runs, so the pages must be inserted ahead of it rather than added
    // at the end.
    ASSERT_TRUE(AppendToOpenQueue(L"C:\\z.tif", L""));
    EXPECT_TRUE(LoadPDF(pdf.c_str()));
    EXPECT_EQ((std::vector<std::wstring>{L"a.tif", L"m.pdf", L"m pg1.pdf.tif", L"m pg2.pdf.tif", L"z.tif"}),
              QueuedNames());
}

// A damaged file shows the library's message; a page it cannot draw stops the
// import, but the pages rendered before it are still queued.
TEST_F(PdfImport, ErrorsAreShownAndPartialResultsKept) {
    // References such as "5 0 R" rely on objects being numbered in the order they are added:
    // catalogue 1, page tree 2, first page 3 and its content 4, second page 5 and its content 6,
    // image 7. Adding one in between would shift the rest.
    PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Contents 4 0 R >>");
    b.AddStream("", "0 g 0 0 72 36 re f");
    b.Add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Resources << /XObject << /Im0 7 0 R >> >> "
        "/Contents 6 0 R >>");
    b.AddStream("", "q 72 0 0 36 0 0 cm /Im0 Do Q");
    // The filter name alone is what matters here; the expected message names it, and the one-byte
    // body is never a real image.
    b.AddStream(
        "/Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /JPXDecode",
        "x");
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring message;
        std::vector<std::wstring> queued;
    } cases[] = {
        {"not a pdf",              "%PDF-1.4 nothing else", L"PDF file is damaged: no catalogue found", {L"bad.pdf"}                    },
        {"jpx on the second page",
         b.Build(1),
         L"Unsupported PDF image compression: JPXDecode",                                               {L"bad.pdf", L"bad pg1.pdf.tif"}},
    };
    SeveralFilesQueued = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenQueue.count = 0;
        gBoxes.clear();
        std::wstring pdf = QueuePdf(L"bad.pdf", c.bytes);
        // LoadPDF returns true even after an error. In these tests false goes with a cancelled
        // dialog or a refused password.
        EXPECT_TRUE(LoadPDF(pdf.c_str()));
        ASSERT_EQ(1u, gBoxes.size());
        EXPECT_EQ(c.message, gBoxes[0]);
        EXPECT_EQ(c.queued, QueuedNames());
    }
}

TEST_F(PdfImport, EncryptedDocumentsAskForThePassword) {
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        bool result;
        size_t asked;
        std::vector<std::wstring> boxes;
        std::vector<std::wstring> queued;
    } cases[] = {
        {"right at the second try", {"x", "Bach"}, true,  2, {},                                {L"locked.pdf", L"locked pg1.pdf.tif"}},
        {"cancel at once",          {},            false, 1, {},                                {L"locked.pdf"}                       },
        {"three wrong",
         {"a", "b", "c", "Bach"},
         false,                                           3,
         {L"Sorry - this PDF file could not be opened.\n\nAn incorrect password was entered."},
         {L"locked.pdf"}                                                                                                              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenQueue.count = 0;
        gBoxes.clear();
        // The third case has the right password in fourth place. The import must give up after
        // three wrong ones, so it is never asked for and the message appears. Cancelling shows no
        // message.
        gPasswords = c.typed;
        gPasswordCalls = 0;
        std::wstring pdf = QueuePdf(
            L"locked.pdf", EncryptedImagePdf("Bach", "Organ", GreyPage(72, 36, 4, 4, QuadrantPicture(4, 4))));
        EXPECT_EQ(c.result, LoadPDF(pdf.c_str()));
        EXPECT_EQ(c.asked, gPasswordCalls);
        EXPECT_EQ(c.boxes, gBoxes);
        EXPECT_EQ(c.queued, QueuedNames());
    }
}

TEST_F(PdfImport, RenderedNamesStayWithinAPath) {
    wchar_t path[MAX_PATH];
    std::wstring longBase(400, L'x');
    ASSERT_TRUE(RenderedPageFileName(path, MAX_PATH, longBase.c_str(), 12));
    // MAX_PATH includes the terminator, so one character less is the longest path allowed.
    EXPECT_LE(wcslen(path), size_t(MAX_PATH - 1));
    // The 400-character base name has to be cut, while the page number and both extensions stay
    // whole.
    EXPECT_TRUE(std::wstring(path).ends_with(L"x pg12.pdf.tif"));
    // A file named like a rendered page that the import did not write is not its own.
    fs::path foreign = files_ / L"song pg1.pdf.tif";
    // The file is really created, so the refusal cannot be due to its absence.
    FILE* f = _wfopen(foreign.c_str(), L"wb");
    fclose(f);
    EXPECT_FALSE(IsPageRenderedByPdfImport(foreign.c_str()));
}

}  // namespace pdfimport_test
