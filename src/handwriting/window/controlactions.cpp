// controlactions.cpp: presses, long presses and releases on the own-drawn
// controls, the navigator, the chevrons and taps on the area (controlactions.h).
#include "handwriting/window/controlactions.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "building/tracks.h"
#include "foundation/viewwindows.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/hookcalls.h"
#include "handwriting/window/palette.h"
#include "handwriting/window/timers.h"

// Presses, moves and releases work as one sequence here. A press marks a control as pressed, arms
// the navigator, scrolls by a chevron or starts a view drag. The Track functions then let go of a
// control the pointer has left, or turn an armed navigator into a drag. The control's action waits
// for the release, in ReleaseAction, unless a hold ran HoldAction first. A release that ends none
// of these counts as a tap on the area, which the shared tap guards can suppress for a while after
// a drag or a fast scroll.
uint8_t NavigatorArmed = 0, NavigatorDragging = 0;
int32_t NavigatorLastX = 0, NavigatorLastTime = 0;

namespace {

const int32_t kChevronRepeatFirstMs = 200, kChevronRepeatMs = 20;
const int32_t kTapGuardMs = 200;
const int32_t kNavigatorSlack = 4;  // pixels a navigator press may move and still tap
const int32_t kNavigatorStepMs = 20;
const int32_t kNearBox = 6;
const int32_t kLeastThumb = 44;
const int32_t kChevronBand = 31;  // pixels from either window edge
// Half the height of a chevron's hit band, 43.5 pixels above and below its middle.
const double kChevronReach = 19 + 24.5;
const int32_t kStripBottom = 50;
const int32_t kStaffSpacesPerStep = 6;
// Negative, so HasCurrentPart fails on it, and different from the -1 that AreaTap uses for "no
// part here". A tap beside the parts therefore still counts as leaving the current part.
const int32_t kNoCurrentPart = -2;
const int32_t kPlayerPlayingFinal = 1;

// Copies the hook table afresh on each call, so hooks set later take effect at once. There is one
// static copy: a reference a caller keeps sees the refresh made by a nested call such as
// Playing().
const ControlHooks& Hooks() {
    static ControlHooks hooks;
    hooks = GetControlHooks();
    return hooks;
}

int32_t ActionNow() { return HandwritingClock(); }
bool HasParts() { return InkPartCount() > 0; }
bool HasCurrentPart() { return CurrentInkPart >= 0 && CurrentInkPart < InkPartCount(); }
bool Formatted() { return AskHook(false, Hooks().formattedDisplayShown); }
// The formatted display comes first: while it is shown this is false, whatever the playback hook
// would say.
bool Playing() { return !Formatted() && AskHook(false, Hooks().playbackRunning); }
// The rectangle grown by m on each side, half-open like Inside: with left 10, right 20 and m 6, x
// from 4 to 25 is near.
bool Near(const RECT& r, int32_t x, int32_t y, int32_t m) {
    return x >= r.left - m && x < r.right + m && y >= r.top - m && y < r.bottom + m;
}
bool Inside(const RECT& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
float CurrentScale() { return GetPartScale(kCurrentInkPart); }

// Holding a tool button: 25 toggles where the tools live, 28/29 swap the
// variant, 30 offers to restart the adaptation.
void HoldTool(int32_t id) {
    const ControlHooks& h = Hooks();
    switch (id) {
    case kWritingPenTool:
        ToolsInToolbar = ToolsInToolbar != 1 ? 1 : 0;
        CallHook(h.writePreferences);
        // Letting go here keeps the coming release from running ReleaseAction on the same control
        // after the hold has already acted.
        ReleasePressedControl(true);
        BuildHandwritingControls();
        break;
    case kRedInk:
    case kTemplateInk:
        // The variant and the current tool change together, so the tool in use is the variant just
        // swapped in, even if another tool was current before.
        SelectToolVariant = CurrentTool = SelectToolVariant == kRedInk ? kTemplateInk : kRedInk;
        ShowPaletteRow(false, true);
        ReleasePressedControl(true);
        break;
    case kEraser:
        CallHook(h.closeMenus, 8);
        if (AskHook(false, h.askYesNo,
                    L"Would you like Scrivlet to begin adapting to your handwriting from scratch?"))
            CallHook(h.resetAdaptationProfile);
        ShowPaletteRow(false, true);
        // The question may stay open for long, so the timer and the pressed state are cleared
        // after it, whichever way it was answered.
        DisarmHandwritingTimer(kLongPressTimer);
        ReleasePressedControl(true);
        break;
    }
}

// False for controls without a hold action: the hold goes on to the chevrons.
bool HoldAction(int32_t id) {
    switch (id) {
    case kPlayControl:
        // During playback the hold does nothing, but it still counts as handled, so it is not
        // passed on to the chevrons.
        if (Playing()) return true;
        PlayAllParts = !PlayAllParts;
        CallHook(Hooks().writePreferences);
        ReleasePressedControl(true);
        UpdatePlayButtonLabel();
        return true;
    case kPaletteControl:
        // The Palette button stands for the current tool, so holding it acts as holding that tool.
        // For other tools the hold is used up without effect.
        if (CurrentTool == kWritingPenTool || CurrentTool == kRedInk || CurrentTool == kTemplateInk ||
            CurrentTool == kEraser)
            HoldTool(CurrentTool);
        return true;
    case kWritingPenTool:
    case kRedInk:
    case kTemplateInk:
    case kEraser: HoldTool(id); return true;
    }
    return false;
}

// One button starts and stops. Starting first hands over the first visible bar, raised to 0 if the
// range gives a negative one, and only then starts playback.
void PlayRelease() {
    const ControlHooks& h = Hooks();
    if (!HasParts()) return;
    if (Playing()) {
        CallHook(h.stopPlayback);
        UpdatePlayButtonLabel();
        return;
    }
    int32_t first = 0, last = 0;
    GetVisibleBarRange(&first, &last, true);
    CallHook(h.writePreview, std::max(first, 0));
    if (!TipShown) {
        CallHook(
            h.showMessage,
            L"Tip: Hold down the Play button to toggle between playing back all instruments and just the "
            L"current instrument.");
        // Set and saved with the preferences, so the tip is not repeated at each start.
        TipShown = 1;
        CallHook(h.writePreferences);
    }
    CallHook(h.startPlayback, 1);
    UpdatePlayButtonLabel();
}

// The release action of the pressed control; false when it keeps the
// control pressed (a menu it opened holds it until the menus close).
bool ReleaseAction(HandwritingControl* c) {
    const ControlHooks& h = Hooks();
    // The rectangle is copied before any hook runs, so the menu is placed by the button as it was
    // pressed, even if the menu rebuild before it changes the controls.
    RECT r = {c->left, c->top, c->right, c->bottom};
    if (c->set == kToolbarSet) {
        switch (c->id) {
        case kUndoControl: CallHook(h.undoRedo, true); break;
        case kRedoControl: CallHook(h.undoRedo, false); break;
        case kPlayControl: PlayRelease(); break;
        case kSizeControl: CycleViewSize(); break;
        case kFullScreenControl: ToggleFullScreen(); break;
        case kPaletteControl: ShowPaletteRow(true, true); break;
        case kCopyControl:
        case kPasteControl:
        case kCutControl:
            if (HasParts())
                CallHook(c->id == kCopyControl ? h.copyInk : c->id == kPasteControl ? h.pasteInk : h.cutInk);
            // The menus close even when the score has no parts and nothing was copied, pasted or
            // cut.
            CallHook(h.closeMenus, 8);
            break;
        default:
            if (IsToolId(c->id)) SelectTool(c->id, true, false);
        }
    } else if (c->set == kPartButtonSet) {
        switch (c->id) {
        case kAddPartControl:
            CallHook(h.rebuildAddPartMenu);
            CallHook(h.openPopupMenu, 3, 0, r);
            // False leaves the button pressed while its menu is open; OnControlRelease then skips
            // ReleasePressedControl.
            return false;
        case kPartMenuControl:
            if (HasCurrentPart()) ShowPartEditButtons();
            break;
        case kDeleteInstrumentControl:
            CallHook(h.closeMenus, 8);
            // Both guards are dropped, so a tap right after the deletion is not swallowed.
            TapGuardSince = TapGuardAfter = -1;
            CallHook(h.deleteInstrument);
            RepaintHandwritingWindow(true);
            break;
        case kMoveUpControl:
        case kMoveDownControl:
            CallHook(h.moveInstrument, c->id == kMoveUpControl ? -1 : 1);
            ShowPartEditButtons();
            break;
        }
    } else if (c->set == kFormattedSet) {
        if (c->id == kFormattedPlayControl && (HasParts() || Formatted())) {
            CallHook(h.startPlayback, 0);
            UpdateFormattedPlayButton();
        } else if (c->id == kFormattedMenuControl) {
            CallHook(h.openPopupMenu, 4, 3, r);
            return false;
        }
    }
    return true;
}

// Scrolls one step if the point lies in a hit band. Closes the palette row first, even when no
// chevron is hit. Over an overlaid panel it refuses when there is no current part or when the
// chevrons' middle would lie too near the window's top.
bool PressChevron(int32_t x, int32_t y, bool hold) {
    ShowPaletteRow(false, false);
    if (IsOverlaidPlacement(HandwritingPlacement)) {
        if (!HasCurrentPart()) return false;
        int32_t top = 0, bottom = 0;
        const AreaLayoutHooks layout = GetAreaLayoutHooks();
        if (layout.partVerticalExtent && layout.partVerticalExtent(CurrentInkPart, &top, &bottom)) {
            const int32_t h = WritingPanelHeight();
            // The chevrons' middle in window pixels. With a panel height of 320, the box at 0 and
            // the part's top at -110 after scrolling, it is -110 + 160 - 10 = 40, less than 50, so
            // the press is refused.
            if (top - HandwritingViewScroll.y + ScrollChevronBoxes[0].top + h / 2 - h / 32 < kStripBottom)
                return false;
        }
    }
    if (!HasParts()) return false;
    RECT left, right;
    ChevronHitBands(&left, &right);
    if (Inside(left, x, y)) {
        ScrollOneStep(-1, hold);
        return true;
    }
    if (Inside(right, x, y)) {
        ScrollOneStep(1, hold);
        return true;
    }
    return false;
}

// The x where the scaled content ends inside the navigator. It can lie short of the box's right
// edge when the height limits the scale; presses beyond it go on to the chevrons.
double NavigatorEnd() {
    const float s = CurrentScale();
    return ToolbarMiddleBox.left + NavigatorScale() * ContentWidth / (s > 0 ? s : 1) + 0.5;
}

// A tap on the title, the part names or a part of the area.
bool AreaTap(bool selectOnTap, bool viewPress) {
    const ControlHooks& h = Hooks();
    const int32_t x = LastPointerX, y = LastPointerY;
    RECT scoreName{}, partName{};
    int32_t compact = 0;
    const bool title = AskHook(false, h.titleBoxes, &scoreName, &partName, &compact);
    const bool formatted = Formatted();
    const int32_t playerState = AskHook(int32_t(0), h.playerState);
    if (title && Inside(scoreName, x, y)) {
        if (formatted ? playerState == kPlayerPlayingFinal : false) return false;
        // The formatted display allows renaming at any compact value; the normal view only up to
        // 1. Above that the tap falls through to the tests below.
        if (formatted || compact <= 1) {
            CallHook(h.renameScore);
            return true;
        }
    }
    if (formatted) {
        if (playerState == kPlayerPlayingFinal) return false;
        return title && Inside(partName, x, y);
    }
    if (title && Inside(partName, x, y)) {
        if (Playing()) return false;
        if (compact <= 2) {
            CallHook(h.renamePart, CurrentInkPart);
            return true;
        }
    }
    if (!viewPress) return false;
    const int32_t part = AskHook(int32_t(-1), h.findPartAtY, y + HandwritingViewScroll.y);
    // Runs before selectPart changes the current part, and also for a tap that hits no part (-1).
    if (selectOnTap && part != CurrentInkPart) CallHook(h.typesetRecognisedBars);
    if (part >= 0) {
        if (part != CurrentInkPart) {
            if (selectOnTap) CallHook(h.selectPart, part);
            return true;
        }
        // The label column scrolls with the content. Once the scroll passes PartLabelWidth the
        // right edge is at or below 0, and Inside finds nothing.
        const RECT names = {0, 0, PartLabelWidth - HandwritingViewScroll.x, HandwritingVisibleHeight()};
        if (Inside(names, x, y)) {
            CallHook(h.renamePart, part);
            return true;
        }
        if (!IsOverlaidPlacement(HandwritingPlacement)) {
            CallHook(h.writePreview, 0);
            const int32_t strip = HandwritingPlacement == kPanelAtTop ? kToolbarStripHeight : 0;
            CallHook(h.setPlayPositionFromPoint, x + HandwritingViewScroll.x,
                     y + HandwritingViewScroll.y - strip);
            InvalidateHandwritingWindow();
        }
        return true;
    }
    // A tap beside the parts and off the writing panel leaves no part current. Which side counts
    // as off depends on whether the panel sits at the top or the bottom.
    if (selectOnTap && HasCurrentPart()) {
        bool outside = false;
        if (HandwritingPlacement == kPanelAtTop)
            outside = y >= CurrentPanelHeight() - kToolbarStripHeight;
        else
            outside = y < WritingPanelTop();
        if (outside) {
            CurrentInkPart = kNoCurrentPart;
            PlaceWritingPanel();
            RepaintHandwritingWindow(true);
        }
    }
    return true;
}

}  // namespace

// Scale from unscaled content to navigator pixels, the smaller of the width fit and the height
// fit, so the content fits both ways. A box 202 by 32 with scale 1, content 4000 wide and a panel
// 300 high gives min(200/4000, 30/300) = 0.05. The inner 2 pixels are left for the frame.
double NavigatorScale() {
    const RECT& b = ToolbarMiddleBox;
    const float s = CurrentScale();
    const double scaleY = (b.bottom - b.top - 2) * double(s) / std::max(WritingPanelHeight(), 1);
    if (ContentWidth <= 0) return scaleY;
    return std::min((b.right - b.left - 2) * double(s) / ContentWidth, scaleY);
}

// Maps the visible stretch of content onto the navigator. For that box at left 0, n is 200;
// scrolled to 1000 with a window 400 wide, the thumb runs from 50 to 70.
RECT NavigatorThumbRect() {
    const RECT& b = ToolbarMiddleBox;
    const float s = CurrentScale();
    const int32_t boxWidth = b.right - b.left;
    const int32_t n =
        int32_t(std::min(double(boxWidth), NavigatorScale() * ContentWidth / (s > 0 ? s : 1) + 0.5));
    // At least 1, since it divides below; the products are taken in 64 bits so that long content
    // cannot overflow them.
    const int32_t content = std::max(ContentWidth, 1);
    RECT r = {b.left + int32_t(int64_t(HandwritingViewScroll.x) * n / content), b.top,
              b.left + int32_t(int64_t(HandwritingViewScroll.x + AreaWindowWidth()) * n / content), b.bottom};
    // A thumb too narrow to grab is widened about its middle: 50 to 70 becomes 38 to 82. The
    // clamps then push it back inside the box, the last one regaining width on the left when the
    // right edge was cut.
    if (r.right - r.left < kLeastThumb) {
        r.left -= (r.left + kLeastThumb - r.right) / 2;
        r.left = std::max<LONG>(r.left, b.left);
        r.right = std::min<LONG>(r.left + kLeastThumb, b.right);
        r.left = std::max<LONG>(r.right - kLeastThumb, b.left);
    }
    return r;
}

// With a panel 320 high starting at 0, the middle is 160 - 10 = 150 and the bands run from y 106
// to 193. PressChevron uses the same middle formula, so change both together.
void ChevronHitBands(RECT* left, RECT* right) {
    const int32_t h = WritingPanelHeight();
    const int32_t t = WritingPanelTop() + (HandwritingPlacement == kPanelAtTop ? kToolbarStripHeight : 0);
    const int32_t middle = t + h / 2 - h / 32;
    const int32_t top = int32_t(middle - kChevronReach), bottom = int32_t(middle + kChevronReach);
    const int32_t w = AreaWindowWidth();
    *left = {0, top, kChevronBand, bottom};
    *right = {w - kChevronBand, top, w, bottom};
}

// The order of tests decides who gets the press: open popups, then closing menus, then toolbar
// buttons, the navigator and last the chevrons. False means the press is free for the caller, for
// instance as ink. With hold set, only the toolbar's lower layers and the chevrons are asked.
bool OnControlPress(int32_t x, int32_t y, bool hold) {
    if (GestureState > 2 || (TouchContacts.twoFingerGesture && TouchContacts.count >= 2)) return false;
    const ControlHooks& h = Hooks();
    if (hold) {
        if (HandwritingControl* c = HitTestControl(kToolbarSet, x, y, kAllButPopups)) {
            if (c->id == kInertControlId || HoldAction(c->id)) return true;
        }
        return PressChevron(x, y, true);
    }
    if (HandwritingControl* c = HitTestControl(kToolbarSet, x, PenYInPanel(y), kPopupLayer)) {
        PressControl(c);
        return true;
    }
    if (HandwritingControl* c = HitTestControl(kPartButtonSet, x, y, kPopupLayer)) {
        PressControl(c);
        return true;
    }
    // Comes after the popup tests, or pressing a menu's entry would close the menu instead of
    // choosing it. A press that closes a menu does nothing else.
    if (AskHook(false, h.closeMenus, 8)) return true;
    if (HandwritingControl* c = HitTestControl(kToolbarSet, x, y, kAllButPopups)) {
        if (!IsToolId(c->id)) ShowPaletteRow(false, false);
        PressControl(c);
        // Chevron scrolling repeats on this same timer, so a pending repeat is stopped before the
        // timer may be armed for a hold.
        DisarmHandwritingTimer(kLongPressTimer);
        const bool holdable =
            (c->id == kPlayControl && !Playing()) ||
            (c->id == kPaletteControl && (CurrentTool == kWritingPenTool || CurrentTool == kRedInk ||
                                          CurrentTool == kTemplateInk || CurrentTool == kEraser)) ||
            c->id == kWritingPenTool || c->id == kRedInk || c->id == kTemplateInk || c->id == kEraser;
        if (holdable) ArmHandwritingTimer(kLongPressTimer, kHoldMs);
        return true;
    }
    if (PaletteRowOpen) ShowPaletteRow(false, true);
    if (HasParts() && !ViewDrag.started && !NavigatorArmed && Near(ToolbarMiddleBox, x, y, kNearBox)) {
        if (x < NavigatorEnd()) {
            // Inside the scaled content only the thumb, with a few pixels' margin, takes the
            // press; beside it the press is left to the caller and does not reach the chevrons.
            if (!Near(NavigatorThumbRect(), x, y, kNearBox)) return false;
            NavigatorArmed = 1;
            NavigatorLastX = x;
            NavigatorLastTime = ActionNow();
            DisarmHandwritingTimer(kLongPressTimer);
            return true;
        }
    }
    return PressChevron(x, y, false);
}

// Part buttons, with the same popup, menu, button order as OnControlPress. An open palette row
// goes first: a press on anything but a tool only closes it.
bool PressControlInSet3(int32_t x, int32_t y, bool allowDrag) {
    if (TouchContacts.twoFingerGesture) return false;
    if (PaletteRowOpen) {
        HandwritingControl* tool = HitTestControl(kToolbarSet, x, y, kAllButPopups);
        if (!tool || !IsToolId(tool->id)) {
            ShowPaletteRow(false, true);
            return true;
        }
    }
    if (HandwritingControl* c = HitTestControl(kPartButtonSet, x, y, kPopupLayer)) {
        PressControl(c);
        return true;
    }
    if (AskHook(false, Hooks().closeMenus, 3)) return true;
    if (HandwritingControl* c = HitTestControl(kPartButtonSet, x, y, kAllButPopups)) {
        PressControl(c);
        return true;
    }
    // The drag is merely begun and the press still reported as unhandled. If the pointer then
    // stays put, OnControlRelease sees a started drag without direction and takes it for a tap.
    if (allowDrag) BeginViewDrag(x, y);
    return false;
}

bool PressControlInSet4(int32_t x, int32_t y) {
    if (HandwritingControl* c = HitTestControl(kFormattedSet, x, y, kPopupLayer)) {
        PressControl(c);
        return true;
    }
    if (AskHook(false, Hooks().closeMenus, 4)) return true;
    if (HandwritingControl* c = HitTestControl(kFormattedSet, x, y, kAllButPopups)) {
        PressControl(c);
        return true;
    }
    return false;
}

bool TrackPressedControlSet0(int32_t x, int32_t y) {
    if (PressedControl && PressedControl->set == kToolbarSet) {
        // Popup entries of the toolbar live in panel coordinates, other buttons in window ones, so
        // the test must use the same y as the press did.
        const int32_t at = PressedControl->layer == kPopupLayer ? PenYInPanel(y) : y;
        const int32_t query = PressedControl->layer == kPopupLayer ? kPopupLayer : kAllButPopups;
        if (HitTestControl(kToolbarSet, x, at, query) != PressedControl) {
            ReleasePressedControl(true);
            return true;
        }
    }
    // Movement within the slack leaves the navigator armed, so a slightly shaky tap is still a
    // tap. Past it the drag starts and the tap guard is set from the time of the press.
    if (NavigatorArmed && std::abs(x - NavigatorLastX) > kNavigatorSlack) {
        NavigatorDragging = 1;
        NavigatorArmed = 0;
        TapGuardSince = NavigatorLastTime;
    }
    if (!NavigatorDragging) return false;
    const int32_t now = ActionNow();
    // Moves that come too soon are taken but not applied. NavigatorLastX stays as it was, so their
    // distance is included in the next step.
    if (now - NavigatorLastTime < kNavigatorStepMs) return true;
    const double scale = NavigatorScale();
    // Navigator pixels become scrolled pixels: at a navigator scale of 0.05 and a part scale of 1,
    // moving 10 pixels scrolls by 200.
    const double d = scale > 0 ? (x - NavigatorLastX) / scale : 0;
    SetHandwritingScrollX(int32_t(CurrentScale() * d + HandwritingViewScroll.x + 0.5));
    NavigatorLastX = x;
    RepaintHandwritingWindow(true);
    NavigatorLastTime = now;
    return true;
}

bool TrackPressedControlSet3(int32_t x, int32_t y) {
    // Points above the area are not tracked, so they neither release a part button nor move the
    // view.
    if (y < 0) return false;
    if (PressedControl && PressedControl->set == kPartButtonSet) {
        if (HitTestControl(kPartButtonSet, x, y, kAnyLayer) != PressedControl) {
            ReleasePressedControl(true);
            return true;
        }
        return false;
    }
    return TrackViewDrag(x, y);
}

bool TrackPressedControlSet4(int32_t x, int32_t y) {
    if (!PressedControl || PressedControl->set != kFormattedSet) return false;
    if (HitTestControl(kFormattedSet, x, y, kAnyLayer) == PressedControl) return false;
    ReleasePressedControl(true);
    return true;
}

// Moves from one guard to the other: TapGuardSince holds while the part edit buttons are shown,
// then TapGuardAfter for 200 ms more. -1 means off for both. Set at 1000, the second still holds
// at 1200 and is cleared at 1201.
void UpdateTapGuards() {
    if (TapGuardSince >= 0 && !ArePartEditButtonsShown()) {
        TapGuardSince = -1;
        TapGuardAfter = ActionNow();
        // The fade back in runs paint by paint: a paint must start it, or the
        // title and part buttons stay faded out until something else paints.
        InvalidateHandwritingWindow();
    }
    if (TapGuardAfter >= 0 && ActionNow() - TapGuardAfter > kTapGuardMs) TapGuardAfter = -1;
}

void ScrollOneStep(int32_t direction, bool fast) {
    StopScrollMotion();
    const float s = CurrentScale();
    const int32_t w = AreaWindowWidth();
    // The step is capped at a third of the window: with a width of 900, a staff space of 8 and
    // scale 1, it is min(300, 48.5), cut to 48.
    const int32_t g =
        int32_t(std::min(w / 3.0, kStaffSpacesPerStep * PartStaffSpace(0, kCurrentInkPart) * s + 0.5));
    // Without the painter's record of the bars it drew, the step is plain.
    SetHandwritingScrollX(HandwritingViewScroll.x + direction * g);
    RepaintHandwritingWindow(true);
    // Rearmed at each step, so a held chevron keeps repeating: a longer wait after the first
    // press, short ones once the steps are fast.
    ArmHandwritingTimer(kLongPressTimer, fast ? kChevronRepeatMs : kChevronRepeatFirstMs);
    // Set by the first fast step only, so that the release ending the repeat is not taken for a
    // tap.
    if (fast && TapGuardSince == -1) TapGuardSince = ActionNow();
}

// A pressed control takes the release whole. Otherwise the guards are brought up to date before a
// navigator drag, a view drag or a tap is looked for.
bool OnControlRelease(bool selectOnTap) {
    if (HandwritingControl* c = PressedControl) {
        const bool release = ReleaseAction(c);
        if (release) ReleasePressedControl(true);
        return true;
    }
    UpdateTapGuards();
    if (NavigatorDragging) {
        NavigatorDragging = NavigatorArmed = 0;
        return true;
    }
    const bool tap = ViewDrag.started && !ViewDrag.horizontal && !ViewDrag.vertical;
    // An armed navigator that never moved goes on as a tap, though with viewPress false unless a
    // view drag was begun too, so it can only reach the title. The formatted display goes on to
    // AreaTap as well.
    if (!Formatted() && !tap && !NavigatorArmed) {
        const bool dragging = ViewDrag.horizontal || ViewDrag.vertical;
        EndViewDrag(true);
        return dragging;
    }
    NavigatorArmed = 0;
    ViewDrag.started = 0;
    if (TapGuardSince >= 0 || TapGuardAfter >= 0) return false;
    return AreaTap(selectOnTap, tap);
}

int32_t AddDefaultPart() {
    int32_t part;
    {
        // Held from the count check to the name, so the limit still holds when the track is added
        // and the half-built part is not seen by others taking the lock. It is released before the
        // layout work below.
        InkStoreLock lock;
        if (InkPartCount() >= kMaxAreaParts) return -1;
        part = BLWAddTrack(InkPartCount(), 1);
        if (part < 0) return -1;
        // If either bar fails the track is removed again, so a failed call leaves no part without
        // its bars.
        if (!InsertBar(nullptr, false, part, false, false) || !InsertBar(nullptr, false, part, false, true)) {
            BLWRemoveTrack(part);
            return -1;
        }
        NoteTracks[part].currentBar = NoteTracks[part].lastBar;
        std::wcsncpy(NoteTracks[part].name, kDefaultPartName, kTrackNameChars - 1);
        // wcsncpy writes no terminator when the name fills the space, so the last character is set
        // by hand.
        NoteTracks[part].name[kTrackNameChars - 1] = 0;
    }
    // Set before the steps below, since the panel, the palette and the buttons are laid out for
    // the current part.
    CurrentInkPart = part;
    // The first bar opens with the part's clef, key and time signature as
    // ink, which the recogniser reads and the palette's symbols follow.
    WritePartHeaderInk(part, nullptr, false, 0, 0, true);
    UpdatePaletteButtonStates();
    UpdatePartLabelWidth();
    UpdateHandwritingScrollExtents();
    PlaceWritingPanel();
    BuildHandwritingControls();
    UpdatePartButtonStates(false);
    RepaintHandwritingWindow(false);
    return part;
}
