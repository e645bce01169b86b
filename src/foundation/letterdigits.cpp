// letterdigits.cpp: see letterdigits.h.
#include "foundation/letterdigits.h"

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
