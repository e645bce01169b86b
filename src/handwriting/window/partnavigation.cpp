// partnavigation.cpp: staff focus, the part in the middle of the view, parts
// in view, duplicated parts and part names (see partnavigation.h).
#include "handwriting/window/partnavigation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "foundation/viewwindows.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/hookcalls.h"
#include "handwriting/window/palette.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/timers.h"

namespace {

const int32_t kUnsetInstrument = -1, kStoredUnsetInstrument = 75520;
const int32_t kSelectionAnimationStepMs = 10;

int32_t PartTop(int32_t part) {
    int32_t top = 0;
    for (int32_t i = 0; i < part; i++) top += AreaPartHeight(i);
    return top;
}

// Appends a copy of every bar of `from` to `to`, each to be read again.
bool CopyPartBars(const NoteTrack& from, NoteTrack* to) {
    InkStoreLock lock;
    for (const InkBar* bar = from.firstBar; bar; bar = bar->next) {
        InkBar* copy = CopyBar(bar, true, false);
        if (!copy) return false;
        copy->flags |= kBarNeedsRecognition;
        copy->previous = to->lastBar;
        copy->next = nullptr;
        if (to->lastBar)
            to->lastBar->next = copy;
        else
            to->firstBar = copy;
        to->lastBar = copy;
    }
    to->currentBar = to->firstBar && to->firstBar->next ? to->firstBar->next : to->firstBar;
    return true;
}

bool IsContinuationPart(int32_t part) {
    const NoteTrack* track = InkPartAt(part);
    return track && (track->flags & kTrackContinuationFlag);
}

// The part's band in content pixels; while the part-edit buttons show, a part
// shorter than the view stands for its whole instrument.
void SelectionExtent(int32_t part, int32_t* top, int32_t* bottom) {
    *top = PartTop(part);
    *bottom = *top + AreaPartHeight(part);
    if (!ArePartEditButtonsShown() || *bottom - *top >= HandwritingVisibleHeight()) return;
    int32_t first = part, last = part;
    while (first > 0 && IsContinuationPart(first)) first--;
    while (last + 1 < InkPartCount() && IsContinuationPart(last + 1)) last++;
    *top = PartTop(first);
    *bottom = PartTop(last) + AreaPartHeight(last);
}

// Overlaid, the toolbar strip lies over the view's top: a part whose top is
// under it is not wholly shown.
bool WhollyShown(int32_t part) {
    return IsPartInView(part, true) && PartTop(part) >= HandwritingViewScroll.y + kToolbarStripHeight;
}

bool SelectionFormatted() {
    auto shown = GetControlHooks().formattedDisplayShown;
    return shown && shown();
}

// No press is under way, but the last one left its marks in the part being
// left: its selection (which the Cut and Copy buttons would act on), an armed
// symbol drag, the first tap of a double tap. None may reach the new part.
// Nothing is undone: unlike a cancelled drag, the last press has ended.
void ForgetPressOfPartLeft() {
    GestureState = 0;
    PenPress.selectedAtPress = 0;
    PenPress.previousPressTime = 0;
    ClearStrokeSelection(false);
    ClearLiveStroke();
}

void MakePartCurrent(int32_t part) {
    const ControlHooks& h = GetControlHooks();
    if (h.stopPlayRequest) h.stopPlayRequest();
    if (HandwritingGestureActive() || part >= InkPartCount()) return;
    ForgetPressOfPartLeft();
    // A part of another staff count is drawn at another scale: the ink at the
    // window's centre stays there.
    const int32_t w = AreaWindowWidth();
    const bool keepCentre = w > 0 && PartStaffCountOf(part) != PartStaffCountOf(CurrentInkPart);
    const float before = GetPartScale(kCurrentInkPart);
    const double centre =
        before > 0 ? (HandwritingViewScroll.x + w / 2 - PartLabelWidth) / double(before) : 0;
    if (h.stopPlayback) h.stopPlayback();
    CurrentInkPart = part;
    if (keepCentre && before > 0)
        SetHandwritingScrollX(int32_t(centre * GetPartScale(kCurrentInkPart) - w / 2 + PartLabelWidth + 0.5));
    UpdatePaletteButtonStates();
    UpdateHandwritingPageGeometry();
    if (!IsOverlaidPlacement(HandwritingPlacement)) RepaintHandwritingWindow(false);
}

int32_t SelectPartTargetY(int32_t part) {
    int32_t top = 0, bottom = 0;
    SelectionExtent(part, &top, &bottom);
    const int32_t visible = HandwritingVisibleHeight();
    int32_t y = (top + bottom) / 2 - (bottom - top) / 8 - visible / 2;
    if (HandwritingPlacement == kPanelAtTop) y += kToolbarStripHeight;
    const int32_t height = AreaPartHeight(part);
    if (PartStaffCountOf(part) >= 2 && height * 0.9 > visible)
        y += (CurrentInkStaff == 1 ? 1 : -1) * height / 6;
    return y;
}

}  // namespace

void SelectPart(int32_t part, bool immediate, bool forceScroll, bool keepView) {
    if (InkPartCount() <= 0) return;
    if (SelectionFormatted()) immediate = true;
    if (part >= 0 && part != CurrentInkPart) MakePartCurrent(part);
    if (auto clear = GetControlHooks().clearInkPlayMarker) clear();
    if (VerticalVelocity != 0.0f) return;
    if (CurrentInkPart < 0 || CurrentInkPart >= InkPartCount()) return;
    const bool ownArea = !IsOverlaidPlacement(HandwritingPlacement);
    if (!forceScroll && !ownArea && (keepView || WhollyShown(CurrentInkPart))) {
        PlaceWritingPanel();
        InvalidateHandwritingWindow();
        return;
    }
    const int32_t y = SelectPartTargetY(CurrentInkPart);
    if (immediate) {
        VerticalScrollAnimation = AreaAnimation{};
        SetHandwritingScrollY(y, false);
        return;
    }
    // Asked again on the way (the part-edit buttons follow every step): the
    // animation under way keeps its course.
    if (IsAnimationRunning(&VerticalScrollAnimation) && VerticalScrollAnimation.to == y) return;
    if (StartAnimation(&VerticalScrollAnimation, HandwritingViewScroll.y, y))
        ArmHandwritingTimer(kScrollAnimationTimer, kSelectionAnimationStepMs);
}

void FocusStaffAtY(int32_t y) {
    int32_t staff = 0;
    if (PartGeometryStaffCount(kCurrentInkPart) == 2) {
        const int32_t middle = (PartStaffBottom(0, kCurrentInkPart) + PartStaffTop(1, kCurrentInkPart)) / 2;
        staff = y >= middle ? 1 : 0;
    }
    if (staff == CurrentInkStaff) return;
    CurrentInkStaff = uint8_t(staff);
    if (HandwritingVisibleHeight() < 0.9 * AreaPartHeight(CurrentInkPart)) SelectPart(-1, false, true, false);
}

void SelectPartAtViewCentre() {
    if (HandwritingPlacement != kPanelAtTop && HandwritingPlacement != kPanelAtBottom) return;
    if (InkPartCount() == 0) return;
    const int32_t reference = HandwritingViewScroll.y + HandwritingVisibleHeight() / 2;
    int32_t best = INT32_MAX, bestPart = -1, bestStaff = 0, top = 0;
    for (int32_t part = 0; part < InkPartCount(); part++) {
        const int32_t h = AreaPartHeight(part);
        const int32_t middle = top + h / 2;
        const int32_t staves = PartStaffCountOf(part) >= 2 ? 2 : 1;
        for (int32_t staff = 0; staff < staves; staff++) {
            int32_t y = middle + h / 8;
            if (staves == 2 && staff == 0) y -= h / 6;
            if (std::abs(y - reference) < best) {
                best = std::abs(y - reference);
                bestPart = part;
                bestStaff = staff;
            }
        }
        top += h;
    }
    CurrentInkStaff = uint8_t(bestStaff);
    if (bestPart == CurrentInkPart) return;
    // The view is where the user put it: the part follows without scrolling.
    SelectPartInView(bestPart, false);
    UpdatePartButtonStates(false);
    UpdatePaletteButtonStates();
}

bool IsPartTopShown(int32_t part) {
    if (part == kCurrentInkPart || part < 0) part = CurrentInkPart;
    if (part < 0 || part >= InkPartCount()) return false;
    const int32_t strip = IsOverlaidPlacement(HandwritingPlacement) ? kToolbarStripHeight : 0;
    const int32_t top = PartTop(part), viewTop = HandwritingViewScroll.y;
    return top >= viewTop + strip && top < viewTop + HandwritingVisibleHeight();
}

bool IsPartInView(int32_t part, bool whole) {
    if (part == kCurrentInkPart || part < 0) part = CurrentInkPart;
    if (part < 0 || part >= InkPartCount()) return false;
    const int32_t top = PartTop(part), bottom = top + AreaPartHeight(part);
    const int32_t viewTop = HandwritingViewScroll.y, viewBottom = viewTop + HandwritingVisibleHeight();
    if (whole) return top >= viewTop && bottom <= viewBottom;
    return top < viewBottom && bottom > viewTop;
}

bool DuplicatePart(int32_t part) {
    if (part == kCurrentInkPart || part < 0) part = CurrentInkPart;
    if (part < 0 || part >= InkPartCount() || InkPartCount() >= kMaxAreaParts) return false;
    const int32_t last = AskHook(part, GetControlHooks().lastPartOfInstrument, part);
    int32_t copy;
    {
        InkStoreLock lock;
        copy = BLWAddTrack(last + 1, std::clamp<int>(NoteTracks[part].voiceCount, 1, 2));
        if (copy < 0) return false;
        // The copy goes after the source's instrument: the source keeps its index.
        const NoteTrack& source = NoteTracks[part];
        NoteTrack& to = NoteTracks[copy];
        to.inkValue = source.inkValue == kUnsetInstrument ? kStoredUnsetInstrument : source.inkValue;
        to.inkOptionWord = source.inkOptionWord;
        std::wcsncpy(to.name, source.name, kTrackNameChars - 1);
        to.name[kTrackNameChars - 1] = 0;
        if (!CopyPartBars(source, &to)) {
            BLWRemoveTrack(copy);
            return false;
        }
    }
    CurrentInkPart = copy;
    RelayoutHandwritingArea();
    UpdatePartButtonStates(true);
    UpdatePaletteButtonStates();
    QHWInteractive_RunQHW(false, false, false);
    return true;
}

bool IsValidInstrumentName(const wchar_t* text) {
    if (!text || !text[0]) return false;
    const size_t n = std::wcslen(text);
    if (n >= size_t(kTrackNameChars)) return false;
    for (size_t i = 0; i < n; i++)
        if (!std::iswalnum(text[i]) && text[i] != L' ' && !std::iswpunct(text[i])) return false;
    return true;
}
