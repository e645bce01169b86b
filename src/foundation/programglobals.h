// programglobals.h: the process-wide objects that need code before WinMain
// runs or after it returns, and the debug text stream.
//
// They are defined in one file in the order of their construction, so the C++
// runtime destroys them in the reverse order at exit. Every other global of the
// program is a plain table that starts zeroed.
#pragma once

#include <windows.h>

#include <ostream>
#include <sstream>
#include <string>

// Button size of the handwriting area's toolbar, and the toolbar's height: the
// button size + 6.
extern int HandwritingButtonSize;
extern int HandwritingToolbarHeight;

// The message number the shell broadcasts when the taskbar is (re)created,
// registered through the wide or the ANSI call as the compatibility layer decides.
extern UINT TaskbarCreatedMessage;

// The two text objects of the OCR training callback. The OCR layer owns their
// type; until it exists they are plain wide strings, built empty.
extern std::wstring OcrTrainingTexts[2];

// ---- Debug text stream ---------------------------------------------------------

// The process-wide debug-output switch: off at start, and nothing in the
// program sets it.
extern bool DebugOutputEnabled;

// A string buffer of 8-bit characters whose flush hands the collected text, if
// any, to the debugger (OutputDebugStringA, or the sink given) when
// DebugOutputEnabled is on, and then empties the buffer either way. It flushes
// when destroyed.
class basic_debug_stringbuf : public std::stringbuf {
public:
    using Sink = void(WINAPI*)(const char*);
    explicit basic_debug_stringbuf(Sink sink = OutputDebugStringA) : sink_(sink) {}
    ~basic_debug_stringbuf() override;

protected:
    int sync() override;

private:
    Sink sink_;
};

// An output stream over its own basic_debug_stringbuf.
class basic_dostream : public std::ostream {
public:
    explicit basic_dostream(basic_debug_stringbuf::Sink sink = OutputDebugStringA);
    ~basic_dostream() override;

private:
    basic_debug_stringbuf buffer_;
};

// The program's debug text stream. Nothing writes to it: the reading stages
// send their timing lines through UniOutputDebugString.
extern basic_dostream DebugTextStream;
