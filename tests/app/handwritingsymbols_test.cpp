// The handwriting symbols as the shell connects them, in a real handwriting
// window driven with mouse messages: a header's time signature tapped twice
// is retyped in the program's own prompt (dialog 1300, driven as a user
// would), an unsupported answer is refused in an error box and asked again,
// and the new time signature is written into the same bar of every part.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../handwriting/window/windowfixture.h"
#include "app/handwritingsymbols.h"
#include "app/handwritingcontrols.h"
#include "apptesting.h"
#include "dialogdriver.h"
#include "foundation/messages.h"
#include "handwriting/documents/handwritingundo.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "handwriting/symbols/textsymbols.h"
#include "handwriting/window/clipboard.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/inkdrawing.h"
#include "handwriting/window/panelink.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/timers.h"
#include "platform/qhw/qhwrecords.h"
#include "resources/resourceids.h"
#include "text/interpretation.h"

namespace handwritingsymbols_test {

using namespace dialogdriver;

std::vector<std::wstring> gErrors;

int CountErrors(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gErrors.push_back(text);
    return IDOK;
}

class HandwritingSymbolsWindow : public windowfixture::HandwritingWindowTest {
public:
    void SetUp() override {
        ASSERT_TRUE(apptesting::OpenTestProfile(L"handwritingsymbols", &profile_));
        HandwritingWindowTest::SetUp();
        PenInputHooks p = GetPenInputHooks();
        p.penDown = HandwritingPenDown;
        p.penMove = HandwritingPenMove;
        p.penUp = HandwritingPenUp;
        p.endDragGesture = EndDragGesture;
        SetPenInputHooks(p);
        store_ = GetInkStoreHooks();
        items_ = GetStrokeItemHooks();
        edit_ = GetInkEditHooks();
        pen_ = GetPenEditHooks();
        text_ = GetTextEntryHooks();
        panel_ = GetPanelInkHooks();
        drawing_ = GetInkDrawingHooks();
        columns_ = GetBarColumnHooks();
        mode_ = GetHandwritingModeHooks();
        recognition_ = GetRecognitionHooks();
        switches_ = GetModeSwitchHooks();
        ConnectHandwritingSymbols();
        ConnectHandwritingUndo();
        // No recogniser runs here: nothing is waited for.
        RecognitionFlags.exit = 1;
        previous_ = SetMessageBoxHandler(CountErrors);
        gErrors.clear();
        ASSERT_TRUE(ReadPredefinedInkFrom(L"" MERROWDALE_PREDEFINED_INK));
        windowfixture::gZoom = 3.0;
        Resize(1400, 600);
        UsePartHeightsAsDrawn();
    }
    void TearDown() override {
        ClearUndoHistory();
        RecognitionFlags.exit = RecognitionFlags.busy = RecognitionFlags.request = 0;
        SetHandwritingUndoHooks({});
        SetSymbolUndoHooks({});
        SetClipboardUndoHooks({});
        SetModeSwitchHooks(switches_);
        FreePredefinedInk();
        SetMessageBoxHandler(previous_);
        SetTimeSignaturePromptHooks({});
        SetInkStoreHooks(store_);
        SetStrokeItemHooks(items_);
        SetInkEditHooks(edit_);
        SetPenEditHooks(pen_);
        SetTextEntryHooks(text_);
        SetPanelInkHooks(panel_);
        SetInkDrawingHooks(drawing_);
        SetBarColumnHooks(columns_);
        SetHandwritingModeHooks(mode_);
        SetRecognitionHooks(recognition_);
        SetInkMetronomeTextBuilder(nullptr);
        SelectionFirstBar = SelectionLastBar = nullptr;
        HandwritingWindowTest::TearDown();
        apptesting::CloseTestProfile(profile_);
    }
    void Send(UINT message, POINT p) {
        windowfixture::gNow += 8;
        SendMessageW(window_, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(p.x, p.y));
    }
    void Tap(POINT p) {
        Send(WM_LBUTTONDOWN, p);
        Send(WM_LBUTTONUP, p);
        windowfixture::gNow += 1000;  // the next tap is no double tap
    }
    // The window point of the first point of a stroke in part 0's bar.
    static POINT OnStroke(const InkBar* bar, const InkStroke* s) {
        const double scale = GetPartScale(kCurrentInkPart);
        InkPoint at{};
        GetBarX(&at, 0, bar);
        return {int32_t(std::lround((at.x + s->points[0].x) * scale)) - HandwritingViewScroll.x,
                int32_t(std::lround(s->points[0].y * scale)) + WritingPanelTop()};
    }
    static InkStroke* HeaderTime(int32_t part) {
        return FindLinkedStrokeByOrdinal(NoteTracks[part].firstBar, kTimeSignatureLink, 0, -1);
    }
    static int32_t Numerator(int32_t part) {
        return RecordShort(static_cast<const uint8_t*>(HeaderTime(part)->link->payload), kQHWTimeNumerator);
    }
    static int32_t Denominator(int32_t part) {
        return RecordShort(static_cast<const uint8_t*>(HeaderTime(part)->link->payload), kQHWTimeDenominator);
    }
    std::wstring profile_;
    MessageBoxHandler previous_ = nullptr;
    InkStoreHooks store_;
    StrokeItemHooks items_;
    InkEditHooks edit_;
    PenEditHooks pen_;
    TextEntryHooks text_;
    PanelInkHooks panel_;
    InkDrawingHooks drawing_;
    BarColumnHooks columns_;
    HandwritingModeHooks mode_;
    RecognitionHooks recognition_;
    ModeSwitchHooks switches_;
};

TEST_F(HandwritingSymbolsWindow, AHeadersTimeSignatureTappedTwiceIsRetypedInEveryPart) {
    MakeParts(2);
    WritePartHeaderInk(0, nullptr, true, 0, 0, true);
    WritePartHeaderInk(1, nullptr, false, 0, 0, true);
    ASSERT_NE(nullptr, HeaderTime(0));
    ASSERT_NE(nullptr, HeaderTime(1));
    ASSERT_EQ(4, Numerator(1));
    const POINT on = OnStroke(NoteTracks[0].firstBar, HeaderTime(0));

    // The tap that selects asks nothing: a prompt it opened is cancelled and
    // told, so that the test fails rather than waits.
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> tapped{false}, prompted{false};
    std::thread guard([&] {
        while (!tapped) {
            if (HWND dialog = FindThreadDialog(self)) {
                prompted = true;
                Command(dialog, IDCANCEL);
            }
            Sleep(5);
        }
    });
    Tap(on);
    tapped = true;
    guard.join();
    EXPECT_FALSE(prompted) << "the tap that selects opens no prompt";
    ASSERT_TRUE(HeaderTime(0)->flags & kStrokeSelected) << "the first tap selects";

    std::vector<std::wstring> asked, proposed;
    RunDialog(
        [&] {
            Tap(on);
            return INT_PTR(0);
        },
        [&](HWND dialog) {
            // Each answer in the prompt as it shows: the refused one brings it back.
            for (const wchar_t* answer : {L"7 3", L"3 4"}) {
                asked.push_back(ItemText(dialog, IDC_PROMPT_LABEL));
                proposed.push_back(ItemText(dialog, IDC_PROMPT_ANSWER));
                SetText(dialog, IDC_PROMPT_ANSWER, answer);
                Command(dialog, IDOK);
                for (int i = 0; i < 500 && IsWindow(dialog); i++) Sleep(10);
                if (std::wstring(answer) == L"3 4") break;
                HWND again = nullptr;
                for (int i = 0; i < 500 && !again; i++) {
                    again = FindThreadDialog(self);
                    if (!again) Sleep(10);
                }
                if (!again) return;
                dialog = again;
            }
        });
    ASSERT_EQ(2u, asked.size()) << "the prompt came back after the refused answer";
    EXPECT_EQ(L"Enter time signature (e.g. '3 4', 'c')", asked[0]);
    EXPECT_EQ(L"4 4", proposed[0]) << "it proposes the signature as it is";
    ASSERT_EQ(1u, gErrors.size());
    EXPECT_EQ(0u, gErrors[0].find(L"This is an unsupported time signature.")) << gErrors[0];
    for (int32_t p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        ASSERT_NE(nullptr, HeaderTime(p));
        EXPECT_EQ(3, Numerator(p));
        EXPECT_EQ(4, Denominator(p));
    }
    EXPECT_FALSE(TimeSignaturePromptOpen());

    // The toolbar's Undo gives four-four back in every part, Redo three-four.
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        Tap(Centre(kToolbarSet, undo ? kUndoControl : kRedoControl));
        for (int32_t p = 0; p < 2; p++) {
            SCOPED_TRACE(p);
            ASSERT_NE(nullptr, HeaderTime(p));
            EXPECT_EQ(undo ? 4 : 3, Numerator(p));
            EXPECT_EQ(4, Denominator(p));
        }
    }
}

// A tempo typed into a handwritten bar becomes the handwriting mode's own
// metronome text once the shell is connected: the beat of the bar's time
// (dotted in compound time) and the number, with no grey code in front (a
// grey mark is never printed), and no note where the time has no beat note.
TEST_F(HandwritingSymbolsWindow, ATypedTempoTakesTheBeatOfItsBarAndIsPrinted) {
    struct Case {
        int numerator, denominator;
        std::wstring expected;
    };
    const Case cases[] = {
        {4, 4,  std::wstring{wchar_t(4)} + L" = 100"            },
        {6, 8,  std::wstring{wchar_t(4), wchar_t(7)} + L" = 100"},
        {3, 64, std::wstring{wchar_t(1)} + L" = 100"            },
        {5, 3,  L" = 100"                                       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        wchar_t text[32] = {};
        BuildInkMetronomeText(InkBarContext{c.numerator, c.denominator}, 100, text, 32);
        EXPECT_EQ(c.expected, std::wstring(text));
    }
}

}  // namespace handwritingsymbols_test
