// tokenedits.h: what every token edit keeps in step. A staff's stream with its
// byte count and the page starts of its later pages, the hit-box list with the
// rows' first boxes, and the placement entries with their marks describe one
// page together: hit box i, entry i and the i-th drawn token belong together.
// Insertion, deletion and note ordering change them only through these
// routines. UI thread.
#pragma once

#include <cstdint>
#include <span>

#include "render/hitboxes.h"
#include "score/score.h"

// The token of hit box `index` when it lies wholly inside its stream; null
// otherwise.
uint8_t* HitBoxToken(int index);
// The row whose range of hit boxes holds `index` (65536 when none). A box at
// the end of the list belongs to the last row.
int RowOfHitBox(int index);
const int kNoRow = 65536;

// Makes room for `extra` more bytes beyond the staff's used count, in 32-byte
// steps. False when the heap refuses; the stream is then as it was.
bool GrowStaffStream(int staff, int32_t extra);
// Tests make every growth fail (true) or succeed again (false).
void SetStreamGrowthFailureForTesting(bool fail);

// The bytes from `at` on move by delta (up when positive, leaving a gap;
// down when negative, dropping -delta bytes at `at`); the byte count and the
// starts of the staff's later pages follow. The room must be there.
void MoveStreamTail(int staff, int32_t at, int32_t delta);
// Every hit box of `staff` from list index `from` on whose offset is at or
// after `at` moves by delta.
void ShiftStaffHitBoxes(int staff, int from, int32_t at, int32_t delta);

// The hit-box list and the entries are both below 4096: an object can be added.
bool ObjectTablesHaveRoom(int objects = 1);
// Opens slot `index` of the hit boxes and the entries (later ones move up) with
// the box and entry given; the rows after `row` start one box later. The
// caller has checked ObjectTablesHaveRoom.
void OpenObjectSlot(int index, const ObjectHitBox& box, const ScoreIndexEntry& entry, int row);
// Closes slot `index` of both tables; the rows after `row` start one box sooner.
void CloseObjectSlot(int index, int row);

// Every index that names an object (cursor, hover box, selection) follows an
// opened (+1) or closed (-1) slot at `index`; a closed object's own index
// becomes -1 in the selection list and the cursor.
void FollowObjectSlot(int index, int delta);

// An edit that runs over several objects keeps the ones it has still to
// visit in a work list: every slot opened, closed or moved (insertion,
// deletion, note ordering, re-attachment) maps its entries as it maps the
// selection, and a closed object's entry becomes -1. So the edit visits each
// object once, whatever its steps insert, merge or reorder. One list at a
// time; the list ends with the object.
class ObjectWorkList {
public:
    ObjectWorkList(int16_t* list, int count);
    ~ObjectWorkList();
    ObjectWorkList(const ObjectWorkList&) = delete;
    ObjectWorkList& operator=(const ObjectWorkList&) = delete;
};
// The entries of the work list in force (none: an empty span).
std::span<int16_t> ActiveObjectWorkList();
// Maps every entry of the work list in force that names an object.
template <typename Follow>
void FollowObjectWorkList(Follow follow) {
    for (int16_t& k : ActiveObjectWorkList())
        if (k >= 0) k = int16_t(follow(int32_t(k)));
}

// The voice of a chord, rest or attribute token; -1 for other kinds.
int TokenVoice(const uint8_t* token);
void SetTokenVoice(uint8_t* token, int voice);
// The stacked flag of chords and of rests that are not multi-bar rests.
bool IsStackedObject(const uint8_t* token);
bool IsMultiBarRest(const uint8_t* token);
// A control token below 0x80: a bar line.
inline bool IsBarLineToken(const uint8_t* token) { return (token[0] & 0x87) == 0; }
