// pagenames.cpp: natural order, the last number of a name and page-name
// clean-up (see pagenames.h).
#include "views/pagenames.h"

#include <cwchar>
#include <cwctype>

#include "foundation/messages.h"
#include "resources/resourceids.h"

namespace {

// Page names are compared and shortened here by plain scans over the characters. CompareNatural
// and StripLastNumber work on fresh strings, while CleanPageName edits the shared buffer
// gCleanName in place and hands the current length from helper to helper, so that text and length
// stay in step. Its steps depend on their order: the trailing word can be matched only once the
// number behind it is gone.
const size_t kNaturalDigits = 4;  // shorter digit runs are padded to this width

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

std::wstring PadDigitRuns(const wchar_t* text) {
    std::wstring out;
    for (const wchar_t* p = text; *p;) {
        if (!IsDigit(*p)) {
            out += *p++;
            continue;
        }
        const wchar_t* end = p;
        while (IsDigit(*end)) end++;
        size_t run = size_t(end - p);
        // "Scan2" becomes "Scan0002" and "Scan10" becomes "Scan0010". Longer runs are copied as
        // they are, so "10000" still sorts before "9999".
        if (run < kNaturalDigits) out.append(kNaturalDigits - run, L'0');
        out.append(p, run);
        p = end;
    }
    return out;
}

wchar_t gCleanName[kCleanPageNameChars];

// Stops at one character, so a name of digits such as "123" ends as "1".
void TrimTrailing(size_t* length, bool (*drop)(wchar_t)) {
    while (*length > 1 && drop(gCleanName[*length - 1])) gCleanName[--*length] = 0;
}

bool NumberTail(wchar_t c) { return iswspace(c) || IsDigit(c) || c == L'_'; }
bool SeparatorTail(wchar_t c) { return iswspace(c) || c == L'_' || c == L',' || c == L'.' || c == L':'; }

// Removes word from the end of the text when the text is at least two
// characters longer and ends with it (without regard to case).
bool RemoveTrailingWord(size_t* length, const std::wstring& word) {
    if (word.empty() || *length < word.size() + 2) return false;
    size_t at = *length - word.size();
    if (_wcsicmp(gCleanName + at, word.c_str()) != 0) return false;
    gCleanName[at] = 0;
    *length = at;
    return true;
}

}  // namespace

int CompareNatural(const wchar_t* a, const wchar_t* b) {
    int c = _wcsicmp(PadDigitRuns(a ? a : L"").c_str(), PadDigitRuns(b ? b : L"").c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::wstring StripLastNumber(const wchar_t* src) {
    std::wstring text = src ? src : L"";
    size_t end = text.size();
    while (end > 0 && !IsDigit(text[end - 1])) end--;
    size_t start = end;
    while (start > 0 && IsDigit(text[start - 1])) start--;
    // Without a digit, start and end are both 0 and nothing is erased.
    text.erase(start, end - start);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

const wchar_t* CleanPageName(const wchar_t* name) {
    wcsncpy(gCleanName, name ? name : L"", kCleanPageNameChars - 1);
    // wcsncpy writes no terminator when the name fills the space it is given.
    gCleanName[kCleanPageNameChars - 1] = 0;
    if (wchar_t* dot = gCleanName[0] ? wcschr(gCleanName + 1, L'.') : nullptr) *dot = 0;
    size_t length = wcslen(gCleanName);
    TrimTrailing(&length, NumberTail);
    // At most one word goes. "Sonata page 12.tif" has become "Sonata page" by now, loses "page"
    // here and its space below.
    if (!RemoveTrailingWord(&length, ResourceString(IDS_PAGE_WORD)))
        RemoveTrailingWord(&length, ResourceString(IDS_PAGE_WORD_SHORT));
    TrimTrailing(&length, SeparatorTail);
    return gCleanName;
}
