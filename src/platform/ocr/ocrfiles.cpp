// ocrfiles.cpp: the language and script file readers (see ocrfiles.h).
#include "platform/ocr/ocrfiles.h"

#include <cstring>
#include <string_view>

namespace ocrfiles {

namespace {

// Parses the two small key-value resource texts. Each parser clears its output, builds a table of
// Field entries pointing into it and hands that to ParseFields, which checks the header, writes
// each value through its pointer and succeeds once no field is left unseen. A refusal part-way can
// leave values already written, so the parsers clear the output again before returning false.
struct Field {
    const char* key;
    char* value;
    bool seen;
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Splits the text into lines and fills the fields; the first line must be the
// header.
bool ParseFields(const uint8_t* bytes, size_t size, const char* header, Field* fields, int fieldCount) {
    if (!bytes || size == 0 || size > kMaxFileBytes) return false;
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    bool first = true;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves nothing to read and ends the loop; npos + 1 would
        // wrap to 0 and give the same line again.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != header) return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) return false;
        const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        // A length of 32 is refused as well, so 31 letters and the terminator written below just
        // fill the array.
        if (value.empty() || value.size() >= size_t(kValueChars)) return false;
        // The value begins after the first space, so a second space fails here.
        for (char c : value)
            if (!IsLetter(c)) return false;
        Field* field = nullptr;
        for (int i = 0; i < fieldCount; i++)
            if (key == fields[i].key) field = &fields[i];
        if (!field || field->seen) return false;
        std::memcpy(field->value, value.data(), value.size());
        field->value[value.size()] = 0;
        field->seen = true;
    }
    if (first) return false;
    for (int i = 0; i < fieldCount; i++)
        if (!fields[i].seen) return false;
    return true;
}

}  // namespace

bool ParseLanguageFile(const uint8_t* bytes, size_t size, LanguageFile* out) {
    *out = {};
    Field fields[] = {
        {"code",   out->code,   false},
        {"script", out->script, false},
        {"engine", out->engine, false}
    };
    if (ParseFields(bytes, size, "MERROWDALE OCR LANGUAGE 1", fields, 3)) return true;
    *out = {};
    return false;
}

bool ParseScriptFile(const uint8_t* bytes, size_t size, ScriptFile* out) {
    *out = {};
    Field fields[] = {
        {"script", out->script, false}
    };
    if (ParseFields(bytes, size, "MERROWDALE OCR SCRIPT 1", fields, 1)) return true;
    *out = {};
    return false;
}

}  // namespace ocrfiles
