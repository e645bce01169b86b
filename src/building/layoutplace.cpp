// layoutplace.cpp: rest and chord placement of the tracks-to-score layout.
#include "building/layoutplace.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "building/chordgrouping.h"
#include "building/tracktiming.h"
#include "score/tokens.h"

namespace {

// Widths in layout units (millimetres of the nominal 8 mm staff).
const double kObjectGap = 2.0;  // after the minimum x
const double kRestWidth = 3.25;
const double kBarRestWidth = 10.0;
const double kMultiBarRestWidth = 20.0;
const double kShortRestStep = 0.25;  // per code below a sixteenth
const double kDotRoom = 1.75;
const double kLastObjectRoom = 3.0;
const double kChordWidth = 3.25;
const double kGraceChordWidth = 2.0;
const double kSecondChordWidth = 5.55;  // heads a step apart stand side by side
const double kGraceSecondChordWidth = 3.0;
const double kGraceAdvance = 1.5;
const double kFlagRoom = 2.5;
const double kSlurEndReach = 3.25;
const double kTupletNumberHeight = 0.66;  // staff heights

// The tag of an item that overflowed its bar.
const float kOverflowTag = -1.0f;
// The bit pattern of -1.0f as an IEEE single, for the note record, whose tag is set from an
// integer; rests store the float itself.
const uint32_t kOverflowTagBits = 0xBF800000u;

// Both 1:1 and 0:0 mean that the item is in no tuplet.
bool InTuplet(const TrackItem& item) {
    return !(item.tupletNumerator == 1 && item.tupletDenominator == 1) &&
           !(item.tupletNumerator == item.tupletDenominator && item.tupletNumerator == 0);
}

// Packs the unit from bit 16, the denominator from bit 8 and the numerator in the low byte. Unit 5
// with 3 over 2 gives 0x050203. Numerator and denominator must stay below 256, or they run into
// the field above.
int32_t TupletLink(const TrackItem& item) {
    return int32_t(item.tupletUnit) << 16 | int32_t(item.tupletDenominator) << 8 | item.tupletNumerator;
}

// The item's last rest token's mark value (byte 1 bits 2-3).
int RestMark(const TrackItem& item) {
    int mark = 0;
    if (!item.tokens) return 0;
    // Walks the tokens one by one and checks that each fits before reading its bytes. A later rest
    // token overrides an earlier one; without any the mark stays 0.
    for (int32_t at = 0; at < item.tokenLength; at = NextTokenOffset(item.tokens, at, item.tokenLength))
        if (TokenFitsBefore(item.tokens, at, item.tokenLength) &&
            TokenKindField::Get(item.tokens + at) == kRestToken)
            mark = (item.tokens[at + 1] >> 2) & 3;
    return mark;
}

// Number side and height step of a tuplet number over a chord.
void TupletNumberPlace(bool stemDown, int position, int code, bool* below, int* k) {
    *below = (stemDown && position < 19) || (!stemDown && position < 13);
    // The number has to clear the stem only when both lie on the same side. Then a short code
    // pushes it further out: code 5 gives 5 steps, code 3 gives 6, code 0 gives 7. Otherwise 2
    // steps are enough.
    const bool stemOnNumberSide = *below == stemDown;
    *k = (code <= 5 && stemOnNumberSide) ? (5 - code) / 2 + 5 : 2;
}

// Stem room in line spaces, which PlaceChord multiplies by the pixel spacing and adds on the
// stem's side only. Codes 7 and 8 add none.
int StemSpaces(int code) {
    switch (code) {
    case 0: return 7;
    case 1: return 6;
    case 2: return 5;
    case 3:
    case 4:
    case 5:
    case 6: return 3;
    case 7:
    case 8: return 0;
    default: return 1;
    }
}

// On a tablature staff PlaceChord reads these differently: position is the fret and accidental is
// the row on the staff.
struct HeadFields {
    int position, accidental;
};

// The first head is decoded from the item's full tokens, the others from their single byte. A
// further head without tokens yields 0 for both fields.
HeadFields HeadOf(const TrackNote& note, bool first) {
    HeadFields h = {0, 0};
    if (first) {
        const ItemChordFields fields = ReadItemChordFields(note.eventItem);
        h.position = fields.headPosition;
        h.accidental = fields.headAccidental;
    } else if (note.eventItem.tokens && note.eventItem.tokenLength > 0) {
        // A further head of the chord: its item holds the head byte alone.
        h.position = HeadBiasedStep(note.eventItem.tokens[0]);
        h.accidental = HeadAccidental(note.eventItem.tokens[0]);
    }
    return h;
}

// The voice's slur slots that end on an item of this dotted length.
template <typename Visit>
void ForEachEndingSlur(LayoutState& st, int t, int s, int v, int32_t length, Visit visit) {
    // Does not stop at the first match, since several slurs may end on the same item.
    for (int k = 0; k < kSlurSlots; k++)
        if (st.slurOpen[t][s][v][k] && st.slurEnd[t][s][v][k] == length) visit(k);
}

}  // namespace

// Each dot adds half of the previous part: code 5 with two dots is 256 + 128 + 64 = 448. The cap
// of 15 keeps the shift inside 32 bits. Code 0 starts at 8, so dots after the third add nothing.
int32_t DottedLength(const TrackItem& item) {
    int32_t value = 8 << std::min<int>(item.durationCode, 15);
    int32_t total = value;
    for (int d = 0; d < item.dots && d < 8; d++) {
        value >>= 1;
        total += value;
    }
    return total;
}

// Returns null for a staff hidden in this system (index -1) as well as without a page record, so
// callers must handle a missing stave.
const StaveRecord* LayoutStaveOf(const LayoutPageWork* work, int track, int staff) {
    if (!work) return nullptr;
    int index = work->staveOf[track][staff];
    return index >= 0 && index < work->staveCount ? &work->staves[index] : nullptr;
}

// A stored spacing wins. Otherwise the height is divided by the gaps between the lines: 5 lines
// over 72 pixels give 18. A single line has no gap and yields 0 instead of a division by zero.
int16_t LayoutLineSpacing(const StaveRecord& stave) {
    if (stave.storedSpacing > 0) return int16_t(stave.storedSpacing);
    return stave.lineCount > 1 ? int16_t((stave.bottom - stave.top) / (stave.lineCount - 1)) : 0;
}

// Collects the run of neighbouring notes that share the link of the note at index. A link of -1
// marks a note that stands alone. The search only goes forward, so index must be the chord's first
// note. Entries already in the set are kept, so pass an empty one.
void GatherChordNotes(int track, int staff, uint32_t index, std::set<uint32_t>* notes) {
    const TrackVoice& list = TrackNoteList(track, staff);
    if (index >= list.count) return;
    notes->insert(index);
    const float link = list.notes[index].chordLink;
    if (link == -1.0f) return;
    for (uint32_t i = index + 1; i < list.count && list.notes[i].chordLink == link; i++) notes->insert(i);
}

// barRests selects the kind: 0 is an ordinary rest and needs an item, 1 a bar rest, more a
// multi-bar rest. The result is false only when the symbol table is full; even then the x values
// advance, so the spacing agrees with the passes that write nothing. The early returns leave endX
// and voiceX as they were.
bool PlaceRest(const LayoutPassValues& pv, LayoutState& st, int t, int s, int v, const TrackItem* item,
               int barRests, bool extraRoom, uint8_t flagByte, double* endX, double* largestEndX) {
    if (pv.pass == kLayoutJustifying && st.staffEmpty[t][s]) return true;
    if (!item && barRests == 0) return true;
    double& voiceX = st.voiceX[t][s][v];
    // Continues after the voice's previous object, but at least the gap past the shared minimum:
    // with voiceX 30 and a minimum of 29 the rest starts at 31.
    const double x = std::max(voiceX, pv.minimumX + kObjectGap);
    voiceX = x;
    const bool ordinary = barRests == 0;
    double end = x + (ordinary ? kRestWidth : barRests == 1 ? kBarRestWidth : kMultiBarRestWidth);
    double trailing = 0;
    if (ordinary) {
        trailing = NoteSpacingWidth(*item, st.timeNumerator, st.timeDenominator, true, pv.spacing);
        // Code 2 widens the rest by 2 x 0.25, from 3.25 to 3.75.
        if (item->durationCode < 4) end += (4 - item->durationCode) * kShortRestStep;
    }
    // Takes the bare width; the room for dots and attachments is added to end only later.
    if (largestEndX && item && item->restKind == 0) *largestEndX = std::max(*largestEndX, end);
    const int mark = ordinary ? RestMark(*item) : 0;

    // This first call passes no item list and runs in every pass, so attachments claim their room
    // while measuring too. The call on the written record below can only raise it.
    double room = std::max(0.0, PlaceNoteAttachments(pv, item, nullptr, nullptr, st, t, s, v, 0, 0,
                                                     LayoutPageX(x), LayoutPageX(end), 0));
    bool written = true;
    if (pv.write && pv.work) {
        LayoutPageWork& work = *pv.work;
        // Checked before the record is touched, so a full table is never written past.
        if (work.symbolCount >= kPageSymbolRoom) {
            work.lost[kLostSymbols]++;
            written = false;
        }
    }
    if (written && pv.write && pv.work) {
        LayoutPageWork& work = *pv.work;
        SymbolRecord& r = work.symbols[size_t(work.symbolCount)];
        r = {};
        const int code = item ? item->durationCode : 8;
        // Bar rests and code 8 share symbol 74; codes up to 7 map to 64 + code, so code 5 becomes
        // 69. Codes above 8 also fall back to 69.
        r.code = int16_t(!ordinary || code == 8 ? 74 : code <= 7 ? 64 + code : 69);
        // The same field holds the dots of an ordinary rest and the number of bars of a bar rest.
        r.value = ordinary ? item->dots : barRests;
        r.layoutValue = item && (item->overflow & 1) ? kOverflowTag : 0.0f;
        r.topRow = 4;
        r.bottomRow = 12;
        r.left = LayoutPageX(x);
        r.right = LayoutPageX(end);
        r.voice = int16_t(v);
        r.staff = LayoutStaveNumber(&work, t, s);
        const StaveRecord* stave = LayoutStaveOf(&work, t, s);
        if (stave) {
            r.staveTopY = stave->top;
            r.space = LayoutLineSpacing(*stave);
        }
        r.derived = flagByte;
        // Only the item at place 0 carries the tuplet number, so the other places do not repeat
        // it.
        if (ordinary && InTuplet(*item) && item->tupletPlace == 0)
            AddAttachedItem(r.items, &r.itemCount, 192, TupletLink(*item), &work);
        // Indexed by the two-bit mark, so four entries cover every value.
        static const int16_t kRestMarkItems[4] = {0, 144, 146, 147};
        if (mark != 0) AddAttachedItem(r.items, &r.itemCount, kRestMarkItems[mark], 0, &work);
        work.symbolCount++;
        const int top = stave ? stave->top : 0;
        room = std::max(room, PlaceNoteAttachments(pv, item, r.items, &r.itemCount, st, t, s, v, top, top,
                                                   r.left, r.right, 0));
    }
    // Only an ordinary rest moves voiceX past its width and its time spacing. A bar rest reports
    // its end through endX and moves voiceX only for attachment room or extraRoom.
    if (ordinary) {
        voiceX = end + trailing;
        room = std::max(room, item->dots * kDotRoom);
    }
    // The room first uses up the time spacing. With x = 20, end 23.25 and trailing 5, voiceX is
    // 28.25; two dots take end to 26.75 and voiceX stays.
    if (room > 0) {
        end += room;
        voiceX = std::max(voiceX, end);
    }
    if (extraRoom) voiceX += kLastObjectRoom;
    if (endX) *endX = end;
    return written;
}

// Places the chord at the voice's cursor. The position, extents and room are worked out in every
// pass, records only when writing. False means that the page's note table is full or that a
// justifying pass met an empty staff. A cursor past the list returns true with nothing placed.
bool PlaceChord(const LayoutPassValues& pv, LayoutState& st, int t, int s, int v, double* endX,
                double* largestEndX) {
    // The measuring pass clears the mark for each staff that has a chord, and the justifying pass
    // relies on it, so measuring must come first. PlaceRest leaves the mark alone, so rests by
    // themselves do not count as content here.
    if (pv.pass == kLayoutMeasuring) st.staffEmpty[t][s] = 0;
    if (pv.pass == kLayoutJustifying && st.staffEmpty[t][s]) return false;
    TrackVoice& list = TrackNoteList(t, s);
    const uint32_t cursor = uint32_t(st.noteCursor[t][s][v]);
    if (cursor >= list.count) return true;
    const TrackNote& first = list.notes[cursor];
    const TrackItem& item = first.eventItem;

    // Stem, beam, marks and grace state come from the first note's item and apply to every head of
    // the chord.
    const ChordFields fields = ReadItemChordFields(item).chord;
    const int stemDown = fields.stemDown, beamed = fields.beamed, beamStart = fields.beamStart,
              crossCode = fields.crossStaff, markValue = fields.articulationCode,
              articulation = fields.articulationBits, cue = fields.smallNote, twoBit = fields.noteheadStyle,
              grace = fields.grace;

    std::set<uint32_t> chord;
    // The set is ordered, so the cursor's note is handled first in the loops below.
    GatherChordNotes(t, s, cursor, &chord);
    const bool tablature = st.tablature[t] != 0;
    const bool graceNote = (first.noteFlags & kGraceNoteFlag) != 0;

    double width = graceNote ? kGraceChordWidth : kChordWidth;
    // Tablature is left out because its position field holds a fret, so neighbouring numbers are
    // not neighbouring heads.
    if (!tablature) {
        std::vector<int> positions;
        for (uint32_t i : chord) positions.push_back(HeadOf(list.notes[i], i == cursor).position);
        bool second = false;
        // Compares every pair, as the heads need not be sorted. Positions 15 and 16 widen the
        // chord from 3.25 to 5.55; two heads on the same position do not.
        for (size_t a = 0; a < positions.size(); a++)
            for (size_t b = a + 1; b < positions.size(); b++)
                if (std::abs(positions[a] - positions[b]) == 1) second = true;
        if (second) width = graceNote ? kGraceSecondChordWidth : kSecondChordWidth;
    }

    double& voiceX = st.voiceX[t][s][v];
    const double x = std::max(voiceX, pv.minimumX + kObjectGap);
    voiceX = x;
    double end = x + width;
    if (largestEndX) *largestEndX = std::max(*largestEndX, end);
    double room = 0;
    bool full = false;

    const double H = CurrentLayout.staffHeight;
    // A five-line staff has four gaps, the tablature unit is a third of the height. At 6 mm and
    // 300 dpi that is 1.5 mm or 18 pixels against 2 mm or 24 pixels.
    const double unit = tablature ? H / 3.0 : H * 0.25;
    const int space = LayoutMmToPixels(unit);
    const int half = space / 2;
    // Stays null in passes that write nothing; the spacing then comes from the nominal staff
    // height.
    const StaveRecord* stave = pv.write ? LayoutStaveOf(pv.work, t, s) : nullptr;
    const int lineSpacing = stave ? LayoutLineSpacing(*stave) : space;
    const int crossValue = crossCode == 1 ? -1 : crossCode == 2 ? 1 : 0;
    const int32_t length = DottedLength(item);
    // Losses are counted only while writing, so the earlier passes do not count the same entry
    // again.
    LayoutPageWork* lossTo = pv.write ? pv.work : nullptr;

    for (uint32_t index : chord) {
        const bool isFirst = index == cursor;
        const TrackNote& note = list.notes[index];
        const HeadFields head = HeadOf(note, isFirst);
        int p = tablature ? head.accidental : head.position;
        // A chord on the neighbouring staff is given an extreme position, so that its extent
        // reaches far out on that side. Only p changes; the record below keeps the head's own
        // step.
        if (crossValue == -1) p = 31;
        if (crossValue == 1) p = 1;
        // At position 19 the head's top touches the stave's top, at 13 its bottom touches the
        // bottom line of five. With half = 9, position 21 reaches 18 above and -72 below;
        // AddExtentEntry drops a negative value unless the stem lifts it above 0.
        int above = int16_t((p - 19) * half), below = int16_t((13 - p) * half);
        const int stem = StemSpaces(item.durationCode) * space;
        if (stemDown)
            below += stem;
        else
            above += stem;
        // Multiplies before dividing to keep the integer precision: a spacing of 18 gives heads
        // 30, 48 or 24 pixels wide.
        int w = item.durationCode == 7   ? lineSpacing * 5 / 3
                : item.durationCode == 8 ? lineSpacing * 8 / 3
                                         : lineSpacing * 4 / 3;
        const int16_t left = LayoutPageX(voiceX);
        AddExtentEntry(st.above[t][s], &st.aboveCount[t][s], left, left + w, above, lossTo);
        AddExtentEntry(st.below[t][s], &st.belowCount[t][s], left, left + w, below, lossTo);
        room = std::max(
            room, PlaceNoteAttachments(pv, isFirst ? &item : &note.eventItem, nullptr, nullptr, st, t, s, v,
                                       (p - 19) * half, (13 - p) * half, left, left + w, isFirst ? 0 : 1));
        if (isFirst && InTuplet(item)) {
            // Half the height of the tuplet number in pixels, rounded: 6 mm x 0.66 at 300 dpi is
            // 46.8, so 23.
            const int T = int32_t(
                float(H * kTupletNumberHeight) * float(CurrentLayout.resolution) / 25.4f * 0.5f + 0.5f);
            bool numberBelow;
            int k;
            TupletNumberPlace(stemDown, p, item.durationCode, &numberBelow, &k);
            if (numberBelow)
                AddExtentEntry(st.below[t][s], &st.belowCount[t][s], left, left + w,
                               T + k * space + (19 - p) * half + space, lossTo);
            else
                AddExtentEntry(st.above[t][s], &st.aboveCount[t][s], left, left + w,
                               T + k * space - (19 - p) * half, lossTo);
        }
        // The slur already has its entry in an extent list; here that entry is stretched to the
        // chord that ends it. A slot without an entry, or with an index out of range, is passed
        // over.
        ForEachEndingSlur(st, t, s, v, length, [&](int k) {
            uint16_t entry = st.slurExtentEntry[t][s][v][k];
            if (entry == kNoSlurExtent || entry >= kExtentEntries) return;
            ExtentEntry* listOf = st.slurExtentSide[t][s][v][k] ? st.above[t][s] : st.below[t][s];
            listOf[entry].right = int16_t(int32_t(left + w / 2 + kSlurEndReach));
        });
        // Passes that write nothing are done with this head: extents and room are all they need.
        if (!pv.write || !pv.work) continue;

        LayoutPageWork& work = *pv.work;
        if (work.noteCount >= kPageNoteRoom) {
            // Nothing is written uncounted: the head is counted lost and the
            // caller learns that the page's notes are full; the chord keeps
            // its place, as in the passes that wrote nothing.
            work.lost[kLostNotes]++;
            full = true;
            continue;
        }
        // The count rises only after the record is filled, so until then the index checks against
        // noteCount admit finished records only.
        const int32_t recordIndex = work.noteCount;
        NoteRecord& r = work.notes[size_t(recordIndex)];
        r = {};
        r.tag = (item.overflow & 1) ? kOverflowTagBits : 0;
        r.duration = item.durationCode;
        // On tablature the fret goes here and the row into step, the swap described at HeadFields.
        r.tabFret = tablature ? uint8_t(head.position) : 0;
        r.step = int16_t(tablature ? head.accidental : head.position);
        r.dots = item.dots;
        r.stemDown = uint8_t(stemDown);
        SetNoteOnNormalSide(r, !stemDown);
        r.beamed = uint8_t(beamed);
        r.beamsRight = uint8_t(beamStart);
        for (int k = 0; k < 4; k++) {
            r.stemLength[k] = 3;
            r.stemOffset[k] = int16_t(4 * StaveLineUnit);
        }
        r.voice = note.voice;
        r.exclusionMark = stave ? stave->top : 0;
        r.headHeight = int16_t(lineSpacing);
        // Each step is half a space, counted down from position 19 at the stave's top. With the
        // top at 500 and a spacing of 18, step 15 gives 500 + 4 x 9 = 536 and a bottom of 554.
        r.top = int16_t((stave ? stave->top : 0) + (19 - r.step) * (r.headHeight / 2));
        r.bottom = int16_t(r.top + r.headHeight);
        r.left = left;
        r.right = int16_t(left + w);
        r.staff = LayoutStaveNumber(&work, t, s);
        r.cue = uint8_t(cue);
        r.grace = uint8_t(grace);
        r.twoBit = uint8_t(twoBit);
        r.staffOffset = int8_t(crossValue);
        if (!tablature && head.accidental != 0)
            AddAttachedItem(r.items, &r.itemCount, int16_t(127 + head.accidental), 0, &work);
        static const int16_t kMarkItems[7] = {0, 144, 146, 147, 148, 149, 150};
        // The range test guards the table index; 0 means no mark.
        if (markValue >= 1 && markValue <= 6)
            AddAttachedItem(r.items, &r.itemCount, kMarkItems[markValue], 0, &work);
        static const int16_t kArticulationItems[7] = {152, 153, 155, 156, 157, 158, 159};
        // The bits are independent: bits 0 and 2 attach items 152 and 155. They share the object's
        // limited item list with accidentals, marks and slurs.
        for (int bit = 0; bit < 7; bit++)
            if (articulation & (1 << bit))
                AddAttachedItem(r.items, &r.itemCount, kArticulationItems[bit], 0, &work);

        ForEachEndingSlur(st, t, s, v, length, [&](int k) {
            const int32_t start = st.slurRecord[t][s][v][k];
            const int32_t at = st.slurAttached[t][s][v][k];
            // The slot stores the start note's index and the index of its item. The slur is joined
            // only if that note still matches in staff and voice and the item there is a slur
            // start (163); otherwise the ending is skipped.
            if (start < 0 || start >= work.noteCount) return;
            const NoteRecord& from = work.notes[size_t(start)];
            if (from.staff != r.staff || from.voice != r.voice || at < 0 || at >= from.itemCount ||
                from.items[at].code != 163)
                return;
            const int32_t slur = from.items[at].value;
            if (slur < 0 || slur >= work.slurCount) return;
            SlurRecord& sr = work.slurs[size_t(slur)];
            sr.rightX = int16_t(int32_t((r.left + r.right) / 2 + kSlurEndReach));
            // A negative rightY means not set yet, so a later head of the chord keeps the height
            // already chosen, while rightX is written by each head. Bulge bit 0x80 puts the end
            // above the head, otherwise below it.
            if (sr.rightY < 0)
                sr.rightY = int16_t((sr.bulge & 0x80) ? r.top - r.headHeight : r.bottom + r.headHeight);
            AddAttachedItem(r.items, &r.itemCount, 167, slur, &work);
        });

        if (isFirst) {
            int tieShape = 0, tieDirection = 0;
            int32_t& pending = st.tiePending[t][s][v];
            int32_t& tieStart = st.tieRecord[t][s][v];
            // An item with this attribute opens a tie: item 164 refers to its slur record, and the
            // state remembers the note until the voice's next chord closes it with item 167. Only
            // the first head of a chord takes part.
            if (ReadAttributeTwo(item, &tieShape, &tieDirection)) {
                if (work.slurCount >= kPageSlurRoom) {
                    work.lost[kLostSlurs]++;
                } else {
                    const int32_t slur = work.slurCount++;
                    SlurRecord& sr = work.slurs[size_t(slur)];
                    sr = {};
                    sr.leftX = r.right;
                    // Provisional, until the closing chord sets the right end.
                    sr.rightX = r.left;
                    sr.leftY = sr.rightY = r.top;
                    sr.apexPos = uint8_t(tieShape);
                    // Magnitude with a sign bit: direction -3 becomes 0x83, direction 3 stays
                    // 0x03.
                    sr.bulge = uint8_t(std::abs(tieDirection) | (tieDirection < 0 ? 0x80 : 0));
                    AddAttachedItem(r.items, &r.itemCount, 164, slur, &work);
                    pending = 1;
                    tieStart = recordIndex;
                }
            } else if (pending && tieStart >= 0 && tieStart < work.noteCount) {
                const NoteRecord& from = work.notes[size_t(tieStart)];
                int32_t slur = -1;
                for (int k = 0; k < from.itemCount; k++)
                    if (from.items[k].code == 164) {
                        slur = from.items[k].value;
                        break;
                    }
                // The tie counts as closed only when the end item could be attached. With a full
                // item list or a start note that does not match, pending stays set and rightX is
                // unchanged.
                if (from.staff == r.staff && from.voice == r.voice && slur >= 0 && slur < work.slurCount &&
                    AddAttachedItem(r.items, &r.itemCount, 167, slur, &work)) {
                    work.slurs[size_t(slur)].rightX = r.left;
                    pending = 0;
                }
            }
        }
        room = std::max(
            room, PlaceNoteAttachments(pv, isFirst ? &item : &note.eventItem, r.items, &r.itemCount, st, t, s,
                                       v, r.top, r.bottom, r.left, r.right, isFirst ? 0 : 1));
        work.noteCount++;
        // Must come after the slur, tie and attachment steps, which read top and bottom as the
        // head's edges; here both are replaced by the line of the tuplet number.
        if (isFirst && InTuplet(item) && item.tupletPlace == 0) {
            AddAttachedItem(r.items, &r.itemCount, 192, TupletLink(item), &work);
            bool numberBelow;
            int k;
            TupletNumberPlace(stemDown, r.step, item.durationCode, &numberBelow, &k);
            const int16_t staveTop = stave ? stave->top : 0, staveBottom = stave ? stave->bottom : 0;
            // Keeps the number outside the stave. With the stave's top at 500, a head top at 536,
            // a head height of 18 and k = 5, the line is min(500, 446) = 446.
            const int16_t line = numberBelow
                                     ? std::max<int16_t>(staveBottom, int16_t(r.bottom + k * r.headHeight))
                                     : std::min<int16_t>(staveTop, int16_t(r.top - k * r.headHeight));
            r.top = r.bottom = line;
        }
    }

    // Grace notes advance by a fixed step, so their duration does not affect the spacing.
    const double advance =
        graceNote ? kGraceAdvance
                  : NoteSpacingWidth(item, st.timeNumerator, st.timeDenominator, false, pv.spacing);
    voiceX = end + advance;
    // The largest need wins, the needs are not added: one dot (1.75) beside a flag (2.5) takes
    // 2.5.
    double extra = std::max(room, item.dots * kDotRoom);
    // Only an unbeamed chord with its stem up needs this, since its flag extends to the right of
    // the head.
    if (!stemDown && !beamed && item.durationCode < 5) extra = std::max(extra, kFlagRoom);
    if (extra > 0) {
        end += extra;
        voiceX = std::max(voiceX, end);
    }
    const uint32_t next = FindNextVoiceNote(cursor, t, s, v);
    bool last = next >= list.count;
    if (!last) {
        const TrackNote& n = list.notes[next];
        // A following note without events or rests, and with no note of the voice after it, does
        // not count as another object, so this chord still gets the closing room.
        last = n.eventCount <= 0 && n.restCount <= 0 && FindNextVoiceNote(next, t, s, v) >= list.count;
    }
    if (last) voiceX += kLastObjectRoom;
    if (endX) *endX = end;
    // A full note table is reported only here, after voiceX and endX have moved on as usual.
    return !full;
}
