// textconv.h: temporary conversions between the program's wide text and the
// system ANSI code page. Results belong to the helper and stay valid until the
// same thread's next call (for the same slot); callers copy what they keep.
#pragma once

const char* WideToAnsiTemp(const wchar_t* text);
const wchar_t* AnsiToWideTemp(const char* text, int slot);
