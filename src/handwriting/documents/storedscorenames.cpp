// storedscorenames.cpp: names of stored handwritten scores.
#include "handwriting/documents/storedscorenames.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <set>

namespace {

// Checks, finds and makes names in the list of stored scores; it works on the list it is given and
// touches no files. Names are compared character by character without regard to case.
// MakeUniqueScoreName takes a base from the source's file name or falls back to a default one,
// collects the numbers that entries already carry behind that base, and gives the current or a new
// entry the first free number. IsNameFreeForCurrentScore joins the character rule with the lookup,
// so a name must pass both.
const wchar_t kNoFileName[] = L"SK_NO_FILE_NAME";
// The path separators, the colon and the wildcards are left out, so an accepted name cannot lead
// into another folder.
const wchar_t kNamePunctuation[] = L" !#$%&'()+,-.;=@[]^_{}";

wchar_t Lower(wchar_t c) { return wchar_t(std::towlower(wint_t(c))); }

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool StartsIgnoringCase(const wchar_t* text, const std::wstring& prefix) {
    // The text may be shorter than the prefix; the test for its terminator ends the loop before
    // anything behind it is read.
    for (size_t i = 0; i < prefix.size(); i++)
        if (!text[i] || Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

// The number an entry's name carries after `base`, or -1.
long long NumberAfter(const wchar_t* name, const std::wstring& base) {
    if (!StartsIgnoringCase(name, base)) return -1;
    const wchar_t* digits = name + base.size();
    if (!*digits) return -1;
    long long n = 0;
    for (const wchar_t* d = digits; *d; d++) {
        // The bound is tested before the multiplication, so n stays near ten billion at most and
        // cannot overflow. With the base "Song ", "Song 12" gives 12, while "Song 12b" gives -1.
        if (*d < L'0' || *d > L'9' || n > 1000000000) return -1;
        n = n * 10 + (*d - L'0');
    }
    return n;
}

void SetName(StoredScoreEntry& entry, const std::wstring& name) {
    // At most 259 characters are copied, which leaves room for the terminator.
    size_t n = std::min(name.size(), size_t(kStoredScoreEntryChars - 1));
    wmemcpy(entry.name, name.data(), n);
    entry.name[n] = 0;
}

}  // namespace

bool IsAcceptableScoreName(const std::wstring& name) {
    if (name.empty() || name.size() >= size_t(kStoredScoreEntryChars) || name[0] == L'.') return false;
    for (wchar_t c : name) {
        bool ascii = c < 128;
        bool letterOrDigit = ascii ? (std::iswalnum(wint_t(c)) != 0) : (std::iswalpha(wint_t(c)) != 0);
        // c itself is tested because wcschr also finds the terminating zero, and a zero inside the
        // name would pass.
        if (!letterOrDigit && !(ascii && c && wcschr(kNamePunctuation, c))) return false;
    }
    return true;
}

std::wstring RenamePromptDefault(const StoredScoreEntry* entry) {
    if (!entry || StartsIgnoringCase(entry->name, kDefaultScoreBase)) return L"";
    return entry->name;
}

bool IsNameFreeForCurrentScore(const StoredScoreList& list, const std::wstring& name) {
    if (!IsAcceptableScoreName(name)) return false;
    // The lookup also cuts an ending, so "Waltz.svl" is refused while another entry is called
    // "Waltz".
    const int found = FindStoredScoreByName(list, name);
    return found < 0 || found == list.current;
}

std::wstring LastPathComponent(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

int FindStoredScoreByName(const StoredScoreList& list, const std::wstring& name) {
    // A name that itself ends in ".svl" is found under its own name first.
    for (size_t i = 0; i < list.entries.size(); i++)
        if (SameIgnoringCase(list.entries[i].name, name)) return int(i);
    std::wstring wanted = name;
    // With at least 5 characters, something is left once the ending of 4 is cut.
    if (wanted.size() >= 5) {
        std::wstring tail = wanted.substr(wanted.size() - 4);
        if (SameIgnoringCase(tail, L".bwp") || SameIgnoringCase(tail, L".svl"))
            wanted.resize(wanted.size() - 4);
    }
    for (size_t i = 0; i < list.entries.size(); i++)
        if (SameIgnoringCase(list.entries[i].name, wanted)) return int(i);
    return -1;
}

bool MakeUniqueScoreName(StoredScoreList& list, const wchar_t* source, const wchar_t* defaultBase,
                         bool reuseUntouched, int32_t* nextScoreNumber) {
    if (list.entries.size() >= size_t(kMaxStoredScores)) return false;
    const std::wstring fallback = defaultBase ? defaultBase : kDefaultScoreBase;
    std::wstring base = fallback;
    bool fromSource = false;
    long long counter = 0;
    if (source && *source) {
        std::wstring name = LastPathComponent(source);
        size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos) name.erase(dot);
        // Room for a number behind it, as a renamed score has.
        if (name.size() > kLongestRenamedScoreName) name.resize(kLongestRenamedScoreName);
        // Its own spaces at the end go: the base gets exactly one.
        while (!name.empty() && name.back() == L' ') name.pop_back();
        // The marker is compared with the whole last component, before its extension was cut.
        if (!SameIgnoringCase(LastPathComponent(source), kNoFileName) && !name.empty()) {
            // A name that could not stand in a path is not taken.
            if (IsAcceptableScoreName(name)) {
                fromSource = true;
                base = name + L' ';
            }
        }
    }
    if (fromSource) {
        // A number at the end of the name: counting starts there.
        size_t end = base.size() - 1, start = end;
        while (start > 0 && base[start - 1] >= L'0' && base[start - 1] <= L'9') start--;
        // A name of digits alone, such as "1812", keeps them, as nothing would be left to number.
        // At most 9 digits are taken as a number, so stoll cannot overflow.
        if (start > 0 && start < end && end - start <= 9) {
            long long number = std::stoll(base.substr(start, end - start));
            base.erase(start);
            if (base.empty() || base.back() != L' ') base += L' ';
            // Counting resumes at the name's own number: "Waltz 3" gives the base "Waltz " and
            // counter 2, so 3 is the first number tried. "Waltz3" ends up with the same base.
            counter = number < 2 ? 0 : number - 1;
        }
    }
    // A name of nothing but spaces once its number is off is no name.
    if (fromSource && base.find_first_not_of(L' ') == std::wstring::npos) {
        fromSource = false;
        base = fallback;
        counter = 0;
    }
    // The base without its last character, which for a source name is the one space added above.
    const std::wstring bare = base.substr(0, base.size() - 1);
    std::set<long long> taken;
    for (const StoredScoreEntry& e : list.entries) {
        // Entries that do not match put -1 into the set, which no candidate meets because
        // candidates start at 1.
        taken.insert(NumberAfter(e.name, base));
        // The first score of a source name is stored without a number, so the bare name holds
        // number 1. With "Waltz" and "Waltz 2" in the list, a source "Waltz.mid" becomes "Waltz
        // 3".
        if (fromSource && SameIgnoringCase(e.name, bare)) taken.insert(1);
    }
    long long candidate = counter + 1;
    while (taken.count(candidate)) candidate++;
    StoredScoreEntry* entry = list.Current();
    bool reuse = reuseUntouched && entry && (entry->flags & kStoredScoreNewName) && entry->name[0];
    if (!reuse) {
        list.entries.push_back(StoredScoreEntry{});
        list.current = int(list.entries.size()) - 1;
        // Fetched again, since current now names the new entry and push_back may have moved the
        // others.
        entry = list.Current();
    }
    // Replaces all flags, so a reused entry also loses its modified, unsaved and project-file
    // marks.
    entry->flags = kStoredScoreNewName | kStoredScoreListed;
    std::wstring chosen = fromSource && candidate == 1 ? bare : base + std::to_wstring(candidate);
    // A source name has at most 228 characters before its space and number, so this cut can only
    // concern a long defaultBase.
    if (chosen.size() >= size_t(kStoredScoreEntryChars)) chosen.resize(kStoredScoreEntryChars - 1);
    SetName(*entry, chosen);
    if (nextScoreNumber) *nextScoreNumber = int32_t(std::min<long long>(candidate + 1, INT32_MAX));
    return true;
}
