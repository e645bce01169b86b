// tracks.h: the note-track form of a score. A track is one instrument of one or
// two staves; each staff has its own note list, and a note's voice (0 to 3) is
// a byte of the note. Rescore converts the staff streams into tracks and lays
// them out again; the handwriting mode keeps its parts in the same records.
//
// The table is fixed for the life of the program: tracks 0 to TrackCount - 1
// are in use and always contiguous. The operations carry the prefix BLW and run
// on the UI thread; a bad track index shows an error box naming the operation
// and changes nothing.
#pragma once

#include <cstdint>
#include <string>

const int kMaxTracks = 65;
const int kMaxTrackStaves = 2;
const int kMaxTrackVoices = 4;
const int kMaxRestItems = 8;
const int kMaxTrackPairs = 2048;
const int kTrackSlotCount = 512;
const int kTrackNameChars = 128;
const int kNoteListStep = 128;  // note lists grow by this many notes
const uint8_t kNoSourceTrack = 255;

// Track flags.
const uint8_t kTrackCreatedFlag = 0x01;
const uint8_t kTrackReadFlag = 0x02;          // cleared whenever a track is read from a file
const uint8_t kTrackNoSampleFileFlag = 0x04;  // no per-track sample file ("fw")
const uint8_t kTrackContinuationFlag = 0x40;  // second staff part of a two-staff instrument
const uint8_t kTrackLeftOutFlag = 0x80;       // the layout leaves the track out

const int32_t kGraceNoteFlag = 1 << 16;  // TrackNote::noteFlags of a grace chord's notes

// Where a carried token stood on the page and when it sounds.
struct TokenBox {
    int32_t left, right, top, bottom;
    int32_t tag;  // ticks since the bar line, or'ed with a kind mark; -1 when no time applies
    int32_t left2;
    int32_t zero;
};

// A chord head or a rest of one voice, with the stream bytes that travel with it.
struct TrackItem {
    uint8_t durationCode;
    uint8_t dots;
    int32_t bar;       // the bar in which the item starts
    int32_t barCount;  // bars of a whole-bar or multi-bar rest, 0 otherwise
    int32_t restKind;  // 0 shown rest of the score, 2 hidden; filling rests 0, 1 or 2
    uint8_t tupletNumerator, tupletDenominator;
    int32_t tupletPlace;  // 0 first item of a tuplet, 2 the item completing it, 1 any other
    uint8_t tupletUnit;
    uint8_t* tokens;  // owned heap block (malloc), freed when tokenLength > 0
    int32_t tokenLength;
    TokenBox* boxes;  // owned heap array, freed when boxCount > 0
    int32_t boxCount;
    uint8_t overflow;
};

struct HeadEntry {
    float headValue;
    uint8_t pitchByte;
    int32_t headData;
    int32_t reserved;
};

// One note-list entry. Plain data: lists move notes with realloc.
struct TrackNote {
    float keptFloats[6];
    HeadEntry head;
    uint8_t headCount;  // 0 or 1
    int32_t auxInt;
    uint8_t auxByte;
    TrackItem eventItem;
    int32_t eventCount;  // 1 used, 0 not, -1 none
    TrackItem restItems[kMaxRestItems];
    int32_t restCount;  // 0 to 8; -1 for the further heads of a chord
    float keptTail[3];
    float chordLink;  // index of the chord's first note, -1 outside chord groups
    uint8_t keptBytes[4];
    int32_t noteFlags;
    uint8_t staff;  // 0 or 1
    uint8_t voice;  // 0 to 3
};

// One staff's note list; it owns its array and every block its items own.
struct TrackVoice {
    TrackNote* notes;
    uint32_t count;
    uint32_t capacity;  // 0 when nothing is allocated
    int32_t listValue;
};

// Values only the project file carries.
struct TrackKeptValues {
    double d0;
    int32_t i0, i1;
    float f[4];
    int32_t i2;
    uint16_t u0, u1;
    int32_t i3, i4;
    uint16_t u2, u3, u4;
};

struct TrackSlot {
    uint8_t code;
    int32_t value;
};

struct InkBar;  // the handwriting mode's bar record

struct NoteTrack {
    TrackVoice voices[kMaxTrackStaves];
    uint8_t voiceCount;
    int32_t pairCount;
    float pairFloats[kMaxTrackPairs];
    double pairDoubles[kMaxTrackPairs];
    float keptFloat;
    wchar_t name[kTrackNameChars];
    uint16_t timeSigNumerator, timeSigDenominator;
    uint8_t keptByte;
    uint8_t layoutByte;
    uint8_t flags;
    uint8_t sourceTrack;  // the track this one was derived from; kNoSourceTrack for none
    TrackKeptValues keptValues;
    TrackSlot keptSlots[kTrackSlotCount];
    uint16_t slotMarker;
    InkBar* firstBar;
    InkBar* lastBar;
    InkBar* currentBar;
    int32_t inkValue;       // the instrument code
    int32_t inkOptionWord;  // the handwriting recogniser's options for the part
    uint8_t staffIndex;     // the part's staff among the handwritten parts
};

extern NoteTrack NoteTracks[kMaxTracks];
extern int32_t TrackCount;
extern int32_t CurrentTrack;
// Set only while a Rescore layout runs: every operation that takes a staff uses
// note list 0, and notes are told apart by their staff byte.
extern uint8_t SingleNoteListMode;
extern wchar_t DefaultTrackName[kTrackNameChars];

// The note list an operation on `staff` uses (list 0 in SingleNoteListMode).
TrackVoice& TrackNoteList(int track, int staff);

// Inserts an empty track at position (0 to TrackCount) with one note list per
// staff; the position, or -1 after an error box.
int32_t BLWAddTrack(int32_t position, int staffCount);
// Appends one zeroed note with its staff byte set; false when memory runs out
// (the list is then empty) or the track does not exist.
bool BLWAddNote(int32_t track, int staff);
// Appends an empty note (no items, both counts 0) of the layer to the staff's
// list and answers its index; with `reuse` the staff's last note of that layer
// is answered instead while it has no items yet. -1 when the track does not
// exist or memory runs out.
int32_t AddLayerNote(int32_t track, int staff, int layer, bool reuse);
// Sets the list's note count: 0 frees the list, any other count leaves room for
// 32 more. Added notes are zeroed. False when memory runs out (the list is then
// empty) or the track does not exist.
bool BLWSetNumNotes(int32_t track, int staff, uint32_t count);
void BLWRemoveTrack(int32_t track);
void BLWMoveTrack(int32_t from, int32_t to);
void BLWFreeTrackNotes(NoteTrack& track);
void BLWClearAllTracks();

// Frees the item's token and box blocks and zeroes both.
void FreeTrackItem(TrackItem& item);

// ---- Temporary files --------------------------------------------------------
// A track may own files in the page store named after its index ("0003.fw").
// They follow their track: adding, moving and removing tracks renames them.

// "0003.fw" for track 3 (the index clamped to 0..0xFFFF), then the suffix.
std::wstring TrackTempFileName(int32_t track, const wchar_t* extension, const wchar_t* suffix);
// The full path in the page store; empty when it does not fit.
std::wstring TrackTempFilePath(int32_t track, const wchar_t* extension);
void DeleteTrackTempFiles(int32_t track);

// Whoever owns the bars of a track (the handwriting mode) frees them through
// this hook; without it tracks have no bars to free.
void SetTrackBarListRelease(void (*release)(NoteTrack& track));
