// tokenedits.cpp: see tokenedits.h.
#include "editing/tokenedits.h"

#include <algorithm>
#include <cstring>

#include "editing/editstate.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/datafile.h"
#include "views/hover.h"

namespace {

// Keeps a page's parallel records in step while tokens come, go or change length: the staff's
// bytes, the hit boxes, the index entries with their marks, and the box ranges of the rows. An
// insertion first secures room in the tables and the stream, then shifts the offsets behind the
// place, opens a slot and moves the stream's tail before it writes its bytes. FollowObjectSlot
// carries the cursor, hover box, selection and work list over to the new numbering. The token
// helpers at the end read and write voice and stacking by token kind.
const int32_t kStreamGrowthBytes = 32;
// Tested before any room is computed, so even a growth that already fits fails while this is set.
bool gFailGrowth = false;

// The first box of the row after `row`, or the list's end.
int RowEnd(int row) {
    return row + 1 < StaffRowExtents.count ? StaffRowExtents.rows[row + 1].firstHitBox : HitBoxCount();
}

// The edited row keeps its first box and only its end moves, while later rows move whole. With
// kNoRow no row index reaches the limit, so all rows stay as they are.
void ShiftLaterRows(int row, int delta) {
    int rows = std::min(int(StaffRowExtents.count), kMaxStaffRows);
    for (int r = 0; r < rows; r++) {
        StaffRowExtent& e = StaffRowExtents.rows[r];
        if (r > row) e.firstHitBox += delta;
        if (r >= row) e.lastHitBox += delta;
    }
}

}  // namespace

uint8_t* HitBoxToken(int index) {
    if (index < 0 || index >= HitBoxCount()) return nullptr;
    const ObjectHitBox& box = ObjectHitBoxes[index];
    if (box.staff < 0 || box.staff >= kScoreSlotCount) return nullptr;
    uint8_t* stream = ScoreStreams.block[box.staff];
    // The whole token must end within the used bytes, so a caller that gets a pointer can read its
    // fields without running past the stream.
    if (!stream || box.offset < 0 || !TokenFitsBefore(stream, box.offset, ScoreStreams.used[box.staff]))
        return nullptr;
    return stream + box.offset;
}

int RowOfHitBox(int index) {
    int rows = std::min(int(StaffRowExtents.count), kMaxStaffRows);
    for (int r = 0; r < rows; r++) {
        int first = StaffRowExtents.rows[r].firstHitBox, end = RowEnd(r);
        // Row ends are exclusive; only the last row also accepts its end, the position behind the
        // last object.
        if (index >= first && (index < end || (r == rows - 1 && index == end))) return r;
    }
    return kNoRow;
}

bool GrowStaffStream(int staff, int32_t extra) {
    if (staff < 0 || staff >= kScoreSlotCount || extra < 0 || gFailGrowth) return false;
    int32_t capacity = ScoreStreamCapacity(ScoreStreams, staff);
    // The sum is taken in 64 bits because used plus extra could overflow 32.
    int64_t shortfall = int64_t(ScoreStreams.used[staff]) + extra - capacity;
    if (shortfall <= 0) return true;
    // Rounds up to whole steps: a shortfall of 1 adds 32 bytes, one of 33 adds 64.
    size_t step = size_t((shortfall + kStreamGrowthBytes - 1) / kStreamGrowthBytes * kStreamGrowthBytes);
    void* block = ScoreStreams.block[staff];
    if (!InsertBytesInBlock(&block, size_t(capacity), step)) return false;
    // The block's address may have changed, so token pointers taken before a growth must be
    // fetched again.
    ScoreStreams.block[staff] = static_cast<uint8_t*>(block);
    return true;
}

void SetStreamGrowthFailureForTesting(bool fail) { gFailGrowth = fail; }

// Source and target overlap, hence memmove. With 100 bytes used, at 40 and delta -5, the 55 bytes
// from 45 on move down to 40.
void MoveStreamTail(int staff, int32_t at, int32_t delta) {
    uint8_t* stream = ScoreStreams.block[staff];
    int32_t& used = ScoreStreams.used[staff];
    if (delta > 0)
        std::memmove(stream + at + delta, stream + at, size_t(used - at));
    else if (delta < 0)
        std::memmove(stream + at, stream + at - delta, size_t(used - at + delta));
    used += delta;
    int last = std::min(ScorePages.pageCount, int32_t(kMaxScorePages));
    // The edit lies on the current page, so its own start and those before it stay; page 1's start
    // is not moved either.
    for (int p = std::max(ScorePages.currentPage + 1, int32_t(2)); p <= last; p++)
        ScorePages.pageStarts[p][staff] += delta;
}

void ShiftStaffHitBoxes(int staff, int from, int32_t at, int32_t delta) {
    for (int i = std::max(from, 0); i < HitBoxCount(); i++) {
        ObjectHitBox& b = ObjectHitBoxes[i];
        // A box exactly at the insertion offset moves too, since its token ends up behind the new
        // one.
        if (b.staff == staff && b.offset >= at) b.offset += delta;
    }
}

bool ObjectTablesHaveRoom(int objects) {
    return HitBoxCount() + objects <= kMaxObjectHitBoxes &&
           MainScore.entryCount + objects <= kMaxScoreIndexEntries;
}

void OpenObjectSlot(int index, const ObjectHitBox& box, const ScoreIndexEntry& entry, int row) {
    int boxes = HitBoxCount();
    index = std::clamp(index, 0, boxes);
    std::copy_backward(ObjectHitBoxes + index, ObjectHitBoxes + boxes, ObjectHitBoxes + boxes + 1);
    ObjectHitBoxes[index] = box;
    ObjectHitBoxCount = int16_t(boxes + 1);
    // Held one below the limit so that the copy one place up stays inside the arrays.
    int entries = std::clamp(int(MainScore.entryCount), 0, kMaxScoreIndexEntries - 1);
    // There can be fewer entries than boxes; a slot beyond their end is left out, as it would
    // leave a gap of unset entries.
    if (index <= entries) {
        std::copy_backward(MainScore.entries + index, MainScore.entries + entries,
                           MainScore.entries + entries + 1);
        std::copy_backward(MainScore.entryMarks + index, MainScore.entryMarks + entries,
                           MainScore.entryMarks + entries + 1);
        MainScore.entries[index] = entry;
        MainScore.entryMarks[index] = 0;
        MainScore.entryCount = int16_t(entries + 1);
    }
    ShiftLaterRows(row, 1);
}

void CloseObjectSlot(int index, int row) {
    int boxes = HitBoxCount();
    if (index < 0 || index >= boxes) return;
    std::copy(ObjectHitBoxes + index + 1, ObjectHitBoxes + boxes, ObjectHitBoxes + index);
    ObjectHitBoxCount = int16_t(boxes - 1);
    int entries = std::clamp(int(MainScore.entryCount), 0, kMaxScoreIndexEntries);
    if (index < entries) {
        std::copy(MainScore.entries + index + 1, MainScore.entries + entries, MainScore.entries + index);
        std::copy(MainScore.entryMarks + index + 1, MainScore.entryMarks + entries,
                  MainScore.entryMarks + index);
        MainScore.entryCount = int16_t(entries - 1);
    }
    ShiftLaterRows(row, -1);
}

void FollowObjectSlot(int index, int delta) {
    // With slot 5 opened, 5 becomes 6 and 4 stays; with slot 5 closed, 5 becomes -1 and 6 becomes
    // 5. Indexes already negative are not passed in.
    auto follow = [index, delta](int32_t k) -> int32_t {
        if (k < index) return k;
        if (delta < 0 && k == index) return -1;
        return k + delta;
    };
    if (EditState.CurrentObject >= 0) EditState.CurrentObject = follow(EditState.CurrentObject);
    if (HoverBox >= 0) HoverBox = follow(HoverBox);
    for (int i = 0; i < EditState.SelectionCount; i++)
        if (EditState.SelectionList[i] >= 0)
            EditState.SelectionList[i] = int16_t(follow(EditState.SelectionList[i]));
    FollowObjectWorkList(follow);
}

namespace {
std::span<int16_t> gWorkList;
}

// The span refers to the caller's array, which must outlive this object; its entries are rewritten
// in place.
ObjectWorkList::ObjectWorkList(int16_t* list, int count) { gWorkList = {list, size_t(std::max(count, 0))}; }
ObjectWorkList::~ObjectWorkList() { gWorkList = {}; }
std::span<int16_t> ActiveObjectWorkList() { return gWorkList; }

int TokenVoice(const uint8_t* t) {
    switch (TokenKindOf(t)) {
    case kChordToken: return DecodeChordFields(t).voice;
    case kRestToken: return RestToken::Voice::Get(t);
    case kAttributeToken: return AttributeToken::Voice::Get(t);
    default: return -1;
    }
}

void SetTokenVoice(uint8_t* t, int voice) {
    switch (TokenKindOf(t)) {
    case kChordToken: EditChordFields(t, [&](ChordFields& c) { c.voice = voice; }); break;
    case kRestToken: RestToken::Voice::Set(t, voice); break;
    case kAttributeToken: AttributeToken::Voice::Set(t, voice); break;
    default: break;
    }
}

bool IsMultiBarRest(const uint8_t* t) { return TokenKindOf(t) == kRestToken && RestToken::MultiBar::Get(t); }

bool IsStackedObject(const uint8_t* t) {
    if (TokenKindOf(t) == kChordToken) return DecodeChordFields(t).startsWithPrevious;
    // The multi-bar test comes first, so SharesTime is read only from ordinary rests.
    return TokenKindOf(t) == kRestToken && !IsMultiBarRest(t) && RestToken::SharesTime::Get(t);
}
