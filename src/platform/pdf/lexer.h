// lexer.h: tokens and objects from PDF bytes, every read checked against the end.
//
// The lexer never reads outside [data, data + size): a token cut by the end of
// the input comes back as kEnd or as what was read so far. Nesting of arrays
// and dictionaries is bounded by kMaxNesting; deeper input is an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pdf/object.h"

namespace pdf {

const int kMaxNesting = 64;

enum class TokenType {
    kEnd,
    kInt,
    kReal,
    kString,
    kName,
    kArrayOpen,
    kArrayClose,
    kDictOpen,
    kDictClose,
    kKeyword
};

struct Token {
    TokenType type = TokenType::kEnd;
    int64_t integer = 0;
    double real = 0;
    std::string text;  // string bytes, name, or keyword
};

bool IsPdfWhite(uint8_t c);
bool IsPdfDelimiter(uint8_t c);

class Lexer {
public:
    Lexer(const uint8_t* data, size_t size, size_t pos = 0)
        : data_(data), size_(size), pos_(pos < size ? pos : size) {}
    Token Next();
    size_t Pos() const { return pos_; }
    void Seek(size_t pos) { pos_ = pos < size_ ? pos : size_; }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    void SkipWhite();

    // The object that starts with the next token; references stay "n g R".
    // Throws PdfException on malformed input or nesting deeper than kMaxNesting.
    Object ParseObject(int depth = 0);
    // The same with its first token already read.
    Object ParseObjectFrom(Token first, int depth);

private:
    void ReadLiteralString(Token* t);
    void ReadHexString(Token* t);
    void ReadName(Token* t);
    void ReadNumberOrKeyword(Token* t);
    Object ParseDict(int depth);

    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

// The position of the first occurrence of needle in [from, to), or npos.
size_t FindBytes(const uint8_t* data, size_t to, size_t from, const char* needle);
// The position of the last occurrence of needle in [from, to), or npos.
size_t FindBytesBackward(const uint8_t* data, size_t to, size_t from, const char* needle);

}  // namespace pdf
