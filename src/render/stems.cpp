// stems.cpp: stems, flags and beam groups of chords, and the articulation
// marks stacked on a chord (see chordparts.h).
#include <algorithm>
#include <cstdio>

#include "render/articulations.h"
#include "render/beams.h"
#include "render/chordparts.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "score/scorefile.h"
#include "score/tokenfields.h"

namespace {

const double kStemPenWidth = 0.4;
const int kStemGrey = 3, kStemBlack = 7;
const int kGraceGroups = 4;  // grace chords of voice v beam in group 4 + v
// Codes 0 to 4 carry 5 - code beams or flags: code 4 has one, code 0 has five. Codes 5 and 6 have
// a bare stem, and from 7 up there is no stem.
const int kLongestBeamedCode = 4;
const int kWholeCode = 7;

// Callers count y downward while the drawing call counts it upward, hence the minus sign.
void StemGlyph(const char* name, double x, double yDown) { DrawGlyphIfVisible(name, 0, -1, x, -yDown); }

// The chord's slot in the per-group arrays: voice 2 uses group 2, its grace chords group 6, so
// grace beams never mix with the main ones.
int GroupOf(const ChordGeometry& c) { return c.voice + (c.grace ? kGraceGroups : 0); }

bool StemRowIsCurrent(const Engraver& e) { return e.rowCounter == CurrentRow || e.options.allRowsCurrent; }

// The colour a group is drawn in at a chord or a bar line.
int GroupColour(const Engraver& e, int g) {
    // One marked chord is enough to give the whole group the row colour instead of black. Grey for
    // tablature overrides both.
    bool marked = false;
    for (int i = 0; i < e.beamGroupCount[g]; i++) marked |= e.beamMarks[g * kNotesPerGroup + i] != 0;
    const int c = StemRowIsCurrent(e) && !marked ? kStemBlack : e.rowColour;
    return !PrintGuitarTabRhythm && StaveAttributes.tablature[e.units.staff] ? kStemGrey : c;
}

// The length is counted from the head nearest the stem's end: the top head for a stem up, the
// bottom head for a stem down.
int StemLength(const Engraver& e, const ChordGeometry& c) {
    const StaffUnits& u = e.units;
    const double hs = u.halfSpace;
    double l;
    if (c.d >= 3) {
        l = hs * (c.beamed ? 5 : 7);
        if (c.d == 3)
            l = int(l + 0.5);
        else if (c.cue)
            l = l * 2 / 3;
        l = int(l);
    } else {
        // Shorter notes need room for more flags or beams: unbeamed, code 0 starts from 25 and
        // code 2 from 15, before scaling and the added half spaces.
        double base = SmallStaffScaleInt(c.beamed ? 20 - 4 * c.d : 25 - 5 * c.d);
        if (c.cue) base = base * 2 / 3;
        l = int(base) + int((c.beamed ? 3 : 5) * hs);
    }
    int length = int(l) + 1 + (c.stemDown ? 1 : 0);
    if (!c.cue) {
        // Every stem reaches the middle line at least.
        const int middle = 2 * u.space;
        if (!c.stemDown) {
            // The depth of the outer head below the top line; position 20 lies on that line. With
            // a half space of 3 and a space of 6, the middle is 12. A stem up from position 6 has
            // depth 42, so a length of 22 would end at 20, and it grows to 30.
            const int depth = c.tablature ? c.topY - c.staffY : int(hs * (20 - c.maxP));
            if (depth - length > middle) length = depth - middle;
        } else {
            // The mirror case: a negative depth means the head is above the staff. The end lies at
            // depth + length - 1, which is why 1 is added back when the length is reset.
            const int depth = c.tablature ? c.bottomY - c.staffY : int(hs * (20 - c.minP));
            if (depth + length - 1 < middle) length = middle - depth + 1;
        }
    }
    return length;
}

}  // namespace

// Tablature whose rhythm is not to be printed still shows its stems and beams on screen, but not
// when printing or in performance mode.
bool RhythmSignsDrawn(const Engraver& e) {
    if (!StaveAttributes.tablature[e.units.staff] || PrintGuitarTabRhythm) return true;
    return !PrintingMode && !e.options.printing && !e.options.performanceMode;
}

void DrawEngraverBeamGroup(Engraver& e, int g, int colour) {
    // All groups share flat arrays; group g owns the kNotesPerGroup elements from here on.
    const size_t at = size_t(g) * kNotesPerGroup;
    if (e.Drawing() && RhythmSignsDrawn(e)) {
        const BeamGroupArrays arrays = {
            e.beamX + at,       e.beamY + at,         e.beamCounts + at,    e.beamStemDown + at,
            e.beamColours + at, e.articulationX + at, e.articulationY + at, e.articulationCodes + at};
        DrawBeamGroup(arrays, e.beamContinues[g], &e.beamGroupCount[g], &e.articulationCount[g], colour,
                      e.options.overlay);
    } else {
        // A pass that draws nothing must still empty the group, or its chords would run on into
        // the next one.
        if (e.beamGroupCount[g] == 1) e.articulationCount[g] = 0;
        e.beamGroupCount[g] = 0;
    }
}

// Flushes whatever groups are still open. Drawing a group changes the output colour, so the
// current one is set again afterwards.
void DrawAllBeamGroups(Engraver& e) {
    for (int g = 0; g < kBeamGroups; g++)
        if (e.beamGroupCount[g] > 0)
            DrawEngraverBeamGroup(e, g, SelectRhythmColour(e.units.staff, kStemGrey, GroupColour(e, g)));
    SetOutputDrawColour(e.currentColour);
}

// Call this before DrawChordStem, which adds the chord to its group. The group stays open for a
// beamed chord of code 4 or less without a break before it, and also for a chord without a stem.
// Any other chord ends it.
void CloseBeamGroupBeforeChord(Engraver& e, const ChordGeometry& c) {
    const int g = GroupOf(c);
    if (e.beamGroupCount[g] == 0 || c.d >= kWholeCode) return;
    if (c.beamed && !c.breakBefore && c.d <= kLongestBeamedCode) return;
    DrawEngraverBeamGroup(e, g, SelectRhythmColour(e.units.staff, kStemGrey, GroupColour(e, g)));
    e.beamGroupCount[g] = 0;
    SetOutputDrawColour(e.currentColour);
}

// Draws the stem, then either queues the chord for its beam or draws its flag. The group arrays
// and the extents at top and bottom are updated even when nothing is drawn, so a measure pass
// reaches the same layout.
void DrawChordStem(Engraver& e, ChordGeometry& c, int* top, int* bottom) {
    if (c.d >= kWholeCode) return;
    const StaffUnits& u = e.units;
    const int length = StemLength(e, c);
    const bool draw = e.Drawing() && RhythmSignsDrawn(e);
    double from, stemEnd;
    if (!c.stemDown) {
        // A stem up starts at the bottom head and runs past the top one, so it links all heads. In
        // tablature it starts beyond the outer digit and does not cross the others.
        from = c.tablature ? c.topY - 5 : c.bottomY - 1;
        stemEnd = c.tablature ? c.topY - length - 1 : c.topY - length;
    } else {
        from = c.tablature ? c.bottomY + SmallStaffScaleInt(5) : c.topY + 1;
        stemEnd = c.bottomY + length + 1 - SmallStaffScaleInt(2);
    }
    if (draw) {
        SelectRhythmColour(u.staff, e.greyColour, e.currentColour);
        DrawScoreLineTo(c.stemX, -from, c.stemX, -stemEnd, kStemPenWidth);
    }
    // Reserves three spaces on the stem side; DrawChordArticulations later corrects this for the
    // flags or the beam.
    if (!c.stemDown)
        *top -= 3 * u.space;
    else
        *bottom += 3 * u.space;

    if (c.d > kLongestBeamedCode) {
        if (draw) SetOutputDrawColour(e.currentColour);
        return;
    }
    const int g = GroupOf(c);
    // When the group is full, a beamed chord falls through to the branch below and gets a flag, so
    // the arrays are not overrun.
    if (c.beamed && e.beamGroupCount[g] < kNotesPerGroup) {
        const size_t i = size_t(g) * kNotesPerGroup + size_t(e.beamGroupCount[g]++);
        e.beamX[i] = c.stemX;
        e.beamY[i] = -stemEnd;
        e.beamCounts[i] = 5 - c.d;
        const bool grey = (c.tablature && !PrintGuitarTabRhythm) || c.marked;
        e.beamColours[i] = grey ? kStemGrey : e.currentColour;
        e.beamObjects[i] = e.objectIndex;
        e.beamStemDown[i] = c.stemDown ? 1 : 0;
        e.beamMarks[i] = c.marked ? 1 : 0;
        e.beamContinues[g] = c.breakBefore;
        // DrawChordArticulations reads this, so the stem has to be handled before the marks.
        c.inBeamGroup = true;
    } else if (draw) {
        char name[8];
        // A single flag on a stem up is "flagu1". The longest name has six characters and fits the
        // buffer with its terminator.
        std::snprintf(name, sizeof name, "flag%c%d", c.stemDown ? 'd' : 'u', 5 - c.d);
        const double drop = SmallStaffScaleInt(c.stemDown ? 1 : 15) * (c.cue ? 2.0 / 3 : 1);
        StemGlyph(name, c.stemX, stemEnd + drop);
    }
    if (draw) SetOutputDrawColour(e.currentColour);
}

// Stacks the marks outward from the chord, nearest first. Each mark moves the running edge past
// itself, so the order of the blocks below is the order on the page. The final edges go back
// through top and bottom.
void DrawChordArticulations(Engraver& e, const ChordGeometry& c, int* top, int* bottom) {
    const StaffUnits& u = e.units;
    const ChordFields f = DecodeChordFields(c.token);
    const int code = f.articulationCode, flags = f.articulationBits;
    const int v = c.voice, d = c.d;
    const bool sd = c.stemDown, up = !c.stemDown, isShort = d < 5;
    const bool lowerVoice = v == 1 || v == 3;
    const int g = GroupOf(c);
    // The chord joined its group: marks on the stem side wait for the beam line.
    const bool queue = c.inBeamGroup;
    int T = *top, B = *bottom;
    // Shorter notes push the edge further out: code 2 moves it up by 10, code 4 by nothing. A beam
    // gives back two half spaces.
    if ((v == 0 || v == 2) && up && isShort) T += 5 * d - 20 + (c.beamed ? int(2 * u.halfSpace) : 0);
    if (lowerVoice && sd && isShort) B -= 5 * d - 20 + (c.beamed ? int(2 * u.halfSpace) : 0);
    // T and B get snapped to the staff and are used for marks drawn at once. Ts and Bs move only
    // by the marks' heights and place the queued ones.
    int Ts = T, Bs = B;
    if (code == 0 && flags == 0) {
        *top = T;
        *bottom = B;
        return;
    }

    const int staffY = c.staffY, lines = u.lines, lsp = u.lineSpacing;
    const int staffH = (lines - 1) * lsp;
    const int h = c.tablature ? u.halfTab : int(u.halfSpace);
    const double markX = c.tablature ? c.stemX - 3 : c.stemX;
    const bool shared = e.options.overlay || ColumnIsShared(e.stream, e.end, e.offset);
    // Voices 1 and 3 put marks below, and so does voice 0 when its stem is up and no other chord
    // shares the column. All else goes above.
    const bool below = lowerVoice || (v == 0 && up && !shared);
    const bool draw = e.Drawing();

    // Here queueY already counts upward while y counts downward. Queue codes keep articulation
    // codes in the high byte and flag bits in the low one, so the two cannot clash. A mark that
    // finds the queue full is dropped.
    auto place = [&](bool queued, int queueY, const char* glyph, int y, int queueCode) {
        if (queued) {
            int& n = e.articulationCount[g];
            if (n < kNotesPerGroup) {
                const size_t i = size_t(g) * kNotesPerGroup + size_t(n++);
                e.articulationX[i] = int(markX);
                e.articulationY[i] = queueY;
                e.articulationCodes[i] = queueCode;
            }
        } else if (draw) {
            StemGlyph(glyph, markX, y);
        }
    };
    auto snapBelow = [&] {
        if (B < staffY + lines * lsp) B = staffY + (lines - (staffY + lines * lsp - B - h) / lsp) * lsp - h;
    };
    // The upward counterpart: with the same staff, T = 14 becomes 9, midway between the lines at 6
    // and 12. An edge at or above the top line stays as it is.
    auto snapAbove = [&] {
        if (T <= staffY) return;
        if (up && !c.tablature) T = std::min(T, staffY + 12 + (StaveAttributes.smallStave[u.staff] ? 0 : 6));
        if (c.tablature)
            T = T + h - ((T + h - staffY) % u.tabSpace) - h - 1;
        else
            T = T - ((T + h - staffY) % lsp);
    };
    // The mask joins the four flags of kAbove. Those marks go above in every voice, so the upper
    // edge must clear the staff even when the other marks sit below.
    const bool bowOrMore = flags & 0x78;

    if (code == 5) {  // staccato
        if (below) {
            snapBelow();
            // Below the chord only a stem down has its beam on that side, so a stem up draws the
            // mark at once.
            place(sd && queue, -Bs - 1, "dot", B, 5 << 8);
            B += 5, Bs += 5;
        } else {
            snapAbove();
            place(up && queue, 5 - Ts, "dot", T - 6, 5 << 8);
            T -= 5, Ts -= 5;
        }
    }
    if (code == 6) {  // staccatissimo
        if (!below || bowOrMore) T = std::min(T, staffY + 2);
        if (lowerVoice) B = std::max(B, staffY + staffH + 3);
        if (below) {
            place(sd && queue, -6 - Bs, "staccatissd", B + 3, 6 << 8);
            B += 10, Bs += 10;
        } else {
            place(up && queue, 5 - Ts, "staccatissu", T - 8, 6 << 8);
            T -= 8, Ts -= 8;
        }
    }
    if (flags & 4) {  // tenuto
        if (below) {
            snapBelow();
            place(sd && queue, -Bs, "tenuto", B + 1, 4);
            B += 6, Bs += 6;
        } else {
            snapAbove();
            place(up && queue, 6 - Ts, "tenuto", T - 6, 4);
            T -= 6, Ts -= 6;
        }
    }
    // From here on marks stand outside the staff, unlike dots and tenuto lines, which may sit in a
    // space.
    if (!below || bowOrMore || code == 1) T = std::min(T, staffY + 2);
    if (lowerVoice) B = std::max(B, staffY + staffH + 3);
    if (flags & 1) {  // accent
        if (below) {
            place(sd && queue, -4 - Bs, "accent", B + 4, 1);
            B += 8, Bs += 8;
        } else {
            place(up && queue, 5 - Ts, "accent", T - 5, 1);
            T -= 8, Ts -= 8;
        }
    }
    if (flags & 2) {  // marcato follows the voice only
        if (lowerVoice) {
            place(sd && queue, -4 - Bs, "marcatod", B + 4, 2);
            B += 8, Bs += 8;
        } else {
            place(up && queue, 5 - Ts, "marcatou", T - 5, 2);
            T -= 8, Ts -= 8;
        }
    }
    struct AboveMark {
        int flag;
        const char* glyph;
        int rise;
    };
    // The table order is the stacking order, and rise is the height each sign takes up before the
    // next one.
    static const AboveMark kAbove[] = {
        {0x20, "harmonic", 8 },
        {0x40, "plus",     10},
        {8,    "upbow",    14},
        {0x10, "downbow",  12},
    };
    for (const AboveMark& m : kAbove) {
        if (!(flags & m.flag)) continue;
        place(up && queue, 5 - Ts, m.glyph, T - 5, m.flag);
        T -= m.rise, Ts -= m.rise;
    }
    // Comes last so that it stands outside all other marks; Ts and Bs need no further step after
    // it.
    if (code == 1) {  // fermata
        if (lowerVoice) {
            place(sd && queue, -8 - Bs, "fermatad", B + 8, 1 << 8);
            B += 11;
        } else {
            place(up && queue, 5 - Ts, "fermatau", T - 5, 1 << 8);
            T -= 10;
        }
    }
    *top = T;
    *bottom = B;
}
