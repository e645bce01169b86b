// stavecommands.cpp: see stavecommands.h.
#include "views/stavecommands.h"

#include <algorithm>
#include <string>

#include "pages/pageimages.h"
#include "pages/pagelist.h"
#include "reading/core/noterecords.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/stavelocate.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/staveediting.h"
#include "views/stavemarkings.h"
#include "views/stavepage.h"
#include "views/staveundo.h"
#include "resources/resourceids.h"

namespace {

const int kFirstLineKey = '1', kLastLineKey = '6';

// The page image's staves into the view's table. The search writes its
// profiles into the main score's layout; that layout's own are kept.
void LocateInImage(const BitPlane& image) {
    static StaveLineProfile kept[kProfileStaves];
    std::copy(MainPageLayout.profiles, MainPageLayout.profiles + kProfileStaves, kept);
    StaveRecord found[kMaxPageStaves] = {};
    int count = 0;
    LocatePageStaves(image.bits, image.rowBytes / 4 - 1, image.width, image.height, found, &count, MainScore,
                     kMaxPageStaves);
    count = std::clamp(count, 0, kMaxPageStaves);
    std::copy(MainPageLayout.profiles, MainPageLayout.profiles + count, PageViewLayout.profiles);
    std::copy(kept, kept + kProfileStaves, MainPageLayout.profiles);
    for (int i = 0; i < count; i++) {
        const StaveRecord& r = found[i];
        PageStaveRecord& s = PageViewLayout.staves[i];
        s.left = r.left, s.right = r.right, s.top = r.top, s.bottom = r.bottom;
        s.slope = r.slope, s.system = r.system, s.lineCount = r.lineCount, s.lineThickness = r.lineThickness;
        s.curveMidX = r.curveMidX, s.curveMidY = r.curveMidY, s.curveRightY = r.curveRightY;
        s.kind = r.kind;
        s.storedSpacing = r.storedSpacing;
        s.gapStartX = r.gapStartX, s.gapEndX = r.gapEndX;
    }
    PageViewLayout.staveCount = count;
}

void ReportFound(int count) {
    if (count == 0) return ShowStaveStatus(ResourceString(IDS_NO_STAVES_ON_PAGE).c_str());
    std::wstring text =
        std::to_wstring(count) + ResourceString(IDS_SPACE) + ResourceString(IDS_STAVES_WERE_FOUND);
    ShowStaveStatus(text.c_str());
}

void DeleteSelectedStave() {
    const int i = SelectedStave;
    SaveStaveUndoSnapshot();
    RECT above{}, below{};
    bool hasAbove = GetGapScreenBounds(i - 1, &above), hasBelow = GetGapScreenBounds(i, &below);
    InvalidateStave(i);
    SelectedStave = -1;
    CloseStaveSlot(i);
    if (hasAbove) InvalidatePageRect(above);
    if (hasBelow) InvalidatePageRect(below);
    UpdateStaveSystems(i);
    UpdateStaveSystems(i - 1);
    SavePageData();
    StaveUndoStateSaved = 0;
}

// Esc during a drag puts the stave back as it was before the drag began;
// the dragged state is never written.
void CancelStaveDrag() {
    FinishStaveDrag(false);
    StaveUndoStateSaved = 1;
    if (StaveUndoRing.count > 0 && StaveUndoRing.current != StaveUndoRing.oldest) UndoStaveEdit();
    SavePageData();
    const StaveEditHooks& hooks = GetStaveEditHooks();
    if (hooks.forgetShellDrag) hooks.forgetShellDrag();
    ReleaseCapture();
}

void SetSelectedLineCount(int lines) {
    PageStaveRecord& s = PageViewLayout.staves[SelectedStave];
    s.lineCount = int16_t(lines);
    PageViewLayout.profiles[SelectedStave].profileValid = 0;
    FitPageViewStave(SelectedStave, true);
    InvalidateStave(SelectedStave);
    SavePageData();
}

}  // namespace

void LocateStavesOnPage() {
    BitPlane image = PageViewStavePage().image;
    if (!image.bits) {
        PageViewLayout.staveCount = 0;
        return;
    }
    if (ReadingBusy) {
        // Emptying the table here would have the next edit save a page
        // without staves: the staves stay as they are.
        MessageBoxById(IDS_NO_LOCATING_WHILE_READING);
        return;
    }
    // The handwriting flags describe the last page read, not this one: left
    // set, the search would look for five-line staves only and miss the
    // tablature and percussion staves of a printed page.
    ReadingHandwritten = 0;
    HandwrittenPageFlag = 0;
    LocateInImage(image);
    SavePageData();
    ReportFound(PageViewStaveCount());
}

bool PageViewKeyCommand(int code) {
    const bool selected = SelectedStave >= 0 && SelectedStave < PageViewStaveCount();
    const bool edit = code == kStaveKeyBackspace || code == kStaveKeyDelete || code == kStaveKeyRedo ||
                      code == kStaveKeyUndo || (code >= kFirstLineKey && code <= kLastLineKey);
    if (edit && PageViewPageBeingRead()) {
        // The reading takes the staves as they were when it started and
        // writes the page's data itself.
        MessageBoxById(IDS_PAGE_BEING_READ_NO_EDIT);
        return true;
    }
    switch (code) {
    case kStaveKeyBackspace:
    case kStaveKeyDelete:
        if (!selected) return false;
        DeleteSelectedStave();
        return true;
    case kStaveKeyEscape:
        if (PreviewScanOnShow) return false;
        if (StaveDragMode >= 0) {
            CancelStaveDrag();
        } else {
            InvalidateStave(SelectedStave);
            SelectedStave = -1;
        }
        return true;
    case kStaveKeyRedo: RedoStaveEdit(); return true;
    case kStaveKeyUndo: UndoStaveEdit(); return true;
    }
    if (code < kFirstLineKey || code > kLastLineKey || !selected) return false;
    SetSelectedLineCount(code - '0');
    return true;
}
