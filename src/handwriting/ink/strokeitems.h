// strokeitems.h: the rules that keep the items on a bar's strokes consistent
// as groups (heads with their stem, accidentals and dots with their head,
// flags and marks with their stem or rest): item classes and palette symbol
// codes, the group-state flags of strokes, payload boxes, the staff position
// of a note with its ledger lines, coverage weights, items too small for
// their type, and stems with their beams and flags.
//
// Portable: these work on the records alone. The caller holds InkStoreMutex
// while the bar is in the store. Staff spaces and staff lines are those of
// the bar's own staff geometry (its staff count), which every bar of a part
// shares.
//
// Item payloads (int32 words, little-endian as the machine): heads (1, 2, 27,
// 28) word 0 kind, byte 4 staff position, box at 8; rests (10, 51-58) word 1
// the rest value, box at 8; stems (3) duration, direction, attached kind
// (1 beam, 0 flag), side, box at 16; marks (6, 7, 8) and tuplets word 0 kind,
// box at 4; dots box at 0.
#pragma once

#include <cstdint>

#include "handwriting/geometry/inkrecords.h"
#include "handwriting/geometry/strokegeometry.h"

// Item types.
const int32_t kHeadItem = 1;
const int32_t kHollowHeadItem = 2;
const int32_t kStemItem = 3;
const int32_t kBeamItem = 4;
const int32_t kFlagItem = 5;
const int32_t kAccidentalItem = 6;
const int32_t kArticulationItem = 7;
const int32_t kMarkItem = 8;
const int32_t kDotItem = 9;
const int32_t kRestItem = 10;
const int32_t kHairpinItem = 12;
const int32_t kSlurItem = 13;
// Stem payload words.
const int kStemDuration = 0, kStemDirection = 1, kStemAttachedKind = 2, kStemSide = 3;
// A stem counts for a group when at least this many staff spaces tall.
const double kGroupStemSpaces = 1.35;
const int32_t kNoSymbolCode = 99999;

// What the items ask of parts of the mode built elsewhere. Unset: no text
// symbol links, no undo history.
struct StrokeItemHooks {
    // The stroke becomes the predefined symbol of that palette code (text
    // symbols and signatures).
    void (*linkTextSymbolStroke)(InkBar* bar, InkStroke* stroke, int32_t symbolCode) = nullptr;
    // The largest item id the undo steps of this bar hold (0 none), and
    // their ids renumbered as a paste renumbers the bar's.
    int32_t (*highestItemIdInUndo)(const InkBar* bar) = nullptr;
    void (*renumberItemInUndo)(const InkBar* bar, int32_t oldId, int32_t newId) = nullptr;
};
void SetStrokeItemHooks(const StrokeItemHooks& hooks);
const StrokeItemHooks& GetStrokeItemHooks();

// ---- Classes and codes ----
bool IsNoteItemType(int32_t type);  // 1, 2, 27 to 30
bool IsHeadItemType(int32_t type);  // 1, 2, 27, 28
bool IsRestItemType(int32_t type);  // 10, 51 to 58
// The palette symbol code of an item: its type, or for accidentals,
// articulations, marks and hairpins the code of its subtype.
int32_t GetItemSymbolCode(const StrokeItem& item);
bool IsSameItemClass(int32_t a, int32_t b);
// Class 0 stems and rests, class 1 heads, beams, flags, articulations and
// marks, class 2 the rest.
bool ItemStaffClassMatches(int32_t staffClass, int32_t type);
// The horizontal link tolerance of a type (ink units); types 6 and 9 also set
// the vertical one, other types leave it as it is.
int32_t ItemLinkTolerance(int32_t type, int32_t* vertical);
// The predefined symbol a palette code stands for, or kNoSymbolCode.
int32_t MapItemTypeToSymbolCode(int32_t type);

// ---- Payload words ----
int32_t PayloadWord(const StrokeItem& item, int word);  // 0 without payload
void SetPayloadWord(StrokeItem* item, int word, int32_t value);
InkBox ItemBox(const StrokeItem& item);
InkBox PayloadBox(const StrokeItem& item);  // the item's box without a payload box
void SetPayloadBox(StrokeItem* item, const InkBox& box);
InkBox StrokeBox(const InkStroke& stroke);  // points' bounds, no pen margin
double BarStaffSpace(const InkBar& bar, int32_t staff);

// ---- Group flags ----
bool StrokeHasGroupNote(const InkStroke& stroke);
bool StrokeGroupHasLiveItem(const InkStroke& stroke);
// A stem at least 1.35 spaces tall or on a stroke with a group note, with no
// payload or a duration of at most 6.
bool StemCounts(const InkStroke& stroke, const StrokeItem& item, double staffSpace);
bool IsStemOrNoteGroup(const InkStroke& stroke, double staffSpace);
bool UpdateStrokeGroupFlag(InkStroke* stroke);
void RefreshStrokeGroupFlags(InkBar* bar, InkStroke* stroke);
void MarkLinkedItems(InkBar* bar, int32_t id);
bool RefreshLinkedGroupFlags(InkBar* bar, int32_t id);
// With the area's placement (HandwritingPlacement).
void MarkStrokeGroupChanged(InkBar* bar, InkStroke* stroke);
bool IsTypesetPlacementStroke(const InkStroke& stroke);

// ---- Boxes and positions ----
void SyncItemPayloadBox(StrokeItem* item, const InkStroke& stroke);
// Keeps the stroke inside a part `partHeight` units tall (left of 0 moved
// right) and gives every item the stroke's box.
void FitStrokeIntoHeight(InkStroke* stroke, int32_t partHeight);
void SetNoteStaffPosition(InkBar* bar, StrokeItem* item);
float GroupCoverageWeight(const InkBar& bar, int32_t id);
void DropSmallItems(InkBar* bar);
void PropagateStemItems(InkBar* bar);
void AssociateStemBeams(InkStroke* stroke, InkBar* bar, StrokeItem* item, bool attach);
void CollectStrokeIdsByItemId(const InkBar& bar, int32_t ids[16], int32_t id);
// Of a library query's kind against the item found for its stroke (null:
// none found).
bool QueryKindMatchesItem(int32_t kind, const StrokeItem* item);

// ---- Symbols given by the user ----
// The stroke gets the symbol of `code` (see SetStrokeItemSymbol); the caller
// holds the store. False when nothing changed.
bool ApplyStrokeItemSymbol(InkBar* bar, InkStroke* stroke, int32_t code, int32_t groupId, int itemIndex);
// The symbol gesture over the bar's selected strokes; true when items changed
// (the bar then needs re-linking, by the caller).
bool RetypeStrokesOfBar(InkBar* bar, int32_t code, bool keepItems);
