// The handwritten score shown as engraved pages in a real handwriting window
// (a one-part score, the clock stepped, a profile of the test's own): the
// pages painted in place of the ink and the view zoom given back when they
// go, the display deferred with its busy mark while the recogniser works
// and shown once it is done, and a double tap on a staff object going back
// to the ink at that object's part and bar.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../handwriting/window/windowfixture.h"
#include "app/inkscoring.h"
#include "apptesting.h"
#include "foundation/messages.h"
#include "handwriting/documents/formatteddisplay.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/window/formattedview.h"
#include "handwriting/window/viewpainting.h"
#include "render/drawingresources.h"
#include "render/hitboxes.h"
#include "score/streams.h"
#include "views/panepainting.h"
#include "views/viewcoords.h"

namespace formatteddisplay_test {

using windowfixture::gCalls;
using windowfixture::Record;

int AnswerOk(HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; }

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
        HandwritingWindowTest::TearDown();
        apptesting::CloseTestProfile(profile_);
    }
    std::wstring profile_;
    MessageBoxHandler previousBox_ = nullptr;
    InkScoreHooks score_;
    PanePainters painters_;
    ViewPaintHooks paint_;
    ViewZoomRecord zoom_;
    ViewScrollState scroll_;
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

TEST_F(FormattedDisplay, WhileTheRecogniserIsBusyTheDisplayWaitsWithABusyMark) {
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

    RecognitionFlags.busy = 0;
    ShowPendingFormattedScore();
    EXPECT_EQ(0, FormattedDisplayPending);
    EXPECT_TRUE(IsFormattedScoreShown());
    EXPECT_GE(ScorePages.pageCount, 1) << "shown once the recogniser is done";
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

}  // namespace formatteddisplay_test
