// The Chord Symbol & Diagram dialog opened for real on chord tokens, its
// diagram clicks and base fret, and the diagram's drawing checked pixel by pixel.
#include "app/chorddialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/scoreobjectdialogs.h"
#include "dialogdriver.h"
#include "editing/editstate.h"
#include "editing/standins.h"
#include "resources/resourceids.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"

namespace chorddialog_test {

using namespace dialogdriver;

// A chord token (format 5) in the text template: flags, grid word, root,
// quality and bass.
uint8_t* ChordAtCursor(uint8_t flags, uint32_t grid, int root, int quality, int bass, uint8_t second = 7) {
    // The token is built inside the template itself and the pointer to it returned, so after the
    // dialog closes a test reads the result through the same t.
    uint8_t* t = InsertionTemplates[7];
    memset(t, 0, 32);
    // Flags fill the lowest two bits of byte 5 (1 diagram, 2 symbol), which the grid word leaves
    // free. Quality is split over two bytes: 18 gives low bits 2 and high bits 2, so with root 10
    // and bass 3 byte 8 is 10 + 64 = 74 and byte 9 is 2 + 24 = 26.
    const uint8_t bytes[] = {0x77,
                             second,
                             0,
                             0,
                             0,
                             uint8_t(flags | grid),
                             uint8_t(grid >> 8),
                             uint8_t(grid >> 16),
                             uint8_t(root | (quality & 7) << 5),
                             uint8_t((quality >> 3) | bass << 3)};
    memcpy(t, bytes, sizeof bytes);
    EditState.CurrentTemplate = t;
    return t;
}

// Grid word: base fret at bit 2, string i's value at bit 6 + 3 i.
uint32_t GridWord(int base, const std::vector<int>& strings) {
    // For base 3 and strings 7 3 2 0 1 0 this gives 12 + 448 + 1536 + 8192 + 262144 = 272332. Six
    // strings of three bits end at bit 23, so the word fits the token's three bytes; the base has
    // the four bits below them, hence at most 15.
    uint32_t w = uint32_t(base) << 2;
    for (size_t i = 0; i < strings.size(); i++) w |= uint32_t(strings[i]) << (6 + 3 * i);
    return w;
}

// Runs each test with no frame or score view window and with the editing state reset before and
// after, because the template and cursor state are globals shared by the tests.
class ChordDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        MainFrameWindow = ScoreViewWindow = nullptr;
        EditState.BatchMode = 0;
        ResetEditState();
        ScoreFormatVersion = kCurrentScoreFormatVersion;
    }
    void TearDown() override { ResetEditState(); }
};

// A click in the diagram at the centre of string `column`, row `row` (0
// above the nut, 1-5 the fret spaces), as the dialog's client coordinates.
LPARAM DiagramPoint(HWND dialog, int column, int row) {
    HWND area = GetDlgItem(dialog, IDC_CHORD_DIAGRAM);
    RECT client;
    GetClientRect(area, &client);
    int d = ChordDiagramSpacing(client.bottom);
    // With a spacing of 26, column 3 and row 2 give x = 26 + 78 + 2 = 106 and y = 45 + 52 - 13 =
    // 84, the middle of the second fret space. Row 0 gives y = 32, above the nut.
    POINT p = {d + column * d + 2, 7 * d / 4 + row * d - d / 2};
    // The point is computed in the diagram's own coordinates, but the tests send the click to the
    // dialog, whose origin differs.
    MapWindowPoints(area, dialog, &p, 1);
    return MAKELPARAM(p.x, p.y);
}

TEST_F(ChordDialog, OpensOnTheChordAndWritesTheNewChoice) {
    // G minor 7 (quality 18) over D, diagram 3fr x32010.
    uint8_t* t = ChordAtCursor(3, GridWord(3, {7, 3, 2, 0, 1, 0}), 10, 18, 3);
    // -1 is also what CB_GETCURSEL returns for no selection, so neither an empty box nor a
    // callback that never ran can pass.
    LRESULT root = -1, quality = -1, bass = -1;
    bool symbol = false, diagram = false;
    RunDialog(RunChordSymbolDialog, [&](HWND dialog) {
        root = SendDlgItemMessageW(dialog, IDC_CHORD_ROOT, CB_GETCURSEL, 0, 0);
        quality = SendDlgItemMessageW(dialog, IDC_CHORD_QUALITY, CB_GETCURSEL, 0, 0);
        bass = SendDlgItemMessageW(dialog, IDC_CHORD_BASS, CB_GETCURSEL, 0, 0);
        symbol = Checked(dialog, IDC_CHORD_SHOW_SYMBOL);
        diagram = Checked(dialog, IDC_CHORD_SHOW_DIAGRAM);
        // Bb dim7 (quality 48: low bits 0, high bits 6) over B.
        SendDlgItemMessageW(dialog, IDC_CHORD_ROOT, CB_SETCURSEL, 15, 0);
        SendDlgItemMessageW(dialog, IDC_CHORD_QUALITY, CB_SETCURSEL, 48, 0);
        SendDlgItemMessageW(dialog, IDC_CHORD_BASS, CB_SETCURSEL, 16, 0);
        Click(dialog, IDC_CHORD_OK);
    });
    EXPECT_EQ(10, root);
    EXPECT_EQ(18, quality);
    EXPECT_EQ(3, bass);
    EXPECT_TRUE(symbol && diagram);
    // Quality 48 has low bits 0 and high bits 6, so byte 8 is just the root, 15, and byte 9 is 6 +
    // 128 = 134.
    EXPECT_EQ(15 | 0 << 5, t[8]);
    EXPECT_EQ(6 | 16 << 3, t[9]);
    // Puts the grid word together again from bytes 5 to 7, lowest first; the 3 in the comparison
    // is the two show flags, both still on.
    uint32_t word = t[5] | t[6] << 8 | t[7] << 16;
    EXPECT_EQ(3u | GridWord(3, {7, 3, 2, 0, 1, 0}), word) << "the diagram is written back unchanged";
    EXPECT_EQ(10, EditState.TemplateLength);
}

// Starts with string 1 muted and the others open, then sends mouse and scroll messages and decodes
// the token they leave. A click above the nut switches between 0 (open) and 7 (muted); a click in
// a fret space stores the row number.
TEST_F(ChordDialog, ClicksAndTheBaseFretSetTheDiagram) {
    uint8_t* t = ChordAtCursor(1, GridWord(0, {0, 7, 0, 0, 0, 0}), 0, 0, 0);
    std::vector<int> fretsSeen;
    RunDialog(RunChordSymbolDialog, [&](HWND dialog) {
        SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, DiagramPoint(dialog, 0, 0));    // open -> muted
        SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, DiagramPoint(dialog, 1, 0));    // muted -> open
        SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, DiagramPoint(dialog, 2, 0));    // open -> muted
        // Windows sends a double-click message in place of the second button press, so it has to
        // switch the string as well or fast clicking would lose every other click.
        SendMessageW(dialog, WM_LBUTTONDBLCLK, MK_LBUTTON, DiagramPoint(dialog, 2, 0));  // and back
        SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, DiagramPoint(dialog, 3, 2));
        SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, DiagramPoint(dialog, 5, 5));
        // Row 7 lies past the five fret spaces; string 4 must stay open, the 0 next to last in the
        // wanted values.
        SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, DiagramPoint(dialog, 4, 7));  // below the frets
        HWND bar = GetDlgItem(dialog, IDC_CHORD_BASE_FRET);
        // From 0, seventeen steps up stop at 15; three down then give 12, and twenty more stop at
        // 0 without wrapping round. The last step up leaves 1, the first of the wanted values.
        for (int i = 0; i < 17; i++) SendMessageW(dialog, WM_VSCROLL, SB_LINEUP, LPARAM(bar));
        // Read from the dialog's working grid while it is still open, as the token shows only the
        // final state.
        fretsSeen.push_back(ChordDialogGrid[0]);
        for (int i = 0; i < 3; i++) SendMessageW(dialog, WM_VSCROLL, SB_LINEDOWN, LPARAM(bar));
        fretsSeen.push_back(ChordDialogGrid[0]);
        for (int i = 0; i < 20; i++) SendMessageW(dialog, WM_VSCROLL, SB_LINEDOWN, LPARAM(bar));
        fretsSeen.push_back(ChordDialogGrid[0]);
        SendMessageW(dialog, WM_VSCROLL, SB_LINEUP, LPARAM(bar));
        // Sends plain IDOK where other tests click the OK button; the decoded values prove that
        // this way out stores the changes too.
        Command(dialog, IDOK);
    });
    EXPECT_EQ((std::vector<int>{15, 12, 0}), fretsSeen);
    uint8_t grid[kChordGridValues] = {};
    ASSERT_TRUE(DecodeChordGrid(t, grid));
    // The base fret comes first, then the six strings, so string i is at index i + 1.
    const std::vector<uint8_t> want = {1, 7, 0, 0, 2, 0, 5};
    EXPECT_EQ(want, std::vector<uint8_t>(grid, grid + kChordGridValues));
}

// Starts with only the symbol shown. Switching off the last of the two is undone, and the disabled
// diagram must neither take clicks nor affect the chord boxes.
TEST_F(ChordDialog, OneOfSymbolAndDiagramStaysOnAndAHiddenDiagramIgnoresClicks) {
    uint8_t* t = ChordAtCursor(2, GridWord(0, {0, 0, 0, 0, 0, 0}), 0, 0, 0);
    bool symbolAfterUncheck = false, areaEnabled = true, combosEnabled = false;
    RunDialog(RunChordSymbolDialog, [&](HWND dialog) {
        Click(dialog, IDC_CHORD_SHOW_SYMBOL);  // the diagram is off: the symbol comes back
        symbolAfterUncheck = Checked(dialog, IDC_CHORD_SHOW_SYMBOL);
        areaEnabled = Enabled(dialog, IDC_CHORD_DIAGRAM) || Enabled(dialog, IDC_CHORD_BASE_FRET);
        combosEnabled = Enabled(dialog, IDC_CHORD_ROOT);
        SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, DiagramPoint(dialog, 3, 3));
        // The diagram goes on first, since the symbol can be switched off only while the other one
        // is shown.
        Click(dialog, IDC_CHORD_SHOW_DIAGRAM);
        Click(dialog, IDC_CHORD_SHOW_SYMBOL);  // now the symbol may go
        Click(dialog, IDC_CHORD_OK);
    });
    EXPECT_TRUE(symbolAfterUncheck);
    EXPECT_FALSE(areaEnabled);
    EXPECT_TRUE(combosEnabled);
    EXPECT_EQ(1, t[5] & 3) << "symbol off, diagram on";
    uint8_t grid[kChordGridValues] = {};
    ASSERT_TRUE(DecodeChordGrid(t, grid));
    // Index 4 is string 3, the one clicked; had the click counted, it would hold 3.
    EXPECT_EQ(0, grid[4]) << "the click while the diagram was off did nothing";
}

// The second byte is 5 instead of 7, which is enough to make the token no chord. The other bytes
// still hold root 10, quality 18 and bass 3, so the zeros expected below show that they were not
// read.
TEST_F(ChordDialog, ATokenThatIsNoChordShowsCMajorAndKeepsItsBytes) {
    uint8_t* t = ChordAtCursor(3, GridWord(2, {1, 1, 1, 1, 1, 1}), 10, 18, 3, 5);
    const std::vector<uint8_t> before(t, t + 10);
    LRESULT root = -1, quality = -1, bass = -1;
    // These start as true so that the check for false cannot pass unless the dialog was really
    // read.
    bool symbol = true, diagram = true;
    RunDialog(RunChordSymbolDialog, [&](HWND dialog) {
        root = SendDlgItemMessageW(dialog, IDC_CHORD_ROOT, CB_GETCURSEL, 0, 0);
        quality = SendDlgItemMessageW(dialog, IDC_CHORD_QUALITY, CB_GETCURSEL, 0, 0);
        bass = SendDlgItemMessageW(dialog, IDC_CHORD_BASS, CB_GETCURSEL, 0, 0);
        symbol = Checked(dialog, IDC_CHORD_SHOW_SYMBOL);
        diagram = Checked(dialog, IDC_CHORD_SHOW_DIAGRAM);
        Click(dialog, IDC_CHORD_CANCEL);
    });
    EXPECT_EQ(0, root);
    EXPECT_EQ(0, quality);
    EXPECT_EQ(0, bass);
    EXPECT_FALSE(symbol || diagram);
    EXPECT_EQ(before, std::vector<uint8_t>(t, t + 10));
}

// The diagram as the dialog shows it on the screen: its pixels read back from
// the area's window after it painted.
TEST_F(ChordDialog, ShownDiagramHasItsMarksOnTheScreen) {
    ChordAtCursor(1, GridWord(0, {7, 3, 2, 0, 1, 0}), 0, 0, 0);
    struct Seen {
        bool crossCentre, ringCentre, ringTop, dot, spaceAboveDot;
    } seen = {}, hidden = {};
    bool hiddenGridGrey = false;
    auto look = [](HWND area) {
        // Forces any pending paint to happen now; without it the pixels could still be those from
        // before the last click.
        UpdateWindow(area);
        RECT client;
        GetClientRect(area, &client);
        int d = ChordDiagramSpacing(client.bottom);
        HDC dc = GetDC(area);
        COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
        auto inked = [&](int x, int y) { return GetPixel(dc, x, y) == ink; };
        auto cx = [&](int i) { return d + i * d + 2; };
        Seen s;
        s.crossCentre = inked(cx(0), 5 * d / 4);
        s.ringCentre = inked(cx(3), d - 4);
        // Two neighbouring rows are accepted, because rounding may put the ring's top edge on
        // either.
        s.ringTop = inked(cx(3), d - 4 - 2 * d / 5) || inked(cx(3), d - 4 - 2 * d / 5 + 1);
        // Looks a fifth of a spacing beside the string and slightly above the middle, because the
        // string's own line is inked whether or not there is a dot.
        s.dot = inked(cx(1) + d / 5, 7 * d / 4 + 3 * d - d / 2 - 2);
        // The same spot one fret space higher, which shows that the dot is in space 3 and not
        // merely somewhere on the string.
        s.spaceAboveDot = inked(cx(1) + d / 5, 7 * d / 4 + 2 * d - d / 2 - 2);
        ReleaseDC(area, dc);
        return s;
    };
    RunDialog(RunChordSymbolDialog, [&](HWND dialog) {
        HWND area = GetDlgItem(dialog, IDC_CHORD_DIAGRAM);
        seen = look(area);
        Click(dialog, IDC_CHORD_SHOW_SYMBOL);  // keep one of the two on
        Click(dialog, IDC_CHORD_SHOW_DIAGRAM);
        hidden = look(area);
        RECT client;
        GetClientRect(area, &client);
        int d = ChordDiagramSpacing(client.bottom);
        HDC dc = GetDC(area);
        // This point lies on the grid lines, which must still be drawn, but in grey; a diagram
        // left out altogether would pass the check on the dot alone.
        hiddenGridGrey = GetPixel(dc, d + 3 * d + 1, 7 * d / 4 + 2 * d + 1) == GetSysColor(COLOR_GRAYTEXT);
        ReleaseDC(area, dc);
        Click(dialog, IDC_CHORD_CANCEL);
    });
    EXPECT_TRUE(seen.crossCentre) << "string 1 muted: a cross above the nut";
    EXPECT_FALSE(seen.ringCentre);
    EXPECT_TRUE(seen.ringTop) << "string 4 open: a ring above the nut";
    EXPECT_TRUE(seen.dot) << "string 2 at fret space 3";
    EXPECT_FALSE(seen.spaceAboveDot);
    EXPECT_FALSE(hidden.dot) << "a hidden diagram is drawn in the disabled colour";
    EXPECT_TRUE(hiddenGridGrey);
}

// ---- Drawing ----

struct Canvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    HGDIOBJ old;
    explicit Canvas(int size) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = size;
        // A negative height makes the bitmap top-down, with its first row at the top.
        info.bmiHeader.biHeight = -size;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // The old bitmap goes back first, because GDI does not delete a bitmap that is still
        // selected into a device context.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Compares with the system's text colour, not with fixed black, so the tests follow the user's
    // colour scheme.
    bool Ink(int x, int y) const { return GetPixel(dc, x, y) == GetSysColor(COLOR_WINDOWTEXT); }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

TEST(ChordDiagramDrawing, DotsCirclesAndCrossesStandWhereTheStringsAndFretsAre) {
    const int h = 192, d = ChordDiagramSpacing(h);  // 26
    Canvas canvas(h);
    RECT area = {0, 0, h, h};
    const uint8_t grid[kChordGridValues] = {0, 7, 3, 2, 0, 1, 0};
    DrawChordDiagram(canvas.dc, area, grid, true);
    // Centre of the marks for string i: 54 for string 0 and 132 for string 3 at a spacing of 26.
    auto cx = [&](int i) { return d + i * d + 2; };
    // String 0 muted: the cross's centre and a point on a diagonal are inked,
    // the middle of its arms' gap is not.
    int crossY = 5 * d / 4;
    EXPECT_TRUE(canvas.Ink(cx(0), crossY));
    // Six pixels right of and below the centre (54, 32), on one of the cross's diagonals.
    EXPECT_TRUE(canvas.Ink(cx(0) + d / 4, crossY + d / 4));
    EXPECT_FALSE(canvas.Ink(cx(0), crossY - d / 4));
    // Open strings 3 and 5: a ring round y = d - 4, empty in the middle.
    for (int i : {3, 5}) {
        EXPECT_FALSE(canvas.Ink(cx(i), d - 4)) << i;
        EXPECT_TRUE(canvas.Ink(cx(i), d - 4 - 2 * d / 5) || canvas.Ink(cx(i), d - 4 - 2 * d / 5 + 1)) << i;
    }
    // Fretted strings: a filled dot in the middle of their space, none in the space above.
    const int fretted[3][2] = {
        {1, 3},
        {2, 2},
        {4, 1}
    };
    for (const auto& f : fretted) {
        // For string 1 at fret 3 this is 45 + 78 - 13 - 2 = 108, and x is 80 + 5 = 85. The check
        // one spacing higher, at 82, must find no dot.
        int y = 7 * d / 4 + f[1] * d - d / 2 - 2;
        EXPECT_TRUE(canvas.Ink(cx(f[0]) + d / 5, y)) << f[0];
        EXPECT_FALSE(canvas.Ink(cx(f[0]) + d / 5, y - d)) << f[0];
    }
    // The nut and the last string line.
    EXPECT_TRUE(canvas.Ink(d + 3 * d, 7 * d / 4 + 1));
    EXPECT_TRUE(canvas.Ink(d + 5 * d + 1, 7 * d / 4 + 3 * d));
    // No base fret: nothing right of the grid on the first space's line.
    for (int x = 13 * d / 2 + 1; x < h - 2; x++) EXPECT_FALSE(canvas.Ink(x, 11 * d / 4 - 3)) << x;
}

TEST(ChordDiagramDrawing, BaseFretIsWrittenAndAHiddenDiagramIsGrey) {
    const int h = 192, d = ChordDiagramSpacing(h);
    Canvas canvas(h);
    RECT area = {0, 0, h, h};
    const uint8_t fifth[kChordGridValues] = {5, 1, 1, 1, 1, 1, 1};
    DrawChordDiagram(canvas.dc, area, fifth, true);
    int inked = 0;
    // Counts the inked pixels from x = 170 on and from y = 58 to 70. A count above 10 proves that
    // text is there without tying the test to the shapes of one font.
    for (int x = 13 * d / 2 + 1; x < h - 1; x++)
        for (int y = 11 * d / 4 - d / 2; y < 11 * d / 4; y++) inked += canvas.Ink(x, y);
    EXPECT_GT(inked, 10) << "\"5fr\" stands right of the grid above the first space's lower edge";

    Canvas grey(h);
    RECT whole = {0, 0, h, h};
    // A black ground makes it visible if the disabled drawing paints over the background: the
    // point (13, 13) lies outside the grid and must still be black at the end.
    FillRect(grey.dc, &whole, HBRUSH(GetStockObject(BLACK_BRUSH)));
    const uint8_t first[kChordGridValues] = {0, 1, 1, 1, 1, 1, 1};
    DrawChordDiagram(grey.dc, area, first, false);
    EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), grey.At(d + 3 * d + 1, 7 * d / 4 + 2 * d));
    EXPECT_EQ(RGB(0, 0, 0), grey.At(d / 2, d / 2)) << "a hidden diagram leaves the background alone";
}

}  // namespace chorddialog_test
