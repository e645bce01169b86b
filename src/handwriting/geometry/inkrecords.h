// inkrecords.h: the records of the handwriting ink store (bars, strokes, the
// symbols attached to strokes and the links of whole-symbol ink) with their
// units and flags. Portable, so that stroke geometry, the recogniser's page
// mode and the tools can work on them without the window code; the store
// itself (lists, mutex, lifetime) is handwriting/ink/inkstore.h.
//
// Ink units: a staff space is 37.5, a five-line staff 150. Stroke points are
// bar-local in x and part coordinates in y, so moving a bar never touches its
// strokes.
#pragma once

#include <cstdint>

#include "building/tracks.h"

const int kMaxInkParts = 64;
// The library's records that links and some items carry, by size.
const int32_t kClefRecordBytes = 96;
const int32_t kTimeSignatureRecordBytes = 100;
const int32_t kKeySignatureRecordBytes = 732;
const int32_t kBarlineRecordBytes = 100;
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

// Bytes of an item's payload by its type; 0 for types without one.
int32_t ItemPayloadSize(int32_t type);
// Bytes of a link's payload by its kind; 0 for unknown kinds.
int32_t StrokeLinkPayloadSize(int32_t kind);
// Where an item's payload keeps its copy of the item's box (four int32 from
// that byte), or -1 for types without a payload.
int32_t ItemPayloadBoxOffset(int32_t type);
// The item of greatest coverage (the first on ties), or null.
const StrokeItem* PrincipalItem(const InkStroke& stroke);
// The note-like item (types 1, 2, 6, 27 to 30) of greatest coverage, or null.
const StrokeItem* GetNewestNoteItem(const InkStroke& stroke);
