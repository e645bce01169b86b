// trackconvert.h: staff streams into note tracks, the first step of Rescore and
// of the handwriting mode's conversion of a written bar. Each chord head becomes
// a TrackNote whose event item carries the chord's timing and the stream bytes
// that came before it; rests become rest items; clefs, keys, time signatures,
// tuplets, slurs, pedal marks, ornaments and texts travel as raw stream bytes
// inside the item they belong to, each with a TokenBox giving its place on the
// page and its time in the bar. Token bytes are copied, never re-encoded.
#pragma once

#include <cstdint>

#include "building/tracks.h"
#include "score/score.h"
#include "score/streams.h"

const int kBarLineCodeCount = 2048;
const int kMaxPendingBoxes = 256;
const int kStaffDisplayNameChars = 144;

// Box tags: ticks since the bar line, or'ed with the kind of token.
const int32_t kClefTagMark = 0x60000000;
const int32_t kAttributeTagMark = 0x40000000;  // tuplets, other attributes, texts
const int32_t kNoTimeTag = -1;

// One staff of the Rescore list: which of its voices to keep.
struct StaffVoiceEntry {
    int32_t staff;           // from 1
    uint8_t selectedVoices;  // bits 0 to 3
    uint8_t availableVoices;
    uint8_t entryFlags;
    wchar_t displayName[kStaffDisplayNameChars];
};

// What the layout takes over from the old score's page.
struct PreviousPageLayout {
    uint8_t* stream;  // a copy of staff stream 0 (the page-header texts); owned, malloc
    int32_t length;
    int32_t pageWidth, pageHeight;                             // tenths of a millimetre
    int32_t leftMargin, topMargin, rightMargin, bottomMargin;  // from the page edges to the content
    // Called at each staff height the layout tries, before its first page:
    // texts placed by their drawn width (centred, or ending at a margin) are
    // placed again for that height. The stream keeps its length.
    void (*placeTextsForStaffHeight)(PreviousPageLayout& layout, double staffHeightMm);
};
void FreePreviousPageLayout(PreviousPageLayout& layout);

// Page scale factors of the converted score: 254, 127 and 50.8 over its resolution.
extern double LayoutScale254, LayoutScale127, LayoutScale508;

struct ConvertOptions {
    bool oneTrack = false;  // one track with a note list per entry (at most two)
    int numerator = 0;      // metre before the first time signature
    int denominatorCode = 5;
    bool prependTimeSignature = false;  // hidden time signatures that a short first bar re-times
    bool handwritingMode = false;       // no filling rests at bar lines
};

// Appends tracks for the listed staves. barCodes has kBarLineCodeCount entries,
// written only while an entry is 0 or 48; *barIndex is the running bar index
// (each staff counts from 0). True only when every walked staff had its first
// bar re-timed as a short bar.
bool ConvertScoreToTracks(const ScoreStreamTable& streams, const StaffVoiceEntry* entries, int entryCount,
                          int32_t* barCodes, int32_t* barIndex, PreviousPageLayout* previous,
                          ScoreRecord& score, const ConvertOptions& options);

// The box of the page content of a score, in tenths of a millimetre: score
// editing measures it; without it the whole page counts as content.
struct ContentBounds {
    int32_t left, top, right, bottom;
};
using ScoreContentBoundsRoutine = ContentBounds (*)(const ScoreRecord& score, bool insideMargins);
void SetScoreContentBoundsRoutine(ScoreContentBoundsRoutine routine);
