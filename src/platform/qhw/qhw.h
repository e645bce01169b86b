// qhw.h: the handwriting-notation library's calls, in the form the program
// imports them. A boolean result is the low byte of the returned value.
// Element records are little-endian byte blocks laid out in qhwrecords.h.
//
// One library run reads one episode (a bar of handwriting), in this order:
// QHW_Initialise; QHW_SetupBitmap without pixels; QHW_AddEpisode per stroke
// raster and QHW_Set* per element already known; QHW_SetupStaves; the profile
// calls; QHW_ReadBitmap; the read-outs (QHW_GetCounts, QHW_GetChord, ...);
// QHW_ReleaseBitmap; QHW_Deinitialise. A call out of that order answers
// false, as does any call with an input it cannot take (sizes beyond the
// raster caps, boxes outside the episode, counts beyond their arrays).
//
// The run belongs to the thread that set it up, from QHW_SetupBitmap to
// QHW_ReleaseBitmap: only that thread's calls reach it, and its results stay
// valid until then. Another thread's QHW_SetupBitmap waits for the run to end,
// and fails after 10 s. One lock guards the whole library. QHW_Initialise and
// QHW_Deinitialise are counted: the prototypes load on the first and are
// dropped on the last.
//
// A page run: QHW_SetupBitmap with a 1-bit page (bit x % 8 of byte x / 8 of
// a row, rows padded to 4 bytes; the second pixels, when given, are the ones
// read), then QHW_SetupStaves with the page's staves (up to
// kQHWSetupStaffSlots), QHW_ReadBitmap and the read-outs per staff, bar lines
// (QHW_GetBarline) among them. A page run takes no strokes, and its label
// image is all background.
//
// In its canned mode (SetQHWCannedResults) the library serves given records
// in place of recognised ones, byte for byte, and fails the step it is told
// to fail; tests use it in place of a recogniser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Sizes of the element records.
const int kQHWChordBytes = 15536;
const int kQHWRestBytes = 456;
const int kQHWClefBytes = 96;
const int kQHWKeySigBytes = 732;
const int kQHWTimeBytes = 100;
const int kQHWBarlineBytes = 100;
const int kQHWSlurTieBytes = 116;
const int kQHWHairpinBytes = 108;
const int kQHWTupletBytes = 92;
const int kQHWCountSlots = 9;

// The adaptation profile: an opaque block the program keeps for the library
// (what it holds: writerprofile.h). A block of the first version is taken
// as a fresh profile; one that is not ours is refused.
const int kQHWStatsProfileBytes = 3927;
const int32_t kQHWStatsProfileVersion = 2;

// Bits of the set-up's flag word the recogniser follows.
const int32_t kQHWFlagPercussion = 0x20000;    // a percussion staff: no accidentals, no key
const int32_t kQHWFlagNoAdaptation = 0x40000;  // the result teaches the profile nothing
const int32_t kQHWFlagNoPen = 0x80000;         // mouse or touch: the pen's width is not the writer's

// What one run can take.
const int32_t kQHWEpisodeResolution = 300;  // dpi: one ink unit is one pixel
const int32_t kQHWMaxEpisodeWidth = 16384;  // pixels
const int32_t kQHWMaxEpisodeHeight = 4096;  // pixels
const int kQHWMaxEpisodeStrokes = 4096;
const int kQHWMaxEpisodeStaves = 2;
const int kQHWMaxElements = 256;     // of one kind on one staff
const int kQHWStaffEntryBytes = 48;  // the reading side's stave record, handed over as it lies
const int64_t kQHWRunWaitMilliseconds = 10000;
// A page run (QHW_SetupBitmap with pixels): its size and resolution.
const int32_t kQHWMaxPageSide = 16384;  // pixels, either way
const int32_t kQHWMinPageResolution = 150, kQHWMaxPageResolution = 600;

// Handed by value to QHW_SetupBitmap. Staff slots beyond the episode's staves
// are zero; page reading fills one slot per stave of its page.
const int kQHWSetupStaffSlots = 65;
struct QHWSetupStaff {
    int32_t clefCode;    // the clef in force, 1 when none
    int32_t clefValue;   // the clef record's second value
    int32_t clefBox[4];  // left, top, right, bottom, relative to the episode origin
};
struct QHWSetupParams {
    int32_t flags;
    int32_t penWidth;  // ink units
    int16_t timeNumerator, timeDenominator;
    int32_t keyAccidentals;
    int32_t headerEnd;  // x where the bar's header ends, relative to the episode origin; 0 when none
    QHWSetupStaff staves[kQHWSetupStaffSlots];
};
static_assert(sizeof(QHWSetupStaff) == 24);
static_assert(offsetof(QHWSetupParams, timeNumerator) == 8 && offsetof(QHWSetupParams, keyAccidentals) == 12);
static_assert(offsetof(QHWSetupParams, headerEnd) == 16 && offsetof(QHWSetupParams, staves) == 20);
static_assert(sizeof(QHWSetupParams) == 1580);

// One stroke's raster, handed to QHW_AddEpisode. The library copies it.
const int32_t kQHWStrokeKindVertical = 4;    // a near-vertical line
const int32_t kQHWStrokeKindHorizontal = 5;  // a near-horizontal line
const int32_t kQHWStrokeKindOther = 8;
struct QHWEpisodeStroke {
    int32_t id;
    int32_t reserved;  // -1
    int32_t kind;      // one of kQHWStrokeKind*
    // Rows padded to 4 bytes; bit x of a row is bit x mod 32 of the row's
    // little-endian 32-bit word x / 32.
    const uint8_t* bits;
    int32_t left, top, right, bottom;  // relative to the episode origin; right and bottom exclusive
    int32_t flagged;                   // 1 when the stroke's flag 0x400 is set
};

using QHWProgressFn = void (*)(int32_t percent);
using QHWCancelFn = int32_t (*)(int32_t poll);  // 0 = stop
// The program's opinion of a candidate element: 0 (implausible) to 100.
using QHWQueryFn = int32_t (*)(int32_t kind, const uint8_t* record);

int32_t QHW_Initialise(void* programInstance);
int32_t QHW_SetupBitmap(const uint8_t* pixels, const uint8_t* secondPixels, int32_t reserved, int32_t width,
                        int32_t height, int32_t resolution, QHWSetupParams params);
int32_t QHW_AddEpisode(const QHWEpisodeStroke* stroke);
// Elements already known on the episode's strokes, by staff: returned as given.
int32_t QHW_SetChord(int32_t staff, const uint8_t* record);
int32_t QHW_SetRest(int32_t staff, const uint8_t* record);
int32_t QHW_SetClef(int32_t staff, const uint8_t* record);
int32_t QHW_SetKeySig(int32_t staff, const uint8_t* record);
int32_t QHW_SetSlurTie(int32_t staff, const uint8_t* record);
int32_t QHW_SetHairpin(int32_t staff, const uint8_t* record);
int32_t QHW_SetTuplet(int32_t staff, const uint8_t* record);
// The staff table (48-byte entries: left, right, top, bottom and line count
// as int16 from byte 0) and their profiles, which the library does not need.
int32_t QHW_SetupStaves(const void* staves, const int16_t* profiles, int32_t count);
// The default profile when `initial` is set, else the profile as this run's
// result adapted it (as handed over when the flag word said no adaptation).
int32_t QHWGetStatsProfile(uint8_t* buffer, int32_t initial);
int32_t QHWSetStatsProfile(const uint8_t* buffer);
int32_t QHWStatsProfileVersion();  // 0 while the library is not initialised
// Reads the episode. *labels then points at width x height 16-bit labels
// (0xFFFF background; element n's pixels hold its position), valid until
// QHW_ReleaseBitmap. `query`, when given, is asked from inside the read what
// the program thinks of each rest and chord in each reading the classifier
// allows for it (plausibility.h); it is called without the library's lock.
int32_t QHW_ReadBitmap(const uint16_t** labels, QHWProgressFn progress, QHWCancelFn cancel, QHWQueryFn query);
void QHW_ReleaseBitmap();
void QHW_Deinitialise();

// Result read-out; `which` -1 is the current result, s the staff's index.
int32_t QHW_GetCounts(int32_t which, int32_t staff, int32_t counts[kQHWCountSlots]);
int32_t QHW_GetChord(int32_t which, int32_t staff, int32_t index, uint8_t* record);
int32_t QHW_GetRest(int32_t which, int32_t staff, int32_t index, uint8_t* record);
int32_t QHW_GetClef(int32_t which, int32_t staff, int32_t index, uint8_t* record);
int32_t QHW_GetKeySig(int32_t which, int32_t staff, int32_t index, uint8_t* record);
int32_t QHW_GetTimeSig(int32_t which, int32_t staff, int32_t index, uint8_t* record);
int32_t QHW_GetBarline(int32_t which, int32_t staff, int32_t index, uint8_t* record);
int32_t QHW_GetSlurTie(int32_t which, int32_t staff, int32_t index, uint8_t* record);
int32_t QHW_GetHairpin(int32_t which, int32_t staff, int32_t index, uint8_t* record);
int32_t QHW_GetTuplet(int32_t which, int32_t staff, int32_t index, uint8_t* record);

// True when a boolean result of the library means success.
inline bool QHWSucceeded(int32_t result) { return (result & 0xff) != 0; }

// Where QHW_Initialise reads the trained prototypes ("Resources\QHW\Prototypes"
// beside the program); the shell sets it at start-up.
void SetQHWPrototypeFile(const std::filesystem::path& file);
// The clock and sleep a waiting set-up uses (milliseconds); null restores the real ones.
void SetQHWClock(int64_t (*now)(), void (*sleep)(int32_t milliseconds));
// Tests of the calls themselves: a recogniser of their own in place of the
// trained one (QHW_Initialise then needs no prototype file); null restores it.
struct RecogniserInput;
struct RecogniserOutput;
void SetQHWRecogniserForTesting(bool (*recognise)(const RecogniserInput& in, RecogniserOutput& out));

// The canned mode: per staff the records each read-out serves, shorter ones
// padded with zeros; the counts are the list sizes. The records are served
// whatever state the run is in. failingStep 1..7 makes QHW_Initialise,
// QHW_SetupBitmap, QHW_SetupStaves, QHW_ReadBitmap, QHWSetStatsProfile, the
// adapted profile's or the default profile's QHWGetStatsProfile answer
// false. QHW_ReadBitmap
// serves `labels` when they cover the episode (else every pixel is
// background) and asks the query callback each of `queries` first.
struct QHWCannedStave {
    std::vector<std::vector<uint8_t>> keys, times, clefs, barlines, rests, chords, slurs, tuplets, hairpins;
};
struct QHWCannedQuery {
    int32_t kind;
    std::vector<uint8_t> record;
};
struct QHWCannedResults {
    std::vector<QHWCannedStave> staves;
    int failingStep = 0;
    std::vector<uint16_t> labels;
    std::vector<QHWCannedQuery> queries;
};
enum QHWCannedStep {
    kQHWFailInitialise = 1,
    kQHWFailSetupBitmap = 2,
    kQHWFailSetupStaves = 3,
    kQHWFailReadBitmap = 4,
    kQHWFailSetProfile = 5,
    kQHWFailGetProfile = 6,
    kQHWFailDefaultProfile = 7,
};
// What the canned library was handed since its results were set, byte for
// byte, whether or not the call succeeded: the calls by name in order, the
// set-up block, every episode stroke with a copy of its rows, the elements
// given per staff, the staff table, the last profile set, and the answers of
// the query callback.
struct QHWCannedStroke {
    int32_t id, reserved, kind, left, top, right, bottom, flagged;
    std::vector<uint8_t> bits;  // stride x height bytes, as handed over
};
struct QHWCannedLog {
    std::vector<std::string> calls;
    std::vector<uint8_t> setupParams;  // sizeof(QHWSetupParams) bytes
    int32_t width = 0, height = 0, resolution = 0;
    std::vector<QHWCannedStroke> strokes;
    std::vector<QHWCannedStave> given;  // two staves
    std::vector<uint8_t> staves;        // count x kQHWStaffEntryBytes
    std::vector<uint8_t> profileSet;
    std::vector<int32_t> queryAnswers;
};
QHWCannedLog QHWCannedCalls();
void SetQHWCannedResults(const QHWCannedResults& results);
// Back to the recogniser; also ends any run and initialisation.
void ClearQHWCannedResults();
// How often QHW_ReleaseBitmap ran since the canned results were set (it is
// owed after every read that initialised).
int QHWCannedReleaseCount();
