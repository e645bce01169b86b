// inktexts.cpp: the texts of handwritten bars turned into page text items, so
// that they go through the same interpretation and score building as printed
// ones (see interpretation.h). The items carry the type they are meant to get
// as their requested type; interpretation takes them by it.
#include <algorithm>
#include <cwchar>
#include <iterator>

#include "text/chordsymbols.h"
#include "text/interpretation.h"

namespace inktexts {

// Puts the texts of handwritten bars into the caller's short and long item arrays. AddInkTextItem
// chooses a handler by link kind, while chord symbols, tempo texts and endings have entries of
// their own; each path prepares a text and a Placement and ends in Add, which picks the array and
// writes through Fill. InkConversionFlag decides whether leading signs and bare numbers are
// interpreted, and gBuilder holds the replaceable maker of metronome texts. A false result means
// the link kind or word was not known, not that the arrays were full.
const int kShortTextLimit = kShortTextItemChars - 1;  // characters a short item holds
const int kFirstMetronomeNumber = 20, kLastMetronomeNumber = 999;
const int kLyricLink = 5, kFirstPlainLink = 7, kSecondPlainLink = 8, kRepeatSignLink = 10, kOrnamentLink = 11;

// What differs between kinds of text when an item is written; callers name the requested type and
// change the defaults only where their kind needs it.
struct Placement {
    int32_t requestedType;
    int16_t style = 16;
    bool baselineAtTop = false;
    int shortLimit = kShortTextLimit;  // fewer characters than this go into a short item
};

template <int Chars>
void Fill(PageTextItem<Chars>& item, const wchar_t* text, const InkTextRecord& box, const Placement& p) {
    // Starting from an empty record matters for the copy below: wcsncpy adds no terminator to a
    // text that fills its limit, so the last character must already be zero.
    item = PageTextItem<Chars>{};
    std::wcsncpy(item.text, text, Chars - 1);
    // The low 16 bits of each coordinate are kept and read back as signed: -5 masks to 65531 and
    // returns as -5.
    item.left = int16_t(box.left & 0xFFFF);
    item.top = int16_t(box.top & 0xFFFF);
    item.right = int16_t(box.right & 0xFFFF);
    item.bottom = int16_t(box.bottom & 0xFFFF);
    // Must follow the edges above, because it copies one of them.
    item.baseline = p.baselineAtTop ? item.top : item.bottom;
    item.type = kTextUnread;
    item.style = p.style;
    item.requestedType = p.requestedType;
    item.flags = 0;
}

// A full pair of arrays drops the item: the handwriting goes on.
bool Add(const wchar_t* text, const InkTextRecord& box, const Placement& p, InkItemArrays items) {
    const size_t length = std::wcslen(text);
    // A text of exactly shortLimit characters still goes short. With the default limit it then
    // fills the record up to its terminator.
    if (length < size_t(p.shortLimit + 1) && items.shortCount < kMaxShortTextItems) {
        Fill(items.shortItems[items.shortCount++], text, box, p);
    } else if (items.longCount < kMaxTextItems) {
        // Also takes short texts once the short array is full. A long text is not cut to fit a
        // free short record.
        Fill(items.longItems[items.longCount++], text, box, p);
    }
    return true;
}

// The number at the start of a text: blanks and a sign may lead; 0 without digits.
long LeadingNumber(const wchar_t* text) {
    wchar_t* end = nullptr;
    long n = std::wcstol(text, &end, 10);
    // Characters behind the number are ignored, so "96 ca." gives 96. A number too big for long
    // comes back as the largest long, which IsMetronomeNumber turns down.
    return end == text ? 0 : n;
}

// Both ends count. The 0 of a text without digits and the -1 used for "no number" fall outside.
bool IsMetronomeNumber(long n) { return n >= kFirstMetronomeNumber && n <= kLastMetronomeNumber; }

void DefaultMetronomeText(const InkBarContext& bar, int number, wchar_t* destination, int capacity) {
    // Glyph codes of the note values: 1 the 32nd ... 4 the quarter ... 6 the whole; 7 the dot.
    const wchar_t kDot = 7;
    // The quarter stands unless the denominator is a power of two from 1 to 32: in the loop 1
    // gives code 6, 4 gives 4 and 8 gives 3.
    int glyph = 4;
    for (int value = 1, code = 6; code >= 1; value *= 2, code--)
        if (value == bar.denominator) glyph = code;
    // In compound time the beat is the next longer note value with a dot: 6/8 moves from code 3 to
    // 4, a dotted quarter. 3/4 stays simple because its numerator is not above 3.
    const bool compound = bar.numerator % 3 == 0 && bar.numerator > 3;
    if (compound) glyph = std::min(glyph + 1, 6);
    // For simple time the second character is zero and ends the string after the note glyph.
    wchar_t beat[3] = {wchar_t(glyph), compound ? kDot : L'\0', L'\0'};
    std::swprintf(destination, size_t(capacity), L"~%lc%ls = %d", wint_t(8), beat, number);
}

// Null means that DefaultMetronomeText is used.
InkMetronomeTextBuilder gBuilder = nullptr;

}  // namespace inktexts

// The builder is kept for all later calls; passing null goes back to the default text.
void SetInkMetronomeTextBuilder(InkMetronomeTextBuilder builder) { inktexts::gBuilder = builder; }

void BuildInkMetronomeText(const InkBarContext& bar, int number, wchar_t* destination, int capacity) {
    // Without room for even a terminator nothing may be written. Otherwise the text is emptied
    // first, so a builder that writes nothing leaves an empty string.
    if (capacity <= 0) return;
    destination[0] = 0;
    (inktexts::gBuilder ? inktexts::gBuilder : inktexts::DefaultMetronomeText)(bar, number, destination,
                                                                               capacity);
}

bool AddInkTextItem(int linkKind, const InkTextRecord& record, InkItemArrays items) {
    using namespace inktexts;
    // Zeroed and filled to one below its size, so the copy ends in a zero even when the record's
    // text is cut.
    wchar_t text[kTextItemChars] = {};
    std::wcsncpy(text, record.text, kTextItemChars - 1);
    switch (linkKind) {
    case kLyricLink: return Add(text, record, Placement{kTextLyricSyllable}, items);
    case kFirstPlainLink:
    // The stop is skipped only in handwriting mode and only if something follows: ".dolce" becomes
    // "dolce", while a lone "." stays as it is.
    case kSecondPlainLink: {
        // The handwriting mode marks typed texts with a leading full stop.
        const wchar_t* shown = InkConversionFlag && text[0] == L'.' && text[1] ? text + 1 : text;
        return Add(shown, record,
                   Placement{linkKind == kFirstPlainLink ? kTextItemExpression : kTextItemTechnique}, items);
    }
    case kRepeatSignLink: return AddInkRepeatSignItem(record, items);
    case kOrnamentLink: return AddInkOrnamentItem(record, items);
    // Other link kinds add nothing, and the caller learns so from the result.
    default: return false;
    }
}

bool AddInkRepeatSignItem(const InkTextRecord& record, InkItemArrays items) {
    using namespace inktexts;
    wchar_t text[kTextItemChars] = {};
    std::wcsncpy(text, record.text, kTextItemChars - 1);
    Placement p{kTextUnread};
    // The first character is taken to be a marker and is not compared, though it must be there.
    // The rest must match exactly: a bare "CODA" is compared as "ODA" and refused.
    if (text[0] && std::wcscmp(text + 1, L"CODA") == 0)
        p.requestedType = kTextCoda;
    else if (text[0] && std::wcscmp(text + 1, L"SEGNO") == 0)
        p.requestedType = kTextSegno;
    else
        return false;
    // A coda sign's text goes above it, so its line is its top.
    p.baselineAtTop = p.requestedType == kTextCoda;
    return Add(text, record, p, items);
}

bool AddInkOrnamentItem(const InkTextRecord& record, InkItemArrays items) {
    using namespace inktexts;
    static const wchar_t* const kWords[] = {L"PEDALENGAGE", L"PEDALRELEASE", L"PEDALVARIABLE",
                                            L"TRILL",       L"MORDENTUPPER", L"MORDENTLOWER",
                                            L"TURN",        L"TURNINVERTED"};
    wchar_t text[kTextItemChars] = {};
    std::wcsncpy(text, record.text, kTextItemChars - 1);
    if (!text[0]) return false;
    // The index is added to the first symbol type, so the order of kWords must match the type
    // numbers; TRILL is type kTextFirstNamedSymbol + 3.
    for (int i = 0; i < int(std::size(kWords)); i++)
        if (std::wcscmp(text + 1, kWords[i]) == 0)
            return Add(text, record, Placement{kTextFirstNamedSymbol + i}, items);
    return false;
}

bool AddInkChordSymbolItem(const InkChordRecord& record, InkItemArrays items) {
    // Carries only the four edges to Add; the text is passed separately, built from root, suffix
    // and bass.
    InkTextRecord box{};
    box.left = record.left;
    box.top = record.top;
    box.right = record.right;
    box.bottom = record.bottom;
    return inktexts::Add(GetChordSymbolText(record.root, record.suffix, record.bass), box,
                         inktexts::Placement{kTextItemChordSymbol}, items);
}

bool AddInkTempoTextItem(const InkTextRecord& record, const InkBarContext& bar, InkItemArrays items) {
    using namespace inktexts;
    wchar_t text[kTextItemChars] = {};
    std::wcsncpy(text, record.text, kTextItemChars - 1);
    const wchar_t* shown = text;
    wchar_t mark[kTextItemChars] = {};
    // Outside handwriting mode the text is taken as written, numbers included.
    if (InkConversionFlag) {
        const size_t length = std::wcslen(text);
        long number = -1;
        // "=120" yields 120 and becomes a metronome mark; "=12" is out of range and is shown as
        // "12". A shorter "=9" falls to the last branch, finds no number and keeps its sign.
        if (length >= 3 && text[0] == L'=') {
            number = LeadingNumber(text + 1);
            shown = text + 1;
        } else if (length >= 2 && text[0] == L'.') {
            // The number stays -1 here, so ".120" is shown as the plain text "120" and not made
            // into a metronome mark.
            shown = text + 1;
        } else {
            number = LeadingNumber(text);
        }
        if (IsMetronomeNumber(number)) {
            // The built mark replaces the whole text, including words behind the number.
            BuildInkMetronomeText(bar, int(number), mark, kTextItemChars);
            shown = mark;
        }
    }
    return Add(shown, record, Placement{kTextItemTempo}, items);
}

bool AddInkEndingItem(const InkTextRecord& record, int barCount, InkItemArrays items) {
    using namespace inktexts;
    const size_t kLabelChars = kTextItemChars - 2;  // after the marker
    wchar_t text[kTextItemChars] = {kRepeatWordMarker};
    std::wcscpy(text + 1, L"ENDING");
    // The limit leaves out the marker and the terminator, and what "ENDING" already takes is
    // subtracted, since wcsncat counts only the characters it adds. A record text of "1" gives the
    // marker and "ENDING1".
    std::wcsncat(text, record.text, kLabelChars - std::wcslen(text + 1));
    Placement p{kTextEnding};
    // For an ending the style field holds the number of bars it spans.
    p.style = int16_t(barCount);
    // One lower than for other texts: an ending that would just fill a short record goes into a
    // long one.
    p.shortLimit = kShortTextLimit - 1;
    return Add(text, record, p, items);
}
