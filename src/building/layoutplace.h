// layoutplace.h: rests and chords of the staff voices at their x positions, and
// what travels with them (slurs, ties, marks, texts, lyrics, chord symbols,
// fingering, hairpins). In the measuring and justifying passes they only move
// x positions and fill the staff's extent lists; in the writing pass they also
// append page records for the stave-group assembly.
#pragma once

#include <set>

#include "building/layoutsymbols.h"

// The handwriting conversion gives, for a slur token of a handwritten item,
// the heights of the slur's two ends in millimetres from the stave middle.
struct LayoutSlurHeights {
    const uint8_t* tokens;  // the item's token bytes
    int32_t offset;         // of the slur token among them
    float f[4];             // f[2], f[3]: the two ends
};
struct LayoutHandwritingContext {
    const LayoutSlurHeights* slurs;
    int32_t count;
};

// What every placement of one pass shares.
struct LayoutPassValues {
    LayoutPageWork* work;  // the page's records; only read and written with `write`
    bool write;
    const LayoutHandwritingContext* handwriting;  // null for Rescore
    LayoutPassType pass;
    double minimumX;       // an object starts at least 2.0 after it
    double spacing;        // the spacing factor of the pass
    double rightWidening;  // widens the right limit of attached texts
    double hairpinEndX;    // layout x at which hairpins end
    double leftLimitX;     // left limit of attached texts, layout x
    double lineStart;      // the x the state's per-bar positions count from
};

// One rest item of a staff voice: an ordinary rest (barRests 0), a whole-bar or
// multi-bar rest (barRests 1 or more), or with neither item nor bar count only
// nothing. Moves the voice x; endX gets the rest's right end; largestEndX, when
// given, is raised to it for a shown rest. False only when the writing pass met
// a full symbol table: the rest is counted lost and its room taken all the same.
bool PlaceRest(const LayoutPassValues& pass, LayoutState& state, int track, int staff, int voice,
               const TrackItem* item, int barRests, bool extraRoom, uint8_t flagByte, double* endX,
               double* largestEndX);

// The chord at the voice's note cursor. False when the staff is skipped in the
// justifying pass or the writing pass met a full note table (the heads that did
// not fit are counted lost; the chord takes its room all the same).
bool PlaceChord(const LayoutPassValues& pass, LayoutState& state, int track, int staff, int voice,
                double* endX, double* largestEndX);

// The note at `index` and every following note of the staff's list linked to
// the same chord.
void GatherChordNotes(int track, int staff, uint32_t index, std::set<uint32_t>* notes);

// The attachments of a placed object (see layoutattach.cpp). Writing mode when
// items is given: records and attached items are appended; else measuring
// mode: extents and slur slots. y1, y2: the object's top and bottom (writing)
// or its above and below bases (measuring); left, right: its page pixels.
// Returns the room lyrics and chord symbols need to the right (mm, >= 0).
double PlaceNoteAttachments(const LayoutPassValues& pass, const TrackItem* item, NoteItem* items,
                            int16_t* itemCount, LayoutState& state, int track, int staff, int voice, int y1,
                            int y2, int left, int right, int startOffset);

// Notated length of an item in ticks: 8 << code, each dot adding half of the
// previous part (no tuplet scaling).
int32_t DottedLength(const TrackItem& item);

// The page stave record a staff writes to, or null.
const StaveRecord* LayoutStaveOf(const LayoutPageWork* work, int track, int staff);
// The line spacing the records of a stave carry.
int16_t LayoutLineSpacing(const StaveRecord& stave);
