// ocrfiles.h: the OCR layer's two kinds of resource file, read from their
// bytes alone (no file system), so that the readers can be fuzzed.
//
// A language file ("<code>.ytr") names the language's three-letter code, its
// script and the engine language whose data ("Resources\Orvak\Langs\<engine>")
// reads it; a script file ("<script>.ocr") names its script. Both are short
// ASCII texts: a header line, then one "key value" line per field, each key
// once, in any order:
//
//   MERROWDALE OCR LANGUAGE 1        MERROWDALE OCR SCRIPT 1
//   code eng                         script latin
//   script latin
//   engine English
//
// Lines end in LF or CR LF; values are 1 to 31 ASCII letters. Anything else
// (unknown or repeated keys, a missing field, a longer file) is refused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ocrfiles {

const size_t kMaxFileBytes = 4096;
const int kValueChars = 32;  // with the terminator

struct LanguageFile {
    char code[kValueChars];
    char script[kValueChars];
    char engine[kValueChars];
};
struct ScriptFile {
    char script[kValueChars];
};

// False, leaving `out` cleared, for anything but a well-formed file.
bool ParseLanguageFile(const uint8_t* bytes, size_t size, LanguageFile* out);
bool ParseScriptFile(const uint8_t* bytes, size_t size, ScriptFile* out);

}  // namespace ocrfiles
