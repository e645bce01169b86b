// The handwritten score shown as engraved pages in a real handwriting window
// (a one-part score, the clock stepped, a profile of the test's own): the
// pages painted in place of the ink and the view zoom given back when they
// go, the display deferred with its busy mark while the recogniser works
// and shown once it is done (also when asked for again around a busy
// recogniser), a double tap on a staff object going back to the ink at that
// object's part and bar, the page texts a tap edits, the user's
// "Automatic page margins" left as it was by making the pages, the staves
// drawn where the layout put them whatever view drew before, and the
// score's texts centred (the composer at the right margin) at those scales,
// and a column the last press appended kept when the pages show.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../handwriting/window/windowfixture.h"
#include "app/generalsettings.h"
#include "app/handwritingcontrols.h"
#include "app/inkscoring.h"
#include "building/layoutdriver.h"
#include "building/layoutpage.h"
#include "building/trackfile.h"
#include "building/tracks.h"
#include "editing/tokenedits.h"
#include "apptesting.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"
#include "handwriting/documents/formatteddisplay.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/documents/typesetstaves.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/scoring/barnotes.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/window/formattedview.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"
#include "handwriting/window/viewpainting.h"
#include "midi/playbackpositions.h"
#include "render/drawingresources.h"
#include "render/engraver.h"
#include "render/hitboxes.h"
#include "render/musicglyph.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streambuilder.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "views/panepainting.h"
#include "views/viewcoords.h"

namespace formatteddisplay_test {

using windowfixture::gCalls;
using windowfixture::Record;

int AnswerOk(HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; }

// The time-signature digits engraved ("ts0" .. "ts9"), in the order drawn.
std::string gTimeDigits;
void RecordTimeDigit(const char* name, int, double, double) {
    if (std::strncmp(name, "ts", 2) == 0 && name[2] >= '0' && name[2] <= '9' && !name[3])
        gTimeDigits += name[2];
}

// The prompt's questions and proposals, answered from a list (null: cancel).
struct PromptLog {
    std::vector<std::wstring> questions, proposals, errors;
    std::vector<const wchar_t*> answers;
    size_t next = 0;
};
PromptLog gPrompts;
const wchar_t* AnswerPrompt(const wchar_t* question, const wchar_t* proposed) {
    gPrompts.questions.push_back(question);
    gPrompts.proposals.push_back(proposed);
    return gPrompts.next < gPrompts.answers.size() ? gPrompts.answers[gPrompts.next++] : nullptr;
}

// The text of the main score's first page text of a sub-code, and its hit box.
std::wstring PageText(int subCode, int* box = nullptr) {
    for (int i = 0; i < HitBoxCount(); i++) {
        const uint8_t* t = HitBoxToken(i);
        if (!t || TokenKindOf(t) != kTextToken || TextToken::SubCode::Get(t) != subCode) continue;
        if (box) *box = i;
        std::wstring text;
        for (int c = 0; c < TextCharacterCount(t, ScoreFormatVersion); c++)
            text.push_back(wchar_t(TextCharacterAt(t, ScoreFormatVersion, c)));
        return text;
    }
    return L"";
}

// A plain barline stroke: the bar is not recognised again before the pages show.
void GiveBarline(InkBar* bar) {
    ASSERT_TRUE(AppendStroke(2, bar, true));
    InkStroke* s = bar->lastStroke;
    bar->committedStroke = s;
    s->link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
    s->link->kind = kBarlineLink;
    s->link->payload = std::calloc(1, size_t(StrokeLinkPayloadSize(kBarlineLink)));
}

// A stored note of one event item holding `tokens`, as recognition leaves it.
void StoreNote(InkBar* bar, std::vector<uint8_t> tokens, int durationCode) {
    InkBarNotes& n = bar->notes[0];
    n.notes = static_cast<TrackNote*>(std::realloc(n.notes, size_t(n.count + 1) * sizeof(TrackNote)));
    TrackNote& note = n.notes[n.count++];
    std::memset(&note, 0, sizeof note);
    TrackItem& item = note.eventItem;
    item.durationCode = uint8_t(durationCode);
    item.tupletNumerator = item.tupletDenominator = 1;
    item.tokens = static_cast<uint8_t*>(std::malloc(tokens.size()));
    std::memcpy(item.tokens, tokens.data(), tokens.size());
    item.tokenLength = int32_t(tokens.size());
    note.eventCount = 1;
}

// The window painted as the program paints it, read back.
class Painted {
public:
    Painted() {
        RECT client{};
        GetClientRect(HandwritingWindow, &client);
        width_ = client.right;
        height_ = client.bottom;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        kept_ = SelectObject(dc_, bitmap_);
        RECT area = client;
        PaintPane(HandwritingWindow, 0, 0, dc_, &area);
        GdiFlush();
    }
    ~Painted() {
        SelectObject(dc_, kept_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    uint32_t Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
        return bits_[size_t(y) * width_ + x] & 0xFFFFFF;
    }
    // The longest run in any row of pixels unlike the bottom-left corner's
    // (the paper there): a staff line is a long one.
    int LongestInkRun() const {
        const uint32_t paper = Pixel(2, height_ - 2);
        int longest = 0;
        for (int y = 0; y < height_; y++)
            for (int x = 0, run = 0; x < width_; x++) {
                run = Pixel(x, y) != paper ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        return longest;
    }
    // Where staff lines run: every row holding a run longer than a third of
    // the window, with the run's first and last pixel.
    std::vector<int> StaffLineRuns() const {
        const uint32_t paper = Pixel(2, height_ - 2);
        std::vector<int> runs;
        for (int y = 0; y < height_; y++)
            for (int x = 0, run = 0; x < width_; x++) {
                run = Pixel(x, y) != paper ? run + 1 : 0;
                const bool ends = run > 0 && (x + 1 == width_ || Pixel(x + 1, y) == paper);
                if (ends && run > width_ / 3) runs.insert(runs.end(), {y, x + 1 - run, x});
            }
        return runs;
    }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ kept_ = nullptr;
    uint32_t* bits_ = nullptr;
    int width_ = 0, height_ = 0;
};

class FormattedDisplay : public windowfixture::HandwritingWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(apptesting::OpenTestProfile(L"formatteddisplay", &profile_));
        HandwritingWindowTest::SetUp();
        InitDrawingResources();  // the colours the pages and the busy mark are drawn in
        previousBox_ = SetMessageBoxHandler(AnswerOk);
        score_ = GetInkScoreHooks();
        InstallInkScoringHooks();
        FormattedDisplayHooks hooks;
        hooks.stopPlayback = [] { Record("stop playback"); };
        SetFormattedDisplayHooks(hooks);
        painters_ = GetPanePainters();
        PanePainters painters;
        painters.formattedScore = PaintFormattedDisplay;
        SetPanePainters(painters);
        paint_ = GetViewPaintHooks();
        ViewPaintHooks paint;
        paint.drawFormattedPages = PaintFormattedPages;
        SetViewPaintHooks(paint);
        // Showing and leaving the pages zoom and scroll the ink: the tests after
        // these find both as they were.
        zoom_ = ViewZoomState;
        scroll_ = HandwritingViewScroll;
        metrics_ = ScoreWindowMetrics;  // the engraver's scales, which a test may set as a view leaves them
        ViewZoomState.selector = 1;
        ViewZoomState.handwritingZoom = 3.0;
        RecognitionFlags.busy = 0;
        MakeParts(1);
    }
    void TearDown() override {
        HideFormattedScore(true, -1, -1, -1);
        RecognitionFlags.busy = 0;
        FormattedDisplayPending = 0;
        ClearFormattedScoreFlag();
        SetFormattedDisplayHooks({});
        SetPanePainters(painters_);
        SetViewPaintHooks(paint_);
        SetInkScoreHooks(score_);
        SetMessageBoxHandler(previousBox_);
        ViewZoomState = zoom_;
        HandwritingViewScroll = scroll_;
        ScoreWindowMetrics = metrics_;
        HandwritingWindowTest::TearDown();
        apptesting::CloseTestProfile(profile_);
    }
    // The text prompts answered as the prompt log says.
    static void AnswerPromptsFromTheLog() {
        FormattedDisplayHooks hooks = GetFormattedDisplayHooks();
        hooks.promptText = AnswerPrompt;
        SetFormattedDisplayHooks(hooks);
    }
    // A tap on the shown pages reaches their texts through the window's pen
    // input, as the user's tap does; the prompts are answered from the log.
    static void TapPagesThroughThePen() {
        PenInputHooks pen = GetPenInputHooks();
        pen.formattedShown = IsFormattedScoreShown;
        pen.formattedTap = [](int32_t x, int32_t y) { EditScoreTextAtPoint(x, y); };
        SetPenInputHooks(pen);
        AnswerPromptsFromTheLog();
    }
    std::wstring profile_;
    MessageBoxHandler previousBox_ = nullptr;
    InkScoreHooks score_;
    PanePainters painters_;
    ViewPaintHooks paint_;
    ViewZoomRecord zoom_;
    ViewScrollState scroll_;
    ScoreWindowMetricsRecord metrics_;
};

TEST_F(FormattedDisplay, TheInkIsShownAsEngravedPagesUntilTheUserGoesBack) {
    const int blank = Painted().LongestInkRun();
    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    EXPECT_EQ(1, int(std::count(gCalls.begin(), gCalls.end(), "stop playback")));
    ASSERT_GE(ScorePages.pageCount, 1) << "the ink converted into the main score";
    EXPECT_EQ(1, ScorePages.currentPage);
    EXPECT_NE(3.0, ViewZoomState.handwritingZoom) << "the page fitted";
    {
        Painted shown;
        EXPECT_LT(blank, shown.width() / 3) << "nothing drawn across the ink's empty window";
        EXPECT_GT(shown.LongestInkRun(), shown.width() / 3) << "a staff line across the page";
    }

    HideFormattedScore(false, -1, -1, -1);
    EXPECT_FALSE(IsFormattedScoreShown());
    EXPECT_EQ(0, ScorePages.pageCount) << "the main score lives only while the pages show";
    EXPECT_EQ(3.0, ViewZoomState.handwritingZoom) << "the ink's zoom given back";
}

// A press past the last bar appends a column; once the pen is up that column
// is the user's edit. Showing the pages (the Handwriting menu's "Show
// formatted pages") ends any gesture still under way: with none, nothing is
// undone and the column stays.
TEST_F(FormattedDisplay, ShowingThePagesKeepsAColumnTheLastPressAppended) {
    PenInputHooks pen = GetPenInputHooks();
    pen.penDown = HandwritingPenDown;
    pen.penUp = HandwritingPenUp;
    pen.endDragGesture = EndDragGesture;
    SetPenInputHooks(pen);
    PenEditHooks edit;
    edit.undoRedo = [](bool undo) { Record(undo ? "undo" : "redo"); };
    SetPenEditHooks(edit);
    // Zoomed in, the staff lies below the toolbar strip, where a user writes.
    windowfixture::gZoom = 3.0;
    UsePartHeightsAsDrawn();
    MakeParts(1);
    NoteTracks[0].lastBar->width = 300;
    UpdateHandwritingScrollExtents();
    const int barsBefore = GetBarIndex(0, nullptr);
    InkPoint at{};
    GetBarX(&at, kCurrentInkPart, NoteTracks[0].lastBar);
    const double s = GetPartScale(kCurrentInkPart);
    const int32_t y = (PartStaffTop(0, kCurrentInkPart) + PartStaffBottom(0, kCurrentInkPart)) / 2;
    const POINT past{int32_t(std::lround((at.x + 400) * s)) - HandwritingViewScroll.x,
                     int32_t(std::lround(y * s)) + WritingPanelTop()};
    RECT client{};
    GetClientRect(window_, &client);
    ASSERT_TRUE(PtInRect(&client, past));
    SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(past.x, past.y));
    windowfixture::gNow += 20;
    SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(past.x, past.y));
    ASSERT_EQ(barsBefore + 1, GetBarIndex(0, nullptr)) << "a column is appended";

    ShowFormattedScore(false);
    EXPECT_TRUE(IsFormattedScoreShown());
    EXPECT_EQ(0, windowfixture::Count("undo")) << "the user's column taken back";
    SetPenEditHooks({});
}

TEST_F(FormattedDisplay, WhileTheRecogniserIsBusyTheDisplayWaitsWithABusyMark) {
    // The recogniser's side as the program connects it.
    const RecognitionHooks savedRecognition = GetRecognitionHooks();
    RecognitionHooks recognition = savedRecognition;
    recognition.formattedDisplayOn = IsFormattedScoreShown;
    recognition.showFormattedIfWaiting = ShowPendingFormattedScore;
    SetRecognitionHooks(recognition);
    RecognitionFlags.busy = 1;
    const int32_t before = windowfixture::gNow;
    ShowFormattedScore(false);
    EXPECT_GE(windowfixture::gNow - before, kFormattedRecogniserWaitMs) << "waited on the clock's seam";
    EXPECT_TRUE(IsFormattedScoreShown());
    EXPECT_EQ(1, FormattedDisplayPending);
    EXPECT_EQ(0, ScorePages.pageCount) << "nothing converted while the bars are read";
    {
        Painted pending;
        const int cx = pending.width() / 2, cy = pending.height() / 2;
        // A ring in the page's ink colour around a middle in the page's colour.
        EXPECT_NE(pending.Pixel(cx + 40, cy), pending.Pixel(cx + 28, cy)) << "the busy ring";
        EXPECT_NE(pending.Pixel(cx, cy - 28), pending.Pixel(cx, cy - 40)) << "the busy ring";
        EXPECT_EQ(pending.Pixel(cx + 40, cy), pending.Pixel(cx, cy)) << "its middle";
    }

    // The worker's job ends: its message reaches the interface thread.
    RecognitionFlags.busy = 0;
    RecognitionFlags.synchronousRun = 0;
    QHWInteractive_QHWFinished(false);
    EXPECT_EQ(0, FormattedDisplayPending);
    EXPECT_TRUE(IsFormattedScoreShown());
    EXPECT_GE(ScorePages.pageCount, 1) << "shown once the recogniser is done";
    SetRecognitionHooks(savedRecognition);
}

TEST_F(FormattedDisplay, ADoubleTapOnAStaffObjectGoesBackToItsInk) {
    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    Painted laidOut;  // the page's objects and their boxes
    const double zoom = ViewZoomState.handwritingZoom;
    int found = -1;
    for (int i = 0; i < HitBoxCount() && found < 0; i++)
        if (ObjectHitBoxes[i].staff > 0) found = i;
    ASSERT_GE(found, 0) << "the engraved page has objects of a staff";

    // Far below the page's last object nothing is found: the display stays.
    EXPECT_FALSE(ShowInkAtScorePoint(laidOut.width() - 2, laidOut.height() - 2));
    EXPECT_TRUE(IsFormattedScoreShown());

    const ObjectHitBox& box = ObjectHitBoxes[found];
    const int x = int((box.x0 + box.x1) / 2 * zoom) - FormattedScroll.x - 1;
    const int y = int((box.y0 + box.y1) / 2 * zoom) - FormattedScroll.y + kToolbarStripHeight + 1;
    CurrentInkPart = -1;
    EXPECT_TRUE(ShowInkAtScorePoint(x, y));
    EXPECT_FALSE(IsFormattedScoreShown()) << "back to the ink";
    EXPECT_EQ(0, CurrentInkPart) << "the part of the tapped staff";
    EXPECT_EQ(0, CurrentInkStaff);
}

// A pick-up's bar-length marker keeps the bar short without a metre of its
// own: the pages show the score's one time signature, neither the pick-up's
// length ("16/64") nor the metre the next bar restates.
TEST_F(FormattedDisplay, APickUpShowsOnlyTheScoresTimeSignature) {
    InkBar* pickup = GetBarAtIndex(0, 1);
    InkBar* next = InsertBar(nullptr, false, 0, false, false);
    ASSERT_TRUE(pickup && next);
    pickup->width = next->width = 2000;
    score_test::StreamBuilder one, bar;
    // A quarter's pick-up: the metre, the bar's length as the marker writes it, the note.
    one.Time(4, 5);
    one.bytes.push_back(uint8_t(16 * 8 + kTimeToken));
    one.bytes.push_back(uint8_t(1 + kBarLengthMarkerBit));
    one.Chord(5);
    StoreNote(pickup, one.bytes, 5);
    pickup->flags |= kBarPickUp;
    NoteTracks[0].voiceCount = 1;
    for (InkBar* b = NoteTracks[0].firstBar; b; b = b->next) {
        b->staffCount = 1;
        GiveBarline(b);
    }
    for (int i = 0; i < 4; i++) {
        bar.bytes.clear();
        bar.Chord(5);
        StoreNote(next, bar.bytes, 5);
    }

    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    gTimeDigits.clear();
    SetMusicGlyphRecorderForTesting(RecordTimeDigit);
    { Painted shown; }
    SetMusicGlyphRecorderForTesting(nullptr);
    EXPECT_EQ("44", gTimeDigits) << "one 4/4 engraved";
}

// A tap on the page's title, composer or copyright asks for the text,
// proposing the one shown (empty for the default prompt text or the stored score's
// name), refuses an empty answer and writes the answer into the page and the
// handwritten score, centred where the old text was (the composer keeps its
// right edge) on a page that neither moves nor zooms; a cancel changes nothing.
TEST_F(FormattedDisplay, ATapOnAPageTextAsksForItAndWritesTheAnswer) {
    struct Case {
        const char* name;
        int subCode;
        wchar_t* text;
        const wchar_t* shown;
        const wchar_t* question;
        const wchar_t* proposed;
    } cases[] = {
        {"title",                 kTextTitle,     ScoreTitleText,     L"Waltz",                      L"Enter score title", L"Waltz"},
        {"composer prompt text",  kTextComposer,  ScoreComposerText,  L"Tap here to edit composer",
         L"Enter composer",                                                                                                L""     },
        {"copyright prompt text", kTextCopyright, ScoreCopyrightText, L"Tap here to edit copyright",
         L"Enter copyright notice",                                                                                        L""     },
    };
    FormattedDisplayHooks hooks = GetFormattedDisplayHooks();
    hooks.promptText = AnswerPrompt;
    hooks.showError = [](const wchar_t* text) { gPrompts.errors.push_back(text); };
    SetFormattedDisplayHooks(hooks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wcscpy(ScoreTitleText, L"Waltz");
        std::wcscpy(ScoreComposerText, L"Tap here to edit composer");
        std::wcscpy(ScoreCopyrightText, L"Tap here to edit copyright");
        HideFormattedScore(true, -1, -1, -1);
        ShowFormattedScore(false);
        ASSERT_TRUE(IsFormattedScoreShown());
        { Painted laidOut; }  // the page's objects and their boxes
        int found = -1;
        ASSERT_EQ(c.shown, PageText(c.subCode, &found));
        const double zoom = ViewZoomState.handwritingZoom;
        const ObjectHitBox& box = ObjectHitBoxes[found];
        const int x = int((box.x0 + box.x1) / 2 * zoom) - FormattedScroll.x - 1;
        const int y = int((box.y0 + box.y1) / 2 * zoom) - FormattedScroll.y + kToolbarStripHeight + 1;

        gPrompts = PromptLog{};  // cancelled
        EXPECT_TRUE(EditScoreTextAtPoint(x, y));
        ASSERT_EQ(1u, gPrompts.questions.size());
        EXPECT_EQ(c.question, gPrompts.questions[0]);
        EXPECT_EQ(c.proposed, gPrompts.proposals[0]);
        EXPECT_EQ(c.shown, std::wstring(c.text)) << "a cancel changes nothing";

        const ObjectHitBox old = box;
        const int32_t pageWidth = ScorePageWidth254;
        gPrompts = PromptLog{};
        gPrompts.answers = {L"", L"Anna Magdalena Bach, Leipzig 1725"};
        EXPECT_TRUE(EditScoreTextAtPoint(x, y));
        EXPECT_EQ(2u, gPrompts.questions.size()) << "asked again after the empty answer";
        ASSERT_EQ(1u, gPrompts.errors.size());
        EXPECT_EQ(L"Please enter at least one character.", gPrompts.errors[0]);
        EXPECT_EQ(L"Anna Magdalena Bach, Leipzig 1725", std::wstring(c.text));
        EXPECT_TRUE(ScoreSaved) << "kept by the handwritten score: leaving the pages asks nothing";
        { Painted again; }
        ASSERT_EQ(L"Anna Magdalena Bach, Leipzig 1725", PageText(c.subCode, &found))
            << "the page shows the answer";
        EXPECT_EQ(zoom, ViewZoomState.handwritingZoom) << "the page keeps its zoom";
        EXPECT_EQ(pageWidth, ScorePageWidth254) << "the page keeps its size";
        const ObjectHitBox& now = ObjectHitBoxes[found];
        EXPECT_GT(now.x1 - now.x0, old.x1 - old.x0) << "the longer text drawn";
        const int kept =
            c.subCode == kTextComposer ? now.x1 - old.x1 : (now.x0 + now.x1 - old.x0 - old.x1) / 2;
        EXPECT_LT(std::abs(kept), (now.x1 - now.x0) / 4) << "where the old text stood: " << old.x0 << ".."
                                                         << old.x1 << " then " << now.x0 << ".." << now.x1;
        EXPECT_EQ(old.y0, now.y0) << "on the same line";
    }
    ScoreTitleText[0] = ScoreComposerText[0] = ScoreCopyrightText[0] = 0;
}

// A score shown as pages without parts (a scanned score): a tap in a staff
// row's name column opens the staff-row menu there, and its Other... gives the
// row's staff the name asked for. With parts the same tap is not the menu's.
TEST_F(FormattedDisplay, WithoutPartsATapOnAStaffRowsNameOpensItsMenuAndOtherNamesTheStaff) {
    const PopupMenuHooks savedMenus = GetPopupMenuHooks();
    ConnectPopupMenus();
    PopupMenuHooks menus = GetPopupMenuHooks();
    menus.prompt = [](const wchar_t*, const wchar_t*) -> const wchar_t* { return L"Viola da gamba"; };
    SetPopupMenuHooks(menus);
    windowfixture::gFormatted = true;
    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    { Painted laidOut; }  // the page's staff rows
    ASSERT_GE(RowRecordCount, 1);
    ASSERT_EQ(2, MainScore.staveCount) << "stream slot 0 and the page's one staff";
    const double zoom = ViewZoomState.handwritingZoom;
    // Left of the row's name end, on its middle line.
    const int x = int(RowRecords.x[0] / 2 * zoom) - FormattedScroll.x;
    const int y = int(RowRecords.middle[0] * zoom) - FormattedScroll.y + kToolbarStripHeight + 1;
    const auto menuOpen = [] {
        const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetFormatted, kStaffRowMenu);
        return m && m->open;
    };
    EditScoreTextAtPoint(x, y);
    EXPECT_FALSE(menuOpen()) << "with parts the ink's staves are the parts";

    BLWClearAllTracks();
    ASSERT_TRUE(EditScoreTextAtPoint(x, y));
    ASSERT_TRUE(menuOpen());
    const HandwritingPopupMenu* m = FindPopupMenu(kMenuSetFormatted, kStaffRowMenu);
    ASSERT_EQ(3, m->rowCount) << "its staff, a gap and Other...";
    EXPECT_EQ(kRowChecked, m->rows[0].flags & (kRowChecked | kRowSelectable)) << "the row's own staff";
    RECT r{};
    ASSERT_TRUE(GetMenuItemRect(m, kOtherStaffCode, &r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    windowfixture::gNow += 8;
    SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    windowfixture::gNow += 8;
    SendMessageW(window_, WM_LBUTTONUP, 0, at);
    EXPECT_FALSE(menuOpen());
    // The score's only row is its staff's first use: the staff takes the name.
    ASSERT_EQ(1, RowRecords.staff[0]);
    EXPECT_EQ(std::wstring(L"Viola da gamba"), StaveAttributes.name[1]);
    SetPopupMenuHooks(savedMenus);
    DeleteAllPopupMenus();
}

// A tap on a note is not the texts': the caller puts the playback marker there.
TEST_F(FormattedDisplay, ATapOffThePageTextsIsNotTaken) {
    std::wcscpy(ScoreTitleText, L"Waltz");
    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    Painted laidOut;
    gPrompts = PromptLog{};
    AnswerPromptsFromTheLog();
    EXPECT_FALSE(EditScoreTextAtPoint(laidOut.width() - 2, laidOut.height() - 2));
    EXPECT_TRUE(gPrompts.questions.empty());
    ScoreTitleText[0] = 0;
}

// A tap on an engraved note puts the playback marker on that note, also in
// a pick-up, whose bar-length marker the score window would draw as a
// time signature (the notes after it further right) but the pages do not.
TEST_F(FormattedDisplay, ATapOnANotePutsThePlaybackMarkerOnIt) {
    // The renderer's services as the program connects them, for this test only.
    const PlaybackObjectPlaceLookup savedLookup = GetPlaybackObjectPlaceLookup();
    const ScoreFileHooks savedScoreFile = GetScoreFileHooks();
    ConnectEngraverServices();
    struct Case {
        const char* name;
        bool pickUp;
        int quarters;
    } cases[] = {
        {"a full bar",                  false, 4},
        {"a pick-up of one quarter",    true,  1},
        {"a pick-up of three quarters", true,  3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HideFormattedScore(true, -1, -1, -1);
        MakeParts(1);
        InkBar* bar = GetBarAtIndex(0, 1);
        ASSERT_TRUE(bar);
        bar->width = 3000;
        NoteTracks[0].voiceCount = 1;
        for (InkBar* b = NoteTracks[0].firstBar; b; b = b->next) {
            b->staffCount = 1;
            GiveBarline(b);
        }
        for (int i = 0; i < c.quarters; i++) {
            score_test::StreamBuilder notes;
            if (i == 0 && c.pickUp) {
                notes.Time(4, 5);
                notes.bytes.push_back(uint8_t(16 * 8 + kTimeToken));
                notes.bytes.push_back(uint8_t(c.quarters + kBarLengthMarkerBit));
            }
            notes.Chord(5);
            StoreNote(bar, notes.bytes, 5);
        }
        if (c.pickUp) bar->flags |= kBarPickUp;
        ShowFormattedScore(false);
        ASSERT_TRUE(IsFormattedScoreShown());
        Painted laidOut;  // the page's objects and their boxes as shown
        const double zoom = ViewZoomState.handwritingZoom;
        std::vector<int> chords;
        for (int i = 0; i < HitBoxCount(); i++) {
            const uint8_t* t = HitBoxToken(i);
            if (t && TokenKindOf(t) == kChordToken) chords.push_back(i);
        }
        ASSERT_EQ(size_t(c.quarters), chords.size()) << "the bar's quarters engraved";
        int32_t previousTime = -1;
        for (size_t k = 0; k < chords.size(); k++) {
            SCOPED_TRACE("quarter " + std::to_string(k + 1));
            const ObjectHitBox box = ObjectHitBoxes[chords[k]];
            const int x = int((box.x0 + box.x1) / 2 * zoom) - FormattedScroll.x - 1;
            const int y = int((box.y0 + box.y1) / 2 * zoom) - FormattedScroll.y + kToolbarStripHeight + 1;
            SetPlayMarkerAtPoint(x, y);
            EXPECT_NEAR(box.x0 * zoom, FormattedPlaybackMarker.left, 2.0) << "the marker on the tapped note";
            EXPECT_GT(FormattedPlaybackMarkerTime, previousTime) << "from the note's own time";
            previousTime = FormattedPlaybackMarkerTime;
        }
    }
    SetPlaybackObjectPlaceLookup(savedLookup);
    SetScoreFileHooks(savedScoreFile);
}

// The title tapped through the window's own mouse messages, as the user
// taps it: the answer is written centred where a title stands, on the same
// page, and making the pages again opens no score window; a second tap later
// edits the new title the same way.
TEST_F(FormattedDisplay, ATitleTappedInTheWindowIsWrittenCentredWithoutAnotherWindow) {
    TapPagesThroughThePen();
    const WindowHooks savedWindows = GetWindowHooks();
    WindowHooks windows = savedWindows;
    windows.showScoreDocument = [] { Record("score window"); };
    SetWindowHooks(windows);
    // The score window closed, as the program leaves it: a call that shows
    // the score asks for the window to be made.
    const HWND savedScoreView = ScoreViewWindow, savedScoreDocument = OutputChildWindow;
    ScoreViewWindow = OutputChildWindow = AbsentSlot(kClosedScoreSlot);
    std::wcscpy(ScoreTitleText, L"Waltz");
    // The first showing of a session: the engraver's scales as a program just started leaves them.
    ScoreWindowMetrics = ScoreWindowMetricsRecord{};
    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    const double zoom = ViewZoomState.handwritingZoom;
    const auto scroll = FormattedScroll;
    double pageWidth = 0, pageHeight = 0;
    ASSERT_TRUE(FormattedPageExtent(&pageWidth, &pageHeight));
    // Score units off the page's middle: measured at one zoom, drawn at another.
    const double kNear = 3;
    const wchar_t* answers[] = {L"The Handwritten Road Waltz", L"Anna Magdalena Bach, Leipzig 1725", L"Air"};
    for (const wchar_t* answer : answers) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(answer)));
        { Painted laidOut; }
        int found = -1;
        ASSERT_FALSE(PageText(kTextTitle, &found).empty());
        const ObjectHitBox old = ObjectHitBoxes[found];
        EXPECT_NEAR((pageWidth - 1) / 2, (old.x0 + old.x1) / 2.0, kNear)
            << "the title shown centred on the page";
        const LPARAM at =
            MAKELPARAM(int((old.x0 + old.x1) / 2 * zoom) - FormattedScroll.x - 1,
                       int((old.y0 + old.y1) / 2 * zoom) - FormattedScroll.y + kToolbarStripHeight + 1);
        gPrompts = PromptLog{};
        gPrompts.answers = {answer};
        gCalls.clear();
        windowfixture::gNow += 1000;  // no double tap with the tap before
        SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, at);
        windowfixture::gNow += 60;
        SendMessageW(window_, WM_LBUTTONUP, 0, at);
        ASSERT_EQ(1u, gPrompts.questions.size()) << "the tap asked for the title";
        EXPECT_EQ(std::wstring(answer), ScoreTitleText);
        EXPECT_TRUE(IsFormattedScoreShown());
        EXPECT_EQ(0, windowfixture::Count("score window")) << "the pages made again in the window";
        { Painted again; }
        ASSERT_EQ(std::wstring(answer), PageText(kTextTitle, &found));
        const ObjectHitBox& now = ObjectHitBoxes[found];
        EXPECT_LT(std::abs((now.x0 + now.x1) - (old.x0 + old.x1)) / 2,
                  std::max(now.x1 - now.x0, old.x1 - old.x0) / 4)
            << "centred where the title stood: " << old.x0 << ".." << old.x1 << " then " << now.x0 << ".."
            << now.x1;
        EXPECT_NEAR((pageWidth - 1) / 2, (now.x0 + now.x1) / 2.0, kNear)
            << "the new title centred on the page";
        EXPECT_EQ(old.y0, now.y0);
        EXPECT_EQ(zoom, ViewZoomState.handwritingZoom);
        EXPECT_EQ(scroll.x, FormattedScroll.x);
        EXPECT_EQ(scroll.y, FormattedScroll.y);
    }
    ScoreViewWindow = savedScoreView;
    OutputChildWindow = savedScoreDocument;
    SetWindowHooks(savedWindows);
    ScoreTitleText[0] = 0;
}

// The pages asked for again around a busy recogniser: shown once more while
// they show (the forced re-show), asked for just after leaving them while a
// bar is still read, and made when that job ends. Each way ends on the pages
// in the handwriting window, with no score window opened for them and the
// ink's own zoom given back when they go.
TEST_F(FormattedDisplay, ThePagesShownAgainAroundABusyRecogniserStayInTheWindow) {
    const RecognitionHooks savedRecognition = GetRecognitionHooks();
    RecognitionHooks recognition = savedRecognition;
    recognition.formattedDisplayOn = IsFormattedScoreShown;
    recognition.showFormattedIfWaiting = ShowPendingFormattedScore;
    SetRecognitionHooks(recognition);
    const WindowHooks savedWindows = GetWindowHooks();
    WindowHooks windows = savedWindows;
    windows.showScoreDocument = [] { Record("score window"); };
    SetWindowHooks(windows);
    // The score window closed, as the program leaves it: a call that shows
    // the score asks for the window to be made.
    const HWND savedScoreView = ScoreViewWindow, savedScoreDocument = OutputChildWindow;
    ScoreViewWindow = OutputChildWindow = AbsentSlot(kClosedScoreSlot);
    const auto jobEnds = [] {
        RecognitionFlags.busy = 0;
        RecognitionFlags.synchronousRun = 0;  // a worker's job
        QHWInteractive_QHWFinished(false);
    };
    ShowFormattedScore(false);
    ASSERT_GE(ScorePages.pageCount, 1);
    const double pageZoom = ViewZoomState.handwritingZoom;

    ShowFormattedScore(true);  // while they show
    EXPECT_TRUE(IsFormattedScoreShown());
    EXPECT_GE(ScorePages.pageCount, 1);
    EXPECT_EQ(pageZoom, ViewZoomState.handwritingZoom);

    RecognitionFlags.busy = 1;
    ShowFormattedScore(true);  // while they show, the recogniser busy
    EXPECT_EQ(1, FormattedDisplayPending) << "waits with its busy mark";
    jobEnds();
    EXPECT_EQ(0, FormattedDisplayPending);
    EXPECT_GE(ScorePages.pageCount, 1) << "made when the job ends";

    RecognitionFlags.busy = 1;
    HideFormattedScore(false, -1, -1, -1);
    EXPECT_EQ(3.0, ViewZoomState.handwritingZoom) << "the ink's zoom back";
    ShowFormattedScore(false);  // just after leaving, the bar still read
    EXPECT_EQ(1, FormattedDisplayPending);
    jobEnds();
    EXPECT_TRUE(IsFormattedScoreShown());
    EXPECT_EQ(0, FormattedDisplayPending);
    EXPECT_GE(ScorePages.pageCount, 1);
    EXPECT_EQ(0, windowfixture::Count("score window"));

    HideFormattedScore(false, -1, -1, -1);
    EXPECT_EQ(3.0, ViewZoomState.handwritingZoom) << "not a page's zoom kept from the re-show";
    ScoreViewWindow = savedScoreView;
    OutputChildWindow = savedScoreDocument;
    SetWindowHooks(savedWindows);
    SetRecognitionHooks(savedRecognition);
}

// Create Formatted Score while the pages show leaves the score window open
// in front of them. A title then tapped on the pages makes them again from
// the ink: the score window, which showed the score the pages replace, goes,
// and the handwriting window is the one brought forward. The remake used to
// lay the new score out into the score window, which came to the front
// empty and untitled over the pages.
TEST_F(FormattedDisplay, ATitleTappedWithAScoreWindowOpenKeepsThePagesInFront) {
    TapPagesThroughThePen();
    const ModeSwitchHooks savedSwitches = GetModeSwitchHooks();
    ModeSwitchHooks switches = savedSwitches;
    switches.activateHandwritingWindow = [] { Record("handwriting window"); };
    SetModeSwitchHooks(switches);
    const HWND savedScoreView = ScoreViewWindow, savedScoreDocument = OutputChildWindow;
    std::wcscpy(ScoreTitleText, L"Waltz");
    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    // The score window Create Formatted Score opened: a document with its view.
    HWND document = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                    nullptr, nullptr, nullptr);
    HWND view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, document, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(document && view);
    OutputChildWindow = document;
    ScoreViewWindow = view;

    { Painted laidOut; }
    int found = -1;
    ASSERT_EQ(L"Waltz", PageText(kTextTitle, &found));
    const ObjectHitBox box = ObjectHitBoxes[found];
    const double zoom = ViewZoomState.handwritingZoom;
    const LPARAM at =
        MAKELPARAM(int((box.x0 + box.x1) / 2 * zoom) - FormattedScroll.x - 1,
                   int((box.y0 + box.y1) / 2 * zoom) - FormattedScroll.y + kToolbarStripHeight + 1);
    gPrompts = PromptLog{};
    gPrompts.answers = {L"Air"};
    gCalls.clear();
    windowfixture::gNow += 1000;
    SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    windowfixture::gNow += 60;
    SendMessageW(window_, WM_LBUTTONUP, 0, at);
    ASSERT_EQ(1u, gPrompts.questions.size());
    EXPECT_EQ(std::wstring(L"Air"), ScoreTitleText);
    EXPECT_FALSE(IsLiveWindow(ScoreViewWindow)) << "the score window went with the score it showed";
    EXPECT_EQ(1, windowfixture::Count("handwriting window")) << "the pages' window in front";
    { Painted again; }
    EXPECT_EQ(L"Air", PageText(kTextTitle)) << "the pages show the new title";

    if (IsWindow(document)) DestroyWindow(document);
    ScoreViewWindow = savedScoreView;
    OutputChildWindow = savedScoreDocument;
    SetModeSwitchHooks(savedSwitches);
    ScoreTitleText[0] = 0;
}

// Leaving the pages closes the main score they showed. A score window left
// open by Create Formatted Score over the pages showed that score: it goes
// too, and the handwriting window comes forward, rather than staying behind
// empty, titled with no file of its own.
TEST_F(FormattedDisplay, LeavingThePagesClosesAScoreWindowLeftOpenOverThem) {
    const ModeSwitchHooks savedSwitches = GetModeSwitchHooks();
    ModeSwitchHooks switches = savedSwitches;
    switches.activateHandwritingWindow = [] { Record("handwriting window"); };
    SetModeSwitchHooks(switches);
    const HWND savedScoreView = ScoreViewWindow, savedScoreDocument = OutputChildWindow;
    ShowFormattedScore(false);
    ASSERT_TRUE(IsFormattedScoreShown());
    HWND document = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                    nullptr, nullptr, nullptr);
    HWND view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, document, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(document && view);
    OutputChildWindow = document;
    ScoreViewWindow = view;
    gCalls.clear();

    HideFormattedScore(false, -1, -1, -1);
    EXPECT_FALSE(IsFormattedScoreShown());
    EXPECT_EQ(0, ScorePages.pageCount);
    EXPECT_FALSE(IsLiveWindow(ScoreViewWindow)) << "the score window went with its score";
    EXPECT_EQ(1, windowfixture::Count("handwriting window")) << "the ink's window in front";

    if (IsWindow(document)) DestroyWindow(document);
    ScoreViewWindow = savedScoreView;
    OutputChildWindow = savedScoreDocument;
    SetModeSwitchHooks(savedSwitches);
}

// "Automatic page margins" is the user's, saved with the other settings:
// making the pages lays the ink out without it (the pages are never realigned)
// and leaves it as it was, on or off.
TEST_F(FormattedDisplay, MakingThePagesLeavesTheAutomaticPageMarginsSettingAsItWas) {
    const bool saved = GeneralSettings.automaticPageMargins;
    LayoutDriverHooks driver;
    driver.automaticPageMargins = [] {
        Record(WorkingAutomaticPageMargins ? "layout with automatic margins" : "layout with its own");
        return WorkingAutomaticPageMargins;
    };
    driver.realignScorePage = [] { Record("realign"); };
    SetLayoutDriverHooks(driver);
    for (bool setting : {true, false}) {
        SCOPED_TRACE(setting ? "on" : "off");
        GeneralSettings.automaticPageMargins = setting;
        WorkingAutomaticPageMargins = setting;
        gCalls.clear();
        ShowFormattedScore(false);
        ASSERT_TRUE(IsFormattedScoreShown());
        EXPECT_EQ(1, windowfixture::Count("layout with its own"));
        EXPECT_EQ(0, windowfixture::Count("realign"));
        EXPECT_EQ(setting, GeneralSettings.automaticPageMargins) << "while the pages show";
        HideFormattedScore(false, -1, -1, -1);
        EXPECT_EQ(setting, GeneralSettings.automaticPageMargins) << "after the pages";
        EXPECT_EQ(setting, WorkingAutomaticPageMargins) << "the score's copy after the pages";
    }
    SetLayoutDriverHooks({});
    GeneralSettings.automaticPageMargins = saved;
    WorkingAutomaticPageMargins = saved;
}

// The engraver's scales are shared with the other views: the pages are drawn
// where the layout put their staves (the right margin inside the page, the
// staves of a system apart as laid out), whatever scales the view before
// them left behind; so the pages first shown in a session look as they do
// after a score window has been open.
TEST_F(FormattedDisplay, ThePagesAreDrawnAsLaidOutWhateverScalesAnotherViewLeft) {
    struct Case {
        const char* name;
        double unitScale, imageScale;
    } cases[] = {
        {"a program just started", 0.3,                          100                           },
        {"the typeset ink",        kTypesetScoreUnitsPerInk / 2, 100 * kTypesetScoreUnitsPerInk},
    };
    // A piano's part: one system of two staves.
    NoteTracks[0].voiceCount = 2;
    for (InkBar* b = NoteTracks[0].firstBar; b; b = b->next) {
        b->staffCount = 2;
        GiveBarline(b);
    }
    // The views' zoom as the program connects it, given back however the test ends.
    struct KeepZoom {
        double (*kept)() = GetDrawingZoomSource();
        ~KeepZoom() { SetDrawingZoomSource(kept); }
    } keepZoom;
    SetDrawingZoomSource([] { return CurrentViewZoom(); });
    std::vector<int> firstShown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScoreWindowMetrics.scoreUnitScale = c.unitScale;
        ScoreWindowMetrics.imageScaleX = ScoreWindowMetrics.imageScaleY = c.imageScale;
        ShowFormattedScore(false);
        ASSERT_TRUE(IsFormattedScoreShown());
        const std::vector<int> lines = Painted().StaffLineRuns();  // row, first and last pixel
        ASSERT_GE(LayoutRowCount(MainScore), 2);
        ASSERT_EQ(30u, lines.size()) << "two staves of five lines";
        const ScoreLayoutRow &upper = MainScore.layoutRows[0], &lower = MainScore.layoutRows[1];
        double pageWidth = 0, pageHeight = 0;
        ASSERT_TRUE(FormattedPageExtent(&pageWidth, &pageHeight));
        // Window pixels per page pixel; rounding at the page's scale moves an end by a few.
        const double kNear = 4;
        const double scale = (pageWidth - 1) * ViewZoomState.handwritingZoom /
                             (ScorePageWidth254 * MainScore.resolution / 254.0);
        EXPECT_NEAR(upper.left * scale - FormattedScroll.x, lines[1], kNear) << "the left margin";
        EXPECT_NEAR(upper.right * scale - FormattedScroll.x, lines[2], kNear) << "the right margin";
        EXPECT_NEAR((lower.top - upper.top) * scale, lines[15] - lines[0], kNear) << "the staves' distance";
        if (firstShown.empty())
            firstShown = lines;
        else
            EXPECT_EQ(firstShown, lines) << "drawn as when first shown";
        HideFormattedScore(false, -1, -1, -1);
    }
}

// The score's texts head the first page as drawn: the title and the
// copyright centred on the page, the composer ending at the right margin,
// whatever their length and whatever scales the view before left: their
// widths on the page follow the pages' staff height, not a fixed size, also
// when the score has too many staves for the layout's first staff height.
TEST_F(FormattedDisplay, TheScoresTextsAreCentredOrEndAtTheRightMargin) {
    enum Anchor { kCentre, kRightMargin };
    const int kManyParts = 30;  // one staff each: too many for the largest staves
    // clang-format off
    struct Case {
        const char* name;
        int subCode;
        wchar_t* text;
        const wchar_t* value;
        Anchor anchor;
        int parts = 1;
    } cases[] = {
        {"a short title",               kTextTitle,     ScoreTitleText,     L"Air",                               kCentre                 },
        {"a long title",                kTextTitle,     ScoreTitleText,     L"Anna Magdalena Bach, Leipzig 1725", kCentre                 },
        {"the composer",                kTextComposer,  ScoreComposerText,  L"Johann Sebastian Bach",             kRightMargin            },
        {"the copyright",               kTextCopyright, ScoreCopyrightText, L"Public domain, copy freely",        kCentre                 },
        {"a long title, smaller staves", kTextTitle,    ScoreTitleText,     L"Anna Magdalena Bach, Leipzig 1725", kCentre,      kManyParts},
        {"the composer, smaller staves", kTextComposer, ScoreComposerText,  L"Johann Sebastian Bach",             kRightMargin, kManyParts},
    };
    // clang-format on
    int32_t margins[4] = {};
    ASSERT_TRUE(GetInkScoreHooks().pageMargins);
    GetInkScoreHooks().pageMargins(margins);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeParts(c.parts);
        // A program just started: the engraver's scales as it leaves them.
        ScoreWindowMetrics = ScoreWindowMetricsRecord{};
        std::wcscpy(c.text, c.value);
        ShowFormattedScore(false);
        ASSERT_TRUE(IsFormattedScoreShown());
        if (c.parts > 1) {
            EXPECT_LT(CurrentLayout.staffHeight, LayoutTryStaffHeight(0)) << "the staves made smaller";
        }
        { Painted shown; }
        int found = -1;
        ASSERT_EQ(std::wstring(c.value), PageText(c.subCode, &found));
        const ObjectHitBox& box = ObjectHitBoxes[found];
        double pageWidth = 0, pageHeight = 0;
        ASSERT_TRUE(FormattedPageExtent(&pageWidth, &pageHeight));
        const double unitsPerTenth = (pageWidth - 1) / ScorePageWidth254;
        // Score units: measured at one zoom, drawn at another.
        const double kNear = 3;
        if (c.anchor == kCentre)
            EXPECT_NEAR((pageWidth - 1) / 2, (box.x0 + box.x1) / 2.0, kNear) << box.x0 << ".." << box.x1;
        else
            EXPECT_NEAR((ScorePageWidth254 - margins[2]) * unitsPerTenth, box.x1, kNear)
                << box.x0 << ".." << box.x1;
        HideFormattedScore(false, -1, -1, -1);
        c.text[0] = 0;
    }
    MakeParts(1);
}

}  // namespace formatteddisplay_test
