// itemlinks.h: re-linking a bar's items after an edit or a result: which
// stem a head belongs to, which head an accidental or dot, which stem or rest
// a mark; dropping links that dangle or join the wrong types; confirming the
// strokes of complete note groups (flag 0x200); and the item utilities the
// rest of the mode uses (moving, copying and renumbering items, lookups).
//
// Portable, on the records alone; the caller holds InkStoreMutex (the
// store's RelinkBarItems takes it). The group-flag primitives are
// strokeitems.h's.
#pragma once

#include <cstdint>

#include "handwriting/ink/strokeitems.h"

// Operations of RelinkBarItems.
enum RelinkOperation : int32_t {
    kRelinkEdit = 0,         // needs the stroke
    kRelinkGestureMove = 1,  // a move starts: beams and flags leave their stems
    kRelinkSymbolGesture = 2,
    kRelinkGesture3 = 3,
    kRelinkGesture4 = 4,
    kRelinkGesturePropagate = 5,  // stem items first copied to their heads
    kRelinkMenuEdit = 6,
    kRelinkKeepLinks7 = 7,
    kRelinkKeepLinks8 = 8,
    kRelinkResult = 9,  // after a recognition result, for one stroke
};

// The bar's items re-evaluated after an operation; the stroke is optional
// except for operations 0 and 9.
void RelinkBarItemsIn(int32_t operation, InkBar* bar, InkStroke* stroke);
void FindLinkAnchor(InkBar* bar, StrokeItem* item);
// Null item: every dangling or type-incompatible link of the bar.
void PruneLinks(InkBar* bar, StrokeItem* item);
bool RefreshGroupStates(InkBar* bar);
// Before the library reads the bar: a group of items goes to the library
// whole, as the elements it already is, or not at all. The recogniser hands
// known elements back as given and reads only the strokes no known element
// names, so new ink can never join part of a group: a quarter whose head
// stroke is read again while its stem stays known loses the head, and an
// outline read again beside its known filling comes back as a second note.
// So ink to be read afresh (no link, no tool bits, no symbols given, not in
// the recognised state) opens every group it carries items of and every
// group whose ink its own ink touches (boxes with the pen's margin meet); the
// strokes of an opened group, and recognised strokes without items that
// ink to be read touches, leave the recognised state and are read afresh
// with it. Strokes with symbols given keep their state. Answers how many
// strokes were opened.
int OpenGroupsJoinedByNewInk(InkBar* bar);
bool ConfirmStemGroup(InkBar* bar, int32_t stemId);
void ConfirmHeadGroup(InkBar* bar, const StrokeItem& head);
void UnlinkGroupAfterStem(InkBar* bar, int32_t stemId, bool all);
// Keeps the bar's ink in a staff area `partHeight` units tall, right of x 0.
void ClampBarInkToHeight(InkBar* bar, int32_t partHeight);

void MoveStrokeItems(InkStroke* stroke, int32_t dx, int32_t dy);
// False when a payload copy cannot be made (the target then has the items
// copied so far).
bool CopyStrokeItems(InkStroke* target, const InkStroke& source, int32_t staff, bool markPasted);
void RenumberPastedItems(InkBar* bar, bool pastedOnly, bool includeUndo);
int32_t NextItemId(const InkBar* bar);

// A head as live playback reads it: the head record (box, staff position,
// accidental kind, dot count) then the duration code and staff.
struct NoteItemDescription {
    int32_t left, top, right, bottom;
    uint8_t staffPosition;
    int32_t accidental;
    int32_t dots;
    int32_t duration;
    uint8_t staff;
};
bool DescribeNoteItem(const InkBar& bar, const StrokeItem& head, NoteItemDescription* out);

// Lookups.
StrokeItem* TopItem(const InkStroke& stroke);
InkStroke* FindNoteStrokeByLink(const InkBar& bar, const StrokeItem& item);
StrokeItem* FindItemById(const InkBar& bar, int32_t id, bool needPayload, bool recognisedOnly,
                         InkStroke** outStroke);
void* GetItemPayload(const InkBar& bar, const StrokeItem& item);
void FreeStrokeItems(InkStroke* stroke);
