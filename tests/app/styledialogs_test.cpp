// The handwriting style dialogs opened for real: New numbers the copy and
// opens Edit on it, Apply sorts and writes "QHWStyles.txt", Cancel takes a new
// style back, Remove asks first, the option grid answers clicks, and the
// example shows what the options change, read back from the screen.
#include "app/styledialogs.h"

#include <windows.h>
// clang-format off
#include <gdiplus.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialogdriver.h"
#include "handwriting/window/styledialogsupport.h"
#include "handwriting/window/stylefixture.h"
#include "handwriting/window/stylepreview.h"
#include "render/drawingresources.h"
#include "resources/resourceids.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace styledialogs_test {

using namespace dialogdriver;
using namespace stylefixture;
namespace fs = std::filesystem;

// WaitForDialog compares whole window texts with this, so it has to match the Edit dialog's
// caption to the letter; otherwise each wait runs out and gives null.
const wchar_t kEditCaption[] = L"Edit Handwritten Music Style";

// The dialog of this thread with the caption, once it shows (null after a few seconds).
HWND WaitForDialog(DWORD thread, const wchar_t* caption) {
    // The Edit dialog is opened by a posted message and may not exist at the first look, so the
    // search repeats 600 times with 10 ms pauses, about six seconds, before giving up.
    for (int i = 0; i < 600; i++) {
        HWND found = nullptr;
        // EnumThreadWindows passes its callback a single LPARAM, and a lambda used as a plain
        // callback cannot capture. The caption and the place for the result therefore travel
        // together in this struct.
        struct Search {
            const wchar_t* caption;
            HWND* found;
        } search = {caption, &found};
        // Returning FALSE ends the enumeration at the first match. A window that is not visible
        // yet is passed over, so the caller does not act on a dialog still being set up.
        EnumThreadWindows(
            thread,
            [](HWND w, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lp);
                if (!IsWindowVisible(w) || Text(w) != s->caption) return TRUE;
                *s->found = w;
                return FALSE;
            },
            LPARAM(&search));
        if (found) return found;
        Sleep(10);
    }
    return nullptr;
}

// Reads the rows of a list box in their shown order. An empty list gives an empty vector.
// LB_GETTEXT is told no buffer size, so the rows have to stay below 300 characters.
std::vector<std::wstring> ListTexts(HWND dialog, int item) {
    std::vector<std::wstring> texts;
    LRESULT n = SendDlgItemMessageW(dialog, item, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; i++) {
        wchar_t text[300] = L"";
        SendDlgItemMessageW(dialog, item, LB_GETTEXT, WPARAM(i), LPARAM(text));
        texts.push_back(text);
    }
    return texts;
}

// Returns once the dialog has painted what was invalidated. UpdateWindow from
// this thread may return before the dialog's thread painted: wait until the
// update region is taken, then for a message the dialog's thread handles only
// after its paint.
void WaitForPaint(HWND dialog) {
    UpdateWindow(dialog);
    // The count limits the wait to about three seconds, so a dialog that never paints makes the
    // later checks fail instead of hanging the run.
    for (int i = 0; i < 600 && GetUpdateRect(dialog, nullptr, FALSE); i++) Sleep(5);
    SendMessageW(dialog, WM_NULL, 0, 0);
}

// A press in the middle of option `option`'s box, as the grid now lays it out.
void ClickGridOption(HWND dialog, int option) {
    WaitForPaint(dialog);                                      // the boxes of the type shown
    if (size_t(option) >= StyleOptionHitBoxes.size()) return;  // the checks after the click then fail
    const StyleOptionHitBox& b = StyleOptionHitBoxes[size_t(option)];
    // The hit boxes count from the grid's own corner, while the mouse message needs a point in the
    // dialog. With the grid's left edge at 100, a box from 10 to 30 is pressed at x = 120.
    RECT grid = StyleControlRect(GetDlgItem(dialog, IDC_EDIT_HW_STYLE_GRID));
    int x = grid.left + (b.left + b.right) / 2, y = grid.top + (b.top + b.bottom) / 2;
    // The press goes to the dialog window and not to the grid control, since the dialog finds the
    // option from the point. SendMessageW returns after the press is handled, so the caller can
    // look at the result next.
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Selects a row and then sends the notification by hand: LB_SETCURSEL changes the selection
// without sending LBN_SELCHANGE, so the dialog would go on showing the options of the earlier
// type.
void ChooseObjectType(HWND dialog, int type) {
    HWND list = GetDlgItem(dialog, IDC_EDIT_HW_STYLE_TYPES);
    SendMessageW(list, LB_SETCURSEL, WPARAM(type), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_EDIT_HW_STYLE_TYPES, LBN_SELCHANGE), LPARAM(list));
}

// Whether the middle of a stem of the example is inked on the screen.
bool StemInked(HWND dialog, int exampleItem, int stem) {
    // Without this wait the pixels could still be those from before the last click.
    WaitForPaint(dialog);
    RECT r = StyleControlRect(GetDlgItem(dialog, exampleItem));
    // The layout uses default parameters, whatever style the dialog shows. It tells where the stem
    // belongs, and the pixels alone decide whether it is drawn there.
    std::vector<PreviewShape> shapes =
        LayOutStylePreview(StylePreviewParameters{}, r.right - r.left, r.bottom - r.top);
    for (const PreviewShape& s : shapes) {
        if (s.element != PreviewElement::Stem || s.index != stem) continue;
        // Points 2 and 3 are the base, 1 and 4 lie 0.6 of the way up.
        // The stem is a pixel wide and smoothed: the darkest pixel across it.
        int x = r.left + int((s.points[1].x + s.points[4].x) / 2), y = r.top + int(s.points[1].y);
        HDC dc = GetDC(dialog);
        int darkest = 255;
        // Green stands for brightness here: white paper reads 255, black ink 0. GetPixel gives
        // CLR_INVALID for a point outside the clipping region, whose green part is also 255, so
        // such a point counts as not inked.
        for (int dx = -1; dx <= 1; dx++) darkest = std::min(darkest, int(GetGValue(GetPixel(dc, x + dx, y))));
        ReleaseDC(dialog, dc);
        return darkest < 200;
    }
    // The failure is recorded besides returning false, because several tests expect a stem to be
    // missing and would otherwise pass on a wrong index.
    ADD_FAILURE() << "no stem " << stem;
    return false;
}

// Gives each test an empty style table, the test catalogue, an empty data folder under the
// temporary folder and a message box handler that answers at once. The dialog runs on the test's
// thread while the driver lambda works from another, so a value both sides touch needs care.
class StyleDialogs : public ::testing::Test {
protected:
    // GDI+ is started once for the whole suite, and its token is kept in a static member because
    // no fixture object exists yet at this point.
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr));
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(gdiplus_); }

    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        MainFrameWindow = nullptr;
        InitDrawingResources();
        ResetHandwritingStyles();
        TestCatalogue().Install();
        root_ = fs::temp_directory_path() / L"mhstyles";
        std::error_code ignored;
        // Clears what an interrupted run may have left, as a stale styles file would spoil the
        // checks that nothing was written. The error code overload reports trouble without
        // throwing.
        fs::remove_all(root_, ignored);
        fs::create_directories(root_ / L"VazadIvoza_v5");
        wcsncpy(DataFolderPath, root_.wstring().c_str(), MAX_PATH - 1);
        asked_ = 0;
        // No box appears: the question is noted, counted and answered with answer_. The lambda
        // needs no capture because the three members it uses are static.
        keptHandler_ = SetMessageBoxHandler([](HWND, const wchar_t* text, const wchar_t*, UINT) {
            lastQuestion_ = text;
            asked_++;
            return answer_;
        });
    }
    void TearDown() override {
        // The earlier handler goes back before anything else, so questions asked after this test
        // no longer end up in the fixture's members.
        SetMessageBoxHandler(keptHandler_);
        ResetHandwritingStyles();
        ClearCatalogue();
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The bytes of the written file, or an empty vector when it does not exist, since reading from
    // a stream that failed to open ends at once. The tests use the empty result as proof that
    // nothing was saved.
    std::vector<uint8_t> StylesFile() const {
        std::ifstream in(root_ / L"VazadIvoza_v5" / L"QHWStyles.txt", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Builds the bytes expected on disk: the byte order mark FF FE, then each line with CR LF, low
    // byte first. The line "A" becomes 41 00 0D 00 0A 00.
    static std::vector<uint8_t> Utf16File(const std::vector<std::wstring>& lines) {
        std::vector<uint8_t> bytes = {0xFF, 0xFE};
        for (const std::wstring& line : lines) {
            for (wchar_t c : line + L"\r\n") {
                bytes.push_back(uint8_t(c & 0xFF));
                bytes.push_back(uint8_t(c >> 8));
            }
        }
        return bytes;
    }

    static inline ULONG_PTR gdiplus_ = 0;
    // Atomic because the handler raises it on the dialog's thread while the test may read it from
    // another.
    static inline std::atomic<int> asked_{0};
    // SetUp does not renew this, so a test that answers IDNO has to put IDYES back itself.
    static inline int answer_ = IDYES;
    static inline std::wstring lastQuestion_;
    fs::path root_;
    MessageBoxHandler keptHandler_ = nullptr;
};

// The names in use are Style, Style 2 and Style 7. The copy gets the number after the highest, 8,
// and not the first gap, 3. It stands right behind its original while it is edited and moves to
// its sorted place on Apply.
TEST_F(StyleDialogs, NewNumbersTheCopyAndApplySortsItInAndWritesTheFile) {
    AddStyle(L"Style");
    AddStyle(L"Style 2");
    AddStyle(L"Style 7");
    SelectedStyleIndex = 0;
    DWORD self = GetCurrentThreadId();
    std::wstring offered;
    bool descriptionFocused = false;
    std::vector<std::wstring> listWhileEditing, listAfter;
    INT_PTR result = RunDialog(
        [] { return RunSelectStyleDialog(nullptr); },
        [&](HWND dialog) {
            // Posted and not sent: the handler runs the Edit dialog's own message loop, so
            // SendMessageW would not return until that dialog had closed, and the driver could
            // never work it.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SELECT_HW_STYLE_NEW, BN_CLICKED),
                         LPARAM(GetDlgItem(dialog, IDC_SELECT_HW_STYLE_NEW)));
            HWND edit = WaitForDialog(self, kEditCaption);
            if (!edit) return;
            offered = ItemText(edit, IDC_EDIT_HW_STYLE_DESCRIPTION);
            GUITHREADINFO info = {};
            info.cbSize = sizeof info;
            // GetFocus would report the focus of the calling thread only. GetGUIThreadInfo can be
            // asked about the dialog's thread.
            GetGUIThreadInfo(self, &info);
            DWORD start = 0, end = 0;
            // A selection from 0 to the length covers the whole text; for "Style 8" that is 0 to
            // 7.
            SendDlgItemMessageW(edit, IDC_EDIT_HW_STYLE_DESCRIPTION, EM_GETSEL, WPARAM(&start), LPARAM(&end));
            descriptionFocused = info.hwndFocus == GetDlgItem(edit, IDC_EDIT_HW_STYLE_DESCRIPTION) &&
                                 start == 0 && end == offered.size();
            listWhileEditing = ListTexts(dialog, IDC_SELECT_HW_STYLE_LIST);
            ChooseObjectType(edit, kStyleNoteHeads);
            ClickGridOption(edit, 1);  // oblique heads
            SetText(edit, IDC_EDIT_HW_STYLE_DESCRIPTION, L"Quick");
            Click(edit, IDC_EDIT_HW_STYLE_APPLY);
            // New refills the list once the Edit dialog has gone.
            for (int i = 0; i < 300 && (IsWindow(edit) || listAfter.empty() || listAfter[0] != L"Quick");
                 i++) {
                Sleep(10);
                listAfter = ListTexts(dialog, IDC_SELECT_HW_STYLE_LIST);
            }
            Click(dialog, IDOK);
        });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(L"Style 8", offered);
    EXPECT_TRUE(descriptionFocused) << "a new style's description is focused and selected, to be typed over";
    EXPECT_EQ((std::vector<std::wstring>{L"Style", L"Style 8", L"Style 2", L"Style 7"}), listWhileEditing);
    EXPECT_EQ((std::vector<std::wstring>{L"Quick", L"Style", L"Style 2", L"Style 7"}), listAfter);
    EXPECT_EQ(0, SelectedStyleIndex) << "the new style, sorted to the top, is chosen";
    std::vector<std::wstring> lines = ComposeStylesFileLines();
    // This compares the encoding and the writing, as both sides start from the same composed
    // lines. The slice below checks the content itself.
    EXPECT_EQ(Utf16File(lines), StylesFile());
    std::vector<std::wstring> quick(lines.begin() + 11, lines.begin() + 18);
    EXPECT_EQ(
        (std::vector<std::wstring>{L"", L"", L">> Quick", L"", L"|| NoteHeads", L"-- Notehead_Oblique", L""}),
        quick);
}

// With a lone unnumbered Piano the copy is offered as Piano 2. Cancel in the Edit dialog has to
// take that entry out again, before the Select dialog is itself cancelled.
TEST_F(StyleDialogs, CancelTakesANewStyleBackAndWritesNothing) {
    AddStyle(L"Piano");
    DWORD self = GetCurrentThreadId();
    std::wstring offered;
    bool listBlocked = false;
    RunDialog([] { return RunSelectStyleDialog(nullptr); },
              [&](HWND dialog) {
                  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SELECT_HW_STYLE_NEW, BN_CLICKED), 0);
                  HWND edit = WaitForDialog(self, kEditCaption);
                  if (!edit) return;
                  offered = ItemText(edit, IDC_EDIT_HW_STYLE_DESCRIPTION);
                  listBlocked = !IsWindowEnabled(dialog);
                  Click(edit, IDC_EDIT_HW_STYLE_CANCEL);
                  Click(dialog, IDCANCEL);
              });
    EXPECT_EQ(L"Piano 2", offered);
    // A second New from the list while the first is edited would make Cancel remove the wrong style.
    EXPECT_TRUE(listBlocked) << "the Select dialog waits for the Edit dialog";
    // An assertion and not an expectation, because the next line reads entry 0.
    ASSERT_EQ(1, HandwritingStyleTable.count);
    EXPECT_EQ(std::wstring(L"Piano"), HandwritingStyleTable.entries[0].name);
    EXPECT_TRUE(StylesFile().empty());
}

TEST_F(StyleDialogs, BuiltInStylesAreListedInBracketsAndOnlyOwnOnesEditedOrRemoved) {
    AddStyle(L"Neat", true);
    AddStyle(L"Mine");
    AddStyle(L"Yours");
    SelectedStyleIndex = 0;
    struct Buttons {
        bool edit, remove;
    } onBuiltIn = {}, onOwn = {};
    std::vector<std::wstring> listed, afterRemove;
    int selectedAfterRemove = -1;
    RunDialog(
        [] { return RunSelectStyleDialog(nullptr); },
        [&](HWND dialog) {
            listed = ListTexts(dialog, IDC_SELECT_HW_STYLE_LIST);
            // Row 0, the built-in style, is still selected here, so both buttons have to be
            // disabled.
            onBuiltIn = {Enabled(dialog, IDC_SELECT_HW_STYLE_EDIT),
                         Enabled(dialog, IDC_SELECT_HW_STYLE_REMOVE)};
            HWND list = GetDlgItem(dialog, IDC_SELECT_HW_STYLE_LIST);
            SendMessageW(list, LB_SETCURSEL, 2, 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SELECT_HW_STYLE_LIST, LBN_SELCHANGE),
                         LPARAM(list));
            onOwn = {Enabled(dialog, IDC_SELECT_HW_STYLE_EDIT), Enabled(dialog, IDC_SELECT_HW_STYLE_REMOVE)};
            // The first Remove is declined and the second confirmed. Two questions are counted,
            // yet one row goes: Yours at row 2 is removed and the selection falls back to row 1,
            // the new last row.
            answer_ = IDNO;
            Click(dialog, IDC_SELECT_HW_STYLE_REMOVE);
            answer_ = IDYES;
            Click(dialog, IDC_SELECT_HW_STYLE_REMOVE);
            afterRemove = ListTexts(dialog, IDC_SELECT_HW_STYLE_LIST);
            selectedAfterRemove = int(SendMessageW(list, LB_GETCURSEL, 0, 0));
            Click(dialog, IDOK);
        });
    EXPECT_EQ((std::vector<std::wstring>{L"<Neat>", L"Mine", L"Yours"}), listed);
    EXPECT_FALSE(onBuiltIn.edit);
    EXPECT_FALSE(onBuiltIn.remove);
    EXPECT_TRUE(onOwn.edit);
    EXPECT_TRUE(onOwn.remove);
    EXPECT_EQ(2, asked_.load()) << "Remove asks each time";
    EXPECT_EQ(L"Are you sure you want to remove this handwritten music style?", lastQuestion_);
    EXPECT_EQ((std::vector<std::wstring>{L"<Neat>", L"Mine"}), afterRemove);
    EXPECT_EQ(1, selectedAfterRemove) << "the selection stays inside the shorter list";
    EXPECT_EQ(1, SelectedStyleIndex);
}

TEST_F(StyleDialogs, GridClicksChangeTheExampleOnTheScreen) {
    HandwritingStyle& mine = AddStyle(L"Mine");
    Select(mine, kStyleNoteHeads, {3});  // several voices
    // The Edit dialog runs without the Select dialog here, so the test itself has to say which
    // entry is edited and that none is new.
    EditedStyleIndex = 0;
    NewStyleIndex = -1;
    bool before = false, oneVoice = false, keptAfterSecondClick = false, twoVoicesAgain = false;
    std::wstring description;
    std::vector<std::wstring> types;
    INT_PTR result = RunDialog([] { return RunEditStyleDialog(nullptr); },
                               [&](HWND dialog) {
                                   description = ItemText(dialog, IDC_EDIT_HW_STYLE_DESCRIPTION);
                                   types = ListTexts(dialog, IDC_EDIT_HW_STYLE_TYPES);
                                   before = StemInked(dialog, IDC_EDIT_HW_STYLE_EXAMPLE, 1);
                                   ChooseObjectType(dialog, kStyleNoteHeads);
                                   ClickGridOption(dialog, 2);  // one voice
                                   oneVoice = !StemInked(dialog, IDC_EDIT_HW_STYLE_EXAMPLE, 1);
                                   ClickGridOption(dialog, 2);  // selected already: stays
                                   keptAfterSecondClick = !StemInked(dialog, IDC_EDIT_HW_STYLE_EXAMPLE, 1);
                                   // Option 3 has to push out option 2, just as 2 pushed out 3
                                   // before: the two exclude each other like radio buttons.
                                   ClickGridOption(dialog, 3);
                                   twoVoicesAgain = StemInked(dialog, IDC_EDIT_HW_STYLE_EXAMPLE, 1);
                                   ClickGridOption(dialog, 2);
                                   Click(dialog, IDOK);
                               });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(L"Mine", description);
    EXPECT_EQ(
        (std::vector<std::wstring>{L"Presets", L"Noteheads", L"Accidentals", L"Rests", L"Unbeamed notes",
                                   L"Beamed notes", L"Leger lines", L"General", L"Notation"}),
        types);
    EXPECT_TRUE(before) << "stem 1, of the second voice, is drawn";
    EXPECT_TRUE(oneVoice) << "one voice leaves it out";
    EXPECT_TRUE(keptAfterSecondClick);
    EXPECT_TRUE(twoVoicesAgain);
    // After the last click option 2 must stand alone. A count of 2 would mean that the 3 the style
    // began with, or one clicked later, had stayed beside it.
    ASSERT_EQ(1, HandwritingStyleTable.entries[0].selections[kStyleNoteHeads].count);
    EXPECT_EQ(2, HandwritingStyleTable.entries[0].selections[kStyleNoteHeads].options[0]);
    EXPECT_FALSE(StylesFile().empty()) << "OK writes the file";
}

// The first style selects nothing and shows stem 5; the second selects one voice and leaves it
// out. Changing the row has to repaint the example from the newly chosen style.
TEST_F(StyleDialogs, SelectDialogShowsTheChosenStylesExample) {
    AddStyle(L"Two voices");
    HandwritingStyle& one = AddStyle(L"One voice");
    Select(one, kStyleNoteHeads, {2});
    SelectedStyleIndex = 0;
    // Both start as the opposite of what is expected, so a driver that stops early cannot pass.
    bool first = false, second = true;
    RunDialog([] { return RunSelectStyleDialog(nullptr); },
              [&](HWND dialog) {
                  first = StemInked(dialog, IDC_SELECT_HW_STYLE_EXAMPLE, 5);
                  HWND list = GetDlgItem(dialog, IDC_SELECT_HW_STYLE_LIST);
                  SendMessageW(list, LB_SETCURSEL, 1, 0);
                  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SELECT_HW_STYLE_LIST, LBN_SELCHANGE),
                               LPARAM(list));
                  second = StemInked(dialog, IDC_SELECT_HW_STYLE_EXAMPLE, 5);
                  Click(dialog, IDCANCEL);
              });
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(0, SelectedStyleIndex) << "Cancel keeps the earlier choice";
}

}  // namespace styledialogs_test
