// letterdigits.cpp: see letterdigits.h; also the vowel test of textconv.h,
// which has no Windows call and so serves the native build too.
#include "foundation/letterdigits.h"

#include "foundation/textconv.h"

void LettersToDigits(wchar_t* text) {
    if (!text) return;
    for (wchar_t* p = text; *p; p++) {
        switch (*p) {
        case L'B': *p = L'8'; break;
        case L'O':
        case L'o': *p = L'0'; break;
        case L'S':
        case L's': *p = L'5'; break;
        case L'Z':
        case L'z': *p = L'2'; break;
        case L'q': *p = L'9'; break;
        default: break;
        }
    }
}

bool IsVowelLetter(wchar_t ch) {
    switch (ch) {
    case L'A':
    case L'E':
    case L'I':
    case L'O':
    case L'U':
    case L'a':
    case L'e':
    case L'i':
    case L'o':
    case L'u': return true;
    default: break;
    }
    // clang-format off
    static const unsigned kAccentedVowels[][2] = {
        {0x00C0, 0x00C6}, {0x00C8, 0x00CF}, {0x00D2, 0x00D6}, {0x00D8, 0x00DC}, {0x00E0, 0x00E6},
        {0x00E8, 0x00EF}, {0x00F2, 0x00F6}, {0x00F8, 0x00FC}, {0x0100, 0x0105}, {0x0112, 0x011B},
        {0x0128, 0x0130}, {0x014C, 0x0153}, {0x0168, 0x0173}, {0x01A0, 0x01FF},
    };
    // clang-format on
    for (const auto& range : kAccentedVowels)
        if (unsigned(ch) >= range[0] && unsigned(ch) <= range[1]) return true;
    return false;
}
