// symbolcodes.cpp: the meanings, boxes and variants of linked strokes.
#include "handwriting/symbols/symbolcodes.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>

#include "handwriting/geometry/partgeometry.h"
#include "platform/qhw/qhwrecords.h"
#include "text/textrecords.h"
#include "score/keyplaces.h"

// Translates the records that hang on linked ink strokes into symbol codes, boxes and numbered
// variants, and turns a variant back into record fields. A caller that steps through variants
// reads the current one with GetSymbolVariant, wraps the changed number for the link's kind, then
// expands it with the matching OfVariant function. Reading a time signature outside the built-in
// list also stores it in file-level state, which lengthens the cycle, so that read has to come
// before the wrap. Link copies own their payloads, and freeing a link frees both blocks.
RememberedVariant RememberedSymbolVariant;

namespace {

// The numeric time signatures of the cycle, variants 2 to 12.
const struct {
    int32_t numerator, denominator;
} kListedTimes[] = {
    {2,  4},
    {3,  4},
    {4,  4},
    {5,  4},
    {6,  4},
    {3,  8},
    {5,  8},
    {6,  8},
    {7,  8},
    {9,  8},
    {12, 8}
};
// Follows the eleven listed times at variants 2 to 12, so it has to move when kListedTimes changes
// length.
const int32_t kCustomTimeVariant = 13;
// The middle of the 15 key variants: kind 2 counts down from it to 0, kind 1 counts up to 14.
const int32_t kNoKeyVariant = 7;
// Equals the barline count in SymbolVariantCount, so a wrapped variant never lands here: 7 wraps
// to 0. GetSymbolVariant can still report it for an existing barline.
const int32_t kGapBarVariant = 7;

// Set by GetSymbolVariant and cleared by ForgetCustomTimeSignature; the two numbers below mean
// something only while it is true.
bool gHasCustomTime = false;
int32_t gCustomNumerator = 0, gCustomDenominator = 0;

// Indexed by code minus kCodaCode, so the order must follow the codes. The first two entries are
// matched for repeat words, the later ones for ornament words.
const wchar_t* const kTextSymbolKeywords[] = {
    L"CODA",  L"SEGNO",        L"PEDALENGAGE",  L"PEDALRELEASE", L"PEDALVARIABLE",
    L"TRILL", L"MORDENTUPPER", L"MORDENTLOWER", L"TURN",         L"TURNINVERTED",
};

// Equal only when both strings end together, so "c" does not match "ct". Neither pointer may be
// null.
bool SameWithoutCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; a++, b++)
        if (std::towupper(wint_t(*a)) != std::towupper(wint_t(*b))) return false;
    return *a == *b;
}

// Null for a kind that holds no TextItem. Chord symbols are ruled out by name because their box is
// read as four words of a plain record instead.
const TextItem* TextOf(const StrokeLink& link) {
    if (link.kind < kFirstTextLink || link.kind > kLastTextLink || link.kind == kChordSymbolLink)
        return nullptr;
    return static_cast<const TextItem*>(link.payload);
}

}  // namespace

// Builds the value from its highest byte down, so records are little-endian on any host and `at`
// needs no alignment: bytes 2C 01 00 00 give 300.
int32_t RecordWord(const uint8_t* record, int at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | record[at + i];
    return int32_t(v);
}
void SetRecordWord(uint8_t* record, int at, int32_t value) {
    for (int i = 0; i < 4; i++) record[at + i] = uint8_t(uint32_t(value) >> (8 * i));
}
// The int16_t cast carries the sign, so bytes FF FF read as -1 and not 65535.
int32_t RecordShort(const uint8_t* record, int at) { return int16_t(record[at] | record[at + 1] << 8); }
void SetRecordShort(uint8_t* record, int at, int32_t value) {
    record[at] = uint8_t(value);
    record[at + 1] = uint8_t(value >> 8);
}

// ---- Codes ----------------------------------------------------------------------

const wchar_t* TextSymbolKeyword(int32_t code) {
    // Keeps the index inside the keyword table, which must reach as far as kLastTextSymbolCode.
    if (code < kCodaCode || code > kLastTextSymbolCode) return nullptr;
    return kTextSymbolKeywords[code - kCodaCode];
}

int32_t GetLinkSymbolCode(const StrokeLink* link) {
    if (!link || !link->payload) return kNoSymbolCode;
    const auto* record = static_cast<const uint8_t*>(link->payload);
    switch (link->kind) {
    case kClefLink: {
        const int32_t type = RecordWord(record, kQHWClefType);
        // Clef types that differ only in their position or octave share one code here;
        // ClefTemplateCode is the one that tells the octave form apart.
        if (type == 0 || type == 1) return kGClefCode;
        if (type >= 2 && type <= 5) return kCClefCode;
        if (type == 6 || type == 7) return kFClefCode;
        if (type == kPercussionClef) return kPercussionClefCode;
        return kNoSymbolCode;
    }
    // Time signatures, keys and barlines each answer one code for the whole kind, whatever their
    // record says.
    case kTimeSignatureLink: return kCommonTimeCode;
    case kKeySignatureLink: return kFlatCode;
    case kBarlineLink: return kSingleBarlineCode;
    case kRepeatWordLink:
    case kOrnamentWordLink: {
        const TextItem* text = TextOf(*link);
        // The keyword is compared from the second character on, so an empty text must leave here
        // or the comparison would start past its terminator.
        if (!text->text[0]) return kNoSymbolCode;
        // Each kind searches its own part of the table: CODA in an ornament word link finds
        // nothing.
        const int32_t first = link->kind == kRepeatWordLink ? kCodaCode : kCodaCode + 2;
        const int32_t last = link->kind == kRepeatWordLink ? kCodaCode + 1 : kLastTextSymbolCode;
        for (int32_t code = first; code <= last; code++)
            if (SameWithoutCase(text->text + 1, TextSymbolKeyword(code))) return code;
        return kNoSymbolCode;
    }
    }
    return kNoSymbolCode;
}

// A repeat outranks an ending, and an ending outranks the style. A record with repeat 1 and ending
// 1 therefore gives 9, plus the two-staff offset when the part has two or more staves.
int32_t BarlineTemplateCode(const uint8_t* barline, int32_t staffCount) {
    const int32_t repeat = RecordWord(barline, kQHWBarlineRepeat);
    const int32_t ending = barline[kQHWBarlineEnding];
    const int32_t style = RecordWord(barline, kQHWBarlineStyle);
    int32_t code = kSingleBarlineCode;
    if (repeat == 1)
        code = 9;
    else if (repeat == 2)
        code = 8;
    else if (repeat == 3)
        code = 10;
    else if (ending == 1)
        code = 11;
    else if (ending == 2)
        code = 12;
    else if (style == kDoubleBarStyle)
        code = 7;
    else if (style == kDashedBarlineStyle)
        return staffCount >= 2 ? kDashedTwoStaffBarlineCode : kDashedBarlineCode;
    else if (style == kFinalBarlineStyle)
        code = 14;
    else if (style == kGapBarlineStyle)
        code = 13;
    // Dashed barlines have already returned, since their two-staff template has its own code and
    // does not follow this offset.
    return staffCount >= 2 ? code + kTwoStaffBarlineOffset : code;
}

int32_t ClefTemplateCode(const uint8_t* clef) {
    const int32_t type = RecordWord(clef, kQHWClefType);
    if (type == 0 || type == 1) return RecordWord(clef, kQHWClefOctave) == 1 ? kGClefOctaveCode : kGClefCode;
    if (type >= 2 && type <= 5) return kCClefCode;
    if (type == 6 || type == 7) return kFClefCode;
    if (type == kPercussionClef) return kPercussionClefCode;
    return kNoSymbolCode;
}

// Corrects for several clef types sharing one template. Types 2 to 5 give 2, 1, 0 and -1, so type
// 4 is the one that uses the shared template unmoved.
int32_t ClefTemplateShift(int32_t type) {
    switch (type) {
    case 0:
    case 3:
    case 6: return 1;
    case 2: return 2;
    case 5: return -1;
    }
    return 0;
}

// `k` counts accidentals from 0. On false `place` is left unwritten, so callers must test the
// answer. The table lookup takes sharps as its flag, hence the negation.
bool KeyAccidentalPlace(int32_t clefType, bool flats, int32_t k, int32_t* place) {
    // Clef types 0 to 7 are the rows of the printed key tables.
    if (clefType < 0 || clefType >= kKeyClefRows || k < 0 || k >= kKeyAccidentals) return false;
    *place = KeyAccidentalPlace(!flats, clefType, k);
    return true;
}

// ---- Boxes ----------------------------------------------------------------------

int32_t LinkBoxOffset(int32_t kind) {
    switch (kind) {
    case kClefLink: return kQHWClefBox;
    case kTimeSignatureLink: return kQHWTimeBox;
    case kBarlineLink: return kQHWBarlineBox;
    case kKeySignatureLink: return kQHWKeyBox;
    case kChordSymbolLink: return 16;
    }
    return -1;
}

// A link without a payload, or of a kind without a box, gives a default InkBox. Records keep left,
// top, right and bottom as four consecutive words from the offset.
InkBox LinkBox(const StrokeLink& link) {
    InkBox box;
    if (!link.payload) return box;
    if (const TextItem* text = TextOf(link)) {
        box.left = text->left;
        box.top = text->top;
        box.right = text->right;
        box.bottom = text->bottom;
        return box;
    }
    const int32_t at = LinkBoxOffset(link.kind);
    if (at < 0) return box;
    const auto* record = static_cast<const uint8_t*>(link.payload);
    box.left = RecordWord(record, at);
    box.top = RecordWord(record, at + 4);
    box.right = RecordWord(record, at + 8);
    box.bottom = RecordWord(record, at + 12);
    return box;
}

void SetLinkBox(StrokeLink* link, const InkBox& box) {
    if (!link || !link->payload) return;
    if (link->kind >= kFirstTextLink && link->kind <= kLastTextLink && link->kind != kChordSymbolLink) {
        auto* text = static_cast<TextItem*>(link->payload);
        // Text items hold 16-bit coordinates while the other records hold 32-bit ones, so a text's
        // box must lie within -32768 to 32767.
        text->left = int16_t(box.left);
        text->top = int16_t(box.top);
        text->right = int16_t(box.right);
        text->bottom = int16_t(box.bottom);
        return;
    }
    const int32_t at = LinkBoxOffset(link->kind);
    if (at < 0) return;
    auto* record = static_cast<uint8_t*>(link->payload);
    SetRecordWord(record, at, box.left);
    SetRecordWord(record, at + 4, box.top);
    SetRecordWord(record, at + 8, box.right);
    SetRecordWord(record, at + 12, box.bottom);
}

// Call after a stroke's points change, as the link's box is a copy and does not follow them. The
// box is refreshed even when no staff is to be assigned.
void RefreshLinkGeometry(InkStroke* stroke, const InkBar* bar, bool assignStaff) {
    if (!stroke || !stroke->link) return;
    const InkBox box = GetStrokeBounds(stroke->points, stroke->pointCount, 0, 0, 0);
    SetLinkBox(stroke->link, box);
    if (!assignStaff || !bar) return;
    const PartStaffGeometry& geometry = StaffGeometryForCount(bar->staffCount);
    // Summed in 64 bits so that large coordinates cannot overflow before the halving.
    const int64_t centre = (int64_t(box.top) + box.bottom) / 2;
    int64_t best = -1;
    for (int32_t s = 0; s < geometry.staffCount; s++) {
        const PartStaffEntry& entry = GeometryStaff(geometry, s);
        const int64_t distance = std::llabs((int64_t(entry.top) + entry.bottom) / 2 - centre);
        // The nearest staff centre wins, and a tie stays with the lower index. A box from 200 to
        // 260 has centre 230; staff centres at 250 and 400 lie 20 and 170 away, so staff 0 is
        // taken.
        if (best < 0 || distance < best) {
            best = distance;
            stroke->link->staff = s;
        }
    }
}

InkStroke* FindBarlineStroke(InkBar* bar) {
    if (!bar || !bar->committedStroke) return nullptr;
    // The walk ends at committedStroke, inclusive, so strokes after it in the list are not
    // considered.
    for (InkStroke* s = bar->firstStroke; s; s = s == bar->committedStroke ? nullptr : s->next)
        if (s->link && s->link->kind == kBarlineLink) return s;
    return nullptr;
}

// `to` and `from` must be different strokes, because the old link of `to` is freed before `from`
// is read. After a failed allocation `to` has no link.
bool CopyStrokeLink(InkStroke* to, const InkStroke& from) {
    FreeStrokeLink(to);
    if (!from.link) return true;
    auto* link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
    if (!link) return false;
    *link = *from.link;
    // Drops the pointer copied with the struct, so that two links never own the same payload. A
    // kind whose payload size is 0 is copied without one and still succeeds.
    link->payload = nullptr;
    const int32_t bytes = StrokeLinkPayloadSize(from.link->kind);
    if (from.link->payload && bytes > 0) {
        link->payload = std::malloc(size_t(bytes));
        if (!link->payload) {
            std::free(link);
            return false;
        }
        std::memcpy(link->payload, from.link->payload, size_t(bytes));
    }
    to->link = link;
    return true;
}

// The payload goes first because the link holds its only pointer here. Both must come from the
// malloc family; clearing the pointer makes a repeated call do nothing.
void FreeStrokeLink(InkStroke* stroke) {
    if (!stroke || !stroke->link) return;
    std::free(stroke->link->payload);
    std::free(stroke->link);
    stroke->link = nullptr;
}

// ---- Meanings -------------------------------------------------------------------

bool IsNonDefaultSymbol(const InkStroke& stroke, bool anyBarline) {
    const StrokeLink* link = stroke.link;
    if (!link || link->kind < kClefLink || link->kind > kBarlineLink || !link->payload) return false;
    const auto* record = static_cast<const uint8_t*>(link->payload);
    switch (link->kind) {
    // Percussion clefs and dashed barlines count as defaults, the latter only while anyBarline is
    // false. Time and key signatures reach the final true whatever they contain.
    case kClefLink: return RecordWord(record, kQHWClefType) != kPercussionClef;
    case kBarlineLink: return anyBarline || RecordWord(record, kQHWBarlineStyle) != kDashedBarlineStyle;
    }
    return true;
}

bool IsTupletNumberText(const InkStroke& stroke) {
    if (!stroke.link || stroke.link->kind != kFirstTextLink || !stroke.link->payload) return false;
    const wchar_t* text = static_cast<const TextItem*>(stroke.link->payload)->text;
    // Bounds the scan to the text field, so a missing terminator cannot run it further.
    const size_t length = wcsnlen(text, kTextItemChars);
    if (length == 0 || length > 2) return false;
    int32_t value = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        value = value * 10 + (text[i] - L'0');
    }
    // Judged by value, so "03" passes as 3 and "10" passes, while "1" and "11" do not.
    return value >= 2 && value <= 10;
}

int32_t GetSymbolDirtyFlags(const StrokeLink* link) {
    if (!link || !link->payload) return 0;
    const auto* record = static_cast<const uint8_t*>(link->payload);
    switch (link->kind) {
    case kTimeSignatureLink: return 2;
    case kKeySignatureLink: return 4;
    case kBarlineLink:
        // Variants 2 to 4 from BarlineOfVariant carry ending 1, so each repeat made that way
        // reports 16. This test comes before the style, so an ending hides a gap style.
        if (RecordWord(record, kQHWBarlineRepeat) == 1 || record[kQHWBarlineEnding] != 0) return 16;
        if (RecordWord(record, kQHWBarlineStyle) == kGapBarlineStyle) return 32;
        return 0;
    }
    return 0;
}

// The outputs are written only when the answer is accepted; on false they keep their old values.
bool ParseTimeSignatureAnswer(const wchar_t* answer, int32_t* kind, int32_t* numerator,
                              int32_t* denominator) {
    if (!answer) return false;
    if (SameWithoutCase(answer, L"c") || SameWithoutCase(answer, L"ct")) {
        // Both spellings have matched by now, so a second character is enough to tell "ct" (kind
        // 2, 2/2) from "c" (kind 1, 4/4).
        const bool cut = answer[1] != 0;
        *kind = cut ? 2 : 1;
        *numerator = *denominator = cut ? 2 : 4;
        return true;
    }
    // Runs of at most 15 digits, as the prompt's reader takes them.
    auto run = [](const wchar_t*& at, int64_t* value) {
        int digits = 0;
        *value = 0;
        // Digits after the fifteenth are consumed but not added, which keeps the value within
        // int64_t and the reader past the whole run.
        for (; *at >= L'0' && *at <= L'9'; at++)
            if (digits++ < 15) *value = *value * 10 + (*at - L'0');
        return digits > 0;
    };
    const wchar_t* at = answer;
    int64_t top = 0, bottom = 0;
    if (!run(at, &top)) return false;
    while (*at && (*at < L'0' || *at > L'9')) at++;
    // Any run of non-digits separates the numbers, so "6/8" and "6 8" read alike. A lone "7" fails
    // here, and text after the second number is ignored.
    if (!run(at, &bottom)) return false;
    if (top < 1 || top > 31) return false;
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4, so 6 is
    // refused.
    if (bottom < 1 || bottom > 128 || (bottom & (bottom - 1)) != 0) return false;
    *kind = 0;
    *numerator = int32_t(top);
    *denominator = int32_t(bottom);
    return true;
}

// ---- Variants -------------------------------------------------------------------

int32_t GetSymbolVariant(const StrokeLink* link) {
    if (!link || !link->payload) return -1;
    const auto* record = static_cast<const uint8_t*>(link->payload);
    switch (link->kind) {
    case kClefLink: {
        const int32_t type = RecordWord(record, kQHWClefType);
        if (type == 0) return 0;
        if (type == 1) return RecordWord(record, kQHWClefOctave) == 1 ? 2 : 1;
        // Shifted up by one because variant 2 is type 1 with its octave mark: type 6 becomes
        // variant 7.
        if (type >= 2 && type <= 7) return type + 1;
        // Lies outside the nine wrapped clef variants, 0 to 8, so wrapping 9 gives 0.
        if (type == kTablatureClef) return 9;
        return -1;
    }
    case kTimeSignatureLink: {
        const int32_t kind = RecordWord(record, kQHWTimeKind);
        // The kind is tested before the numbers, so a kind 1 signature is variant 0 while a
        // numeric 4/4 is variant 4.
        if (kind == 1) return 0;
        if (kind == 2) return 1;
        const int32_t numerator = RecordShort(record, kQHWTimeNumerator);
        const int32_t denominator = RecordShort(record, kQHWTimeDenominator);
        for (int32_t i = 0; i < int32_t(std::size(kListedTimes)); i++)
            if (kListedTimes[i].numerator == numerator && kListedTimes[i].denominator == denominator)
                return i + 2;
        // Reading has a side effect: an unlisted time such as 7/4 replaces the one remembered
        // before and opens variant 13.
        gHasCustomTime = true;
        gCustomNumerator = numerator;
        gCustomDenominator = denominator;
        return kCustomTimeVariant;
    }
    case kKeySignatureLink: {
        const int32_t kind = RecordWord(record, kQHWKeyKind);
        // Capped at 7 so the result stays within 0 to 14. A count of 3 gives 10 for kind 1 and 4
        // for kind 2.
        const int32_t count = record[kQHWKeyCount] > 7 ? 7 : record[kQHWKeyCount];
        if (kind == 1) return kNoKeyVariant + count;
        if (kind == 2) return kNoKeyVariant - count;
        return kNoKeyVariant;
    }
    case kBarlineLink: {
        const int32_t repeat = RecordWord(record, kQHWBarlineRepeat);
        // Must precede the ending test, since repeats made by BarlineOfVariant also carry an
        // ending and would otherwise read back as 5.
        if (repeat >= 1 && repeat <= 3) return repeat + 1;
        const int32_t ending = record[kQHWBarlineEnding];
        if (ending == 1) return 5;
        if (ending == 2) return 6;
        const int32_t style = RecordWord(record, kQHWBarlineStyle);
        if (style == kDoubleBarStyle) return 1;
        if (style == kGapBarlineStyle) return kGapBarVariant;
        // Styles without a variant of their own, dashed and final among them, read as 0.
        return 0;
    }
    }
    return -1;
}

int32_t SymbolVariantCount(int32_t kind) {
    switch (kind) {
    case kClefLink: return 9;
    // The extra place exists only while a custom time is remembered, so the count can change
    // between two calls.
    case kTimeSignatureLink: return gHasCustomTime ? 14 : 13;
    case kKeySignatureLink: return 15;
    case kBarlineLink: return 7;
    }
    return 0;
}

// Brings a stepped number back into range from either side. The remainder keeps the sign of the
// dividend, so for clefs -1 % 9 is -1 and becomes 8. Kinds without variants return the number as
// it came.
int32_t WrapSymbolVariant(int32_t kind, int32_t variant) {
    const int32_t count = SymbolVariantCount(kind);
    if (count <= 0) return variant;
    variant %= count;
    return variant < 0 ? variant + count : variant;
}

// Undoes the shift in GetSymbolVariant: 1 and 2 both give type 1, the latter with octave 1, and 3
// to 8 give types 2 to 7. Expects a wrapped variant.
void ClefOfVariant(int32_t variant, int32_t* type, int32_t* octave) {
    *type = variant - (variant > 1 ? 1 : 0);
    *octave = variant == 2 ? 1 : 0;
}

// `own` is consulted only when the variant is not a built-in one and no custom time is remembered;
// the signature then keeps its own values, or becomes a numeric 4/4 when `own` is null.
void TimeSignatureOfVariant(int32_t variant, const uint8_t* own, int32_t* kind, int32_t* numerator,
                            int32_t* denominator) {
    *kind = 0;
    if (variant == 0 || variant == 1) {
        *kind = variant + 1;
        *numerator = *denominator = variant == 0 ? 4 : 2;
    } else if (variant >= 2 && variant < kCustomTimeVariant) {
        *numerator = kListedTimes[variant - 2].numerator;
        *denominator = kListedTimes[variant - 2].denominator;
    } else if (gHasCustomTime) {
        *numerator = gCustomNumerator;
        *denominator = gCustomDenominator;
    } else {
        *kind = own ? RecordWord(own, kQHWTimeKind) : 0;
        *numerator = own ? RecordShort(own, kQHWTimeNumerator) : 4;
        *denominator = own ? RecordShort(own, kQHWTimeDenominator) : 4;
    }
}

// Reverses the key numbering by distance from the middle: 10 gives kind 1 with 3 accidentals, 4
// gives kind 2 with 3.
void KeyOfVariant(int32_t variant, int32_t* kind, int32_t* count) {
    if (variant > kNoKeyVariant) {
        *kind = 1;
        *count = variant - kNoKeyVariant;
    } else if (variant < kNoKeyVariant) {
        *kind = 2;
        *count = kNoKeyVariant - variant;
    } else {
        *kind = 0;
        *count = 0;
    }
}

// An unlisted number leaves all three fields at 0, the same as variant 0. Variants 2 to 4 become
// repeats 1 to 3.
void BarlineOfVariant(int32_t variant, int32_t* style, int32_t* repeat, int32_t* ending) {
    *style = 0;
    *repeat = 0;
    *ending = 0;
    switch (variant) {
    case 1: *style = kDoubleBarStyle; break;
    case 2:
    case 3:
    case 4:
        *repeat = variant - 1;
        *ending = 1;
        break;
    case 5: *ending = 1; break;
    case 6: *ending = 2; break;
    case kGapBarVariant: *style = kGapBarlineStyle; break;
    }
}

// Shortens the time cycle to 13 again, so a variant 13 still held by a caller then wraps to 0.
void ForgetCustomTimeSignature() {
    gHasCustomTime = false;
    gCustomNumerator = gCustomDenominator = 0;
}

bool HasCustomTimeSignature() { return gHasCustomTime; }

void RememberSymbolVariant(const InkStroke* stroke) {
    // Cleared before any test, so a stroke without a usable variant, such as a percussion clef,
    // leaves nothing remembered from an earlier call.
    RememberedSymbolVariant = RememberedVariant{};
    if (!stroke || !stroke->link || stroke->link->kind < kClefLink || stroke->link->kind > kBarlineLink)
        return;
    const int32_t variant = GetSymbolVariant(stroke->link);
    if (variant < 0) return;
    RememberedSymbolVariant.set = true;
    RememberedSymbolVariant.variant = variant;
}
