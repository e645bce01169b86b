// inkstore.h: everything written in the handwriting area. A part is a note
// track; its bars hold their strokes oldest first, each stroke the symbols
// recognition attached to it (items) and, for ink that stands for one whole
// symbol, a link to that symbol's record. Bars also carry their recognised
// notes for the conversion to the main score.
//
// The recognition worker reads and writes the store beside the UI thread, so
// every list is guarded by InkStoreMutex, a recursive mutex. The operations
// that walk or change lists take it themselves; FreeStroke, IsSecondBar, the
// raster and bit-plane buffers and ItemPayloadSize expect their caller to hold
// it while the records they touch are in a bar.
//
// The records and their units are in handwriting/geometry/inkrecords.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "building/tracks.h"
#include "handwriting/geometry/inkrecords.h"

extern HANDLE InkStoreMutex;    // null until the handwriting mode starts
extern int32_t CurrentInkPart;  // negative when there is none
extern int32_t NextInkBarId;
extern int32_t NextInkStrokeId;
extern uint8_t PenWidthSetting;
extern int32_t CurrentTool;

// What the store asks of the rest of the mode: the barline a new bar ends with
// and the marking of a bar whose context changed. Unset, bars get no barline
// and marking sets the bar's needs-recognition flag.
struct InkStoreHooks {
    void (*placeBarlineTemplate)(InkBar* bar, int32_t part, int32_t staffCount, int32_t x) = nullptr;
    void (*markBarDirty)(InkBar* bar) = nullptr;
    void (*fitBarWidthToInk)(InkBar* bar) = nullptr;
};
void SetInkStoreHooks(const InkStoreHooks& hooks);
InkStoreHooks GetInkStoreHooks();

// Makes the recursive mutex once; false when it cannot be made.
bool CreateInkStoreMutex();

// Holds InkStoreMutex for its scope (nothing while the mutex does not exist).
class InkStoreLock {
public:
    InkStoreLock();
    ~InkStoreLock();
    InkStoreLock(const InkStoreLock&) = delete;
    InkStoreLock& operator=(const InkStoreLock&) = delete;

private:
    bool held_;
};

// ---- Parts and bars ----------------------------------------------------------
// A part index of kCurrentInkPart stands for the current part; an index that
// names no part gives null, 0, -1 or false.

// The parts the handwriting document holds: the track count, never more
// than the 64 a score can have.
int32_t InkPartCount();
// The part's record, or null.
NoteTrack* InkPartAt(int32_t part);
// Bars before `bar` in the part (the part's bar count when it is not there).
int32_t GetBarIndex(int32_t part, const InkBar* bar);
InkBar* GetBarAtIndex(int32_t part, int32_t index);
InkBar* StepBars(InkBar* bar, int32_t steps);
InkBar* FindBarById(int32_t part, int32_t id);
// The part holding the bar (the current part first), -1 when none does.
int32_t FindPartOfBar(const InkBar* bar);
// True for a part's first bar (its header bar). Null: the current part's
// current bar; false when there is none.
bool IsFirstInkBar(const InkBar* bar);
// True for the first music bar (the bar after the header). Null: the current
// part's current bar.
bool IsSecondBar(const InkBar* bar);
// A new bar before or after `reference` (null: the part's first or last bar).
InkBar* InsertBar(InkBar* reference, bool before, int32_t part, bool needsRecognition, bool withBarline);
// A detached deep copy, or null when an allocation fails.
InkBar* CopyBar(const InkBar* bar, bool newIds, bool stripHeader);
// Frees the bar and every bar after it.
void FreeBarList(InkBar* bar);
// Frees the bar's recognised notes and its extra score data.
void FreeBarNotes(InkBar* bar);

// ---- Strokes of a bar --------------------------------------------------------
// Null bars stand for the current part's current bar.

// A new stroke with room for n points after the bar's last committed stroke;
// pending strokes go first. False when there is no bar, n is 0 or memory runs
// out.
bool AppendStroke(uint32_t n, InkBar* bar, bool plain);
// Frees the strokes newer than `mark` (all of them when null); with `keepUndoHeld`
// strokes an undo record holds are only unlinked.
void DeleteStrokesAfter(InkStroke* mark, InkBar* bar, bool keepUndoHeld);
// Takes the stroke out of the bar's list; the first, last and committed
// strokes move past it (the committed one to the older stroke). The caller
// owns it afterwards.
void UnlinkStroke(InkBar* bar, InkStroke* stroke);
// The bar attributes the stroke defines, in the codes of MarkBarsDirtyFrom:
// time signature 2, key signature 4 (also for a key-signature principal
// item), barlines 16 (a repeat, or an ending) or 32 (style 5), else 0.
int32_t GetStrokeLinkFlags(const InkStroke& stroke);

// A committed stroke of the bar with that id; null for id 0.
InkStroke* FindStrokeById(InkBar* bar, int32_t id);
void FreeStroke(InkStroke* stroke);

// A cleared raster for the box; false when it is empty, wider than 30000 or
// taller than 3000 units, or memory runs out.
bool AllocateStrokeRaster(StrokeRaster* raster, int32_t left, int32_t top, int32_t right, int32_t bottom);
void FreeStrokeRaster(StrokeRaster* raster);
// `count` (1 or 2) cleared planes of the raster row width; false when memory
// runs out or the size is out of range.
bool AllocateBitPlanes(BitPlanes* planes, int32_t width, int32_t height, int32_t count);
void FreeBitPlanes(BitPlanes* planes);

// Row bytes of a 1-bit image `width` pixels wide: whole 4-byte words.
int32_t InkRasterRowBytes(int32_t width);

// Frees the bar lists of a part; installed as the tracks' bar-list release.
void ReleaseInkPartBars(NoteTrack& track);
