// pagewriters.cpp: the text and attribute tokens of a stave group around its
// rest and chord tokens, and the page's header texts.
#include "building/pagewriters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "building/pagestreams.h"
#include "building/staveassembly.h"
#include "reading/core/workingset.h"
#include "score/tokens.h"
#include "text/chordsymbols.h"
#include "text/textrecords.h"
#include "unicode/utils/textconv.h"

namespace {

// The tokens around a stave's rests and chords are built here: slurs, hairpins, tuplets and marks,
// then linked texts, and separately the page header. PageWriterStaff carries the state between
// calls, namely open slurs, slurs begun on the current chord and one tuplet run per voice.
// StartChordAttributes must precede a chord's WriteNoteAttributes, since it counts the chord into
// what is already open and clears the chord's own list. WriteNoteTexts notes the printed tuplet
// number, which WriteVoiceTuplet compares with the run once it ends; a match is inserted back at
// the run's start, moving the remembered positions. WritePendingTuplets ends the runs still open.
const int32_t kUsedText = 255;
const int32_t kLongTextLink = 0x1000;
const int kTextCodeChordSymbol = 16;
const int kTextCodeTupletNumber = 17;
const int kTextCodeNotesOnly = 23;
const int kTextCodeEnding = 27;
const int kTextCodeFingering = 31;
const int kMaxFingeringDigits = 10;
const int kLongHeaderCharsBelowWide = 224;
const uint8_t kAttributeToken = 0x86;
const uint8_t kSlurAbove = 0x8E;
const uint8_t kSlurBelow = 0xF6;

bool Wide() { return ScoreFormatVersion >= kFirstWideTextVersion; }

// The head byte of a text code written after a rest or chord; 0: none.
uint8_t TextHead(int code) {
    // A result of 0 makes WriteAttachedText pass the text over. Code 17 has no entry because the
    // number is kept for the voice's tuplet run instead.
    switch (code) {
    case 16: return 0x77;
    case 19: return 0x0F;
    case 20: return 0xAF;
    case 21: return 0xB7;
    case 22: return 0xBF;
    case 23: return 0xC7;
    case 24: return 0x07;
    case 25: return 0x4F;
    case 26: return 0x57;
    case 27: return 0x67;
    case 28: return 0x27;
    case 31: return 0x7F;
    default: return 0;
    }
}

// Clamping comes first because seven bits hold the magnitude: an offset of 200 is written as 127
// rather than wrapping.
uint8_t SignMagnitudeClamped(int value) { return ToSignMagnitude7(std::clamp(value, -127, 127)); }
int Cut(double value) { return int(value); }
int RoundAway(double value) { return int(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5)); }

// The text item a link names (a long one with bit 0x1000), or null.
struct LinkedText {
    // Text and type point into the page's own item, so writing through them changes that item,
    // while the edges below are copies. A null text is the sign of a link that could not be
    // resolved.
    wchar_t* text = nullptr;
    int32_t* type = nullptr;
    int16_t left = 0, top = 0, right = 0, bottom = 0, baseline = 0, style = 0;
    bool isLong = false;
};
template <int Chars>
LinkedText Linked(PageTextItem<Chars>& item, bool isLong) {
    return {item.text,   &item.type,    item.left,  item.top, item.right,
            item.bottom, item.baseline, item.style, isLong};
}
LinkedText LinkedItem(const PageWriterInput& in, int32_t link) {
    if (link < 0) return {};
    if (link & kLongTextLink) {
        // Clearing the bit leaves the index: link 0x1003 names long text 3, link 3 names short
        // text 3.
        int index = link & ~kLongTextLink;
        if (!in.texts || !in.textCount || index >= *in.textCount) return {};
        return Linked(in.texts[index], true);
    }
    if (!in.shortTexts || !in.shortTextCount || link >= *in.shortTextCount) return {};
    return Linked(in.shortTexts[link], false);
}

bool Usable(const LinkedText& t) {
    // Items already written are refused here, and so are those whose first character is 0xFFFF or
    // 0xFFFE.
    return t.text && *t.type != kUsedText && t.text[0] != wchar_t(0xFFFF) && t.text[0] != wchar_t(0xFFFE);
}

void Use(const LinkedText& t) {
    *t.type = kUsedText;
    AddReadingEntry(t.left, t.right, t.top, t.bottom, 0);
}

// Head, length, the placement fields, then up to `maxChars` characters of
// `text`, held within what the length can say.
bool PutText(int slot, uint8_t head, const uint8_t* fields, int fieldCount, const wchar_t* text,
             size_t maxChars) {
    size_t count = std::min(std::wcslen(text), maxChars);
    const char* ansi = nullptr;
    if (!Wide()) {
        std::wstring cut(text, count);
        ansi = WideToAnsiTemp(cut.c_str());
        // `count` changes from wide characters to converted bytes at this point, which is what the
        // length and the loop below need in the narrow format.
        count = std::min<size_t>(std::strlen(ansi), size_t(255 - fieldCount));
    } else {
        count = std::min<size_t>(count, size_t((0xFFFF - fieldCount) / 2));
    }
    std::vector<uint8_t> token;
    token.push_back(head);
    int length = int(count) * TextCharacterBytes(ScoreFormatVersion) + fieldCount;
    token.push_back(uint8_t(length));
    if (Wide()) token.push_back(uint8_t(length >> 8));
    token.insert(token.end(), fields, fields + fieldCount);
    for (size_t i = 0; i < count; i++) {
        if (Wide()) {
            token.push_back(uint8_t(text[i]));
            // The low byte goes first, in the same order as the length.
            token.push_back(uint8_t(unsigned(text[i]) >> 8));
        } else {
            token.push_back(uint8_t(ansi[i]));
        }
    }
    return PutPageBytes(slot, token.data(), int32_t(token.size()));
}

// Head, length 7 and the chord symbol's five payload bytes after dx and dy.
bool PutChordSymbol(int slot, uint8_t dx, uint8_t dy, const uint8_t frame[3], const wchar_t* name) {
    uint8_t chord[2] = {0, 0};
    wchar_t buffer[kChordTextChars + 1] = {};
    std::wcsncpy(buffer, name, kChordTextChars);
    if (buffer[0]) {
        int length = 0;
        int root = ParseChordRoot(buffer, &length);
        // A name without a recognisable root still yields a token, with both chord bytes left at
        // zero.
        if (root >= 0) {
            int suffixLength = 0;
            int suffix = std::max(ParseChordSuffix(buffer + length, &suffixLength), 0);
            int bassLength = 0;
            int bass = ParseChordBass(buffer + length + suffixLength, &bassLength);
            // Without a bass of its own the chord is written with its root as bass.
            if (bass < 0) bass = root;
            // Root 5, suffix 3 and bass 7 give 3 * 32 + 5 = 101 and 0 + 56 = 56. From suffix 8 on,
            // the part that no longer fits the first byte moves to the low bits of the second.
            chord[0] = uint8_t(suffix * 32 + root);
            chord[1] = uint8_t((suffix >> 3) + bass * 8);
        }
    }
    uint8_t token[10];
    int n = 0;
    token[n++] = TextHead(kTextCodeChordSymbol);
    token[n++] = 7;
    if (Wide()) token[n++] = 0;
    for (uint8_t b : {dx, dy, frame[0], frame[1], frame[2], chord[0], chord[1]}) token[n++] = b;
    return PutPageBytes(slot, token, n);
}

bool WriteFrameChordSymbol(const PageWriterInput& in, const PageWriterStaff& staff, int objectLeft,
                           int32_t link) {
    // The link is a plain index into the frames. Having no frame to write is not a failure, so the
    // caller carries on.
    if (!in.frames || link < 0) return true;
    const GuitarFrameRecord& f = in.frames[link];
    wchar_t name[17] = {};
    std::wmemcpy(name, f.chordName, 16);
    int named = name[0] ? 2 : 0;
    uint8_t frame[3] = {uint8_t(named), 0, 0};
    if (f.firstFret != 0xFF) {
        const uint8_t* b = f.strings;
        // Without a name, first fret 2 and b[0] = 3 give 1 + 4 * (2 + 48) = 201. The fret has four
        // bits and each string three, so b[0] and b[3] straddle two bytes.
        frame[0] = uint8_t(1 + named + 4 * (f.firstFret + 16 * b[0]));
        frame[1] = uint8_t((b[0] >> 2) + 2 * b[1] + 16 * b[2] + 128 * (b[3] & 1));
        frame[2] = uint8_t((b[3] >> 1) + 4 * b[4] + 32 * b[5]);
    }
    uint8_t dx = SignMagnitudeClamped(RoundAway((f.left - objectLeft) * Scale50));
    uint8_t dy = SignMagnitudeClamped(RoundAway((staff.staveMidY - f.bottom) * Scale50));
    if (!PutChordSymbol(staff.slot, dx, dy, frame, name)) return false;
    AddReadingEntry(f.left, f.right, f.top, f.bottom, 0);
    return true;
}

// One attached text of text code `code` after an object whose left x is `objectLeft`.
bool WriteAttachedText(const PageWriterInput& in, PageWriterStaff& staff, int objectLeft, int voice, int code,
                       int32_t link) {
    LinkedText t = LinkedItem(in, link);
    if (!t.text) return true;
    if (code == kTextCodeTupletNumber) {
        // The run stores a short text index, so a long text cannot serve as the number. Setting
        // the type keeps later passes from writing it as ordinary text.
        if (!t.isLong) {
            *t.type = kUsedText;
            staff.runs[voice & 3].numberItem = link;
        }
        return true;
    }
    uint8_t head = TextHead(code);
    if (!head || code == kTextCodeFingering) return true;
    // The item is rewritten before its token is built, so PutText sends the new text. Long texts
    // are never touched.
    if (code == 22 && !t.isLong && t.text[0] == 8)
        FormatMetronomeText(t.text, staff.numerator, staff.denominatorCode);
    uint8_t dx = SignMagnitudeClamped(Cut((t.left - objectLeft) * Scale50));
    uint8_t dy = SignMagnitudeClamped(Cut((staff.staveMidY - t.baseline) * Scale50));
    bool ok;
    if (code == kTextCodeChordSymbol) {
        const uint8_t frame[3] = {2, 0, 0};
        ok = PutChordSymbol(staff.slot, dx, dy, frame, t.text);
    } else {
        uint8_t fields[3] = {dx, dy, uint8_t(t.style)};
        int fieldCount = code == kTextCodeEnding ? 3 : 2;
        ok = PutText(staff.slot, head, fields, fieldCount, t.text, size_t(255 - fieldCount));
    }
    // On failure the item stays unused and no reading entry is added.
    if (ok) Use(t);
    return ok;
}

// The next attached item of `items` from *position whose code passes
// `accept` and whose linked text is usable; its code (or -1) and link.
template <typename Code>
int NextTextItem(const PageWriterInput& in, const NoteItem* items, int count, int* position, int32_t* link,
                 Code code) {
    for (; *position < std::min(count, kMaxNoteItems); (*position)++) {
        const NoteItem& item = items[*position];
        // Codes outside 16 to 31 belong to frames or attributes and are handled by other loops
        // over the same items.
        if (item.code < 16 || item.code > 31) continue;
        LinkedText t = LinkedItem(in, item.value);
        if (!Usable(t)) continue;
        (*position)++;
        *link = item.value;
        return code(item, t);
    }
    return -1;
}

// ---- Attributes -----------------------------------------------------------

bool SlurKept(const PageWriterInput& in, int32_t link) {
    return in.slurs && link >= 0 && in.slurs[link].apexPos != kSlurDropped;
}
bool HairpinKept(const PageWriterInput& in, int32_t link) {
    return in.hairpins && link >= 0 && (in.hairpins[link].flags & 1);
}
// Callers index the slur and hairpin arrays without another check, so this test must come first:
// it also turns away a missing array or a negative link. Codes that refer to neither kind are
// kept.
bool ItemKept(const PageWriterInput& in, const NoteItem& item) {
    int code = item.code;
    if ((code >= 162 && code <= 164) || code == 167 || code == 168) return SlurKept(in, item.value);
    if (code == 160 || code == 161 || code == 165 || code == 166) return HairpinKept(in, item.value);
    return true;
}

// Attribute tokens are five bytes with no length byte, unlike the text tokens.
bool PutAttribute(int slot, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    const uint8_t bytes[5] = {b0, b1, b2, b3, b4};
    return PutPageBytes(slot, bytes, 5);
}

bool WritePackedTuplet(const PageWriterStaff& staff, int voice, int32_t v) {
    // The item value packs three numbers: bits 0 to 7, bits 8 to 15 and a shift in bits 16 to 20.
    // For 0x010203 the shifted value is 3 << 1 = 6, the fourth byte is 2 and the last (1 << 1) - 1
    // = 1. The voice takes the top two bits of the third byte, so it must be 0 to 3.
    int c = v & 0xFF, r = (v >> 8) & 0xFF, s = (v >> 16) & 31;
    uint32_t shifted = uint32_t(c) << s;
    bool bracket = StaveAssemblyBracketTuplets();
    return PutAttribute(staff.slot, kAttributeToken, uint8_t(shifted),
                        uint8_t(((shifted >> 8) & 63) + voice * 64), uint8_t(r + (bracket ? 0x80 : 0)),
                        uint8_t((1u << s) - 1));
}

bool WriteMark(const PageWriterInput& in, const PageWriterStaff& staff, const NoteItem& item) {
    int code = item.code;
    // Codes 208 to 210 become 0 to 2 under one head, 211 to 215 become 0 to 4 under the other.
    bool ok = code <= 210 ? PutAttribute(staff.slot, 0xD6, 0, 0, uint8_t(code - 208), 0)
                          : PutAttribute(staff.slot, 0xE6, 0, 0, uint8_t(code - 211), 0);
    if (!ok) return false;
    AddReadingEntry(item.left, item.right, item.top, item.bottom, 0);
    LinkedText t = LinkedItem(in, item.value);
    // The mark stands for its linked text, which is therefore set as used so that a later text
    // pass does not write it too.
    if (t.text) *t.type = kUsedText;
    return true;
}

// Ends a slur by filling in the two bytes that WriteSlurStart left as 0xFF. A slur ended three
// chords after its start has counted 3 and gets 2. If no chord was counted, the bytes stay as they
// are, but the place in `open` is freed all the same.
void CloseSlur(PageWriterStaff& staff, int slur) {
    uint8_t* stream = PageStaffStreams.block[staff.slot];
    for (PageOpenSlur& open : staff.open) {
        if (open.at < 0 || open.slur != slur) continue;
        if (open.chords > 0 && stream) {
            stream[open.at + 1] = uint8_t(open.chords - 1);
            stream[open.at + 2] = 0;
        }
        open.at = -1;
        return;
    }
}

bool WriteSlurStart(const PageWriterInput& in, PageWriterStaff& staff, int index, const NoteItem& item) {
    const NoteRecord& n = in.notes[index];
    const SlurRecord& slur = in.slurs[item.value];
    uint8_t* stream = PageStaffStreams.block[staff.slot];
    int width = n.right - n.left;
    for (int i = 0; i < staff.chordSlurCount; i++) {
        // Slurs that begin on the same chord and end within one note width of each other are taken
        // as one: the token already written gets the kSlurAbove head and no second token follows.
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
    // With every place taken the slur is left out and writing continues, as nothing could fill in
    // its chord count later.
    if (!free) return true;
    uint8_t head = kSlurBelow;
    if (item.code != 163) {
        int h = n.headHeight;
        // The distance runs from the middle of the note head to the slur's left end. With a height
        // of 10 and top 100, a left end at 120 is 15 away and within 20, giving kSlurAbove; at 130
        // it is 25 and gives kSlurBelow.
        head = std::abs(h / 2 + (n.top - slur.leftY)) <= 2 * h ? kSlurAbove : kSlurBelow;
    }
    // Taken before the write, this is the offset of the head byte. CloseSlur patches through it,
    // and InsertAtRun moves it when bytes go in ahead of it.
    int32_t at = PageStaffStreams.used[staff.slot];
    if (!PutAttribute(staff.slot, head, 0xFF, 0xFF, slur.apexPos, slur.bulge)) return false;
    *free = {at, int(item.value), item.code == 162 ? 0 : 1};
    AddReadingEntry(slur.leftX, slur.rightX, slur.leftY, slur.rightY, 0);
    if (staff.chordSlurCount < kPageChordSlurs) staff.chordSlurs[staff.chordSlurCount++] = {at, slur.rightX};
    // Codes 163 and 164 start with one chord counted and are closed at once, so their placeholder
    // becomes 0 without waiting for an end item.
    if (item.code != 162) CloseSlur(staff, item.value);
    return true;
}

// A tie's start on a whole or half note takes the stem direction of the note
// that ends it when that one is shorter.
void TakeEndStemDirection(const PageWriterInput& in, int index, int32_t slur) {
    NoteRecord& n = in.notes[index];
    // Durations 7 and 8 alone are changed, and the partner must be below 7 on the same staff. The
    // first note found whose item 167 carries the same slur index decides, and the new direction
    // is stored in the page's note record.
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
    // A right end left of the left one is replaced by a width of 10 before scaling, so the length
    // does not turn negative.
    int length = Cut((h.x1 >= h.x0 ? h.x1 - h.x0 : 10) * Scale50);
    int opening = Cut(int8_t(h.halfOpening) * Scale50);
    // The opening is sent as one byte, and this keeps that byte from being 0.
    if ((opening & 0xFF) == 0) opening = 1;
    // A 16-bit sign-and-magnitude value: -5 becomes 0x8005, not 0xFFFB.
    uint16_t x = uint16_t(dx < 0 ? (-dx & 0x7FFF) | 0x8000 : dx);
    uint8_t token[11];
    int k = 0;
    token[k++] = item.code == 160 ? 0x97 : 0x9F;
    token[k++] = 7;
    if (Wide()) token[k++] = 0;
    token[k++] = uint8_t(x);
    token[k++] = uint8_t(x >> 8);
    // Here a positive offset means below the middle of the stave, the reverse of the text tokens,
    // which subtract the other way round.
    token[k++] = SignMagnitudeClamped(Cut((h.y0 - h.staveMidY) * Scale50));
    token[k++] = uint8_t(length);
    token[k++] = uint8_t(length >> 8);
    token[k++] = SignMagnitudeClamped(Cut((h.y1 - h.staveMidY) * Scale50));
    token[k++] = uint8_t(opening);
    if (!PutPageBytes(staff.slot, token, k)) return false;
    // The y values lie on the hairpin's axis, so the box is widened by half the opening above and
    // below.
    int open = int8_t(h.halfOpening);
    AddReadingEntry(h.x0, h.x1, h.y0 - open, h.y1 + open, 0);
    return true;
}

// Opens five bytes at the run's start, shifting what the staff remembers
// behind it, and an index entry at the run's first entry.
bool InsertAtRun(PageWriterStaff& staff, const PageTupletRun& run, const uint8_t bytes[5]) {
    int slot = staff.slot;
    if (!GrowPageStream(slot, 5)) return false;
    // The block is read after growing, since growing may replace it.
    uint8_t* stream = PageStaffStreams.block[slot];
    int32_t used = PageStaffStreams.used[slot];
    std::memmove(stream + run.start + 5, stream + run.start, size_t(used - run.start));
    std::memcpy(stream + run.start, bytes, 5);
    PageStaffStreams.used[slot] = used + 5;
    auto moveByte = [&](int32_t& at) {
        if (at >= run.start) at += 5;
    };
    // A bar that starts exactly at the run keeps its start, so the new tuplet falls inside that
    // bar. An open slur at the same byte does move, because its token now lies behind the inserted
    // bytes.
    if (staff.barStart && *staff.barStart > run.start) *staff.barStart += 5;
    // A run starting at the same byte stays put; its own tuplet, if it gets one, goes in at that
    // same place.
    for (PageTupletRun& other : staff.runs)
        if (&other != &run && other.start > run.start) moveByte(other.start);
    for (PageOpenSlur& open : staff.open)
        if (open.at >= run.start) moveByte(open.at);
    for (int i = 0; i < staff.chordSlurCount; i++) moveByte(staff.chordSlurs[i].at);

    ScoreRecord& score = ReadingScore;
    // One place is held back for the new entry. When the index is full, its last entry is lost
    // instead of running past the array.
    int count = std::min<int>(score.entryCount, kMaxScoreIndexEntries - 1);
    int at = std::clamp(run.entry, 0, count);
    std::memmove(&score.entries[at + 1], &score.entries[at], sizeof score.entries[0] * size_t(count - at));
    // Marks and entries are parallel arrays and must be shifted alike. The box at the opened place
    // is filled in by WriteVoiceTuplet.
    std::memmove(&score.entryMarks[at + 1], &score.entryMarks[at],
                 sizeof score.entryMarks[0] * size_t(count - at));
    score.entryMarks[at] = 0;
    score.entryCount = int16_t(count + 1);
    if (staff.barFirstEntry && *staff.barFirstEntry > at) (*staff.barFirstEntry)++;
    for (PageTupletRun& other : staff.runs)
        if (&other != &run && other.start >= 0 && other.entry > at) other.entry++;
    return true;
}

int NormalCount(int digit) {
    static const int kNormal[10] = {0, 1, 3, 2, 6, 4, 4, 4, 12, 8};
    // The caller checks the digit for 0 to 9. It pairs the printed number with the count it stands
    // against: 3 with 2, 5 with 4, 8 with 12.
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
        // A printed 3 over a run of three chords passes; over four chords nothing is written,
        // though the run is still cleared.
        if (digit >= 0 && digit <= 9 && digit == run.chords) {
            int32_t u = run.units;
            // Units of 0x120 in voice 1 with the number 3 give 0x20, then 1 + 64 = 65, 3 and 2.
            // The units have 14 bits, with the voice above them.
            const uint8_t bytes[5] = {kAttributeToken, uint8_t(u), uint8_t(((u >> 8) & 63) + voice * 64),
                                      uint8_t(digit), uint8_t(NormalCount(digit))};
            ok = InsertAtRun(staff, run, bytes);
            // InsertAtRun has raised the entry count by one, so this clamp arrives at the same
            // place that it opened.
            int at = std::clamp<int>(run.entry, 0, ReadingScore.entryCount - 1);
            if (ok) ReadingScore.entries[at] = {number.left, number.right, number.top, number.bottom};
        }
    }
    // Clearing on both outcomes keeps a number from being matched against the next run.
    run = PageTupletRun{};
    return ok;
}

}  // namespace

int NoteTextCode(int type) {
    static const int kFrom[] = {6, 7, 8, 9, 10, 11, 13, 15, 16, 19, 20, 21, 23};
    static const int kTo[] = {20, 21, 22, 24, 16, 17, 19, 23, 31, 25, 26, 27, 28};
    for (size_t i = 0; i < std::size(kFrom); i++)
        if (kFrom[i] == type) return kTo[i];
    // A type not listed is already a code. Mapping twice would go wrong, as 13 becomes 19 and 19
    // would become 25.
    return type;
}

void FormatMetronomeText(wchar_t text[16], int numerator, int denominatorCode) {
    bool compound = numerator % 3 == 0 && numerator != 3;
    const wchar_t* result = nullptr;
    switch (denominatorCode) {
    case 4: result = compound ? L"~\x08\x04\x07 = 66" : L"~\x08\x03 = 200"; break;
    case 5: result = compound ? L"~\x08\x05\x07 = 33" : L"~\x08\x04 = 100"; break;
    case 6: result = L"~\x08\x05 = 50"; break;
    // For other denominators the text is left as it was.
    default: return;
    }
    // The copy fills up with zeros and the terminator goes into element 15, so the caller's buffer
    // needs 16 elements.
    std::wcsncpy(text, result, 15);
    text[15] = 0;
}

bool WriteRestAttributes(const PageWriterInput& in, PageWriterStaff& staff, int symbol) {
    const SymbolRecord& s = in.symbols[symbol];
    for (int i = 0; i < std::min<int>(s.itemCount, kMaxNoteItems); i++) {
        const NoteItem& item = s.items[i];
        if (!ItemKept(in, item)) continue;
        // On a rest only packed tuplets and marks are written; slur and hairpin items produce
        // nothing.
        if (item.code == 192) {
            if (!WritePackedTuplet(staff, s.voice & 3, item.value)) return false;
            // The entry has no height: both edges lie on the top of the stave.
            AddReadingEntry(s.left, s.right, s.staveTopY, s.staveTopY, 0);
        } else if (item.code >= 208 && item.code <= 215) {
            if (!WriteMark(in, staff, item)) return false;
        }
    }
    return true;
}

bool WriteRestTexts(const PageWriterInput& in, PageWriterStaff& staff, int symbol) {
    SymbolRecord& s = in.symbols[symbol];
    for (int i = 0; i < std::min<int>(s.itemCount, kMaxNoteItems); i++)
        if (s.items[i].code == kItemGuitarFrame &&
            !WriteFrameChordSymbol(in, staff, s.left, s.items[i].value))
            return false;
    int position = 0;
    int32_t link = -1;
    for (;;) {
        int code = NextTextItem(in, s.items, s.itemCount, &position, &link,
                                [](const NoteItem& item, const LinkedText&) { return int(item.code); });
        if (code < 0) return true;
        // Code 23 is written beside notes but not beside rests.
        if (code == kTextCodeNotesOnly) continue;
        if (!WriteAttachedText(in, staff, s.left, s.voice, code, link)) return false;
    }
}

bool StartChordAttributes(const PageWriterInput& in, PageWriterStaff& staff, int note) {
    const NoteRecord& n = in.notes[note];
    int voice = n.voice & 3;
    PageTupletRun& run = staff.runs[voice];
    int code = n.duration;
    bool beamed = n.beamed && code < 5;
    // A beamed chord without beamsRight continues the run, one with it starts a new run. An
    // unbeamed chord with a duration code up to 4 does neither: the run stays open and does not
    // count it.
    if (beamed && !n.beamsRight && run.start >= 0) {
        run.chords++;
        run.units += DottedDurationUnits(code, n.dots);
    }
    // The old run must end before the new one is recorded. Ending it may insert five bytes, which
    // changes the stream position taken below, and it clears the run's fields.
    if ((code > 4 || (beamed && n.beamsRight)) && !WriteVoiceTuplet(in, staff, voice)) return false;
    if (beamed && n.beamsRight) {
        run.start = PageStaffStreams.used[staff.slot];
        run.entry = ReadingScore.entryCount;
        run.chords = 1;
        run.units = DottedDurationUnits(code, n.dots);
    }
    // Only slurs from earlier chords are open at this point, so one that begins on this chord
    // starts counting with the next.
    for (PageOpenSlur& open : staff.open)
        if (open.at >= 0) open.chords++;
    staff.chordSlurCount = 0;
    return true;
}

bool WriteNoteAttributes(const PageWriterInput& in, PageWriterStaff& staff, int note) {
    const NoteRecord& n = in.notes[note];
    int count = std::min<int>(n.itemCount, kMaxNoteItems);
    // Ends are handled before starts, so a slur ending on this note frees its place for one that
    // begins here.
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
            // Code 162 alone waits for an end item on another note, so only it has a partner whose
            // stem direction can be taken.
            if (code == 162) TakeEndStemDirection(in, note, item.value);
            ok = WriteSlurStart(in, staff, note, item);
        } else if (code == 192) {
            ok = WritePackedTuplet(staff, n.voice & 3, item.value);
            // The tuplet takes the note's box; the other writers called here add their own
            // entries.
            if (ok) AddReadingEntry(n.left, n.right, n.top, n.bottom, 0);
        } else if (code >= 208 && code <= 215) {
            ok = WriteMark(in, staff, item);
        }
        if (!ok) return false;
    }
    return true;
}

bool WriteChordFingering(const PageWriterInput& in, PageWriterStaff& staff, const int* chordNotes,
                         int count) {
    struct Digit {
        int value;
        int middle;
        ShortTextItem* item;
    };
    Digit digits[kMaxFingeringDigits];
    int found = 0;
    for (int c = 0; c < count && found < kMaxFingeringDigits; c++) {
        const NoteRecord& n = in.notes[chordNotes[c]];
        // The search stops at ten digits over the whole chord, and the remaining ones keep their
        // type.
        for (int i = 0; i < std::min<int>(n.itemCount, kMaxNoteItems) && found < kMaxFingeringDigits; i++) {
            const NoteItem& item = n.items[i];
            if (item.code < 16 || item.code > 31 || (item.value & kLongTextLink)) continue;
            LinkedText t = LinkedItem(in, item.value);
            if (!Usable(t) || NoteTextCode(*t.type) != kTextCodeFingering) continue;
            // Only the text "10" is read as two characters; otherwise the first character alone
            // gives the value.
            int value = (t.text[0] == L'1' && t.text[1] == L'0') ? 10 : int(t.text[0]) - 48;
            digits[found++] = {value, (t.top + t.bottom) / 2, &in.shortTexts[item.value]};
        }
    }
    if (found == 0) return true;
    std::stable_sort(digits, digits + found,
                     [](const Digit& a, const Digit& b) { return a.middle > b.middle; });
    uint8_t token[8] = {TextHead(kTextCodeFingering), 5};
    int k = Wide() ? 3 : 2;
    uint8_t* payload = token + k;
    // The token starts out zeroed, so unused halves stay 0. Digits 2, 4 and 10 become 0x42, 0x0A.
    for (int i = 0; i < found; i++) payload[i / 2] |= uint8_t((digits[i].value & 15) << (i % 2 ? 4 : 0));
    if (!PutPageBytes(staff.slot, token, k + 5)) return false;
    // The box grows from the first digit to enclose all of them, because one token gets one entry.
    int left = digits[0].item->left, right = digits[0].item->right;
    int top = digits[0].item->top, bottom = digits[0].item->bottom;
    for (int i = 0; i < found; i++) {
        ShortTextItem& item = *digits[i].item;
        item.type = kUsedText;
        left = std::min<int>(left, item.left);
        right = std::max<int>(right, item.right);
        top = std::min<int>(top, item.top);
        bottom = std::max<int>(bottom, item.bottom);
    }
    AddReadingEntry(left, right, top, bottom, 0);
    return true;
}

bool WriteNoteTexts(const PageWriterInput& in, PageWriterStaff& staff, int note) {
    NoteRecord& n = in.notes[note];
    // Frames go out before the texts, so a chord symbol from a frame precedes one from an attached
    // text.
    for (int i = 0; i < std::min<int>(n.itemCount, kMaxNoteItems); i++)
        if (n.items[i].code == kItemGuitarFrame &&
            !WriteFrameChordSymbol(in, staff, n.left, n.items[i].value))
            return false;
    int position = 0;
    int32_t link = -1;
    for (;;) {
        int code = NextTextItem(in, n.items, n.itemCount, &position, &link,
                                [](const NoteItem&, const LinkedText& t) { return NoteTextCode(*t.type); });
        if (code < 0) return true;
        if (!WriteAttachedText(in, staff, n.left, n.voice, code, link)) return false;
    }
}

// A run is otherwise ended by a later chord in its voice, so the last run of each voice needs this
// call. Runs are cleared as they are handled, and a second call writes nothing.
bool WritePendingTuplets(const PageWriterInput& in, PageWriterStaff& staff) {
    for (int voice = 0; voice < kPageWriterVoices; voice++)
        if (!WriteVoiceTuplet(in, staff, voice)) return false;
    return true;
}

bool WritePageHeaderTexts(ShortTextItem* shortTexts, int32_t* shortTextCount, TextItem* texts,
                          int32_t* textCount) {
    // A missing list or counter is treated as an empty list.
    int32_t shorts = shortTexts && shortTextCount ? *shortTextCount : 0;
    int32_t longs = texts && textCount ? *textCount : 0;
    if (!GrowPageStream(0, 80 * shorts + 600 * longs)) return false;
    auto write = [](auto& item, size_t maxChars) {
        uint8_t head;
        switch (item.type) {
        case 1: head = 0x2F; break;
        case 2: head = 0x37; break;
        case 3: head = 0x3F; break;
        case 4: head = 0x47; break;
        case 17: head = 0xCF; break;
        case 18: head = 0x8F; break;
        // Types without a head are not header texts; they are passed over and keep their type.
        default: return true;
        }
        // Both values are cut to whole units and stored as plain 16-bit numbers, low byte first,
        // with no clamping.
        int x = Cut(item.left * Scale127), y = Cut(item.baseline * Scale127);
        const uint8_t fields[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
        if (!PutText(0, head, fields, 4, item.text, maxChars)) return false;
        item.type = kUsedText;
        AddReadingEntry(item.left, item.right, item.top, item.bottom, 0);
        return true;
    };
    for (int32_t i = 0; i < shorts; i++)
        if (!write(shortTexts[i], size_t(kShortTextItemChars))) return false;
    // Below the wide format the length has one byte, so long texts are cut sooner; PutText still
    // limits the bytes after conversion.
    size_t longLimit = Wide() ? size_t(kTextItemChars) : size_t(kLongHeaderCharsBelowWide);
    for (int32_t i = 0; i < longs; i++)
        if (!write(texts[i], longLimit)) return false;
    return true;
}
