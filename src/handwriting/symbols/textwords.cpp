// textwords.cpp: the word table of typed texts and metronome texts.
#include "handwriting/symbols/textwords.h"

#include <cwctype>
#include <iterator>

namespace {

// Decides what kind of text a string is by looking for known words, and spells out metronome
// marks. ClassifyTextKind first weighs a leading "=" or "." and then leaves the words to
// ClassifyTextWord, which scans from one letter to the next and offers two words, then one, to the
// table. The longest matching row at a position wins, and the first position with a match ends the
// scan. Case is ignored. The functions keep no state between calls.
struct TextWordRow {
    const wchar_t* word;
    bool exact;
    int32_t kind;
};

// An exact row must equal the whole token, the others may match its beginning. Rows may stand in
// any order unless two of equal length match the same text, when the earlier one wins. Accented
// words have a second row without the accent, because folding changes case and not accents.
const TextWordRow kTextWords[] = {
    {L"ppp",             true,  7},
    {L"pp",              false, 7},
    {L"p",               false, 7},
    {L"mp",              false, 7},
    {L"mf",              false, 7},
    {L"f",               false, 7},
    {L"ff",              false, 7},
    {L"fff",             true,  7},
    {L"decres",          false, 7},
    {L"decresc",         false, 7},
    {L"cres",            false, 7},
    {L"cresc",           false, 7},
    {L"dim",             false, 7},
    {L"sf",              true,  7},
    {L"rf",              true,  7},
    {L"fp",              true,  7},
    {L"meno f",          true,  7},
    {L"meno p",          true,  7},
    {L"più f",          true,  7},
    {L"piu f",           true,  7},
    {L"più p",          true,  7},
    {L"piu p",           true,  7},
    {L"fz",              true,  7},
    {L"stacc",           true,  8},
    {L"legato",          false, 8},
    {L"non legato",      true,  8},
    {L"senza sord",      true,  8},
    {L"sans sourd",      true,  8},
    {L"Adagio",          false, 9},
    {L"Allarg",          true,  9},
    {L"Allegretto",      false, 9},
    {L"Allegro",         false, 9},
    {L"Andante",         false, 9},
    {L"Con brio",        false, 9},
    {L"Con moto",        false, 9},
    {L"Grave",           false, 9},
    {L"Largo",           false, 9},
    {L"Lento",           false, 9},
    {L"Maestoso",        false, 9},
    {L"Meno mosso",      false, 9},
    {L"Moderato",        false, 9},
    {L"Molto allarg",    true,  9},
    {L"Più allegro",    false, 9},
    {L"Piu allegro",     false, 9},
    {L"Più lento",      false, 9},
    {L"Piu lento",       false, 9},
    {L"Più mosso",      false, 9},
    {L"Piu mosso",       false, 9},
    {L"Poco allarg",     true,  9},
    {L"Prestissimo",     false, 9},
    {L"Presto",          false, 9},
    {L"Stringendo",      false, 9},
    {L"Stretto",         false, 9},
    {L"Vivace",          false, 9},
    {L"Vivo",            false, 9},
    {L"Fast",            false, 9},
    {L"Faster",          false, 9},
    {L"Quickly",         false, 9},
    {L"Lively",          false, 9},
    {L"Moderate",        true,  9},
    {L"Slow",            false, 9},
    {L"Slowly",          false, 9},
    {L"Slower",          false, 9},
    {L"Very fast",       false, 9},
    {L"Very slow",       false, 9},
    {L"With movement",   false, 9},
    {L"En pressant",     false, 9},
    {L"En retenant",     false, 9},
    {L"Lent",            true,  9},
    {L"Vif",             false, 9},
    {L"Vite",            false, 9},
    {L"Vivement",        false, 9},
    {L"Bewegt",          false, 9},
    {L"Langsam",         false, 9},
    {L"Lebhaft",         false, 9},
    {L"Mässig",         false, 9},
    {L"Schnell",         false, 9},
    {L"Schneller",       false, 9},
    {L"Dotted eighths",  false, 8},
    {L"Heavy swing",     false, 8},
    {L"Light swing",     false, 8},
    {L"Notes inégales", false, 8},
    {L"Notes inegales",  false, 8},
    {L"Straight",        false, 8},
    {L"Swing",           false, 8},
    {L"Swung",           false, 8},
};
// Fails the build when a row is added or lost without this number being changed too.
static_assert(std::size(kTextWords) == 86);

// Only characters above 31 and outside 127 to 159 are letters, spaces or
// punctuation.
bool Counts(wchar_t c) { return c > 31 && (c < 127 || c > 159); }
// Characters above 159 count as letters whatever iswalpha says in the current locale, so an
// accented word can start a match.
bool IsLetter(wchar_t c) { return Counts(c) && (std::iswalpha(wint_t(c)) || c > 159); }
bool IsSpace(wchar_t c) { return Counts(c) && std::iswspace(wint_t(c)); }
// Limited to characters below 127, so no accented letter is dropped from a token as punctuation.
bool IsPunctuation(wchar_t c) { return Counts(c) && c < 127 && std::iswpunct(wint_t(c)); }

wchar_t Folded(wchar_t c) { return wchar_t(std::towlower(wint_t(c))); }

bool SameFor(const std::wstring& a, size_t from, const wchar_t* b, size_t length) {
    // from must not exceed a.size(), or the unsigned subtraction would wrap; callers pass 0 or the
    // index of an existing character.
    if (a.size() - from < length) return false;
    for (size_t i = 0; i < length; i++)
        if (Folded(a[from + i]) != Folded(b[i])) return false;
    return true;
}

// The kind of the longest row matching the token (built from the text at
// `start`), 0 when none.
int32_t MatchRow(const std::wstring& token, const std::wstring& text, size_t start) {
    int32_t kind = 0;
    size_t best = 0;
    for (const TextWordRow& row : kTextWords) {
        const size_t length = std::char_traits<wchar_t>::length(row.word);
        bool match;
        // One and two letter rows are held to a whole word even when not exact; as prefixes, "p"
        // and "f" would claim words such as "play" or "for".
        if (row.exact || length < 3) {
            match = token.size() == length && SameFor(token, 0, row.word, length);
            // A short prefix row takes a whole word of the token too ("mf" of "mf cresc").
            if (!row.exact && !match && token.size() > length && IsSpace(token[length]))
                match = SameFor(token, 0, row.word, length);
        } else {
            // Longer prefix rows are compared with the raw text, so "cresc" also matches
            // "crescendo". Punctuation is still present there, unlike in the token.
            match = SameFor(text, start, row.word, length);
        }
        // For "crescendo" both "cres" and "cresc" match, and the five letters of the second win
        // over four.
        if (match && length > best) {
            best = length;
            kind = row.kind;
        }
    }
    return kind;
}

}  // namespace

int32_t ClassifyTextWord(const std::wstring& text) {
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && !IsLetter(text[at])) at++;
        if (at >= text.size()) return 0;
        size_t end = at;
        // Two words are tried before one so that a pair is not missed. In "very meno f now", "very
        // meno" and "very" fail, the scan moves on, and "meno f" matches its exact row.
        for (int allowed = 1; allowed >= 0; allowed--) {
            std::wstring token;
            int spaces = 0;
            size_t i = at;
            for (; i < text.size() && token.size() < 255; i++) {
                const wchar_t c = text[i];
                // Dropping punctuation lets "sf." equal the exact row "sf".
                if (IsPunctuation(c)) continue;
                if (IsSpace(c) && ++spaces > allowed) break;
                token += c;
            }
            while (!token.empty() && IsSpace(token.back())) token.pop_back();
            end = i;
            if (const int32_t kind = MatchRow(token, text, at)) return kind;
        }
        // end comes from the one-word pass, so the scan resumes after a single word and the second
        // word of a failed pair gets its own turn. A character above 159 may count as both letter
        // and space; that pass then stops where it began, and at + 1 keeps the loop moving.
        at = end > at ? end : at + 1;
    }
    return 0;
}

int32_t ClassifyTextKind(const std::wstring& text) {
    // A known word after the mark settles the kind whichever mark was typed, except that a
    // technique word is turned into an expression.
    if (text.size() >= 2 && (text[0] == L'=' || text[0] == L'.')) {
        const int32_t kind = ClassifyTextWord(text.substr(1));
        if (kind) return kind == kTechniqueTextLink ? kExpressionTextLink : kind;
    }
    if (text.size() >= 3 && text[0] == L'=') {
        int32_t value = 0;
        size_t i = 1;
        // The bound on value stops a long run of digits before it can overflow. "=123456" halts at
        // 12345 with a digit left over and so is no tempo; "=120" is read to its end and accepted,
        // and "=12" falls below the range.
        for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9' && value < 10000; i++)
            value = value * 10 + (text[i] - L'0');
        if (i == text.size() && value >= 20 && value <= 999) return kTempoTextLink;
    }
    if (text.size() >= 2 && text[0] == L'.') return kTechniqueTextLink;
    // Without a mark only expression words are recognised. Other known words stay plain, and
    // BarTextsToPageRecords looks at them again when they stand above the staves.
    if (ClassifyTextWord(text) == kExpressionTextLink) return kExpressionTextLink;
    return kPlainTextLink;
}

std::wstring BuildMetronomeText(int32_t numerator, int32_t denominator, int32_t beatsPerMinute) {
    std::wstring text;
    // 6, 9 and 12 count as compound, while 3 is divisible by three but stays simple.
    const bool compound = numerator >= 4 && numerator % 3 == 0;
    int32_t code = 0;
    if (compound) {
        switch (denominator) {
        case 2: code = 6; break;
        case 4: code = 5; break;
        case 8: code = 4; break;
        case 16: code = 3; break;
        case 32: code = 2; break;
        case 64: code = 1; break;
        }
        // A compound beat spans three units, so it takes the code of the next larger value
        // followed by character 7: 6/8 at 60 gives 4, 7 and " = 60", where 4/4 at 100 gives 4 and
        // " = 100".
        if (code) text = {wchar_t(code), wchar_t(7)};
    } else {
        switch (denominator) {
        case 1: code = 6; break;
        case 2: code = 5; break;
        case 4: code = 4; break;
        case 8: code = 3; break;
        case 16: code = 2; break;
        case 32:
        case 64: code = 1; break;
        }
        if (code) text = {wchar_t(code)};
    }
    // A denominator outside the lists leaves the code at 0, and the text then starts directly with
    // " = ".
    return text + L" = " + std::to_wstring(beatsPerMinute);
}
