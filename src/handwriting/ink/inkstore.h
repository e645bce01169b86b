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
// Ink units: a staff space is 37.5, a five-line staff 150. Stroke points are
// bar-local in x and part coordinates in y, so moving a bar never touches its
// strokes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "building/tracks.h"

const int kMaxInkParts = 64;
const int32_t kCurrentInkPart = 99999;  // a part index meaning the current part
const int32_t kPenLiftX = -1073741824;  // x of a point separating two pen-down runs
const double kInkStaffSpace = 37.5;     // ink units
const int32_t kNewInkBarWidth = 450;    // ink units
const uint8_t kDefaultPenWidth = 7;     // ink units
const uint8_t kEraserPenWidth = 14;     // ink units
const int kMaxStrokeItems = 16;
const int32_t kMaxStrokeRasterWidth = 30000;  // ink units
const int32_t kMaxStrokeRasterHeight = 3000;  // ink units

// Item types the store itself looks at.
const int32_t kClefItem = 14;
const int32_t kKeySignatureItem = 16;
// Fields of a barline record (the payload of barline links): style, repeat
// (int32) and ending number (byte).
const int kBarlineStyleAt = 64;
const int kBarlineRepeatAt = 68;
const int kBarlineEndingAt = 72;

// The handwriting tools a stroke can be written with.
const int32_t kPenTool = 25;
const int32_t kRedInkTool = 28;
const int32_t kTemplateInkTool = 29;
const int32_t kEraserTool = 30;

// InkBar::flags.
const uint8_t kBarNeedsRecognition = 0x01;
const uint8_t kBarSeveralVoices = 0x02;      // passed to the next recognition
const uint8_t kBarKeyChangeRemarked = 0x04;  // the column was re-marked after a key change
const uint8_t kBarAdaptProfile = 0x08;
const uint8_t kBarPickUp = 0x10;
const uint8_t kBarAlignmentChanged = 0x20;
const uint8_t kBarNotationChanged = 0x40;  // typeset even while it is the current bar
const uint8_t kBarTypesetNow = 0x80;

// InkStroke::flags.
const uint16_t kStrokeSelected = 0x0001;
const uint16_t kStrokeEraser = 0x0002;
const uint16_t kStrokeUndoHeld = 0x0008;
const uint16_t kStrokePlayLive = 0x0010;
const uint16_t kStrokeRedInk = 0x0020;
const uint16_t kStrokeTemplateInk = 0x0040;
const uint16_t kStrokeNaturalKey = 0x0080;
const uint16_t kStrokeRecognised = 0x0100;
const uint16_t kStrokeGroupConfirmed = 0x0200;
const uint16_t kStrokeSingleSymbol = 0x0400;
const uint16_t kStrokeItemsGiven = 0x0800;
const uint16_t kStrokeRenewItemIds = 0x1000;
const uint16_t kStrokeChangedAfterTypeset = 0x4000;
const uint16_t kStrokeTypeset = 0x8000;
const uint16_t kToolStrokeFlags = kStrokeEraser | kStrokeRedInk | kStrokeTemplateInk;

struct InkPoint {
    int32_t x, y;
};

// A symbol recognition (or the user) attached to a stroke. Items of one id
// form one symbol, possibly across strokes.
struct StrokeItem {
    int32_t type;
    int32_t left, top, right, bottom;  // bar-local
    int32_t packedPosition;            // the library element it was made from; 0 when typed
    int32_t id;                        // group id, 0 none
    int32_t linkId;                    // the group it attaches to
    int32_t coverage;                  // raster pixels of the stroke inside the box
    uint8_t staff;                     // 0 or 1
    int32_t packedPair;                // key-signature items: kind << 8 | index
    void* payload;                     // ItemPayloadSize(type) bytes, owned; may be null
};

enum StrokeLinkKind : int32_t {
    kClefLink = 1,
    kTimeSignatureLink = 2,
    kKeySignatureLink = 3,
    kBarlineLink = 4,
    kFirstTextLink = 5,
    kLastTextLink = 11,
};

// A stroke standing for one whole symbol, with its own copy of the record.
struct StrokeLink {
    int32_t kind;   // StrokeLinkKind
    void* payload;  // StrokeLinkPayloadSize(kind) bytes, owned
    int32_t staff;
    uint8_t header;     // 1 for the signatures written at the start of a part
    int32_t alignment;  // clefs: what placing the template returned
};

// A 1-bit image of a stroke for the recogniser; rows padded to 4 bytes.
struct StrokeRaster {
    uint8_t* bits;
    int32_t left, top, right, bottom;
    int32_t rowBytes;
};

struct InkStroke {
    InkPoint* points;  // owned
    uint32_t pointCount;
    uint8_t penWidth;
    uint8_t kind;  // 0 none, 1 near-horizontal line, 2 near-vertical line
    uint16_t flags;
    int32_t id;
    StrokeItem* items[kMaxStrokeItems];
    uint8_t itemCount;
    StrokeRaster raster;
    int32_t inkAmount;
    StrokeLink* link;     // null unless the stroke stands for one symbol
    InkStroke* next;      // newer
    InkStroke* previous;  // older
};

struct InkBarNotes {
    TrackNote* notes;  // owned
    int32_t count;
};

// The bar's recognised score stream and the page of the one-bar score it came
// from (width, height, left, top, right, bottom margin).
struct ExtraScoreData {
    uint8_t* bytes;  // owned
    int32_t length;
    int32_t page[6];
};

struct InkBar {
    InkStroke* firstStroke;
    InkStroke* lastStroke;
    InkStroke* committedStroke;  // strokes after it are pending
    InkBarNotes notes[kMaxTrackStaves];
    ExtraScoreData extra;
    int32_t staffCount;  // 1 or 2; 0 reads as 1
    int32_t width;
    uint8_t flags;
    int32_t id;
    InkBar* next;
    InkBar* previous;
};

struct BitPlanes {
    uint8_t* planes[2];
    int32_t width, height, count;
};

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
// The item of greatest coverage (the first on ties), or null.
const StrokeItem* PrincipalItem(const InkStroke& stroke);

// A committed stroke of the bar with that id; null for id 0.
InkStroke* FindStrokeById(InkBar* bar, int32_t id);
void FreeStroke(InkStroke* stroke);

// Bytes of an item's payload by its type; 0 for types without one.
int32_t ItemPayloadSize(int32_t type);
// Bytes of a link's payload by its kind; 0 for unknown kinds.
int32_t StrokeLinkPayloadSize(int32_t kind);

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
