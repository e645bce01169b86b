// popupmenuconnect.cpp: the handwriting window's own popup menus connected to
// the window's controls and pen input, and their rows to the documents: an
// instrument inserted, the formatted display left or a new score begun, the
// prompt and the instrument list (see handwritingcontrols.h).
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "app/handwritingcontrols.h"
#include "app/stubs/handwriting.h"
#include "building/tracks.h"
#include "editing/staffreassign.h"
#include "foundation/messages.h"
#include "handwriting/documents/formatteddisplay.h"
#include "handwriting/documents/handwritingstate.h"
#include "handwriting/ink/area.h"
#include "handwriting/ink/handwritingmode.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/symbols/partheaders.h"
#include "handwriting/window/controls.h"
#include "handwriting/window/formattedview.h"
#include "handwriting/window/gestures.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"
#include "midi/generalmidi.h"
#include "render/engraver.h"
#include "score/score.h"
#include "score/streams.h"

namespace {

const int32_t kNoClef = 128;
const int32_t kLeastNewPartBars = 2;

int32_t BarCountOf(int32_t part) {
    if (part < 0 || part >= InkPartCount()) return 0;
    int32_t n = 0;
    for (const InkBar* b = NoteTracks[part].firstBar; b; b = b->next) n++;
    return n;
}

// The part after the last part of the instrument that holds `part`.
int32_t AfterInstrument(int32_t part) {
    const int32_t count = InkPartCount();
    if (part < 0) return 0;
    while (part + 1 < count && (NoteTracks[part + 1].flags & kTrackContinuationFlag)) part++;
    return part + 1;
}

// An instrument's part: a track with its staves after the instrument before
// `position`, a header bar and as many bars as the current part has (two at
// least), the name and the recogniser's options; its header shows the clefs.
// The series' last insertion lays the area out again.
bool InsertInstrumentPart(const InstrumentInsertion& in) {
    int32_t part = -1;
    const int32_t staves = std::clamp(in.staffCount, 1, 2);
    {
        InkStoreLock lock;
        if (InkPartCount() >= kMaxAreaParts) return false;
        const int32_t bars = std::max(kLeastNewPartBars, BarCountOf(CurrentInkPart));
        const int32_t at = AfterInstrument(std::min(InkPartCount(), in.position) - 1);
        part = BLWAddTrack(at, staves);
        if (part < 0) return false;
        InkBar* header = InsertBar(nullptr, false, part, false, false);
        if (header) header->staffCount = uint8_t(staves);
        bool made = header != nullptr;
        for (int32_t b = 1; made && b < bars; b++)
            made = InsertBar(nullptr, false, part, true, true) != nullptr;
        if (!made) {
            BLWRemoveTrack(part);
            return false;
        }
        NoteTrack& t = NoteTracks[part];
        t.currentBar = t.firstBar && t.firstBar->next ? t.firstBar->next : t.firstBar;
        std::wcsncpy(t.name, in.name ? in.name : L"", kTrackNameChars - 1);
        t.name[kTrackNameChars - 1] = 0;
        t.inkOptionWord = in.options;
    }
    CurrentInkPart = part;
    PartHeaderRecord record;
    for (int32_t s = 0; s < staves; s++) {
        if (in.clef[s] != kNoClef) record.clefType[s] = in.clef[s];
        record.clefOctave[s] = in.second[s];
    }
    WritePartHeaderInk(part, &record, false, 0, 0, true);
    if (in.final) {
        UpdatePartLabelWidth();
        UpdateHandwritingScrollExtents();
        PlaceWritingPanel();
        BuildHandwritingControls();
        RelayoutHandwritingArea();
        UpdatePartButtonStates(false);
        RepaintHandwritingWindow(false);
    }
    return true;
}

// The instrument list's clef and octave numbers of a name (its first staff).
bool InstrumentListClef(const wchar_t* name, int32_t* clef, int32_t* octave) {
    int8_t transposition = 0;
    InstrumentClefs clefs{};
    LookUpGeneralMidiInstrument(name, &transposition, -1, nullptr, &clefs);
    if (clefs.count == 0) return false;
    *clef = clefs.clef[0];
    *octave = clefs.octave[0];
    return true;
}

// The staff-row menu of a score shown in the formatted display without
// parts: its rows are those of the last engraved page.
bool ValidRowRecord(int32_t row) { return row >= 0 && row < RowRecordCount && row < kMaxStaffRowRecords; }

bool FormattedStaffName(int32_t staff, wchar_t* name, int32_t capacity) {
    if (staff < 1 || staff >= MainScore.staveCount || staff >= kScoreSlotCount || capacity <= 0) return false;
    std::wcsncpy(name, StaveAttributes.name[staff], size_t(capacity) - 1);
    name[capacity - 1] = 0;
    return name[0] != 0;
}

void FormattedRowGroup(int32_t row, int32_t* above, int32_t* below) {
    *above = *below = 0;
    if (!ValidRowRecord(row)) return;
    for (int32_t k = 0; k < RowRecordCount && k < kMaxStaffRowRecords; k++)
        if (k != row && RowRecords.system[k] == RowRecords.system[row]) ++*(k < row ? above : below);
}

void MoveFormattedRow(int32_t row, int32_t /*fromStaff*/, int32_t toStaff, const wchar_t* newName) {
    if (!ValidRowRecord(row)) return;
    if (newName) {
        std::wcsncpy(NewStaffName, newName, kStaveNameChars - 1);
        NewStaffName[kStaveNameChars - 1] = 0;
        toStaff = MainScore.staveCount;
    }
    ReassignStaffOfRecord(row, toStaff);
    FitFormattedScoreView();
    SaveHandwritingState(true, false, false);
    RepaintHandwritingWindow(true);
}

}  // namespace

void ConnectPopupMenus() {
    PopupMenuHooks menus;
    menus.insertInstrument = InsertInstrumentPart;
    menus.editScore = [] { HideFormattedScore(false, -1, -1, -1); };
    menus.newScore = [] { NewHandwritingScore(false, nullptr, false); };
    menus.formattedPageCount = [] { return int32_t(ScorePages.pageCount); };
    menus.storedScoreCurrent = [] { return StoredScores.Current() != nullptr; };
    menus.prompt = PromptWithDefault;
    menus.showError = [](const wchar_t* text) { ShowErrorMessage(text); };
    menus.instrumentClef = InstrumentListClef;
    menus.staffCount = [] { return int32_t(MainScore.staveCount); };
    menus.staffName = FormattedStaffName;
    menus.rowStaff = [](int32_t row) { return ValidRowRecord(row) ? RowRecords.staff[row] : int32_t(-1); };
    menus.rowGroup = FormattedRowGroup;
    menus.moveRow = MoveFormattedRow;
    SetPopupMenuHooks(menus);

    ControlHooks controls = GetControlHooks();
    controls.closeMenus = CloseHandwritingMenus;
    controls.openPopupMenu = [](int32_t set, int32_t which, const RECT& anchor) {
        MenuAnchorRect = anchor;
        OpenPopupMenu(set, which, anchor.left, anchor.top);
    };
    controls.rebuildPopupMenus = RebuildPopupMenus;
    controls.rebuildAddPartMenu = RebuildAddPartMenu;
    SetControlHooks(controls);

    PenInputHooks pen = GetPenInputHooks();
    pen.popupMenuOpen = [] { return OpenMenuBox(nullptr); };
    SetPenInputHooks(pen);
    PenEditHooks edit = GetPenEditHooks();
    edit.pressPopupMenu = PressPopupMenus;
    SetPenEditHooks(edit);

    AreaLayoutHooks layout = GetAreaLayoutHooks();
    layout.updateEmptyScoreControls = UpdateEmptyScoreControls;
    SetAreaLayoutHooks(layout);
    // The menus the controls built before they could be built are built now.
    RebuildPopupMenus();
}
