// letterdigits.h: recognised texts that must be digits. Portable (no Windows
// header), so page reading's portable core uses the same table.
#pragma once

// In place: B->8, O o->0, S s->5, Z z->2, q->9; other characters stay.
void LettersToDigits(wchar_t* text);
