// chordparts.h: what a chord token hands to the parts drawn with it: its
// stem, flag or beam entry, its articulations, and the slurs, ties and
// tuplets it ends or counts down. Engraver coordinates (y down). UI thread.
#pragma once

#include <cstdint>

#include "render/engraverstate.h"

struct ChordGeometry {
    const uint8_t* token = nullptr;
    int heads = 0;
    int d = 5, dots = 0, voice = 0;
    bool stemDown = false, beamed = false, breakBefore = false;
    bool cue = false, grace = false, tablature = false, marked = false;
    int x = 0;  // the chord's x
    double stemX = 0;
    int staffY = 0;             // the staff the heads stand on
    int topY = 0, bottomY = 0;  // the highest and the lowest head
    int minP = 0, maxP = 0;     // positions (strings on tablature) of the lowest and highest head
    int ticks = 0;
    bool inBeamGroup = false;  // the stem's end joined the voice's beam group
};

// Stems, flags and beams are drawn on this staff now: everywhere but on a
// tablature staff while its rhythm is not printed and the page is printed or
// played.
bool RhythmSignsDrawn(const Engraver& e);

// A beamed chord that its voice's group cannot continue draws the group
// first (before its heads).
void CloseBeamGroupBeforeChord(Engraver& e, const ChordGeometry& c);
// The stem and the flag or beam entry; *top and *bottom grow by the stem.
void DrawChordStem(Engraver& e, ChordGeometry& c, int* top, int* bottom);
// The articulation marks, stacked outwards from *top or *bottom, which they move.
void DrawChordArticulations(Engraver& e, const ChordGeometry& c, int* top, int* bottom);

// Pending slurs, ties and line signs of every voice meet the chord (before
// its heads are drawn); hairpins waiting for a chord are drawn at it.
void MeetPendingSlotsAtChord(Engraver& e, const ChordGeometry& c);
// The voice's tuplet counts the event down; the event's box spans left..right.
void CountDownTuplet(Engraver& e, int voice, int ticks, int left, int right);
// A single rest of `units` slot units in `voice` at x: the voice's slots advance.
void MeetPendingSlotsAtRest(Engraver& e, int voice, int units, int x);
// A multi-bar rest: the voice's started slots advance by `units`.
void AdvancePendingSlots(Engraver& e, int voice, int units);
// At a control byte: pending tuplets end at the bar; at a row end the
// started ties are drawn to the row's end.
void EndTupletsAtBar(Engraver& e);
void EndTiesAtRowEnd(Engraver& e);
// A hairpin text waits for the next chord of any voice, which draws it: from
// the chord's x + dx over `length`, from y1 to y2 (y down), opening by
// `opening` either side at its wide end, in `colour`; it rewrites hit box
// `hitBox`. False when the voice's eight slots are in use.
struct HairpinGeometry {
    int voice = 0;
    int textSubCode = 18;  // 18 crescendo, 19 diminuendo
    int dx = 0, length = 0, y1 = 0, y2 = 0, opening = 0;
    int colour = 7;
    int hitBox = -1, object = 0;
};
bool OpenHairpinSlot(Engraver& e, const HairpinGeometry& hairpin);
// Every slot free (a new staff segment).
void ClearPendingSlots(Engraver& e);

// The token drawers of rests and attribute tokens.
void DrawRestToken(Engraver& e, const uint8_t* token);
void DrawAttributeToken(Engraver& e, const uint8_t* token);
