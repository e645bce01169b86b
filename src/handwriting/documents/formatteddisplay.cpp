// formatteddisplay.cpp: the handwritten score as engraved pages in the
// handwriting window (see formatteddisplay.h).
#include "handwriting/documents/formatteddisplay.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "building/trackfile.h"
#include "building/tracks.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/tokenedits.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/documents/modeswitches.h"
#include "handwriting/documents/statefiles.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/formattedview.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"
#include "handwriting/window/viewpainting.h"
#include "pages/currentpages.h"
#include "render/hitboxes.h"
#include "render/engraver.h"
#include "render/hitboxlookups.h"
#include "score/score.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "views/panepainting.h"
#include "views/viewcoords.h"

namespace {

FormattedDisplayHooks gDisplayHooks;
// The handwriting view's zoom while the display was off; given back when it goes.
double gSavedZoom = 0;

// The staff whose bars the pages are counted by.
const int kCountedStaff = 1;
// A tap finds the nearest object within a button's size (pixels).
const int kTapBoxPixels = 44;

template <typename F, typename... A>
void CallDisplayHook(F hook, A... arguments) {
    if (hook) hook(arguments...);
}

int32_t FirstBarOfPage(int32_t page) {
    if (page < 1 || page > ScorePages.pageCount) return 0;
    return BarNumberAtPosition(page, kCountedStaff, ScorePages.pageStarts[page][kCountedStaff], MainScore,
                               false);
}

// The ink is scrolled to the shown page's first bar unless the bars in view
// already overlap the page's.
void ScrollInkToShownPage() {
    const int32_t page = ScorePages.currentPage;
    const int32_t first = FirstBarOfPage(page);
    if (first <= 0) return;
    const int32_t last = page < ScorePages.pageCount ? FirstBarOfPage(page + 1) - 1 : INT32_MAX;
    int32_t firstVisible = 0, lastVisible = 0;
    GetVisibleBarRange(&firstVisible, &lastVisible, true);
    if (lastVisible < first || firstVisible > std::max(last, 2)) ScrollToBar(first, false);
}

// The pages show in the handwriting window: no score window is opened for
// them. One left open (from before, or by Create Formatted Score while the
// pages show) shows the main score that goes with the pages: it goes too,
// and the handwriting window, which that window had restored, comes forward.
void CloseScoreWindowOfPages() {
    if (!IsLiveWindow(ScoreViewWindow)) return;
    CloseDocumentWindow(ScoreViewWindow);
    if (auto activate = GetModeSwitchHooks().activateHandwritingWindow) activate();
}

// The ink converted into the main score the pages show. The new score's
// layout would bring a score window left open to the front, empty, over the
// pages.
void ConvertForPages() {
    ConvertHandwritingToScore(false);
    CloseScoreWindowOfPages();
}

void CloseMainScore() {
    CloseScore(0, true, true);
    CallDisplayHook(gDisplayHooks.closeProgress);
}

// The texts a tap edits, with the question asked and the default prompt text that
// is proposed as an empty answer.
struct EditableText {
    int subCode;
    const wchar_t* question;
    wchar_t* text;
    const wchar_t* defaultPrompt;
};
const EditableText kEditableTexts[] = {
    {kTextTitle,     L"Enter score title",      ScoreTitleText,     nullptr              },
    {kTextComposer,  L"Enter composer",         ScoreComposerText,  kDefaultComposerText },
    {kTextCopyright, L"Enter copyright notice", ScoreCopyrightText, kDefaultCopyrightText},
};
const int kTempoText = 23;

// Asks until the answer is not empty; false when cancelled.
bool AskScoreText(const EditableText& edit, std::wstring* answer) {
    std::wstring proposed = edit.text;
    if (edit.defaultPrompt && proposed == edit.defaultPrompt) proposed.clear();
    if (edit.subCode == kTextTitle) {
        auto stored = GetInkScoreHooks().storedScoreName;
        if (stored && proposed == stored()) proposed.clear();
    }
    for (;;) {
        const wchar_t* entered =
            gDisplayHooks.promptText ? gDisplayHooks.promptText(edit.question, proposed.c_str()) : nullptr;
        if (!entered) return false;
        if (entered[0]) {
            *answer = entered;
            return true;
        }
        CallDisplayHook(gDisplayHooks.showError, L"Please enter at least one character.");
    }
}

// A tap on a staff row's name column (view units) of a score shown without parts.
bool TapStaffRowName(POINT at, int32_t x, int32_t y, double zoom) {
    const int32_t reach = int32_t(kTapBoxPixels / 2 / zoom);
    for (int32_t row = 0; row < RowRecordCount && row < kMaxStaffRowRecords; row++)
        if (at.x < RowRecords.x[row] && std::abs(at.y - RowRecords.middle[row]) <= reach) {
            OpenStaffRowMenu(row, x, y);
            return true;
        }
    return false;
}

}  // namespace

void SetFormattedDisplayHooks(const FormattedDisplayHooks& hooks) { gDisplayHooks = hooks; }
const FormattedDisplayHooks& GetFormattedDisplayHooks() { return gDisplayHooks; }

bool IsFormattedScoreShown() { return FormattedScoreDisplay != 0; }
void ClearFormattedScoreFlag() { FormattedScoreDisplay = 0; }

int32_t FormattedPageForBarsLeft(int32_t barsLeft) {
    if (barsLeft <= 0 || ScorePages.pageCount <= 0) return 1;
    int32_t page = 1;
    while (page < ScorePages.pageCount && FirstBarOfPage(page + 1) <= barsLeft + 1) page++;
    return page;
}

void ShowFormattedScore(bool force) {
    if (FormattedScoreDisplay && !force) return;
    if (InkPartCount() <= 0) return;
    if (!FormattedScoreDisplay) gSavedZoom = ViewZoomState.handwritingZoom;
    SaveHandwritingState(false, true, false);
    CallDisplayHook(gDisplayHooks.closeMenus);
    if (HandwritingWindow && IsWindow(HandwritingWindow)) {
        RECT client{};
        GetClientRect(HandwritingWindow, &client);
        if (client.bottom > client.right) SmallWindow = 0;
    }
    EndDragGesture();
    ResetScrollMomentum();
    CallDisplayHook(gDisplayHooks.stopPlayback);

    if (!WaitForRecogniserIdle(kFormattedRecogniserWaitMs)) {
        {
            InkStoreLock lock;
            FormattedDisplayPending = 1;
            FormattedScoreDisplay = 1;
        }
        CloseMainScore();
        ResetFormattedView();
        CallDisplayHook(gDisplayHooks.updateMenus);
        RepaintHandwritingWindow(true);
        return;
    }
    const int32_t barsLeft = CountBarsLeftOfView();
    EnsureOneBarlinePerBar();
    // Pages that waited are already up, and the recogniser reads nothing under
    // them: the bars written before they were asked for are read here first.
    FormattedScoreDisplay = 0;
    QHWInteractive_RunQHW(false, true, false);
    FormattedScoreDisplay = 1;
    FormattedDisplayPending = 0;
    ResetFormattedView();
    ConvertForPages();
    // The pages are made from the ink, which keeps itself: only edits made on
    // them are the main score's own to save.
    ScoreSaved = true;
    // The conversion leaves the last page's data loaded: the page shown is read afresh.
    ScorePages.currentPage = 0;
    GoToFormattedPage(FormattedPageForBarsLeft(barsLeft), false);
    PrepareFormattedPlayback();
    BuildHandwritingControls();
    CallDisplayHook(gDisplayHooks.updateMenus);
    RepaintHandwritingWindow(true);
}

void RemakeFormattedPages() {
    const int32_t page = ScorePages.currentPage;
    const auto scroll = FormattedScroll;
    ConvertForPages();
    // Made from the ink, which keeps itself: nothing of the main score's own to save.
    ScoreSaved = true;
    ScorePages.currentPage = 0;
    GoToFormattedPage(page, false);
    FormattedScroll = scroll;
    FitFormattedScoreView();
    PrepareFormattedPlayback();
}

void ShowPendingFormattedScore() {
    if (!FormattedScoreDisplay || !FormattedDisplayPending) return;
    FormattedDisplayPending = 0;
    ShowFormattedScore(true);
}

void HideFormattedScore(bool force, int32_t part, int32_t staff, int32_t bar) {
    if (!force && !FormattedScoreDisplay) return;
    const bool wasShown = FormattedScoreDisplay != 0;
    CallDisplayHook(gDisplayHooks.stopPlayback);
    FormattedPlaybackMarker = {};
    EndDragGesture();
    ResetScrollMomentum();
    StopFormattedViewMomentum();
    if (InkPartCount() <= 0 && ScorePages.pageCount > 0) return;

    if (gSavedZoom > 0) ViewZoomState.handwritingZoom = gSavedZoom;
    if (HandwritingWindow && IsWindow(HandwritingWindow)) {
        RECT client{};
        GetClientRect(HandwritingWindow, &client);
        if (client.bottom > client.right) SmallWindow = 1;
    }
    if (part >= 0 && InkPartCount() > 0) CurrentInkPart = std::min(part, InkPartCount() - 1);
    if (staff >= 0) CurrentInkStaff = uint8_t(staff);
    if (bar >= 0)
        ScrollToBar(bar + 1, true);
    else if (wasShown)
        ScrollInkToShownPage();

    FormattedScoreDisplay = 0;
    FormattedDisplayPending = 0;
    ResetFormattedView();
    CloseMainScore();
    // Left open, it would stay behind empty, titled with no file of its own.
    if (wasShown) CloseScoreWindowOfPages();
    BuildHandwritingControls();
    CallDisplayHook(gDisplayHooks.updateMenus);
    InvalidateHandwritingWindow();
    RepaintHandwritingWindow(true);
    QHWInteractive_RunQHW(false, true, false);
}

bool ShowInkAtScorePoint(int32_t x, int32_t y) {
    const POINT at = FormattedPointInViewUnits(x, y);
    const double zoom = ViewZoomState.handwritingZoom > 0 ? ViewZoomState.handwritingZoom : 1;
    const int box = FindHitBoxAtPoint(at.x, at.y, int(kTapBoxPixels / zoom), &MainScore);
    if (box < 0) return false;
    const ObjectHitBox& hit = ObjectHitBoxes[box];
    if (hit.staff <= 0) return false;
    const int32_t barNumber =
        BarNumberAtPosition(ScorePages.currentPage, hit.staff, hit.offset, MainScore, false);
    // The score's staves run through the parts in order.
    int32_t part = 0, staffInPart = 0, before = 0;
    for (int32_t p = 0; p < InkPartCount(); p++) {
        const int32_t count = PartStaffCountOf(p);
        if (hit.staff <= before + count) {
            part = p;
            staffInPart = hit.staff - before - 1;
            break;
        }
        before += count;
    }
    HideFormattedScore(true, part, staffInPart, barNumber < 2 ? 0 : barNumber - 1);
    return true;
}

bool EditScoreTextAtPoint(int32_t x, int32_t y) {
    const POINT at = FormattedPointInViewUnits(x, y);
    const double zoom = ViewZoomState.handwritingZoom > 0 ? ViewZoomState.handwritingZoom : 1;
    if (InkPartCount() <= 0 && ScorePages.pageCount > 0 && TapStaffRowName(at, x, y, zoom)) return true;
    const int box = FindHitBoxAtPoint(at.x, at.y, int(kTapBoxPixels / zoom), &MainScore);
    if (box < 0) return false;
    const uint8_t* token = HitBoxToken(box);
    if (!token || TokenKindOf(token) != kTextToken) return false;
    const int sub = TextToken::SubCode::Get(token);
    if (sub == kTempoText) return true;
    const EditableText* edit = nullptr;
    for (const EditableText& e : kEditableTexts)
        if (e.subCode == sub) edit = &e;
    if (!edit) return false;
    std::wstring answer;
    if (!AskScoreText(*edit, &answer)) return true;
    std::wcsncpy(edit->text, answer.c_str(), kScoreTextChars - 1);
    edit->text[kScoreTextChars - 1] = 0;
    // The text lives in the handwritten score: the pages are made from it
    // again, the new text placed as a fresh page places it (the title
    // centred), the page, its zoom and scroll kept. Rewriting the text object
    // as the score window edits one realigned the page to its content.
    RemakeFormattedPages();
    DeselectAllObjects();
    SaveHandwritingState(true, false, false);
    RepaintHandwritingWindow(true);
    return true;
}
