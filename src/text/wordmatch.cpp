// wordmatch.cpp: the tempo, technique and expression matchers and the word
// helpers they share (see wordmatch.h).
#include "text/wordmatch.h"

#include <cwchar>
#include <initializer_list>
#include <cwctype>

#include "text/textfold.h"
#include "text/wordlists.h"
#include "foundation/textconv.h"

int TextReadingResolution = 300;

namespace {

const int kMaxWordChars = 255;
const int kMinBoxPerResolution = 20;  // a box side must reach resolution / 20
const int kMinMetronomeDigits = 2;
const size_t kShortestStyledText = 2;  // longer texts must carry a style mark (expression)

// Kinds of the playback vocabulary the matchers accept as they stand.
const int kWordDynamicLevel = 1, kWordVolumeChange = 2, kWordHairpin = 3, kWordArticulation = 5,
          kWordTempo = 6, kWordRelativeTempo = 7, kWordInstrumentChange = 8;

PlaybackWordLookup gPlaybackLookup = nullptr;

wchar_t gNormalised[kNormalisedWordChars + 1];

// Appends to the caller's buffer, dropping what does not fit.
struct OutputText {
    wchar_t* text;
    int capacity;
    int length = 0;

    OutputText(wchar_t* buffer, int size) : text(buffer), capacity(size) {
        if (capacity > 0) text[0] = 0;
    }
    void Append(wchar_t ch) {
        if (length + 1 >= capacity) return;
        text[length++] = ch;
        text[length] = 0;
    }
    void Append(const wchar_t* s) {
        while (*s) Append(*s++);
    }
    bool EndsWith(wchar_t ch) const { return length > 0 && text[length - 1] == ch; }
};

bool BoxTooSmall(const RECT& box) {
    return (box.bottom - box.top) * kMinBoxPerResolution < TextReadingResolution ||
           (box.right - box.left) * kMinBoxPerResolution < TextReadingResolution;
}

// The text after its leading style marks.
const wchar_t* PrintablePart(const wchar_t* text) {
    while (*text && IsControlCode(*text)) text++;
    return text;
}

bool ListHoldsWord(const WordList& list, const wchar_t* word, bool expression) {
    size_t offset = 0;
    const char* entry;
    while (NextListWord(list, &offset, &entry)) {
        const wchar_t* wide = AnsiToWideTemp(entry, 0);
        // Short expression words ("p", "mf") differ by case alone from other words.
        bool equal = expression && wcslen(wide) < 3 ? wcscmp(wide, word) == 0 : EqualFolded(wide, word);
        if (equal) return true;
    }
    return false;
}

bool IsWordCharacter(wchar_t ch, bool expression) {
    return iswalpha(ch) || ch == L'.' || ch == L'-' || (expression && (ch == L'(' || ch == L')'));
}

bool IsTrailingMark(wchar_t ch, bool expression) {
    return ch == L'.' || ch == L'-' || (expression && ch == L')');
}

// Rebuilds the text word by word into out: words of the list in their display
// case, spaces kept, everything else but word characters dropped. True when
// some word is in the list.
bool TokeniseWords(const wchar_t* text, const WordList& list, bool expression, OutputText& out) {
    bool matched = false;
    size_t i = 0;
    while (text[i] != 0) {
        if (IsPrintableSpace(text[i])) {
            out.Append(L' ');
            i++;
            continue;
        }
        if (!iswalpha(text[i])) {
            i++;
            continue;
        }
        wchar_t word[kMaxWordChars + 1];
        int length = 0;
        bool openParenthesis = false;
        for (; text[i] != 0 && IsWordCharacter(text[i], expression); i++) {
            if (text[i] == L'(')
                openParenthesis = true;
            else if (length < kMaxWordChars)
                word[length++] = text[i];
        }
        word[length] = 0;
        wchar_t lastCharacter = text[i - 1];
        wchar_t bare[kMaxWordChars + 1];
        wcscpy(bare, word);
        for (size_t n = wcslen(bare); n > 0 && IsTrailingMark(bare[n - 1], expression); n--) bare[n - 1] = 0;

        const wchar_t* shown = word;
        if (ListHoldsWord(list, word, expression) || ListHoldsWord(list, bare, expression)) {
            matched = true;
            shown = NormaliseWordCase(ListHoldsWord(list, word, expression) ? word : bare);
        }
        if (openParenthesis) out.Append(L'(');
        out.Append(shown);
        if (lastCharacter == L'.' && !out.EndsWith(L'.')) out.Append(L'.');
        if (text[i] != 0) {
            if (IsPrintableSpace(text[i])) out.Append(L' ');
            i++;
        }
    }
    return matched;
}

// What the OCR makes of a printed note: a "j", or a mark that is no letter
// or digit (an accent such as U+02C6, a question mark). Only Latin letters
// count as letters: the system's classes take modifier accents for letters.
bool IsMisreadNote(wchar_t c) {
    if (c == L'j') return true;
    const bool asciiLetterOrDigit =
        (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
    const bool latinLetter = c >= 0xC0 && c < 0x2B0 && iswalpha(wint_t(c));
    return c > L' ' && c != L'=' && c != 0xA0 && !asciiLetterOrDigit && !latinLetter;
}

// The first note glyph (codes 1 to 6), or a misread one right before "=".
int FindMetronomeNote(const wchar_t* text) {
    for (int i = 0; text[i] != 0; i++) {
        if (text[i] >= 1 && text[i] <= 6) return i;
        if (IsMisreadNote(text[i]) && (text[i + 1] == L'=' || (text[i + 1] == L' ' && text[i + 2] == L'=')))
            return i;
    }
    return -1;
}

int CountDigits(const wchar_t* text) {
    int digits = 0;
    for (; *text; text++)
        if (iswdigit(*text)) digits++;
    return digits;
}

bool PlaybackKindIn(const wchar_t* text, std::initializer_list<int> kinds) {
    int kind = 0, value = 0;
    if (!gPlaybackLookup || !gPlaybackLookup(text, &kind, &value)) return false;
    for (int k : kinds)
        if (k == kind) return true;
    return false;
}

}  // namespace

void SetPlaybackWordLookup(PlaybackWordLookup lookup) { gPlaybackLookup = lookup; }

bool MatchTempoWords(wchar_t* text, const RECT& box, wchar_t* output, int capacity) {
    OutputText out(output, capacity);
    const WordList* list = GetWordList(kTempoText);
    if (BoxTooSmall(box) || !list) return false;
    int note = FindMetronomeNote(text);
    if (note >= 0 && CountDigits(text) >= kMinMetronomeDigits) {
        // The misread note becomes the note glyph before the copy: the copy is
        // what the score keeps, and a mark shown as "Largo.! = 72" is no mark.
        if (text[note] > 6) text[note] = kQuarterNoteGlyph;
        out.Append(text);
        return true;
    }
    if (PlaybackKindIn(text, {kWordTempo, kWordRelativeTempo})) {
        out.Append(text);
        return true;
    }
    return TokeniseWords(text, *list, false, out);
}

bool MatchTechniqueWords(const wchar_t* text, const RECT& box, wchar_t* output, int capacity) {
    OutputText out(output, capacity);
    StyleMarks marks = ReadStyleMarks(text);
    if (marks.markA || (marks.markB && wcslen(PrintablePart(text)) > kShortestStyledText)) return false;
    const WordList* list = GetWordList(kTechnText);
    if (BoxTooSmall(box) || !list) return false;
    return TokeniseWords(text, *list, false, out);
}

bool MatchExpressionWords(const wchar_t* text, const RECT& box, wchar_t* output, int capacity) {
    OutputText out(output, capacity);
    StyleMarks marks = ReadStyleMarks(text);
    const wchar_t* printable = PrintablePart(text);
    if (wcslen(printable) > kShortestStyledText && !marks.markA && !marks.markB) return false;
    if (BoxTooSmall(box)) return false;
    // The OCR's usual misreadings of "mf" and "f".
    static const wchar_t* const kMezzoForteMisreads[] = {L"ml", L"rnf", L"nif", L"mj"};
    for (const wchar_t* misread : kMezzoForteMisreads) {
        if (wcscmp(printable, misread) == 0) {
            out.Append(L"mf");
            return true;
        }
    }
    if (wcscmp(printable, L"j") == 0) {
        out.Append(L"f");
        return true;
    }
    out.Append(text);
    if (wcscmp(printable, L"fz") == 0) return true;
    if (PlaybackKindIn(text, {kWordDynamicLevel, kWordVolumeChange, kWordHairpin, kWordArticulation,
                              kWordInstrumentChange}))
        return true;
    const WordList* list = GetWordList(kExprText);
    if (!list) return false;
    OutputText words(output, capacity);
    return TokeniseWords(text, *list, true, words);
}

StyleMarks ReadStyleMarks(const wchar_t* text) {
    StyleMarks marks = {false, false};
    for (; *text && IsControlCode(*text); text++) {
        if (*text == kStyleMarkB) marks.markB = true;
        if (*text == kStyleMarkA) marks.markA = true;
    }
    return marks;
}

namespace {

bool IsRomanNumeral(const wchar_t* rest) {
    static const wchar_t* const kNumerals[] = {L"i",  L"ii",  L"iii",  L"iv", L"v",
                                               L"vi", L"vii", L"viii", L"ix", L"x"};
    for (const wchar_t* numeral : kNumerals)
        if (EqualFolded(rest, numeral)) return true;
    return false;
}

// "in" and a key at the end of a name ("Clarinet in bb", "Horn in f"): the
// key is a note name and keeps its capital whatever case the rest takes.
void CapitaliseTrailingKey(wchar_t* text, size_t length) {
    size_t key = length;
    while (key > 0 && text[key - 1] != L' ') key--;
    const size_t keyLength = length - key;
    if (key < 4 || keyLength < 1 || keyLength > 2 || FoldCase(text[key - 3]) != L'i' ||
        FoldCase(text[key - 2]) != L'n' || (key > 4 && text[key - 4] != L' '))
        return;
    const wchar_t letter = FoldCase(text[key]);
    if (letter < L'a' || letter > L'g') return;
    if (keyLength == 2 && text[key + 1] != L'b' && text[key + 1] != L'#') return;
    text[key] = UpperCase(text[key]);
}

}  // namespace

const wchar_t* NormaliseWordCase(const wchar_t* word) {
    size_t length = 0;
    int lower = 0, upper = 0;
    for (; word[length] != 0 && length < size_t(kNormalisedWordChars); length++) {
        gNormalised[length] = word[length];
        if (iswlower(word[length])) lower++;
        if (iswupper(word[length])) upper++;
    }
    gNormalised[length] = 0;
    if (lower >= upper && lower > 0) {
        for (size_t i = 1; i < length; i++)
            if (iswupper(gNormalised[i])) gNormalised[i] = FoldCase(gNormalised[i]);
    } else {
        for (size_t i = 0; i < length; i++)
            if (iswlower(gNormalised[i])) gNormalised[i] = UpperCase(gNormalised[i]);
    }
    for (size_t start = 0; start < length; start++) {
        if (start > 0 && gNormalised[start - 1] != L' ') continue;
        if (!IsRomanNumeral(gNormalised + start)) continue;
        for (size_t i = start; i < length; i++) gNormalised[i] = UpperCase(gNormalised[i]);
        break;
    }
    CapitaliseTrailingKey(gNormalised, length);
    return gNormalised;
}

int ClassifyWordShape(const wchar_t* text) {
    if (!text || !*text) return 1;
    int vowels = 0, digits = 0, letters = 0, hyphens = 0;
    for (; *text; text++) {
        if (IsVowelLetter(*text)) vowels++;
        if (iswdigit(*text)) digits++;
        if (iswalpha(*text)) letters++;
        if (*text == L'-') hyphens++;
    }
    if (vowels > 0 || digits > 0 || hyphens == 1) return letters < 2 ? 1 : 0;
    return 2;
}

void CopyItemText(const wchar_t* source, wchar_t* destination, int capacity) {
    if (capacity < 1) return;
    int i = 0;
    for (; source[i] != 0 && i < capacity - 1; i++) destination[i] = source[i];
    destination[i] = 0;
}

void LowercaseText(wchar_t* text) {
    for (; *text; text++)
        if (iswupper(*text)) *text = FoldCase(*text);
}
