// instrumentnames.cpp: see instrumentnames.h.
#include "editing/instrumentnames.h"

#include <cwctype>
#include <vector>

#include "editing/insertion.h"
#include "score/scorehooks.h"
#include "score/textstrings.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "text/wordlists.h"

namespace {

// Shortens instrument names through word lists and reads the characters of text tokens.
// ShortInstrumentName searches a lower-case copy of the name for the entries that ListedNames
// parses from three lists, then splices the winning short form into the original spelling;
// CutWords takes over when no entry matches. The lists are parsed again on each call, so nothing
// is cached between names. InstallInstrumentNameAbbreviation registers the same path as a routine
// that returns a raw pointer into one shared string.
struct ListedName {
    std::wstring name;  // lower case
    std::wstring shortForm;
};

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(std::towlower(c));
    return text;
}

std::wstring Widen(const char* text) {
    std::wstring wide;
    // Going through uint8_t keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
    // character 0x00E9.
    for (const char* c = text; *c; c++) wide += wchar_t(uint8_t(*c));
    return wide;
}

// An instrument list's entries: the words between two code records are a full
// name and, when there is a second word, its short form.
std::vector<ListedName> ListedNames(WordListId id) {
    std::vector<ListedName> names;
    const WordList* list = GetWordList(id);
    if (!list) return names;
    std::vector<std::wstring> words;
    auto close = [&] {
        // A group of one word has no short form and is dropped. Only the full name is lowered, for
        // matching; the short form keeps its case.
        if (words.size() >= 2) names.push_back({Lower(words[0]), words[1]});
        words.clear();
    };
    for (size_t at = 0; at < list->size && list->bytes[at] != 0;) {
        uint8_t byte = uint8_t(list->bytes[at]);
        if (byte >= 1 && byte <= 3) {
            close();
            // A code record is two bytes long. The second is skipped unread, so a zero there does
            // not end the list.
            at += 2;
        } else {
            const char* word = list->bytes + at;
            words.push_back(Widen(word));
            while (at < list->size && list->bytes[at] != 0) at++;
            at++;
        }
    }
    // No code record need follow the last group, so it is closed here.
    close();
    return names;
}

// Where `name` starts a word of `text` (both lower case), or npos: a mismatch
// moves past the current run of letters and digits, then past what follows
// that is neither.
size_t FindAtWordStart(const std::wstring& text, const std::wstring& name) {
    size_t at = 0;
    while (at + name.size() <= text.size()) {
        // Only the start is tied to a word: "bass" is found at 0 in "bassoon", but "horn" is not
        // found in "althorn".
        if (text.compare(at, name.size(), name) == 0) return at;
        while (at < text.size() && IsWordCharacter(text[at])) at++;
        while (at < text.size() && !IsWordCharacter(text[at])) at++;
    }
    return std::wstring::npos;
}

std::wstring CutWords(const std::wstring& name) {
    std::wstring out;
    int inWord = 0;
    for (size_t i = 0; i < name.size(); i++) {
        wchar_t c = name[i];
        if (std::iswspace(c) || c == L'-') {
            out += c;
            inWord = 0;
            continue;
        }
        if (inWord < 3) {
            out += c;
            // A word that ends at three characters gets no stop: "Sax Alto" gives "Sax Alt.".
            if (++inWord == 3 && i + 1 < name.size() && !std::iswspace(name[i + 1])) out += L'.';
        }
    }
    return out;
}

const wchar_t* AbbreviateThroughLists(const wchar_t* fullName) {
    // The returned pointer holds only until the next call overwrites this string.
    static std::wstring result;
    result = ShortInstrumentName(fullName);
    return result.c_str();
}

}  // namespace

bool IsWordCharacter(wchar_t c) { return std::iswalnum(c) != 0; }

std::wstring ShortInstrumentName(const wchar_t* fullName) {
    std::wstring name = fullName ? fullName : L"";
    // Lowering works character by character, so a position found in the copy is valid in the
    // original.
    std::wstring lower = Lower(name);
    size_t bestLength = 0, bestAt = 0;
    std::wstring bestShort;
    for (WordListId id : {kInstrText, kInstrTextD, kInstrTextI})
        for (const ListedName& entry : ListedNames(id)) {
            // Strictly longer names win, so on equal length the earlier list and entry stay.
            if (entry.name.size() <= bestLength) continue;
            size_t at = FindAtWordStart(lower, entry.name);
            if (at == std::wstring::npos) continue;
            bestLength = entry.name.size(), bestAt = at, bestShort = entry.shortForm;
        }
    if (bestLength > 0) return name.substr(0, bestAt) + bestShort + name.substr(bestAt + bestLength);
    return CutWords(name);
}

void InstallInstrumentNameAbbreviation() { SetAbbreviateInstrumentNameRoutine(AbbreviateThroughLists); }

bool GetTextTokenString(const uint8_t* token, std::wstring* text) {
    const int subtype = TextToken::SubCode::Get(token);
    if (!IsPlainTextSubtype(subtype) && !IsPageTextSubtype(subtype)) return false;
    int version = ScoreFormatVersion;
    int count = TextCharacterCount(token, version);
    *text = count > 0 ? CopyTextTokenString(token + TextCharactersOffset(token, version), count, false) : L"";
    return true;
}
