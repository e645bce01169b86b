// ocr_files.cpp: fuzzes the readers of the OCR language (".ytr") and script
// (".ocr") files. Byte 0 picks the reader (even: language, odd: script); an
// accepted file's fields must be short runs of letters.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/ocr/ocrfiles.h"

namespace {

void CheckValue(const char* value) {
    const size_t n = strnlen(value, ocrfiles::kValueChars);
    if (n == 0 || n >= size_t(ocrfiles::kValueChars)) std::abort();
    for (size_t i = 0; i < n; i++)
        if (!((value[i] >= 'A' && value[i] <= 'Z') || (value[i] >= 'a' && value[i] <= 'z'))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        ocrfiles::LanguageFile file;
        if (ocrfiles::ParseLanguageFile(data + 1, size - 1, &file)) {
            CheckValue(file.code);
            CheckValue(file.script);
            CheckValue(file.engine);
        } else if (file.code[0] || file.script[0] || file.engine[0]) {
            std::abort();  // a refused file leaves nothing behind
        }
    } else {
        ocrfiles::ScriptFile file;
        if (ocrfiles::ParseScriptFile(data + 1, size - 1, &file)) CheckValue(file.script);
    }
    return 0;
}
