// pagetexts.cpp: the texts written after rests and chords (lyrics and other
// attached texts, chord symbols, fingering) and the page's header texts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "building/pagewriterlinks.h"
#include "building/pagestreams.h"
#include "building/staveassembly.h"
#include "reading/core/workingset.h"
#include "score/tokens.h"
#include "text/textrecords.h"
#include "text/chordsymbols.h"
#include "foundation/textconv.h"

using namespace pagewriting;

namespace {

// Texts linked to rests, chords and the page header become byte tokens appended to page streams.
// NextTextItem finds an object's next usable text, TextHead picks the head byte for its code, and
// PutText or PutChordSymbol builds the bytes. After a successful write the source item's type
// becomes kUsedText, so a text linked twice is not written twice, and its box goes into a reading
// entry. Tuplet numbers leave this path and are just noted in the voice's run, while fingering is
// gathered over a whole chord into one token. A link that leads nowhere counts as success; false
// means a stream call failed.
const int kTextCodeChordSymbol = 16;
const int kTextCodeTupletNumber = 17;
const int kTextCodeNotesOnly = 23;
const int kTextCodeEnding = 27;
const int kTextCodeFingering = 31;
const int kMaxFingeringDigits = 10;
const int kLongHeaderCharsBelowWide = 224;

// The head byte of a text code written after a rest or chord; 0: none.
uint8_t TextHead(int code) {
    // Of the codes 16 to 31 that NextTextItem lets through, 17, 18, 29 and 30 have no head. Code
    // 17 is dealt with before the head is looked up; the other three make WriteAttachedText skip
    // the text.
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

// Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3, whereas Cut would give 2 and -2.
int RoundAway(double value) { return int(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5)); }

// The null test has to come first: an unresolved link leaves `type` null as well, and it is
// dereferenced next.
bool Usable(const LinkedText& t) {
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
        // The cut is made before the conversion, and `count` is then taken again from the
        // converted string, because the loop below indexes `ansi` and not `text`. The limit keeps
        // fields and text within the single length byte.
        std::wstring cut(text, count);
        ansi = WideToAnsiTemp(cut.c_str());
        count = std::min<size_t>(std::strlen(ansi), size_t(255 - fieldCount));
    } else {
        // Two bytes per character must fit a 16-bit length beside the fields: with four fields
        // that is (65535 - 4) / 2 = 32765 characters.
        count = std::min<size_t>(count, size_t((0xFFFF - fieldCount) / 2));
    }
    std::vector<uint8_t> token;
    token.push_back(head);
    // The length covers the fields and the text, but neither the head nor the length bytes
    // themselves.
    int length = int(count) * TextCharacterBytes(ScoreFormatVersion) + fieldCount;
    token.push_back(uint8_t(length));
    if (Wide()) token.push_back(uint8_t(length >> 8));
    token.insert(token.end(), fields, fields + fieldCount);
    for (size_t i = 0; i < count; i++) {
        if (Wide()) {
            token.push_back(uint8_t(text[i]));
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
    // The extra zeroed element keeps the copy terminated even when the name fills all
    // kChordTextChars places.
    wchar_t buffer[kChordTextChars + 1] = {};
    std::wcsncpy(buffer, name, kChordTextChars);
    if (buffer[0]) {
        int length = 0;
        int root = ParseChordRoot(buffer, &length);
        if (root >= 0) {
            int suffixLength = 0;
            // An unknown suffix is written as 0 instead of giving up the whole symbol. Each parser
            // reports how much it consumed, and the next one starts there.
            int suffix = std::max(ParseChordSuffix(buffer + length, &suffixLength), 0);
            int bassLength = 0;
            int bass = ParseChordBass(buffer + length + suffixLength, &bassLength);
            if (bass < 0) bass = root;
            // The suffix is split over both bytes: its low three bits sit above the root, the rest
            // below the bass. Root 3, suffix 10 and bass 3 give 323, stored as 67, and then 1 + 24
            // = 25.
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
    if (!in.frames || link < 0) return true;
    const GuitarFrameRecord& f = in.frames[link];
    // One element more than the 16 copied, so a name that uses all of them still ends in zero.
    wchar_t name[17] = {};
    std::wmemcpy(name, f.chordName, 16);
    int named = name[0] ? 2 : 0;
    uint8_t frame[3] = {uint8_t(named), 0, 0};
    if (f.firstFret != 0xFF) {
        const uint8_t* b = f.strings;
        // Bit 0 says that a fret diagram follows and bit 1 that there is a name; the first fret
        // starts at bit 2 and the strings follow in three bits each, running across byte borders.
        // With a name, first fret 1 and b[0] = 5, the sum is 327, stored as 71, and the remaining
        // bit of b[0] opens the next byte.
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
        // The number is not written here. WriteVoiceTuplet later looks it up by this link in the
        // short texts, which is why a long text is passed over.
        if (!t.isLong) {
            *t.type = kUsedText;
            staff.runs[voice & 3].numberItem = link;
        }
        return true;
    }
    uint8_t head = TextHead(code);
    // Fingering is packed per chord in front of it (WriteChordFingering); on
    // a rest there is no head to finger, and its digits stay unwritten.
    if (!head || code == kTextCodeFingering) return true;
    // A short text starting with character 8 is replaced in place by one that suits the staff's
    // time signature. The new text starts with `~`, so it would not match here again.
    if (code == 22 && !t.isLong && t.text[0] == 8)
        FormatMetronomeText(t.text, staff.numerator, staff.denominatorCode);
    uint8_t dx = SignMagnitudeClamped(Cut((t.left - objectLeft) * Scale50));
    uint8_t dy = SignMagnitudeClamped(Cut((staff.staveMidY - t.baseline) * Scale50));
    bool ok;
    if (code == kTextCodeChordSymbol) {
        // The value 2 is the name bit alone, as in WriteFrameChordSymbol for a frame without a
        // diagram.
        const uint8_t frame[3] = {2, 0, 0};
        ok = PutChordSymbol(staff.slot, dx, dy, frame, t.text);
    } else {
        uint8_t fields[3] = {dx, dy, uint8_t(t.style)};
        // The style byte is sent for code 27 only; for the others the third field is left out
        // through the count.
        int fieldCount = code == kTextCodeEnding ? 3 : 2;
        ok = PutText(staff.slot, head, fields, fieldCount, t.text, size_t(255 - fieldCount));
    }
    if (ok) Use(t);
    return ok;
}

// The next attached item of `items` from *position whose code passes
// `accept` and whose linked text is usable; its code (or -1) and link.
template <typename Code>
int NextTextItem(const PageWriterInput& in, const NoteItem* items, int count, int* position, int32_t* link,
                 Code code) {
    // The position is left just behind the item returned, so the caller's next call resumes there.
    for (; *position < std::min(count, kMaxNoteItems); (*position)++) {
        const NoteItem& item = items[*position];
        if (item.code < 16 || item.code > 31) continue;
        LinkedText t = LinkedItem(in, item.value);
        if (!Usable(t)) continue;
        (*position)++;
        *link = item.value;
        return code(item, t);
    }
    return -1;
}
}  // namespace

// Apply this once to a stored type, not to a result: type 10 becomes 16, but 16 itself is also a
// type and would become 31.
int NoteTextCode(int type) {
    static const int kFrom[] = {6, 7, 8, 9, 10, 11, 13, 15, 16, 19, 20, 21, 23};
    static const int kTo[] = {20, 21, 22, 24, 16, 17, 19, 23, 31, 25, 26, 27, 28};
    for (size_t i = 0; i < std::size(kFrom); i++)
        if (kFrom[i] == type) return kTo[i];
    return type;
}

void FormatMetronomeText(wchar_t text[16], int numerator, int denominatorCode) {
    // Numerators such as 6, 9 and 12 count as compound, 3 does not. With denominator code 5, a
    // numerator of 6 gives the text ending in 33 and 3 the one ending in 100.
    bool compound = numerator % 3 == 0 && numerator != 3;
    const wchar_t* result = nullptr;
    switch (denominatorCode) {
    case 4: result = compound ? L"~\x08\x04\x07 = 66" : L"~\x08\x03 = 200"; break;
    case 5: result = compound ? L"~\x08\x05\x07 = 33" : L"~\x08\x04 = 100"; break;
    case 6: result = L"~\x08\x05 = 50"; break;
    default: return;
    }
    std::wcsncpy(text, result, 15);
    text[15] = 0;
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
        // The text keeps its type here, since it is passed over and not used up.
        if (code == kTextCodeNotesOnly) continue;
        if (!WriteAttachedText(in, staff, s.left, s.voice, code, link)) return false;
    }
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
        for (int i = 0; i < std::min<int>(n.itemCount, kMaxNoteItems) && found < kMaxFingeringDigits; i++) {
            const NoteItem& item = n.items[i];
            // Long texts are left out because the digit keeps a pointer into the short text array,
            // indexed by the plain link.
            if (item.code < 16 || item.code > 31 || (item.value & kLongTextLink)) continue;
            LinkedText t = LinkedItem(in, item.value);
            if (!Usable(t) || NoteTextCode(*t.type) != kTextCodeFingering) continue;
            int value = (t.text[0] == L'1' && t.text[1] == L'0') ? 10 : int(t.text[0]) - 48;
            digits[found++] = {value, (t.top + t.bottom) / 2, &in.shortTexts[item.value]};
        }
    }
    if (found == 0) return true;
    // Larger y comes first, so the digits run from the lowest on the page upwards; those at equal
    // height keep the order of the chord's notes.
    std::stable_sort(digits, digits + found,
                     [](const Digit& a, const Digit& b) { return a.middle > b.middle; });
    uint8_t token[8] = {TextHead(kTextCodeFingering), 5};
    int k = Wide() ? 3 : 2;
    uint8_t* payload = token + k;
    // Two digits share a byte, the earlier one in the low half: 1, 3, 5 become 0x31, 0x05. Ten
    // digits fill the five payload bytes exactly, which is what kMaxFingeringDigits protects.
    for (int i = 0; i < found; i++) payload[i / 2] |= uint8_t((digits[i].value & 15) << (i % 2 ? 4 : 0));
    if (!PutPageBytes(staff.slot, token, k + 5)) return false;
    int left = digits[0].item->left, right = digits[0].item->right;
    int top = digits[0].item->top, bottom = digits[0].item->bottom;
    // Marking waits until the token is in the stream, so a failed write leaves the digits unused.
    // The one token gets one reading entry around all its digits.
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
    for (int i = 0; i < std::min<int>(n.itemCount, kMaxNoteItems); i++)
        if (n.items[i].code == kItemGuitarFrame &&
            !WriteFrameChordSymbol(in, staff, n.left, n.items[i].value))
            return false;
    int position = 0;
    int32_t link = -1;
    for (;;) {
        // Unlike on a rest, the code comes from the linked text's type and not from the item, so a
        // later change of that type decides how the text is written.
        int code = NextTextItem(in, n.items, n.itemCount, &position, &link,
                                [](const NoteItem&, const LinkedText& t) { return NoteTextCode(*t.type); });
        if (code < 0) return true;
        if (!WriteAttachedText(in, staff, n.left, n.voice, code, link)) return false;
    }
}

bool WritePageHeaderTexts(ShortTextItem* shortTexts, int32_t* shortTextCount, TextItem* texts,
                          int32_t* textCount) {
    int32_t shorts = shortTexts && shortTextCount ? *shortTextCount : 0;
    int32_t longs = texts && textCount ? *textCount : 0;
    // Room is requested once for both lists; two short texts and one long one ask for 760 bytes.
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
        default: return true;
        }
        // Header positions are absolute 16-bit values, low byte first, not the clamped
        // sign-and-magnitude offsets used beside notes.
        int x = Cut(item.left * Scale127), y = Cut(item.baseline * Scale127);
        const uint8_t fields[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
        if (!PutText(0, head, fields, 4, item.text, maxChars)) return false;
        item.type = kUsedText;
        AddReadingEntry(item.left, item.right, item.top, item.bottom, 0);
        return true;
    };
    for (int32_t i = 0; i < shorts; i++)
        if (!write(shortTexts[i], size_t(kShortTextItemChars))) return false;
    // With a one-byte length, 224 characters of one byte plus four field bytes make 228, which
    // still fits.
    size_t longLimit = Wide() ? size_t(kTextItemChars) : size_t(kLongHeaderCharsBelowWide);
    for (int32_t i = 0; i < longs; i++)
        if (!write(texts[i], longLimit)) return false;
    return true;
}
