// streamevents.h: one bar of one stave as a grid of events, for rhythm
// correction, and the small timing questions the rest of the program asks of
// the streams.
//
// The grid has 256 time slots of up to four events (one per voice). Durations
// here are ticks (NoteCodeTicks: a quarter is 256), never the exact fractions
// of the score readers. The passes that correct a bar's rhythm belong to page
// reading; they reach the drivers here through RhythmCorrectionPasses, and a
// pass that is not installed is simply not run (an uninstalled search never
// finds anything better, an uninstalled write-back leaves the stream as it is).
#pragma once

#include <cstdint>

const int kEventGridSlots = 256;
const int kEventsPerSlot = 4;
const int kEventGridSize = kEventGridSlots * kEventsPerSlot;
const int kStreamEventVoices = 4;
const int kVoiceLeftOut = 4;  // a voice the voice assignment drops
const int32_t kWholeNoteTicks = 1024;

// StreamEvent::flags
enum StreamEventFlag : uint8_t {
    kEventChord = 0x01,          // clear for a rest
    kEventStem = 0x02,           // duration code 6 or shorter
    kEventSmallNote = 0x04,      // a small (cue-sized) chord
    kEventGrace = 0x08,          // takes no time when voices are measured
    kEventBeamContinues = 0x10,  // beamed, but not where a beam starts
    kEventBeamed = 0x20,         // eighths and shorter only
    kEventStemDown = 0x40,       // the chord's stem points down
    kEventText = 0x80,           // a text belongs to the event
};
// StreamEvent::flags2
enum StreamEventFlag2 : uint8_t {
    kEventChordByte2Flag = 0x01,  // chord byte 2 bit 2
    kEventRestByte1Flag5 = 0x02,  // rest byte 1 bit 5
    kEventByte1Flag = 0x04,       // chord byte 1 bit 1, or rest byte 1 bit 4
};

// StreamEvent::fingeringMark
enum FingeringMark : uint8_t {
    kFingeringAttached = 0x01,
    kFingeringWrittenBack = 0x02,  // written back as a text token before the chord
};

const uint8_t kNoLowestHead = 32;  // head range of an event without noteheads
const uint8_t kNoHighestHead = 0;

struct StreamEvent {
    uint16_t voice = 0;
    int32_t ticks = 0;  // 0 for a multi-bar rest
    uint16_t boxTop = 0, boxBottom = 0;
    uint16_t durationCode = 0;  // 0 to 8, 15; 8 for a multi-bar rest
    uint16_t dots = 0;
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    uint8_t lowestHead = kNoLowestHead;  // stored positions, biased by 12
    uint8_t highestHead = kNoHighestHead;
    uint8_t crossStaff = 0;  // ChordCrossStaff

    // The last tuplet attribute before the event in the bar. Only the first
    // event after the attribute carries its number, so only that one opens a
    // tuplet window.
    int32_t tupletSpan = 0;  // 1/128 whole notes
    uint8_t tupletNumber = 0;
    uint8_t tupletUnit = 0;
    uint8_t tupletBracket = 0;
    int32_t tupletBox[4] = {};  // left, right, top, bottom
    int32_t tupletEnd = 0;      // the group's last slot; set by rhythm correction

    // The last fingering text before the event: the five bytes after its
    // length, its box, and the FingeringMark bits (decoding gives a chord the
    // text that stood before it with both set).
    uint8_t fingering[5] = {};
    int32_t fingeringBox[4] = {};
    uint8_t fingeringMark = 0;
};

// The duration of a note inside an n-tuplet: for n a power of two from 2 to
// 256, duration x 3 / 2; otherwise duration x 2^k / n with 2^k the largest
// power of two below n (k at most 7). n below 2 leaves the duration as it is.
int32_t ScaleDurationForTuplet(int n, int32_t duration);

// Fills the grid from the tokens in stream[start, end). firstIndex >= 0 makes
// each token consume one entry of ReadingScore's index table from firstIndex
// on (the events' boxes); below 0 no entries are used. *slotCount receives the
// last slot used plus one. A bar of more than 256 slots is decoded up to slot
// 255 only.
void DecodeStreamEvents(const uint8_t* stream, int32_t start, int32_t end, int firstIndex,
                        StreamEvent* events, uint8_t* counts, int* slotCount);

// The common length when every non-zero length equals it (and equals
// `expected` unless that is -1); 0 when all are 0; -1 when they disagree.
int32_t CommonVoiceLength(const int32_t* voiceLengths, int32_t expected);

// Each voice's length in ticks and the longest; true when some event lasts a
// whole note or more. Tuplet windows are scaled so that they sum exactly to
// their span; grace chords take no time; events of voice 4 are left out.
bool MeasureVoiceLengths(const StreamEvent* events, const uint8_t* counts, int slotCount,
                         int32_t* voiceLengths, int32_t* longest);

// The slots where a rest inside a tuplet window starts at another time than
// another voice's note read with it, as MeasureVoiceLengths times them: a
// rest printed at a note's moment taken apart from it by a tuplet marked in
// its voice. (Tuplet notes beside plain ones are read in one slot when they
// fall near each other, and come apart rightly.)
int CountTupletSplitMoments(const StreamEvent* events, const uint8_t* counts, int slotCount);

// Aligns voices that start late: a voice that enters while others run starts
// at the time the active voices reached. running, notes and rests have four
// entries (notes and rests: the slot's longest note and rest per voice, 0 when
// none); `started`, when given, has each late-entering voice's value raised to
// at least 0. Keeps four active-voice flags between calls (per thread); a
// call where every running length is 0 or less starts a new bar. Returns the
// reference time the active voices reached.
int32_t LongestActiveVoiceLength(int32_t* running, const int32_t* notes, const int32_t* rests,
                                 int32_t* started);

// LongestActiveVoiceLength, then every voice with a note or rest in the slot
// grows by the longer of the two.
void AdvanceVoicesOverSlot(int32_t* running, const int32_t* notes, const int32_t* rests);

// Looks for the time signature in force at a bar (counted by bar lines from the
// start of each stave, 0 meaning the very start) over stave slots 1 to
// slotCount - 1 of the page being read (PageStaffStreams) or of the main score.
// barTicks = numerator x 2^code x 8.
bool FindTimeSignatureAtBar(int barNumber, int* numerator, int* denominatorCode, int32_t* barTicks,
                            int slotCount, bool usePageStreams);

// ---- Rhythm correction ------------------------------------------------------

// The passes of page reading that work on a decoded bar.
struct RhythmCorrectionPasses {
    void (*markPairedBeamEvents)(StreamEvent* events, uint8_t* counts, int slotCount) = nullptr;
    void (*assignEventVoices)(StreamEvent* events, uint8_t* counts, int* slotCount, int numerator,
                              int denominatorCode, int options) = nullptr;
    int (*findVoiceOverrunningBar)(int32_t value, int32_t barTicks, int32_t* voiceLengths) = nullptr;
    // Leaves its outcome in RhythmSearch; on success the events, counts and
    // slot count hold the corrected bar.
    void (*searchRhythmCorrection)(StreamEvent* events, uint8_t* counts, int* slotCount, int options,
                                   bool topLevel) = nullptr;
    int32_t (*applyRhythmCorrection)(uint8_t* stream, int32_t start, int32_t end, const StreamEvent* events,
                                     const uint8_t* counts, int slotCount, int firstIndex, int unused,
                                     bool writeAll) = nullptr;
};
// Installs the passes (a copy is kept); a default-constructed set removes them.
void SetRhythmCorrectionPasses(const RhythmCorrectionPasses& passes);
RhythmCorrectionPasses GetRhythmCorrectionPasses();

const int32_t kRhythmWorkAreaBytes = 1376256;
const int32_t kRhythmSmallWorkAreaBytes = 16384;

// What the drivers hand to the passes and what the search leaves behind. Used
// by one bar at a time on the page-reading thread.
struct RhythmCorrectionState {
    uint8_t* workArea = nullptr;  // kRhythmWorkAreaBytes while a driver runs
    uint8_t* smallWorkArea = nullptr;
    int numerator = 0;
    int denominatorCode = 0;
    int32_t barTicks = -1;
    // The search's outcome: success negative when it found nothing better;
    // otherwise the voice lengths and the longest length of its best result.
    int success = -1;
    int32_t bestVoiceLengths[kStreamEventVoices] = {};
    int32_t bestLongest = 0;
};
extern RhythmCorrectionState RhythmSearch;

// The driver for one bar, stream[0, end), of the page being read: decode, mark
// beams, assign voices, measure, clip to the bar when the signature is known
// (numerator > 0), search, keep the search's events only when it succeeded and
// the voices did not already all fill the bar, write back. Returns what the
// write-back answers (0 when it did not run); on an allocation failure the bar
// is left unchanged.
int32_t CorrectBarRhythm(uint8_t* stream, int32_t end, int firstIndex, int numerator, int denominatorCode,
                         int options);
// Each voice's length as MeasureVoiceLengths gives it once the voices are
// assigned against the metre (numerator, denominator code); the assignment
// works on a copy, so the caller's events stay as they were. False when the
// copy could not be allocated (lengths 0 then).
bool MeasureVoicesInMetre(const StreamEvent* events, const uint8_t* counts, int slotCount, int numerator,
                          int denominatorCode, int32_t* voiceLengths, int32_t* longest);
// Decode, assign voices, write back.
int32_t CorrectBarRhythmSimple(uint8_t* stream, int32_t start, int32_t end, int firstIndex, int numerator,
                               int denominatorCode, int options);

struct RhythmBarRecord {
    int slotCount = 0;
    int numerator = 0;
    int denominatorCode = 0;
    int32_t voiceLengths[kStreamEventVoices] = {};
    int32_t longest = 0;
    int options = 0;
};
// The passes of CorrectBarRhythm on events the caller decoded already; nothing
// is kept to fall back on and nothing is written. The record's lengths are
// measured before the search and replaced by the search's best afterwards.
bool CorrectDecodedBar(RhythmBarRecord& bar, StreamEvent* events, uint8_t* counts);
