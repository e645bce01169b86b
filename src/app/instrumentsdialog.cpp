// instrumentsdialog.cpp: the Instruments and Instrument dialogs (see
// instrumentsdialog.h).
#include "app/instrumentsdialog.h"
#include "editing/undoring.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "app/generalsettings.h"
#include "editing/pitchspelling.h"
#include "editing/standins.h"
#include "midi/generalmidi.h"
#include "pages/currentpages.h"
#include "render/engraver.h"
#include "render/stafflabels.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/dialogs.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"

// Runs two modal dialogs: one lists the score's staves to rename, add, delete or reorder, the
// other picks a name from word lists by section and language. The first sets
// CurrentInstrumentIndex and opens the second, which leaves the chosen name in
// InstrumentNameBuffer for ApplyInstrumentName to write into the score and show in the list. The
// index is a zero-based list row and its staff is slot index + 1, because MainScore.staveCount is
// one more than the number of staves listed. An index one past the last row stands for a staff
// still to be created.
int CurrentInstrumentIndex = 0;
// Null while the staff list is closed; ApplyInstrumentName and FocusInstrumentsList test it before
// touching the list.
HWND InstrumentsDialogWindow = nullptr;
// Zero-based row in the section list, kept from one opening to the next; -1 means no section and
// leaves the list of available instruments empty.
int CurrentSection = 0;
wchar_t InstrumentNameBuffer[kStaveNameChars] = L"";
// When set, naming an existing staff also respells its notes for the transposition looked up from
// the new name.
bool RewriteNotesFlag = false;

namespace {

const int kMoveIcons[] = {IDI_LIST_FIRST, IDI_LIST_UP4, IDI_LIST_UP, IDI_LIST_DOWN,
                          IDI_LIST_DOWN4, IDI_LIST_LAST};  // buttons 1190 to 1195, as Rescore's
// Compared with staveCount, which counts one too many: at 64 there are 63 staves and one more may
// be added, at 65 there are 64 and the New button goes grey.
const int kMaxStaves = 64;
const uint8_t kBarLine = 0x80, kPageStart = 0x88, kStreamEnd = 0x90;

void RespellForInstrument(int staff, int transposition) {
    RespellStaffNotes(staff, 0, true, transposition, kSpellingUnchanged, kSpellingUnchanged,
                      kSpellingTransposeKeys, nullptr);
}

InstrumentDialogHooks gHooks = DefaultInstrumentDialogHooks();

void RunUndoSnapshot() {
    if (gHooks.takeUndoSnapshot) gHooks.takeUndoSnapshot();
}
void RunRelayout() {
    if (gHooks.relayoutScoreView) gHooks.relayoutScoreView();
}

int StaffCount() { return std::max(0, MainScore.staveCount - 1); }

// Only bar lines, page starts and the end mark: a short walk over the stream.
bool IsStaffStreamEmpty(int staff) {
    // A slot out of range counts as empty, and so does a staff without a stream, since the loop
    // below then never runs.
    if (staff < 1 || staff >= kScoreSlotCount) return true;
    const uint8_t* stream = ScoreStreams.block[staff];
    const int32_t used = ScoreStreams.used[staff];
    // Steps from token to token rather than byte to byte, so only the first byte of each token is
    // compared with the three marks.
    for (int32_t at = 0; stream && at < used; at = NextTokenOffset(stream, at, used)) {
        const uint8_t b = stream[at];
        if (b != kBarLine && b != kPageStart && b != kStreamEnd) return false;
    }
    return true;
}

std::wstring StaffListName(int staff) {
    if (StaveAttributes.name[staff][0]) return StaveAttributes.name[staff];
    return ResourceString(IDS_STAFF_NUMBERED) + L" " + std::to_wstring(staff);
}

HWND StaffList(HWND dialog) { return GetDlgItem(dialog, IDC_INSTRUMENT_STAVES); }

// Returns how many rows are selected. Both outputs are -1 when none is, and equal when exactly one
// is.
int SelectedItems(HWND list, int* first, int* last) {
    int count = 0;
    *first = *last = -1;
    for (int item = -1; (item = int(ListView_GetNextItem(list, item, LVNI_SELECTED))) >= 0;) {
        if (*first < 0) *first = item;
        *last = item;
        count++;
    }
    return count;
}

void InsertColumn(HWND list, UINT titleId, int width) {
    std::wstring title = ResourceString(titleId);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width;
    column.pszText = title.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
}

void InsertItem(HWND list, int index, const wchar_t* text) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
}

void SetItemText(HWND list, int index, const wchar_t* text) {
    LVITEMW item = {};
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(index), LPARAM(&item));
}

void SelectAndFocus(HWND list, int index) {
    ListView_SetItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// The message deletes column 0 and the rest move down, so it is repeated until it fails because no
// column is left.
void DeleteAllColumns(HWND list) {
    while (SendMessageW(list, LVM_DELETECOLUMN, 0, 0)) {
    }
}

bool OpenInstrumentDialog(HWND dialog) {
    return UniDialogBoxParam(MAKEINTRESOURCEW(IDD_INSTRUMENT), dialog, InstrumentDlgProc) != 0;
}

void RepaintScoreView() { InvalidateIfVisible(ScoreViewWindow); }

// ---- Instruments dialog --------------------------------------------------

void InitInstruments(HWND dialog, bool fromStaffClick) {
    InstrumentsDialogWindow = dialog;
    // The icons stand in the order of the buttons, whose ids must run on without a gap from
    // IDC_INSTRUMENT_TO_TOP.
    for (int k = 0; k < 6; k++) {
        HANDLE icon =
            LoadImageW(AppInstance, MAKEINTRESOURCEW(kMoveIcons[k]), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
        if (icon)
            SendDlgItemMessageW(dialog, IDC_INSTRUMENT_TO_TOP + k, BM_SETIMAGE, IMAGE_ICON, LPARAM(icon));
    }
    CurrentInstrumentIndex = 0;
    // A click on a staff preselects its row: the layout row gives the slot, and slot 3 is list row
    // 2. The row is checked against both the rows in use and the array's size; otherwise the first
    // staff stays selected.
    if (fromStaffClick && CurrentStaffRow >= 0 && CurrentStaffRow < MainScore.layoutRowCount &&
        CurrentStaffRow < kMaxLayoutRows)
        CurrentInstrumentIndex = MainScore.layoutRows[CurrentStaffRow].slot - 1;
    CentreOnMainWindow(dialog);
    FillInstrumentList(dialog, false);
    UpdateInstrumentButtons(dialog);
}

// With several rows selected, a double click or Return in the list takes the first of them, the
// Rename button and IDOK the last.
void OnRenameOrOpen(HWND dialog, bool first) {
    int firstItem, lastItem;
    SelectedItems(StaffList(dialog), &firstItem, &lastItem);
    const int item = first ? firstItem : lastItem;
    if (item < 0 || item >= StaffCount()) return;
    CurrentInstrumentIndex = item;
    OpenInstrumentDialog(dialog);
}

void OnDelete(HWND dialog) {
    HWND list = StaffList(dialog);
    for (int item = -1; (item = int(ListView_GetNextItem(list, item, LVNI_SELECTED))) >= 0;) {
        // Rows with music in them are passed over, so only a staff that holds nothing but marks is
        // deleted.
        if (item >= StaffCount() || !IsStaffStreamEmpty(item + 1)) continue;
        ListView_DeleteItem(list, item);
        DeleteStaff(item + 1);
        // Stops after one staff, because the rows and the slots behind it have now moved up by
        // one.
        break;
    }
    UpdateInstrumentButtons(dialog);
    RepaintScoreView();
}

// The answer is a gap between rows, counted before the row is taken out, so gaps i and i + 1 both
// leave it where it is. With n = 10 and i = 3, down gives gap 5 and the row ends as row 4; down
// four gives gap 8 and row 7. Results of -1 or n + 1 at the ends are clamped by MoveStaffName and
// move nothing.
int MoveTarget(int button, int i, int n) {
    switch (button) {
    case IDC_INSTRUMENT_TO_TOP: return 0;
    case IDC_INSTRUMENT_UP_FOUR: return std::max(0, i - 4);
    case IDC_INSTRUMENT_UP: return i - 1;
    case IDC_INSTRUMENT_DOWN: return i + 2;
    case IDC_INSTRUMENT_DOWN_FOUR: return std::min(n, i + 5);
    default: return n;
    }
}

void OnMove(HWND dialog, int button) {
    int first, last;
    SelectedItems(StaffList(dialog), &first, &last);
    const int n = StaffCount();
    // With several rows selected only the first moves.
    if (first >= 0 && first < n) MoveStaffName(dialog, first, MoveTarget(button, first, n));
    RunRelayout();
    RepaintScoreView();
}

// ---- Instrument dialog ---------------------------------------------------

WordListId SectionListOf(int language) {
    if (language == kLanguageGerman) return kInstTypeTextD;
    if (language == kLanguageItalian) return kInstTypeTextI;
    return kInstTypeText;
}
WordListId InstrumentListOf(int language) {
    if (language == kLanguageGerman) return kInstrTextD;
    if (language == kLanguageItalian) return kInstrTextI;
    return kInstrText;
}

// With refresh the column stays and only the rows are replaced, as needed when the section or the
// language changes.
void FillAvailableList(HWND dialog, bool refresh) {
    HWND list = GetDlgItem(dialog, IDC_INSTRUMENT_AVAILABLE);
    if (!refresh) DeleteAllColumns(list);
    ListView_DeleteAllItems(list);
    if (CurrentSection == -1) return;
    if (!refresh) {
        RECT client;
        GetClientRect(list, &client);
        InsertColumn(list, IDS_AVAILABLE_COLUMN, client.right - GetSystemMetrics(SM_CXVSCROLL));
    }
    const auto names = SectionInstrumentNames(
        GetWordList(InstrumentListOf(GeneralSettings.instrumentLanguage)), CurrentSection);
    for (size_t k = 0; k < names.size(); k++) InsertItem(list, int(k), AnsiToWideTemp(names[k].c_str(), 0));
}

// With refresh the texts are changed in place, so the rows and their selection survive a change of
// language.
void FillSectionList(HWND dialog, bool refresh) {
    HWND list = GetDlgItem(dialog, IDC_INSTRUMENT_SECTIONS);
    const int keep = CurrentSection;
    if (!refresh) {
        ListView_DeleteAllItems(list);
        DeleteAllColumns(list);
        RECT client;
        GetClientRect(list, &client);
        InsertColumn(list, IDS_SECTION_COLUMN, client.right);
    }
    const auto names = InstrumentSectionNames(GetWordList(SectionListOf(GeneralSettings.instrumentLanguage)));
    for (int k = 0; k < kInstrumentSectionCount; k++) {
        const wchar_t* text = AnsiToWideTemp(names[size_t(k)].c_str(), 0);
        if (refresh)
            SetItemText(list, k, text);
        else
            InsertItem(list, k, text);
    }
    // Inserting items reports changes that would move the section.
    CurrentSection = keep;
    FillAvailableList(dialog, refresh);
    if (CurrentSection >= 0) SelectAndFocus(list, CurrentSection);
}

void CheckLanguage(HWND dialog) {
    const int language = GeneralSettings.instrumentLanguage;
    const int id = language == kLanguageGerman    ? IDC_INSTRUMENT_GERMAN
                   : language == kLanguageItalian ? IDC_INSTRUMENT_ITALIAN
                                                  : IDC_INSTRUMENT_ENGLISH;
    // Clears the other buttons in the id range, so the German id has to lie between the English
    // and the Italian one.
    CheckRadioButton(dialog, IDC_INSTRUMENT_ENGLISH, IDC_INSTRUMENT_ITALIAN, id);
}

bool gFilling = false;  // the section list's own changes while it is filled

void InitInstrument(HWND dialog) {
    CentreOnMainWindow(dialog);
    // Without this the list's change notices would reach OnInstrumentNotify during the filling,
    // which could change CurrentSection and refill the second list halfway.
    gFilling = true;
    FillSectionList(dialog, false);
    gFilling = false;
    CheckLanguage(dialog);
    const int staveCount = MainScore.staveCount;
    // A row within the list means renaming that staff. Otherwise a new one is offered under the
    // number of the slot it will take: with 4 staves staveCount is 5, and the suggested number is
    // 5.
    if (CurrentInstrumentIndex < staveCount - 1) {
        SetDlgItemTextW(dialog, IDC_INSTRUMENT_NAME, StaveAttributes.name[CurrentInstrumentIndex + 1]);
        SetDlgItemTextW(dialog, IDC_INSTRUMENT_CONTINUE, ResourceString(IDS_INSTRUMENT_RENAME).c_str());
    } else {
        SetDlgItemTextW(dialog, IDC_INSTRUMENT_CONTINUE, ResourceString(IDS_INSTRUMENT_CREATE).c_str());
        const std::wstring name =
            ResourceString(IDS_STAFF_NUMBERED) + ResourceString(IDS_SPACE) + std::to_wstring(staveCount);
        SetDlgItemTextW(dialog, IDC_INSTRUMENT_NAME, name.c_str());
    }
    SetDlgItemTextW(dialog, IDC_INSTRUMENT_BACK, ResourceString(IDS_INSTRUMENT_CANCEL).c_str());
    HWND edit = GetDlgItem(dialog, IDC_INSTRUMENT_NAME);
    SetFocus(edit);
    // Selects the whole name, so that typing replaces it.
    SendMessageW(edit, EM_SETSEL, 0, -1);
}

// The focused row serves when none is selected; -1 when there is neither.
int FirstSelectedOrFocused(HWND list) {
    return int(ListView_GetNextItem(list, -1, LVNI_SELECTED) >= 0
                   ? ListView_GetNextItem(list, -1, LVNI_SELECTED)
                   : ListView_GetNextItem(list, -1, LVNI_FOCUSED));
}

void FocusInstrumentsList() {
    if (InstrumentsDialogWindow) SetFocus(StaffList(InstrumentsDialogWindow));
}

void OnContinue(HWND dialog) {
    wchar_t name[kStaveNameChars] = L"";
    GetDlgItemTextW(dialog, IDC_INSTRUMENT_NAME, name, kStaveNameChars);
    wcsncpy(InstrumentNameBuffer, name, kStaveNameChars - 1);
    InstrumentNameBuffer[kStaveNameChars - 1] = 0;
    // EndDialog only marks the dialog for closing, so the steps below still run before it goes.
    // The name was read first and travels in InstrumentNameBuffer.
    EndDialog(dialog, 1);
    ApplyInstrumentName();
    FocusInstrumentsList();
}

void CopyInstrumentToName(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_INSTRUMENT_AVAILABLE);
    const int item = FirstSelectedOrFocused(list);
    // Change notices also come when a row loses its selection or the list is emptied; with no row
    // to copy, the name in the edit field stays.
    if (item < 0) return;
    wchar_t text[kStaveNameChars] = L"";
    LVITEMW lv = {};
    lv.iSubItem = 0;
    lv.pszText = text;
    lv.cchTextMax = kStaveNameChars;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(item), LPARAM(&lv));
    SetDlgItemTextW(dialog, IDC_INSTRUMENT_NAME, text);
}

INT_PTR OnInstrumentNotify(HWND dialog, const NMHDR& header) {
    if (header.idFrom == IDC_INSTRUMENT_SECTIONS && header.code == LVN_ITEMCHANGED && !gFilling) {
        const int item = FirstSelectedOrFocused(header.hwndFrom);
        // One click can bring several notices; only a real change of section refills the
        // instruments.
        if (item >= 0 && item != CurrentSection) {
            CurrentSection = item;
            FillAvailableList(dialog, true);
        }
        return FALSE;
    }
    if (header.idFrom == IDC_INSTRUMENT_AVAILABLE) {
        if (header.code == LVN_ITEMCHANGED) CopyInstrumentToName(dialog);
        // A double click does the work of Continue: it takes the name and applies it.
        if (header.code == NM_DBLCLK) {
            CopyInstrumentToName(dialog);
            OnContinue(dialog);
        }
    }
    return FALSE;
}

}  // namespace

// ---- Word lists ------------------------------------------------------------

std::vector<std::string> InstrumentSectionNames(const WordList* list) {
    // The result has kInstrumentSectionCount entries whatever the list holds, so callers may index
    // them all; names that a null or short list lacks stay empty.
    std::vector<std::string> names(kInstrumentSectionCount);
    size_t at = 0;
    for (int k = 0; list && k < kInstrumentSectionCount && at < list->size; k++) {
        const char* start = list->bytes + at;
        const void* end = memchr(start, 0, list->size - at);
        // A last name without its terminating zero is dropped rather than read past the end.
        if (!end) break;
        names[size_t(k)].assign(start, static_cast<const char*>(end));
        at += names[size_t(k)].size() + 1;
    }
    return names;
}

// Walks a list made of two-byte markers, whose first byte is 1 to 3, and zero-terminated names; a
// zero where an item should start ends it. Marker 3 parts the sections. For "3 x Flute 3 x Horn",
// section 1 skips the leading 3, passes Flute with the count at 0, raises it to 1 at the second 3
// and takes Horn.
std::vector<std::string> SectionInstrumentNames(const WordList* list, int section) {
    std::vector<std::string> names;
    if (!list || section < 0) return names;
    // Read as unsigned, so that a name starting with an accented letter compares above 3 and is
    // not taken for a marker.
    const auto* bytes = reinterpret_cast<const unsigned char*>(list->bytes);
    const size_t size = list->size;
    int separators = 0;
    bool seenInstrument = false;
    size_t at = 0;
    while (at < size && bytes[at] != 0) {
        const unsigned char type = bytes[at];
        if (type <= 3) {
            // Markers ahead of the first instrument do not count; after it each one ends a
            // section, and the walk stops once the wanted section is complete.
            if (type == 3 && seenInstrument) {
                if (separators == section) break;
                separators++;
            }
            at += 2;
            continue;
        }
        // A name and the further names of the same instrument.
        bool first = true;
        // Names that follow one another without a marker belong to one instrument; only the first
        // is listed.
        while (at < size && bytes[at] > 3) {
            const void* end = memchr(bytes + at, 0, size - at);
            if (!end) return names;
            const size_t length = size_t(static_cast<const unsigned char*>(end) - (bytes + at));
            if (first && separators == section) names.emplace_back(list->bytes + at, length);
            first = false;
            at += length + 1;
        }
        seenInstrument = true;
    }
    return names;
}

// ---- Staves ------------------------------------------------------------------

void FillInstrumentList(HWND dialog, bool rebuild) {
    HWND list = StaffList(dialog);
    if (rebuild) {
        ListView_DeleteAllItems(list);
        DeleteAllColumns(list);
    }
    RECT client;
    GetClientRect(list, &client);
    int width = client.right;
    // With 14 or more staves the column is made narrower to leave room for a vertical scroll bar.
    if (MainScore.staveCount >= 15) width -= GetSystemMetrics(SM_CXVSCROLL);
    InsertColumn(list, IDS_NAME_COLUMN, width);
    const int n = StaffCount();
    for (int s = 1; s <= n; s++) InsertItem(list, s - 1, StaffListName(s).c_str());
    if (CurrentInstrumentIndex >= 0 && CurrentInstrumentIndex < n) {
        SelectAndFocus(list, CurrentInstrumentIndex);
        SetFocus(list);
        // Scrolls to a row up to 8 below the selected one, so that some of its followers show too:
        // row 3 of 20 brings row 11 into view, and near the end the last row is used.
        ListView_EnsureVisible(list, std::min(CurrentInstrumentIndex + 8, n - 1), FALSE);
    }
}

void UpdateInstrumentButtons(HWND dialog) {
    int first, i;
    const int k = SelectedItems(StaffList(dialog), &first, &i);
    const int n = MainScore.staveCount;
    auto enable = [dialog](int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); };
    enable(IDC_INSTRUMENT_RENAME, k == 1);
    // The test for one selected row comes first; i is then that row, and without a selection it
    // would be -1.
    enable(IDC_INSTRUMENT_DELETE, k == 1 && IsStaffStreamEmpty(i + 1));
    enable(IDC_INSTRUMENT_NEW, n <= kMaxStaves);
    for (int id = IDC_INSTRUMENT_TO_TOP; id <= IDC_INSTRUMENT_UP; id++) enable(id, k == 1 && i >= 1);
    // n is staveCount here, so the last row is n - 2: with 4 staves n is 5, and row 3 cannot go
    // down.
    for (int id = IDC_INSTRUMENT_DOWN; id <= IDC_INSTRUMENT_TO_BOTTOM; id++) enable(id, k == 1 && i < n - 2);
}

// Moves a name only; the music and the other attributes stay in their slots. The target is a gap
// from 0 to n as MoveTarget gives it.
void MoveStaffName(HWND dialog, int from, int to) {
    const int n = StaffCount();
    if (from < 0 || from >= n) return;
    const int t = std::clamp(to, 0, n);
    if (t == from || t == from + 1) return;
    // Taking the row out closes the gaps behind it by one. From row 1 to gap 4, d is 3: the name
    // in slot 2 is set aside, those in slots 3 and 4 move to 2 and 3, and it goes into slot 4.
    const int d = t > from ? t - 1 : t;
    // Names of items 0..n-1 live in slots 1..n.
    wchar_t moved[kStaveNameChars];
    memcpy(moved, StaveAttributes.name[from + 1], sizeof moved);
    if (d > from)
        memmove(StaveAttributes.name[from + 1], StaveAttributes.name[from + 2],
                size_t(d - from) * sizeof moved);
    else
        memmove(StaveAttributes.name[d + 2], StaveAttributes.name[d + 1], size_t(from - d) * sizeof moved);
    memcpy(StaveAttributes.name[d + 1], moved, sizeof moved);

    // Works out where the name that was current has gone: the moved one is at d, and those it
    // passed shifted by one.
    int current = CurrentInstrumentIndex;
    if (current == from)
        current = d;
    else if (from > current && d <= current)
        current++;
    else if (from < current && d >= current)
        current--;
    // Set to the moved row only for the refill, so the list selects and shows it; the current
    // index follows afterwards.
    CurrentInstrumentIndex = d;
    FillInstrumentList(dialog, true);
    CurrentInstrumentIndex = current;
    UpdateInstrumentButtons(dialog);
}

// Takes a slot, not a list row, and returns the new staveCount; a slot out of range changes
// nothing.
int DeleteStaff(int s) {
    const int n = StaffCount();
    if (s < 1 || s > n) return MainScore.staveCount;
    // Has to come before the stream is compacted in place.
    RunUndoSnapshot();

    // Compact the stream to its control bytes, remapping the page starts.
    uint8_t* stream = ScoreStreams.block[s];
    const int32_t used = ScoreStreams.used[s];
    int32_t kept = 0;
    int page = 1;
    for (int32_t at = 0; stream && at < used; at = NextTokenOffset(stream, at, used)) {
        // Runs before the token is copied, as a page starts at the new place of its first token.
        // If a mark, a three-byte note and a bar line precede page 2, its start changes from 5 to
        // 2.
        for (; page <= ScorePages.pageCount && ScorePages.pageStarts[page][s] <= at; page++)
            ScorePages.pageStarts[page][s] = kept;
        const uint8_t b = stream[at];
        // The write position never passes the reading one, so compacting in place overwrites
        // nothing still to be read.
        if (b == kBarLine || b == kPageStart || b == kStreamEnd) stream[kept++] = b;
    }
    // Pages that start at or behind the end of the stream now start at its new end.
    for (; page <= ScorePages.pageCount; page++) ScorePages.pageStarts[page][s] = kept;

    // Later staves move up one slot; the deleted one goes to the slot past them.
    auto rotate = [s, n](auto& array) {
        // Swapping neighbours carries slot s to slot n: B, C, D becomes C, D, B. Swaps rather than
        // copies keep each stream block in exactly one slot.
        for (int k = s; k < n; k++) std::swap(array[k], array[k + 1]);
    };
    rotate(ScoreStreams.block);
    // Set before the lengths rotate, so that the new length travels with its block.
    ScoreStreams.used[s] = kept;
    rotate(ScoreStreams.used);
    for (auto& row : ScorePages.pageStarts) rotate(row);
    rotate(StaveAttributes.tablature);
    rotate(StaveAttributes.lineCount);
    rotate(StaveAttributes.name);
    rotate(StaveAttributes.staveNumber);
    rotate(StaveAttributes.smallStave);
    rotate(StaveAttributes.wholeRow);
    rotate(StaveAttributes.hidden);
    MainScore.staveCount--;
    return MainScore.staveCount;
}

// Applies InstrumentNameBuffer to slot CurrentInstrumentIndex + 1, creating the staff when that
// slot equals staveCount. The undo snapshot is taken first, before notes, count or name change.
void ApplyInstrumentName() {
    RunUndoSnapshot();
    const int staff = CurrentInstrumentIndex + 1;
    // Only a staff already in the score is respelt; a new one is excluded because its slot equals
    // staveCount.
    if (RewriteNotesFlag && gHooks.respellStaff && staff < MainScore.staveCount) {
        int8_t transposition = 0;
        LookUpGeneralMidiInstrument(InstrumentNameBuffer, &transposition, staff, nullptr, nullptr);
        gHooks.respellStaff(staff, transposition);
    }
    if (staff == MainScore.staveCount) {
        // No slot is left for another staff, so nothing is added or renamed.
        if (MainScore.staveCount >= kScoreSlotCount) return;
        MainScore.staveCount++;
        // The attributes are set afresh because the slot may still hold those of a staff that
        // DeleteStaff moved there.
        StaveAttributes.lineCount[staff] = 5;
        StaveAttributes.tablature[staff] = 0;
        memset(StaveAttributes.staveNumber[staff], 0, sizeof StaveAttributes.staveNumber[staff]);
        StaveAttributes.smallStave[staff] = false;
        StaveAttributes.wholeRow[staff] = false;
        StaveAttributes.hidden[staff] = false;
    }
    if (staff < 1 || staff >= MainScore.staveCount) return;
    wcsncpy(StaveAttributes.name[staff], InstrumentNameBuffer, kStaveNameChars - 1);
    // wcsncpy adds no terminator when the name fills the buffer.
    StaveAttributes.name[staff][kStaveNameChars - 1] = 0;

    LayoutStaffNameLabels();
    RepaintScoreView();
    RunRelayout();
    UndoStateSaved = 0;
    ScoreSaved = false;
    SetScoreWindowTitles(ScoreFilePath);
    if (InstrumentsDialogWindow) {
        FillInstrumentList(InstrumentsDialogWindow, true);
        UpdateInstrumentButtons(InstrumentsDialogWindow);
    }
    RepaintScoreView();
    InvalidateIfVisible(RhythmErrorWindow);
}

// Replaces the whole set; a hook left null is skipped where it would be called.
void SetInstrumentDialogHooks(const InstrumentDialogHooks& hooks) { gHooks = hooks; }

InstrumentDialogHooks DefaultInstrumentDialogHooks() {
    InstrumentDialogHooks hooks;
    hooks.takeUndoSnapshot = [] { TakeUndoSnapshot(); };
    hooks.relayoutScoreView = RelayoutScoreView;
    hooks.respellStaff = RespellForInstrument;
    return hooks;
}

INT_PTR CALLBACK InstrumentsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // FALSE tells Windows to leave the focus on the list, where FillInstrumentList put it.
    case WM_INITDIALOG: InitInstruments(dialog, lParam != 0); return FALSE;
    case WM_KEYDOWN: UpdateInstrumentButtons(dialog); return FALSE;
    case WM_MOUSEMOVE:
        LastMouseRecord = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), dialog, int(wParam)};
        return FALSE;
    case WM_NOTIFY: {
        const NMHDR& header = *reinterpret_cast<const NMHDR*>(lParam);
        // The list also sends custom draw notices as it repaints, so the buttons follow a
        // selection changed by keyboard as well as by mouse.
        if (header.code == NM_CUSTOMDRAW || header.code == NM_SETFOCUS || header.code == NM_CLICK)
            UpdateInstrumentButtons(dialog);
        if (header.idFrom == IDC_INSTRUMENT_STAVES && (header.code == NM_DBLCLK || header.code == NM_RETURN))
            OnRenameOrOpen(dialog, true);
        return FALSE;
    }
    case WM_CLOSE:
        // Cleared before the dialog ends, so that a later ApplyInstrumentName does not refill a
        // list that is gone.
        InstrumentsDialogWindow = nullptr;
        EndDialog(dialog, 1);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        switch (id) {
        case IDC_INSTRUMENT_RENAME:
        case IDOK: OnRenameOrOpen(dialog, false); return TRUE;
        case IDC_INSTRUMENT_NEW:
            if (MainScore.staveCount <= kMaxStaves) {
                // One past the last row, which InitInstrument and ApplyInstrumentName take as a
                // new staff: with staveCount 5 the index is 4 and the slot 5.
                CurrentInstrumentIndex = MainScore.staveCount - 1;
                OpenInstrumentDialog(dialog);
            }
            return TRUE;
        case IDC_INSTRUMENT_DELETE: OnDelete(dialog); return TRUE;
        case IDC_INSTRUMENT_CLOSE:
        case IDCANCEL:
            InstrumentsDialogWindow = nullptr;
            EndDialog(dialog, 1);
            return TRUE;
        default:
            if (id >= IDC_INSTRUMENT_TO_TOP && id <= IDC_INSTRUMENT_TO_BOTTOM) {
                OnMove(dialog, id);
                return TRUE;
            }
        }
        return FALSE;
    }
    }
    return FALSE;
}

INT_PTR CALLBACK InstrumentDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: InitInstrument(dialog); return FALSE;
    case WM_MOUSEMOVE:
        LastMouseRecord = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), dialog, int(wParam)};
        return FALSE;
    case WM_NOTIFY: return OnInstrumentNotify(dialog, *reinterpret_cast<const NMHDR*>(lParam));
    // Closing the window applies no name, whatever the result says; only OnContinue does that.
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        switch (id) {
        case IDC_INSTRUMENT_CONTINUE:
        case IDOK: OnContinue(dialog); return TRUE;
        case IDC_INSTRUMENT_BACK:
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        case IDC_INSTRUMENT_ENGLISH:
        case IDC_INSTRUMENT_GERMAN:
        case IDC_INSTRUMENT_ITALIAN:
            // Kept in the general settings, so the next opening uses the same language.
            GeneralSettings.instrumentLanguage = id == IDC_INSTRUMENT_GERMAN    ? kLanguageGerman
                                                 : id == IDC_INSTRUMENT_ITALIAN ? kLanguageItalian
                                                                                : kLanguageEnglish;
            FillSectionList(dialog, true);
            return TRUE;
        case IDC_INSTRUMENT_SECTION_LABEL: SetFocus(GetDlgItem(dialog, IDC_INSTRUMENT_SECTIONS)); return TRUE;
        case IDC_INSTRUMENT_AVAILABLE_LABEL:
            SetFocus(GetDlgItem(dialog, IDC_INSTRUMENT_AVAILABLE));
            return TRUE;
        case IDC_INSTRUMENT_NAME_LABEL: SetFocus(GetDlgItem(dialog, IDC_INSTRUMENT_NAME)); return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

// Modal: returns once the dialog is closed. The flag reaches InitInstruments as the lParam of
// WM_INITDIALOG.
void OpenInstrumentsDialog(HWND owner, bool fromStaffClick) {
    DialogBoxParamW(AppInstance, MAKEINTRESOURCEW(IDD_INSTRUMENTS), owner, InstrumentsDlgProc,
                    LPARAM(fromStaffClick));
}
