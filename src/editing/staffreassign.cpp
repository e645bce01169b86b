// staffreassign.cpp: see staffreassign.h.
#include "editing/staffreassign.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>
#include <vector>

#include "editing/editstate.h"
#include "editing/pagerealign.h"
#include "editing/tokenedits.h"
#include "pages/currentpages.h"
#include "pages/pagedata.h"
#include "render/engraver.h"
#include "render/stafflabels.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"

wchar_t NewStaffName[kStaveNameChars] = L"";

namespace {

// A swap that keeps finding staves out of order gives up after this many rounds.
const int kMaxSwapRounds = 200;
// Room beyond what a move or swap copies.
const int32_t kMoveSlack = 16;
// The bytes a new staff's stream is given per page besides the moved row.
const int32_t kNewStaffPageBytes = 32;

int StaffCount() { return std::min(int(MainScore.staveCount), kScoreSlotCount); }
int RecordCount() { return std::min(int(RowRecordCount), kMaxStaffRowRecords); }

// The record of the clicked staff label, -1 when none.
int ClickedRecord() {
    int r = EditState.LabelHit - 4;
    return r >= 0 && r < RecordCount() ? r : -1;
}

bool InSystem(int record, int system) {
    return record >= 0 && record < RecordCount() && RowRecords.system[record] == system;
}

// The record shows `staff`; the read page's row of the same index follows
// when it named the staff the record showed.
void ShowOnRecord(int record, int staff) {
    if (record < LayoutRowCount(MainScore) && MainScore.layoutRows[record].slot == RowRecords.staff[record])
        MainScore.layoutRows[record].slot = int16_t(staff);
    RowRecords.staff[record] = staff;
}

// The record of system `system` after (or before) `record` that shows the staff; -1 when none.
int RecordShowing(int record, int staff, bool after) {
    const int system = RowRecords.system[record];
    for (int k = after ? record + 1 : record - 1; InSystem(k, system); k += after ? 1 : -1)
        if (RowRecords.staff[k] == staff) return k;
    return -1;
}

bool OnlyRowEnds(const uint8_t* stream, int32_t from, int32_t to) {
    for (int32_t at = from; stream && at < to;) {
        uint8_t b = stream[at];
        if (b != kSystemEndByte && b != kPageStartByte && b != kEndOfStreamByte) return false;
        int32_t next = NextTokenOffset(stream, at, to);
        if (next <= at) return false;
        at = next;
    }
    return true;
}

// The record's row is the first use of its staff: no earlier record shows
// it, and before the current page its stream holds no music.
bool IsFirstUse(int record) {
    const int staff = RowRecords.staff[record];
    for (int k = 0; k < record; k++)
        if (RowRecords.staff[k] == staff) return false;
    if (staff < 0 || staff >= kScoreSlotCount) return true;
    int32_t end = std::min(CurrentPageStart(staff), ScoreStreams.used[staff]);
    return OnlyRowEnds(ScoreStreams.block[staff], 0, end);
}

void FinishMove(bool nested) {
    ScoreSaved = false;
    SetScoreWindowTitles(ScoreFilePath);
    if (nested) RowRecordCount = 0;
    RepaintWindow(ScoreViewWindow);
}

// Line count and attribute values of `from` given to `to`.
void CopyStaffLooks(int from, int to) {
    StaveAttributeArrays& s = StaveAttributes;
    s.lineCount[to] = s.lineCount[from];
    s.tablature[to] = s.tablature[from];
    std::memcpy(s.staveNumber[to], s.staveNumber[from], sizeof s.staveNumber[to]);
    s.smallStave[to] = s.smallStave[from];
    s.hidden[to] = s.hidden[from];
}

// Every per-staff table of slot `from` copied to slot `to`.
void CopySlot(int from, int to) {
    ScoreStreams.block[to] = ScoreStreams.block[from];
    ScoreStreams.used[to] = ScoreStreams.used[from];
    for (int p = 0; p <= kMaxScorePages; p++) ScorePages.pageStarts[p][to] = ScorePages.pageStarts[p][from];
    StaveAttributeArrays& s = StaveAttributes;
    std::memcpy(s.name[to], s.name[from], sizeof s.name[to]);
    s.wholeRow[to] = s.wholeRow[from];
    CopyStaffLooks(from, to);
}

// Two staves exchange every per-staff table.
void ExchangeStaves(int x, int y) {
    StaveAttributeArrays& s = StaveAttributes;
    std::swap(ScoreStreams.block[x], ScoreStreams.block[y]);
    std::swap(ScoreStreams.used[x], ScoreStreams.used[y]);
    std::swap(s.name[x], s.name[y]);
    std::swap(s.lineCount[x], s.lineCount[y]);
    std::swap(s.tablature[x], s.tablature[y]);
    std::swap(s.staveNumber[x], s.staveNumber[y]);
    std::swap(s.smallStave[x], s.smallStave[y]);
    std::swap(s.hidden[x], s.hidden[y]);
    RebuildStaffPageStarts(x);
    RebuildStaffPageStarts(y);
}

// Staff 1's row ends on page p.
int ReferenceRowsOnPage(int p) {
    const uint8_t* stream = ScoreStreams.block[1];
    const int32_t used = ScoreStreams.used[1];
    int32_t at = std::min(ScorePages.pageStarts[p][1], used);
    int rows = 0;
    while (stream && at < used && stream[at] != kPageStartByte && stream[at] != kEndOfStreamByte) {
        if (stream[at] == kSystemEndByte) rows++;
        int32_t next = NextTokenOffset(stream, at, used);
        if (next <= at) break;
        at = next;
    }
    return rows;
}

// The new staff's stream: row ends where staff 1 has them, the moved row in
// system `system` of the current page.
std::vector<uint8_t> NewStaffStream(const uint8_t* row, int32_t rowLength, int system) {
    std::vector<uint8_t> bytes;
    for (int p = 1; p <= ScorePages.pageCount && p <= kMaxScorePages; p++) {
        int rows = ReferenceRowsOnPage(p);
        if (p != ScorePages.currentPage) {
            bytes.insert(bytes.end(), size_t(rows), kSystemEndByte);
        } else {
            bytes.insert(bytes.end(), size_t(system), kSystemEndByte);
            bytes.insert(bytes.end(), row, row + rowLength);
            bytes.push_back(kSystemEndByte);
            bytes.insert(bytes.end(), size_t(std::max(rows - system - 1, 0)), kSystemEndByte);
        }
        bytes.push_back(kPageStartByte);
    }
    bytes.push_back(kEndOfStreamByte);
    return bytes;
}

// The clicked row (record r, staff a) moves to a new staff opened at a + 1.
bool OpenNewStaff(int a, int r) {
    const int count = StaffCount(), system = RowRecords.system[r];
    if (count >= kScoreSlotCount) {  // every slot is a staff: the tables hold no more
        MessageBoxById(IDS_NO_MEMORY_FOR_NEW_STAFF);
        return false;
    }
    const StreamRowRange range = FindRowRange(system, a);
    const int32_t length = range.end - range.start;
    std::vector<uint8_t> bytes = NewStaffStream(ScoreStreams.block[a] + range.start, length, system);
    ScoreStreams.used[count] = 0;
    if (!GrowStaffStream(
            count, std::max(int32_t(bytes.size()), ScorePages.pageCount * kNewStaffPageBytes + length))) {
        MessageBoxById(IDS_NO_MEMORY_FOR_NEW_STAFF);
        return false;
    }
    std::memcpy(ScoreStreams.block[count], bytes.data(), bytes.size());
    uint8_t* block = ScoreStreams.block[count];
    for (int slot = count; slot > a + 1; slot--) CopySlot(slot - 1, slot);
    ScoreStreams.block[a + 1] = block;
    ScoreStreams.used[a + 1] = int32_t(bytes.size());
    StaveAttributes.wholeRow[a + 1] = false;
    CopyStaffLooks(a, a + 1);
    wcsncpy(StaveAttributes.name[a + 1], NewStaffName, kStaveNameChars - 1);
    StaveAttributes.name[a + 1][kStaveNameChars - 1] = 0;
    MainScore.staveCount = count + 1;
    for (int k = 0; k < RecordCount(); k++)
        if (RowRecords.staff[k] >= a + 1) ShowOnRecord(k, RowRecords.staff[k] + 1);
    MoveStreamTail(a, range.start, -length);
    ShowOnRecord(r, a + 1);
    RebuildPageStarts();
    return true;
}

// The tails of both streams from the start of row `system` exchanged.
bool ExchangeTails(int a, int b, int system) {
    const StreamRowRange ra = FindRowRange(system, a), rb = FindRowRange(system, b);
    const int32_t ta = ScoreStreams.used[a] - ra.start, tb = ScoreStreams.used[b] - rb.start;
    if ((ta < tb + kMoveSlack && !GrowStaffStream(a, tb - ta + kMoveSlack)) ||
        (tb < ta + kMoveSlack && !GrowStaffStream(b, ta - tb + kMoveSlack))) {
        MessageBoxById(IDS_NO_MEMORY_TO_MOVE_STAVES);
        return false;
    }
    std::vector<uint8_t> scratch;
    try {
        scratch.assign(ScoreStreams.block[a] + ra.start, ScoreStreams.block[a] + ra.start + ta);
    } catch (const std::bad_alloc&) {
        MessageBoxById(IDS_NO_MEMORY_TO_SWAP_STAVES);
        return false;
    }
    std::memmove(ScoreStreams.block[a] + ra.start, ScoreStreams.block[b] + rb.start, size_t(tb));
    ScoreStreams.used[a] = ra.start + tb;
    std::memcpy(ScoreStreams.block[b] + rb.start, scratch.data(), scratch.size());
    ScoreStreams.used[b] = rb.start + ta;
    return true;
}

// The first record that shows a lower staff than the one above it in its system; -1 when none.
int FirstRecordOutOfOrder() {
    for (int k = 1; k < RecordCount(); k++)
        if (RowRecords.system[k] == RowRecords.system[k - 1] && RowRecords.staff[k] < RowRecords.staff[k - 1])
            return k;
    return -1;
}

// Page 1: staves a and b swap their instruments from row `system` on, each
// keeping its earlier rows, until every system's staves ascend again.
bool SwapFromRow(int a, int b, int system) {
    const int count = StaffCount();
    for (int round = 0; round < kMaxSwapRounds; round++) {
        if (!ExchangeTails(a, b, system)) return false;
        std::swap(ScoreStreams.block[a], ScoreStreams.block[b]);
        std::swap(ScoreStreams.used[a], ScoreStreams.used[b]);
        std::swap(StaveAttributes.name[a], StaveAttributes.name[b]);
        for (int k = 0; k < RecordCount() && RowRecords.system[k] != system; k++) {
            if (RowRecords.staff[k] == a)
                ShowOnRecord(k, b);
            else if (RowRecords.staff[k] == b)
                ShowOnRecord(k, a);
        }
        RebuildStaffPageStarts(a);
        RebuildStaffPageStarts(b);
        const int k = FirstRecordOutOfOrder();
        if (k < 0) return true;
        a = RowRecords.staff[k];
        b = RowRecords.staff[k - 1] + 1 < count ? RowRecords.staff[k - 1] + 1 : RowRecords.staff[k - 1];
        system = RowRecords.system[k];
    }
    MessageBoxById(IDS_STAVES_CANNOT_BE_SHIFTED);
    return true;
}

enum class Room { kMade, kStopped };

// The rows after (down) or before the clicked record r in its system move
// to free staff numbers so that the numbers between a and b are free.
Room MakeRoom(int a, int b, int r, bool down) {
    const int system = RowRecords.system[r], count = StaffCount();
    const int step = down ? 1 : -1, need = down ? b - a : a - b;
    int found = 0, reached = -1, last = -1;
    for (int k = r + step; InSystem(k, system) && found < need; k += step) {
        const int beyond = InSystem(k + step, system) ? RowRecords.staff[k + step] : (down ? count : 0);
        // Rows out of order leave no gap: the walk never passes `beyond` or leaves the staves.
        for (int x = RowRecords.staff[k] + step; (down ? x < beyond : x > beyond) && found < need;
             x += step) {
            found++;
            reached = x;
        }
        last = k;
    }
    if (found < need) {
        const int neighbour = r + step;
        if (IsFirstUse(neighbour)) {
            ExchangeStaves(b, a + step);
            ShowOnRecord(neighbour, RowRecords.staff[neighbour] + step);
            RepaintStaffLabels();
            ReassignStaff(a, a + step, true);
        } else {
            MessageBoxById(down ? IDS_NO_FREE_STAVES_BELOW : IDS_NO_FREE_STAVES_ABOVE);
        }
        return Room::kStopped;
    }
    for (int k = last, to = reached; k != r; k -= step, to -= step) {
        if (RowRecords.staff[k] == to) continue;
        if (!MoveRowSegment(RowRecords.staff[k], to, system)) return Room::kStopped;
        ShowOnRecord(k, to);
    }
    return Room::kMade;
}

void RenameStaff(int a) {
    wcsncpy(StaveAttributes.name[a], NewStaffName, kStaveNameChars - 1);
    StaveAttributes.name[a][kStaveNameChars - 1] = 0;
    ScoreSaved = false;
    SetScoreWindowTitles(ScoreFilePath);
    RepaintStaffLabels();
    RealignScorePage();
    SaveWorkingPageData(false);
}

// The record's row moves from staff `from` to `to`, the record standing as the clicked one.
void MoveRecordRow(int record, int from, int to) {
    const int32_t saved = EditState.LabelHit;
    EditState.LabelHit = record + 4;
    ReassignStaff(from, to, false);
    EditState.LabelHit = saved;
}

// The staff number `n` free numbers away from a (up or down), skipping
// those the system's rows after (before) the clicked one show; -1 when the
// staves run out first.
int NthFreeStaff(int a, int n, bool down) {
    const int count = StaffCount();
    for (int x = down ? a + 1 : a - 1; down ? x < count : x >= 1; x += down ? 1 : -1) {
        if (down ? IsStaffShownAfterInRow(x) : IsStaffShownBeforeInRow(x)) continue;
        if (--n == 0) return x;
    }
    return -1;
}

void FinishReassignment() {
    RowRecordCount = 0;
    CurrentRow = -1;
    if (MainScore.staveCount > 1 && ScorePages.pageCount > 0) RelayoutScoreView();
    SaveWorkingPageData(false);
    InvalidateIfVisible(ScoreViewWindow);
}

}  // namespace

StreamRowRange FindRowRange(int row, int staff) {
    const uint8_t* stream = staff >= 0 && staff < kScoreSlotCount ? ScoreStreams.block[staff] : nullptr;
    const int32_t used = stream ? ScoreStreams.used[staff] : 0;
    const StreamRowRange fewer{std::max(used - 1, 0), std::max(used - 1, 0)};
    int32_t at = std::min(CurrentPageStart(staff), used);
    for (int ends = 0; ends < row;) {
        if (at >= used || stream[at] == kPageStartByte || stream[at] == kEndOfStreamByte) return fewer;
        if (stream[at] == kSystemEndByte) ends++;
        int32_t next = NextTokenOffset(stream, at, used);
        if (next <= at) return fewer;
        at = next;
    }
    StreamRowRange range{at, at};
    while (range.end < used && stream[range.end] != kSystemEndByte && stream[range.end] != kPageStartByte &&
           stream[range.end] != kEndOfStreamByte) {
        int32_t next = NextTokenOffset(stream, range.end, used);
        if (next <= range.end) break;
        range.end = next;
    }
    return range;
}

bool MoveRowSegment(int from, int to, int row) {
    const StreamRowRange source = FindRowRange(row, from);
    const int32_t length = source.end - source.start;
    if (length <= 0) return true;
    if (!GrowStaffStream(to, length + kMoveSlack)) {
        MessageBoxById(IDS_NO_MEMORY_TO_MOVE_STAVES);
        return false;
    }
    const StreamRowRange target = FindRowRange(row, to);
    MoveStreamTail(to, target.start, length);
    std::memcpy(ScoreStreams.block[to] + target.start, ScoreStreams.block[from] + source.start,
                size_t(length));
    MoveStreamTail(from, source.start, -length);
    return true;
}

void RebuildStaffPageStarts(int staff) {
    if (staff < 0 || staff >= kScoreSlotCount) return;
    int32_t starts[kMaxScorePages];
    const int32_t used = ScoreStreams.used[staff];
    int found = ScoreStreams.block[staff]
                    ? FindStreamPageStarts(ScoreStreams.block[staff], used, starts, kMaxScorePages)
                    : 0;
    found = std::min(found, kMaxScorePages);
    for (int p = 1; p <= std::min(int(ScorePages.pageCount), kMaxScorePages); p++)
        ScorePages.pageStarts[p][staff] = p <= found ? starts[p - 1] : std::max(used - 1, 0);
}

bool IsStaffStreamEmpty(int staff) {
    if (staff < 1 || staff >= StaffCount()) return false;
    return OnlyRowEnds(ScoreStreams.block[staff], 0, ScoreStreams.used[staff]);
}

bool IsStaffShownBeforeInRow(int staff) {
    const int r = ClickedRecord();
    return r >= 0 && RecordShowing(r, staff, false) >= 0;
}

bool IsStaffShownAfterInRow(int staff) {
    const int r = ClickedRecord();
    return r >= 0 && RecordShowing(r, staff, true) >= 0;
}

void RepaintStaffLabels() {
    LayoutStaffNameLabels();
    InvalidateIfVisible(ScoreViewWindow);
}

void ReassignStaff(int a, int b, bool nested) {
    const int count = StaffCount(), r = ClickedRecord();
    if (a == b || r < 0 || a < 1 || a >= count || b < 1 || b > count) return;
    const int system = RowRecords.system[r];
    const bool firstUse = IsFirstUse(r);
    if (b == count) {
        if (firstUse) {
            RenameStaff(a);
            return;
        }
        if (!OpenNewStaff(a, r)) return;
        FinishMove(nested);
        return;
    }
    int recordOfB = -1;
    for (int k = 0; k < RecordCount() && recordOfB < 0; k++)
        if (RowRecords.system[k] == system && RowRecords.staff[k] == b) recordOfB = k;
    if (ScorePages.currentPage <= 1 && (firstUse || (recordOfB >= 0 && IsFirstUse(recordOfB)))) {
        if (SwapFromRow(a, b, system)) FinishMove(nested);
        return;
    }
    if (IsStaffStreamEmpty(b)) CopyStaffLooks(a, b);
    const bool down = b > a;
    const int neighbour = down ? r + 1 : r - 1;
    if (InSystem(neighbour, system) &&
        (down ? RowRecords.staff[neighbour] <= b : RowRecords.staff[neighbour] >= b) &&
        MakeRoom(a, b, r, down) == Room::kStopped)
        return;
    if (!MoveRowSegment(a, b, system)) return;
    ShowOnRecord(r, b);
    FinishMove(nested);
}

void ReassignStaffOfRow(int a, int b) {
    const int count = StaffCount(), r = ClickedRecord();
    if (r < 0 || a == b || a < 1 || a >= count || b < 1 || b > count) return;
    if (RowRecords.staff[r] != a) return;  // not the clicked row's staff: no row of it to move
    if (b == count) {
        ReassignStaff(a, b, false);
    } else {
        const bool down = b > a;
        int slot = NthFreeStaff(a, down ? b - a : a - b, down);
        if (slot < 0) {  // the system's other rows leave no room: said, rather than ignored
            MessageBoxById(down ? IDS_NO_FREE_STAVES_BELOW : IDS_NO_FREE_STAVES_ABOVE);
            return;
        }
        // The staff nearest the slot that a row beyond the clicked one shows
        // moves into it, leaving its own number as the next slot.
        for (;;) {
            int from = a, record = r;
            for (int x = down ? slot - 1 : slot + 1; x != a; x += down ? -1 : 1) {
                int k = RecordShowing(r, x, down);
                if (k >= 0) {
                    from = x;
                    record = k;
                    break;
                }
            }
            MoveRecordRow(record, from, slot);
            if (from == a || RowRecords.staff[record] != slot) break;  // done, or a message ended it
            slot = from;
        }
    }
    FinishReassignment();
}

void ReassignStaffOfRecord(int record, int b) {
    if (record < 0 || record >= RecordCount()) return;
    EditState.LabelHit = record + 4;
    ReassignStaffOfRow(RowRecords.staff[record], b);
}
