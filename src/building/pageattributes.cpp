// pageattributes.cpp: the attributes written in front of rests and chords
// (tuplets printed or packed, slurs and ties, marks) and the hairpins.
#include <algorithm>
#include <cstring>
#include <vector>

#include "building/pagewriterlinks.h"
#include "building/pagestreams.h"
#include "building/staveassembly.h"
#include "reading/core/workingset.h"
#include "score/tokens.h"
#include "text/textrecords.h"

using namespace pagewriting;

namespace {

const uint8_t kAttributeToken = 0x86;
const int32_t kMaxTupletUnit = 256;  // of 8 ticks: a breve, byte 4 = 255
const uint8_t kSlurAbove = 0x8E;
const uint8_t kSlurBelow = 0xF6;

// An item links to its slur by index. A negative link, a page without a slur table or a slur
// marked dropped gives false, and the item is then passed over without failing the page.
bool SlurKept(const PageWriterInput& in, int32_t link) {
    return in.slurs && link >= 0 && in.slurs[link].apexPos != kSlurDropped;
}
bool HairpinKept(const PageWriterInput& in, int32_t link) {
    return in.hairpins && link >= 0 && (in.hairpins[link].flags & 1);
}
// Codes 160 to 168 carry an index into the slur or hairpin table in their value, and other codes
// pass unchecked. The slur and hairpin writers below index those tables directly, so this test has
// to come before them.
bool ItemKept(const PageWriterInput& in, const NoteItem& item) {
    int code = item.code;
    if ((code >= 162 && code <= 164) || code == 167 || code == 168) return SlurKept(in, item.value);
    if (code == 160 || code == 161 || code == 165 || code == 166) return HairpinKept(in, item.value);
    return true;
}

bool PutAttribute(int slot, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    const uint8_t bytes[5] = {b0, b1, b2, b3, b4};
    return PutPageBytes(slot, bytes, 5);
}

// Unpacks c from the low byte of v, r from the next byte and the shift s from bits 16 to 20. With
// v = 0x050302 that is c = 2, r = 3, s = 5: the span is 2 << 5 = 64, byte 3 holds 3 and byte 4
// holds 31, which reads as three notes of 32 units in the time of 64. The span has 14 bits,
// because the top two bits of byte 2 hold the voice.
bool WritePackedTuplet(const PageWriterStaff& staff, int voice, int32_t v) {
    int c = v & 0xFF, r = (v >> 8) & 0xFF, s = (v >> 16) & 31;
    uint32_t shifted = uint32_t(c) << s;
    bool bracket = StaveAssemblyBracketTuplets();
    return PutAttribute(staff.slot, kAttributeToken, uint8_t(shifted),
                        uint8_t(((shifted >> 8) & 63) + voice * 64), uint8_t(r + (bracket ? 0x80 : 0)),
                        uint8_t((1u << s) - 1));
}

// Codes 208 to 210 become 0xD6 with 0 to 2 in byte 3, codes 211 to 215 become 0xE6 with 0 to 4.
// The index entry and the used mark on the linked text follow only once the bytes are in the
// stream.
bool WriteMark(const PageWriterInput& in, const PageWriterStaff& staff, const NoteItem& item) {
    int code = item.code;
    bool ok = code <= 210 ? PutAttribute(staff.slot, 0xD6, 0, 0, uint8_t(code - 208), 0)
                          : PutAttribute(staff.slot, 0xE6, 0, 0, uint8_t(code - 211), 0);
    if (!ok) return false;
    AddReadingEntry(item.left, item.right, item.top, item.bottom, 0);
    LinkedText t = LinkedItem(in, item.value);
    if (t.text) *t.type = kUsedText;
    return true;
}

// Fills in the chord count that was unknown when the slur's token was written.
// StartChordAttributes adds one per chord, so a slur opened with 0 and ended two chords later has
// 2 and stores 1. With no chord counted the token keeps its 0xFF placeholders, and a slur without
// an open record changes nothing.
void CloseSlur(PageWriterStaff& staff, int slur) {
    uint8_t* stream = PageStaffStreams.block[staff.slot];
    for (PageOpenSlur& open : staff.open) {
        if (open.at < 0 || open.slur != slur) continue;
        if (open.chords > 0 && stream) {
            stream[open.at + 1] = uint8_t(open.chords - 1);
            stream[open.at + 2] = 0;
        }
        // An offset of -1 is what marks a record as free for the next slur.
        open.at = -1;
        return;
    }
}

// The layout gives its notes a head height; a head read from the page has
// only its box.
int HeadHeight(const NoteRecord& n) { return n.headHeight > 0 ? n.headHeight : n.bottom - n.top; }

bool WriteSlurStart(const PageWriterInput& in, PageWriterStaff& staff, int index, const NoteItem& item) {
    const NoteRecord& n = in.notes[index];
    const SlurRecord& slur = in.slurs[item.value];
    uint8_t* stream = PageStaffStreams.block[staff.slot];
    int width = n.right - n.left;
    // Two slurs starting on one chord whose right ends lie within a head's width of each other are
    // written as one token, with its head set to kSlurAbove. With a width of 12, right ends at 300
    // and 310 share a token, 300 and 313 do not. The second slur gets no open record, so a later
    // end item with its index closes nothing.
    for (int i = 0; i < staff.chordSlurCount; i++) {
        if (std::abs(staff.chordSlurs[i].rightX - slur.rightX) > width) continue;
        stream[staff.chordSlurs[i].at] = kSlurAbove;
        return true;
    }
    PageOpenSlur* free = nullptr;
    for (PageOpenSlur& open : staff.open)
        if (open.at < 0) {
            free = &open;
            break;
        }
    // With every open record taken the slur is left out, and true is returned so that the page
    // goes on.
    if (!free) return true;
    uint8_t head = kSlurBelow;
    // Compares the middle of the head with the slur's left end: up to two head heights apart gives
    // kSlurAbove, farther gives kSlurBelow. With h = 10 and top = 100, a left end at 90 is 15 away
    // and within 20, one at 130 is 25 away and beyond it. Code 163 skips the test and stays
    // kSlurBelow.
    if (item.code != 163) {
        int h = HeadHeight(n);
        head = std::abs(h / 2 + (n.top - slur.leftY)) <= 2 * h ? kSlurAbove : kSlurBelow;
    }
    // The offset is taken before the append, so it points at the token's first byte. The two 0xFF
    // bytes stand for a count not yet known, and OpenSlurTokens finds open slurs by them.
    int32_t at = PageStaffStreams.used[staff.slot];
    if (!PutAttribute(staff.slot, head, 0xFF, 0xFF, slur.apexPos, slur.bulge)) return false;
    *free = {at, int(item.value), item.code == 162 ? 0 : 1};
    AddReadingEntry(slur.leftX, slur.rightX, slur.leftY, slur.rightY, 0);
    // Once this list is full a slur is still written, but later slurs of the chord cannot be
    // merged into it.
    if (staff.chordSlurCount < kPageChordSlurs) staff.chordSlurs[staff.chordSlurCount++] = {at, slur.rightX};
    // Codes 163 and 164 open with a count of 1 and are closed at once, which stores 0 and frees
    // the record again.
    if (item.code != 162) CloseSlur(staff, item.value);
    return true;
}

// A tie's start on a whole or half note takes the stem direction of the note
// that ends it when that one is shorter.
void TakeEndStemDirection(const PageWriterInput& in, int index, int32_t slur) {
    // This changes the note record itself, so whatever reads the note afterwards sees the new stem
    // direction. The first shorter note on the same staff that carries the end item (code 167) of
    // this slur decides.
    NoteRecord& n = in.notes[index];
    if (n.duration != 7 && n.duration != 8) return;
    for (int i = 0; i < in.noteCount; i++) {
        const NoteRecord& other = in.notes[i];
        if (other.staff != n.staff || other.duration >= 7) continue;
        for (int k = 0; k < std::min<int>(other.itemCount, kMaxNoteItems); k++)
            if (other.items[k].code == 167 && other.items[k].value == slur) {
                n.stemDown = other.stemDown;
                return;
            }
    }
}

bool WriteHairpin(const PageWriterInput& in, const PageWriterStaff& staff, int index, const NoteItem& item) {
    const NoteRecord& n = in.notes[index];
    const HairpinRecord& h = in.hairpins[item.value];
    int dx = Cut((h.x0 - n.left) * Scale50);
    // A hairpin whose right end lies left of its start gets the length of 10 pixels instead of a
    // negative one.
    int length = Cut((h.x1 >= h.x0 ? h.x1 - h.x0 : 10) * Scale50);
    int opening = Cut(int8_t(h.halfOpening) * Scale50);
    // Only the low byte of the opening is stored, so the test is made on that byte, and a zero
    // becomes 1.
    if ((opening & 0xFF) == 0) opening = 1;
    // The offset from the note is stored as sign and magnitude, not two's complement: -5 becomes
    // 0x8005, written as the bytes 05 80.
    uint16_t x = uint16_t(dx < 0 ? (-dx & 0x7FFF) | 0x8000 : dx);
    uint8_t token[11];
    int k = 0;
    token[k++] = item.code == 160 ? 0x97 : 0x9F;
    token[k++] = 7;
    if (Wide()) token[k++] = 0;
    token[k++] = uint8_t(x);
    token[k++] = uint8_t(x >> 8);
    token[k++] = SignMagnitudeClamped(Cut((h.y0 - h.staveMidY) * Scale50));
    token[k++] = uint8_t(length);
    token[k++] = uint8_t(length >> 8);
    token[k++] = SignMagnitudeClamped(Cut((h.y1 - h.staveMidY) * Scale50));
    token[k++] = uint8_t(opening);
    if (!PutPageBytes(staff.slot, token, k)) return false;
    int open = int8_t(h.halfOpening);
    AddReadingEntry(h.x0, h.x1, h.y0 - open, h.y1 + open, 0);
    return true;
}

// Opens five bytes at the run's start, shifting what the staff remembers
// behind it, and an index entry at the run's first entry.
bool InsertAtRun(PageWriterStaff& staff, const PageTupletRun& run, const uint8_t bytes[5]) {
    // Growth comes first, so a failure leaves stream, index and remembered offsets untouched. The
    // block pointer and length are read after it and hold even if growing moves the stream.
    int slot = staff.slot;
    if (!GrowPageStream(slot, 5)) return false;
    uint8_t* stream = PageStaffStreams.block[slot];
    int32_t used = PageStaffStreams.used[slot];
    std::memmove(stream + run.start + 5, stream + run.start, size_t(used - run.start));
    std::memcpy(stream + run.start, bytes, 5);
    PageStaffStreams.used[slot] = used + 5;
    auto moveByte = [&](int32_t& at) {
        if (at >= run.start) at += 5;
    };
    // A bar that begins exactly at the run keeps its start, so the inserted token belongs to that
    // bar.
    if (staff.barStart && *staff.barStart > run.start) *staff.barStart += 5;
    for (PageTupletRun& other : staff.runs)
        if (&other != &run && other.start > run.start) moveByte(other.start);
    // Slur tokens at the insertion point do move, unlike the bar start: with a run at 40, a slur
    // token at 40 is found at 45 afterwards. A stale offset here would make CloseSlur write its
    // count into another token.
    for (PageOpenSlur& open : staff.open)
        if (open.at >= run.start) moveByte(open.at);
    for (int i = 0; i < staff.chordSlurCount; i++) moveByte(staff.chordSlurs[i].at);

    ScoreRecord& score = ReadingScore;
    // With a full index the count is held one below the limit, so the last entry drops out to make
    // room for the new one.
    int count = std::min<int>(score.entryCount, kMaxScoreIndexEntries - 1);
    int at = std::clamp(run.entry, 0, count);
    std::memmove(&score.entries[at + 1], &score.entries[at], sizeof score.entries[0] * size_t(count - at));
    std::memmove(&score.entryMarks[at + 1], &score.entryMarks[at],
                 sizeof score.entryMarks[0] * size_t(count - at));
    // Only the mark is cleared here. The entry still holds a copy of its old contents until
    // WriteVoiceTuplet stores the box of the printed number.
    score.entryMarks[at] = 0;
    score.entryCount = int16_t(count + 1);
    if (staff.barFirstEntry && *staff.barFirstEntry > at) (*staff.barFirstEntry)++;
    for (PageTupletRun& other : staff.runs)
        if (&other != &run && other.start >= 0 && other.entry > at) other.entry++;
    return true;
}

// The number of normal notes a printed digit stands against, such as 3 in the time of 2 or 5, 6
// and 7 in the time of 4. The digit must be 0 to 9, which the caller checks.
int NormalCount(int digit) {
    static const int kNormal[10] = {0, 1, 3, 2, 6, 4, 4, 4, 12, 8};
    return kNormal[digit];
}

// The voice's run gets its printed number as a tuplet in front of its first
// chord when the number equals its chord count; run and number end either way.
bool WriteVoiceTuplet(const PageWriterInput& in, PageWriterStaff& staff, int voice) {
    PageTupletRun& run = staff.runs[voice];
    bool ok = true;
    if (run.start >= 0 && run.numberItem >= 0 && in.shortTexts) {
        const ShortTextItem& number = in.shortTexts[run.numberItem];
        int digit = int(number.text[0]) - 48;
        if (digit >= 0 && digit <= 9 && digit == run.chords) {
            // As every reader takes a tuplet: `digit` notes of one unit (byte
            // 4 + 1, of 8 ticks) in the time the span gives, here the normal
            // count of such units. The run's own length is the notated one.
            const int32_t unit = std::clamp<int32_t>(run.units / std::max(digit, 1), 1, kMaxTupletUnit);
            // Three chords of 16 units each give 48, so the unit is 48 / 3 = 16 and the span 16 x
            // 2 = 32. The token then holds 32 as its span, 3 as its number and 15 in byte 4.
            const int32_t span = std::min(unit * NormalCount(digit), int32_t(kMaxAttributeSpan));
            const uint8_t bytes[5] = {kAttributeToken, uint8_t(span),
                                      uint8_t(((span >> 8) & 63) + voice * 64), uint8_t(digit),
                                      uint8_t(unit - 1)};
            ok = InsertAtRun(staff, run, bytes);
            // The same clamp as in InsertAtRun after the count went up by one, so it lands on the
            // entry just opened.
            int at = std::clamp<int>(run.entry, 0, ReadingScore.entryCount - 1);
            if (ok) ReadingScore.entries[at] = {number.left, number.right, number.top, number.bottom};
        }
    }
    // Clearing the run also when no number matched or the insertion failed keeps it from being
    // written twice; another call for the voice does nothing until a new run starts.
    run = PageTupletRun{};
    return ok;
}

// The slur and tie attributes still open (no chord count yet) in s[0, end),
// as offsets, with the chords that follow each. Rhythm correction writes
// their voice into the top bits of byte 2.
struct OpenSlurToken {
    int32_t at;
    int chordsAfter;
};
std::vector<OpenSlurToken> OpenSlurTokens(const uint8_t* s, int32_t end) {
    std::vector<OpenSlurToken> found;
    for (int32_t at = 0; at < end && TokenFitsBefore(s, at, end); at = NextTokenOffset(s, at, end)) {
        const uint8_t* t = s + at;
        if (TokenKindOf(t) == kChordToken)
            for (OpenSlurToken& f : found) f.chordsAfter++;
        else if ((t[0] == kSlurAbove || t[0] == kSlurBelow) && t[1] == 0xFF && (t[2] & 0x3F) == 0x3F)
            found.push_back({at, 0});
    }
    return found;
}

}  // namespace

// Call this after a bar's bytes were replaced, with a copy of the old ones. Open slurs are matched
// by their order among the open tokens, the k-th before being the k-th now, since their offsets
// may have shifted.
void FollowRewrittenBar(PageWriterStaff& staff, const uint8_t* before, int32_t beforeLength, int32_t start,
                        int32_t afterEnd) {
    const uint8_t* stream = PageStaffStreams.block[staff.slot];
    // The chord whose slurs these are is over once its bar is closed.
    staff.chordSlurCount = 0;
    bool inBar = false;
    for (const PageOpenSlur& open : staff.open)
        inBar = inBar || (open.at >= start && open.at < start + beforeLength);
    if (!inBar || !stream || !before) return;
    const std::vector<OpenSlurToken> old = OpenSlurTokens(before, beforeLength);
    const std::vector<OpenSlurToken> now = OpenSlurTokens(stream + start, afterEnd - start);
    for (PageOpenSlur& open : staff.open) {
        if (open.at < start || open.at >= start + beforeLength) continue;
        size_t k = 0;
        while (k < old.size() && old[k].at != open.at - start) k++;
        // When the numbers of open tokens differ, the order no longer tells which is which, so the
        // record is given up rather than pointed at a wrong token.
        if (old.size() != now.size() || k == old.size()) {
            open.at = -1;
            continue;
        }
        open.at = start + now[k].at;
        // The count moves by the change in chords behind the token: 3 chords counted, with 3
        // following before and 2 now, gives 2.
        open.chords = std::max(0, open.chords + now[k].chordsAfter - old[k].chordsAfter);
    }
}

// Only packed tuplets (192) and marks (208 to 215) are written for a rest; other items are passed
// over without failing.
bool WriteRestAttributes(const PageWriterInput& in, PageWriterStaff& staff, int symbol) {
    const SymbolRecord& s = in.symbols[symbol];
    for (int i = 0; i < std::min<int>(s.itemCount, kMaxNoteItems); i++) {
        const NoteItem& item = s.items[i];
        if (!ItemKept(in, item)) continue;
        if (item.code == 192) {
            if (!WritePackedTuplet(staff, s.voice & 3, item.value)) return false;
            AddReadingEntry(s.left, s.right, s.staveTopY, s.staveTopY, 0);
        } else if (item.code >= 208 && item.code <= 215) {
            if (!WriteMark(in, staff, item)) return false;
        }
    }
    return true;
}

bool StartChordAttributes(const PageWriterInput& in, PageWriterStaff& staff, int note) {
    const NoteRecord& n = in.notes[note];
    int voice = n.voice & 3;
    PageTupletRun& run = staff.runs[voice];
    int code = n.duration;
    bool beamed = n.beamed && code < 5;
    // A beamed chord with beamsRight set opens a run and one without it continues the run.
    // Unbeamed chords of a duration code below 5 neither count nor end it.
    if (beamed && !n.beamsRight && run.start >= 0) {
        run.chords++;
        run.units += DottedDurationUnits(code, n.dots);
    }
    // The old run must be written before the new one is recorded, because its tuplet lengthens the
    // stream and the index that the new start is read from.
    if ((code > 4 || (beamed && n.beamsRight)) && !WriteVoiceTuplet(in, staff, voice)) return false;
    if (beamed && n.beamsRight) {
        // The start is the stream's end at this call, so whatever is appended for this chord
        // afterwards, attributes included, ends up behind the tuplet.
        run.start = PageStaffStreams.used[staff.slot];
        run.entry = ReadingScore.entryCount;
        run.chords = 1;
        run.units = DottedDurationUnits(code, n.dots);
    }
    // Slurs opened after this call start from their own count and are first raised at the next
    // chord.
    for (PageOpenSlur& open : staff.open)
        if (open.at >= 0) open.chords++;
    staff.chordSlurCount = 0;
    return true;
}

bool WriteNoteAttributes(const PageWriterInput& in, PageWriterStaff& staff, int note) {
    const NoteRecord& n = in.notes[note];
    int count = std::min<int>(n.itemCount, kMaxNoteItems);
    // Ends are handled in a pass of their own before any start, so a record freed by a slur ending
    // on this note can take one that begins on it.
    for (int i = 0; i < count; i++)
        if (n.items[i].code == 167 && ItemKept(in, n.items[i])) CloseSlur(staff, n.items[i].value);
    for (int i = 0; i < count; i++) {
        const NoteItem& item = n.items[i];
        int code = item.code;
        if (!ItemKept(in, item)) continue;
        bool ok = true;
        if (code == 160 || code == 161) {
            ok = WriteHairpin(in, staff, note, item);
        } else if (code >= 162 && code <= 164) {
            if (code == 162) TakeEndStemDirection(in, note, item.value);
            ok = WriteSlurStart(in, staff, note, item);
        } else if (code == 192) {
            ok = WritePackedTuplet(staff, n.voice & 3, item.value);
            if (ok) AddReadingEntry(n.left, n.right, n.top, n.bottom, 0);
        } else if (code >= 208 && code <= 215) {
            ok = WriteMark(in, staff, item);
        }
        if (!ok) return false;
    }
    return true;
}

// Writes the runs that no later chord has closed. Voices without a run pass through unchanged.
bool WritePendingTuplets(const PageWriterInput& in, PageWriterStaff& staff) {
    for (int voice = 0; voice < kPageWriterVoices; voice++)
        if (!WriteVoiceTuplet(in, staff, voice)) return false;
    return true;
}
