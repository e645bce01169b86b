// pagecredits.cpp: the texts that belong to the page rather than to a staff:
// titles, credits, copyright, page numbers and footers (see
// interpretation.h). They are told apart by where they stand, above the first
// stave or below the last, and only the page's last stave group gives them
// their final type: until then a title or credit is pending.
#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "foundation/letterdigits.h"
#include "foundation/messages.h"
#include "reading/core/pagereading.h"
#include "resources/resourceids.h"
#include "text/interpretitems.h"
#include "text/interpretation.h"
#include "text/textfold.h"
#include "text/wordlists.h"

namespace pagecredits {

using interpret::ItemView;

const wchar_t kCopyrightSign = 0x00A9;
const int kMaxPageNumberChars = 15;
const int kPageNumberSlack = 5;  // characters besides the number
const int kLastPageNumber = 9999;

int PageWidth() { return InkConversionFlag ? InkConversion.pageWidth : ReadingScore.imageWidth; }

bool Eligible(const ItemView& v) { return !InkConversionFlag && !v.Protected(); }

bool AboveFirstStave(const TextInterpretationPage& page, const ItemView& v) {
    return v.bottom < page.staves[0].top;
}

// `word` equals text at `at` without regard to case, only where it fits.
bool FoldedAt(const wchar_t* text, size_t length, size_t at, const wchar_t* word) {
    const size_t n = std::wcslen(word);
    return n > 0 && at + n <= length && EqualFoldedN(text + at, word, n);
}

bool ContainsFolded(const wchar_t* text, const wchar_t* word) {
    const size_t length = std::wcslen(text);
    for (size_t at = 0; at < length; at++)
        if (FoldedAt(text, length, at, word)) return true;
    return false;
}

// A string of the table, or its English text when the table cannot be had.
void CopyrightString(UINT id, const wchar_t* fallback, wchar_t* out, int capacity) {
    if (LoadResourceText(id, out, capacity) <= 0) std::wcsncpy(out, fallback, size_t(capacity) - 1);
}

bool ListWordEnds(wchar_t next) {
    return next == 0 || IsPrintableSpace(next) || next == L'\n' || next == L',' || next == L'-' ||
           next == L'.';
}

// A word of the list stands in the text (with case), followed by its end, a
// space or a separator. A word longer than what is left of the text is no match.
bool HasListWord(const wchar_t* text, WordListId id) {
    const WordList* list = GetWordList(id);
    if (!list) return false;
    const size_t length = std::wcslen(text);
    size_t offset = 0;
    const char* word = nullptr;
    while (NextListWord(*list, &offset, &word)) {
        const size_t n = std::strlen(word);
        if (n == 0) continue;
        for (size_t at = 0; at + n <= length; at++) {
            size_t k = 0;
            while (k < n && text[at + k] == wchar_t(static_cast<unsigned char>(word[k]))) k++;
            if (k == n && ListWordEnds(text[at + n])) return true;
        }
    }
    return false;
}

template <typename Visit>
void ForEachView(TextItemTables& items, Visit visit) {
    for (int i = 0; i < items.shortCount; i++) visit(ItemView(items.shortItems[i]));
    for (int i = 0; i < items.longCount; i++) visit(ItemView(items.longItems[i]));
}

// Every item at or below the highest one of type `from` that passes `takes`
// gets that type (a protected one is discarded).
template <typename Takes>
void SpreadDownwards(TextItemTables& items, int32_t from, Takes takes) {
    int top = INT_MAX;
    ForEachView(items, [&](ItemView v) {
        if (v.type == from) top = std::min<int>(top, v.top);
    });
    if (top == INT_MAX) return;
    ForEachView(items, [&](ItemView v) {
        if (takes(v.type) && v.top >= top) v.type = v.Protected() ? kTextDiscarded : from;
    });
}

}  // namespace pagecredits

bool IsCopyrightSignAt(const wchar_t* text, size_t at) {
    const size_t length = std::wcslen(text);
    if (at + 3 > length || text[at] != L'(') return false;
    const wchar_t c = text[at + 1], close = text[at + 2];
    const bool letter = c == L'C' || c == L'c' || c == 0x00C7 || c == 0x00E7 || (c >= 0x0106 && c <= 0x010D);
    return letter && (close == L')' || close == L'J' || close == L'j');
}

void NormaliseCopyrightSign(wchar_t* text) {
    if (!TextReadingOn(kReadCopyright)) return;
    const size_t length = std::wcslen(text);
    size_t out = 0;
    for (size_t at = 0; at < length;) {
        if (IsCopyrightSignAt(text, at)) {
            text[out++] = pagecredits::kCopyrightSign;
            at += 3;
        } else {
            text[out++] = text[at] == L'@' ? pagecredits::kCopyrightSign : text[at];
            at++;
        }
    }
    text[out] = 0;
}

bool RecogniseTitle(TextInterpretationPage& page, TextItemRef ref, bool lastGroup) {
    using namespace pagecredits;
    ItemView v = interpret::ViewOf(page.items, ref);
    if (!Eligible(v)) return false;
    // Roman numbers (a movement's "II") are titles however short.
    static const wchar_t* const kNumerals[] = {L"I", L"II", L"IV", L"V", L"VI", L"IX", L"X", L"XI", L"XX"};
    const size_t length = std::wcslen(v.text);
    bool numeral = false;
    for (size_t from : {size_t(0), size_t(1)})
        for (const wchar_t* n : kNumerals) numeral = numeral || FoldedAt(v.text, length, from, n);
    if (!numeral && interpret::LettersOrDigits(v.text) < 3) return false;
    if (!AboveFirstStave(page, v)) return false;
    if (!TextReadingOn(kReadTitles))
        v.type = kTextDiscarded;
    else
        v.type = lastGroup ? kTextItemTitle : kTextPending;
    return true;
}

bool RecogniseLyricistByPlace(TextInterpretationPage& page, TextItemRef ref, bool lastGroup) {
    using namespace pagecredits;
    ItemView v = interpret::ViewOf(page.items, ref);
    if (!Eligible(v) || interpret::Letters(v.text) < 2 || !AboveFirstStave(page, v)) return false;
    if (PageWidth() - v.right < 2 * v.left) return false;
    if (!lastGroup)
        v.type = kTextPending;
    else
        v.type = TextReadingOn(kReadLyricists) ? kTextItemLyricist : kTextDiscarded;
    return true;
}

bool RecogniseComposerByPlace(TextInterpretationPage& page, TextItemRef ref, bool lastGroup) {
    using namespace pagecredits;
    ItemView v = interpret::ViewOf(page.items, ref);
    if (!Eligible(v) || interpret::Letters(v.text) < 3 || !AboveFirstStave(page, v)) return false;
    if (v.left < 2 * (PageWidth() - v.right)) return false;
    // With composers off the text waits: it is no lyric or title either.
    if (lastGroup) v.type = TextReadingOn(kReadComposers) ? kTextItemComposer : kTextPending;
    return true;
}

bool RecogniseCreditWords(TextInterpretationPage& page, TextItemRef ref, bool lastGroup) {
    using namespace pagecredits;
    ItemView v = interpret::ViewOf(page.items, ref);
    if (!Eligible(v) || interpret::Letters(v.text) < 3 || !AboveFirstStave(page, v)) return false;
    int32_t type;
    if (TextReadingOn(kReadLyricists) && HasListWord(v.text, kLyricText))
        type = kTextItemLyricist;
    else if (TextReadingOn(kReadComposers) && HasListWord(v.text, kCompoText))
        type = kTextItemComposer;
    else
        return false;
    v.type = lastGroup ? type : kTextPending;
    return true;
}

bool RecogniseCopyright(TextInterpretationPage& page, TextItemRef ref, bool lastGroup) {
    using namespace pagecredits;
    ItemView v = interpret::ViewOf(page.items, ref);
    if (!Eligible(v) || v.top < page.staves[page.staveCount - 1].bottom) return false;
    const int kWordChars = 64;
    wchar_t sign[kWordChars] = {}, word[kWordChars] = {}, reserved[kWordChars] = {};
    CopyrightString(IDS_COPYRIGHT_SIGN, L"\u00A9", sign, kWordChars);
    CopyrightString(IDS_COPYRIGHT_WORD, L"copyright", word, kWordChars);
    CopyrightString(IDS_ALL_RIGHTS_RESERVED, L"all rights reserved", reserved, kWordChars);
    bool match = ContainsFolded(v.text, sign) || ContainsFolded(v.text, word) ||
                 ContainsFolded(v.text, L"@") || ContainsFolded(v.text, reserved);
    for (size_t at = 0; !match && v.text[at]; at++) match = IsCopyrightSignAt(v.text, at);
    if (!match) return false;
    if (!lastGroup) return true;
    if (TextReadingOn(kReadCopyright)) {
        NormaliseCopyrightSign(v.text);
        v.type = kTextItemCopyright;
    } else {
        v.type = kTextDiscarded;
    }
    return true;
}

bool RecognisePageNumber(TextInterpretationPage& page, TextItemRef ref, bool lastGroup) {
    using namespace pagecredits;
    ItemView v = interpret::ViewOf(page.items, ref);
    if (!Eligible(v)) return false;
    const bool above = AboveFirstStave(page, v), below = v.top > page.staves[page.staveCount - 1].bottom;
    const size_t length = std::wcslen(v.text);
    if (!(above || below) || v.Height() * 20 < InterpretationResolution() || length > kMaxPageNumberChars)
        return false;
    wchar_t digits[kMaxPageNumberChars + 1] = {};
    std::wcsncpy(digits, v.text, kMaxPageNumberChars);
    LettersToDigits(digits);
    size_t start = 0;
    while (digits[start] && !std::iswdigit(wint_t(digits[start]))) start++;
    size_t end = start;
    long number = 0;
    while (std::iswdigit(wint_t(digits[end]))) {
        number = std::min<long>(number * 10 + (digits[end] - L'0'), LONG_MAX / 20);
        end++;
    }
    if (end == start || length - (end - start) > size_t(kPageNumberSlack)) return false;
    // Letters read as digits only beside a real one: a word such as
    // "Canzone" (reading "20") is no page number.
    bool realDigit = false;
    for (size_t i = start; i < end; i++) realDigit = realDigit || std::iswdigit(wint_t(v.text[i]));
    if (!realDigit) return false;
    if (number < 1 || number > kLastPageNumber) return false;
    const int width = PageWidth();
    v.style = int16_t(v.left * 2 > width ? width - v.right : v.left);
    if (lastGroup) v.type = kTextItemPageNumber;
    return true;
}

void SpreadCopyrightType(TextItemTables& items) {
    pagecredits::SpreadDownwards(items, kTextItemCopyright, [](int type) {
        return !(type >= kTextFirstNamedSymbol && type <= 99) && type != kTextDiscarded;
    });
}

void ClassifyFooterText(TextInterpretationPage& page, TextItemRef ref) {
    interpret::ItemView v = interpret::ViewOf(page.items, ref);
    if (v.top > page.staves[page.staveCount - 1].bottom)
        v.type = TextReadingOn(kReadMiscellaneous) ? kTextBelowLastStave : kTextDiscarded;
}

// Lyric-like lines at or below the first footer line are footer lines too.
void SpreadFooterType(TextItemTables& items) {
    pagecredits::SpreadDownwards(items, kTextBelowLastStave,
                                 [](int type) { return type == kTextLyricSyllable; });
}
