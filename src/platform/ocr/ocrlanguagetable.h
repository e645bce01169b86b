// ocrlanguagetable.h: the OCR library's language numbers: index -1 to 136 to
// the three-letter code of the language file and the script of its
// recognition file. Some indexes have no entry (101 "No Language" among them).
#pragma once

namespace IDRS {

const int kOcrLanguageCount = 137;  // 0 .. 136; -1 is "no language"
const int kOcrNoLanguage = 101;

struct OcrLanguageEntry {
    const char* code;    // "eng", ... or null
    const char* script;  // "latin", "greek" or "cyrillic", or null
};
// The entry of `index`, or null for an index without one (or out of range).
const OcrLanguageEntry* OcrLanguageAt(int index);

}  // namespace IDRS
