// programglobals.cpp: the globals with set-up or exit code (see
// programglobals.h). Definitions stay in construction order: the runtime
// destroys them in reverse.
#include "foundation/programglobals.h"

#include "foundation/unicode.h"

namespace {

const int kHandwritingToolbarMargin = 6;  // pixels above and below the buttons

UINT RegisterTaskbarCreated() {
    return IsUnicodeOS() ? RegisterWindowMessageW(L"TaskbarCreated")
                         : RegisterWindowMessageA("TaskbarCreated");
}

}  // namespace

int basic_debug_stringbuf::sync() {
    std::string text = str();
    if (DebugOutputEnabled && sink_ && !text.empty()) sink_(text.c_str());
    str(std::string());
    return 0;
}

basic_debug_stringbuf::~basic_debug_stringbuf() { sync(); }

basic_dostream::basic_dostream(basic_debug_stringbuf::Sink sink) : std::ostream(nullptr), buffer_(sink) {
    rdbuf(&buffer_);
}

basic_dostream::~basic_dostream() { flush(); }

bool DebugOutputEnabled = false;

int HandwritingButtonSize = 44;
int HandwritingToolbarHeight = HandwritingButtonSize + kHandwritingToolbarMargin;
std::wstring OcrTrainingTexts[2];
basic_dostream DebugTextStream;
UINT TaskbarCreatedMessage = RegisterTaskbarCreated();
