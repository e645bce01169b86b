// ocrlanguages.h: the OCR languages: their table and files, which of them are
// installed, the chosen language's letters for the engine, and the OCR
// library's set-up for one page. Portable; the program folder comes through
// the text pass's seam.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ocr/idrs.h"
#include "platform/ocr/ocrlanguagetable.h"

const int kOCRLanguageCount = IDRS::kOcrLanguageCount;

// An entry of the language table with its two files under the program folder.
struct OcrLanguageFiles {
    const char* code;
    const char* script;
    std::string languageFile;  // "<program folder>Resources\iDRS\<code>.ytr"
    std::string scriptFile;    // "<program folder>Resources\iDRS\<script>.ocr"
};
// False for an index without an entry (-1 has one: "nop").
bool OCRLanguageTable(int index, OcrLanguageFiles* out);

// Set for each language whose ".ytr" and ".ocr" files are present and whose
// engine data ("Resources\Orvak\Langs\<engine>\langdata.txt") is there too.
extern bool OcrLanguageInstalled[kOCRLanguageCount];
// Refills OcrLanguageInstalled (start-up and the text recognition dialog).
void DetectOCRLanguages();

// The text language the pages are read in (the settings' "Instrument
// language"), set by the shell before each read.
extern int32_t TextLanguage;
// The letters of the text language for the engine's reader (digits, ASCII
// letters and signs, a few symbols, then the language's own letters); empty
// for English.
std::wstring LanguageCharacterSet();

// Sets the library up for one page and fills `context`: true when ready; on
// false the library has been unloaded.
bool SetUpOcrLibrary(IDRS::COCRContext* context);

// "<program folder>Resources\iDRS\" (ANSI code page).
std::string OcrResourceFolder();
