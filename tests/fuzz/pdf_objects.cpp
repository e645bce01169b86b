// pdf_objects.cpp: fuzzes the PDF lexer and object parser on raw bytes: every
// object in turn until the input ends or an error stops the parse.
#include <cstdint>

#include "platform/pdf/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pdf::Lexer lexer(data, size);
    try {
        for (size_t before = lexer.Pos(); lexer.Pos() < size; before = lexer.Pos()) {
            pdf::Object o = lexer.ParseObject();
            if (lexer.Pos() == before) break;  // nothing more was read
        }
    } catch (const pdf::PdfException&) {
    }
    pdf::FindBytesBackward(data, size, 0, "startxref");
    return 0;
}
