// lexer.cpp: the PDF tokenizer and object parser.
#include "platform/pdf/lexer.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace pdf {

namespace {

// Turns a byte range into tokens, and tokens into nested objects. Next skips white space and
// comments, picks a reader by the first byte and leaves pos_ just behind the token;
// ParseObjectFrom builds on those tokens and recurses, directly or through ParseDict, with depth
// counting the levels. They share the one cursor pos_, so looking ahead means saving it and
// putting it back. Odd bytes inside a token are mostly tolerated, while a broken object structure
// throws PdfException. The two searches at the end work on a plain buffer without a Lexer.
const size_t kMaxNumberChars = 64;  // longer "numbers" are damage, not values

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool IsPdfWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// strchr also finds the zero that ends its list, so without the test of c a zero byte, which is
// white space, would pass as a delimiter.
bool IsPdfDelimiter(uint8_t c) { return c && strchr("()<>[]{}/%", c) != nullptr; }

void Lexer::SkipWhite() {
    while (pos_ < size_) {
        uint8_t c = data_[pos_];
        if (IsPdfWhite(c)) {
            pos_++;
        } else if (c == '%') {
            while (pos_ < size_ && data_[pos_] != 10 && data_[pos_] != 13) pos_++;
        } else {
            return;
        }
    }
}

Token Lexer::Next() {
    Token t;
    SkipWhite();
    // A fresh token is already kEnd, so calls at the end of the input keep returning kEnd.
    if (pos_ >= size_) return t;
    uint8_t c = data_[pos_];
    if (c == '(') {
        pos_++;
        ReadLiteralString(&t);
    } else if (c == '<' && pos_ + 1 < size_ && data_[pos_ + 1] == '<') {
        // The pair has to be tested before the single '<', or a dictionary would be read as a hex
        // string.
        pos_ += 2;
        t.type = TokenType::kDictOpen;
    } else if (c == '<') {
        pos_++;
        ReadHexString(&t);
    } else if (c == '>' && pos_ + 1 < size_ && data_[pos_ + 1] == '>') {
        pos_ += 2;
        t.type = TokenType::kDictClose;
    } else if (c == '[' || c == ']') {
        pos_++;
        t.type = c == '[' ? TokenType::kArrayOpen : TokenType::kArrayClose;
    } else if (c == '/') {
        pos_++;
        ReadName(&t);
    } else if (IsPdfDelimiter(c)) {
        // A stray ')', '>', '{' or '}': a one-character keyword nobody knows.
        pos_++;
        t.type = TokenType::kKeyword;
        t.text.assign(1, char(c));
    } else {
        ReadNumberOrKeyword(&t);
    }
    return t;
}

void Lexer::ReadLiteralString(Token* t) {
    t->type = TokenType::kString;
    // Next has consumed the opening parenthesis. Balanced inner ones stay in the text: (a(b)c)
    // gives a(b)c.
    int depth = 1;
    while (pos_ < size_) {
        uint8_t c = data_[pos_++];
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            if (--depth == 0) return;
        } else if (c == '\\') {
            if (pos_ >= size_) return;
            uint8_t e = data_[pos_++];
            switch (e) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case '\r':
                // A backslash before a line end joins the lines: CR, LF or CR LF adds nothing to
                // the string.
                if (pos_ < size_ && data_[pos_] == '\n') pos_++;
                continue;
            case '\n': continue;
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    // Takes at most three octal digits in all: \101 gives 65, and \1012 gives 65
                    // followed by the character 2.
                    for (int k = 0; k < 2 && pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '7'; k++)
                        v = v * 8 + (data_[pos_++] - '0');
                    c = uint8_t(v);
                } else {
                    c = e;
                }
            }
        }
        t->text.push_back(char(c));
    }
}

void Lexer::ReadHexString(Token* t) {
    t->type = TokenType::kString;
    // The first digit of a pair waits here; -1 means none is waiting.
    int high = -1;
    while (pos_ < size_) {
        uint8_t c = data_[pos_++];
        if (c == '>') break;
        int v = HexValue(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            t->text.push_back(char(high << 4 | v));
            high = -1;
        }
    }
    // An odd last digit counts as if a 0 followed: <414> gives the bytes 0x41 and 0x40.
    if (high >= 0) t->text.push_back(char(high << 4));
}

void Lexer::ReadName(Token* t) {
    t->type = TokenType::kName;
    while (pos_ < size_ && !IsPdfWhite(data_[pos_]) && !IsPdfDelimiter(data_[pos_])) {
        uint8_t c = data_[pos_++];
        // Without two hex digits behind it the '#' stays as it is: A#42 gives AB, but A#4 remains
        // A#4.
        if (c == '#' && pos_ + 1 < size_ && HexValue(data_[pos_]) >= 0 && HexValue(data_[pos_ + 1]) >= 0) {
            c = uint8_t(HexValue(data_[pos_]) << 4 | HexValue(data_[pos_ + 1]));
            pos_ += 2;
        }
        t->text.push_back(char(c));
    }
}

void Lexer::ReadNumberOrKeyword(Token* t) {
    // Next calls this only on a byte that is neither white nor a delimiter, so at least one byte
    // is consumed and the lexer moves on.
    size_t start = pos_;
    while (pos_ < size_ && !IsPdfWhite(data_[pos_]) && !IsPdfDelimiter(data_[pos_])) pos_++;
    t->text.assign(reinterpret_cast<const char*>(data_ + start), pos_ - start);
    const std::string& s = t->text;
    bool numeric = !s.empty() && s.size() <= kMaxNumberChars;
    bool dot = false;
    bool digit = false;
    for (size_t i = 0; numeric && i < s.size(); i++) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else if (!((c == '-' || c == '+') && i == 0)) {
            // A second dot, or a sign after the first character, makes the whole word a keyword:
            // 1.2.3 or 4-5.
            numeric = false;
        }
    }
    if (!numeric || !digit) {
        t->type = TokenType::kKeyword;
        return;
    }
    if (dot) {
        t->type = TokenType::kReal;
        t->real = strtod(s.c_str(), nullptr);
    } else {
        t->type = TokenType::kInt;
        t->integer = strtoll(s.c_str(), nullptr, 10);  // saturates on overflow
    }
}

Object Lexer::ParseObject(int depth) { return ParseObjectFrom(Next(), depth); }

Object Lexer::ParseObjectFrom(Token first, int depth) {
    // Bounds the recursion, and with it the call stack, whatever the input holds.
    if (depth > kMaxNesting) throw PdfException("PDF objects nested too deeply");
    Object o;
    switch (first.type) {
    case TokenType::kInt: {
        // An integer may open a reference, which takes two more tokens to tell. In [12 0 5] the
        // third is not R, so the cursor goes back behind 12 and the 0 and 5 are read again as
        // items.
        size_t save = pos_;
        Token g = Next();
        if (g.type == TokenType::kInt && first.integer >= 0 && g.integer >= 0 && g.integer <= 65535) {
            Token r = Next();
            if (r.type == TokenType::kKeyword && r.text == "R") {
                o.type = ObjectType::kRef;
                o.integer = first.integer;
                o.generation = int32_t(g.integer);
                return o;
            }
        }
        pos_ = save;
        o.type = ObjectType::kInt;
        o.integer = first.integer;
        return o;
    }
    case TokenType::kReal:
        o.type = ObjectType::kReal;
        o.real = first.real;
        return o;
    case TokenType::kString:
        o.type = ObjectType::kString;
        o.text = std::move(first.text);
        return o;
    case TokenType::kName:
        o.type = ObjectType::kName;
        o.text = std::move(first.text);
        return o;
    case TokenType::kArrayOpen:
        o.type = ObjectType::kArray;
        for (;;) {
            Token t = Next();
            if (t.type == TokenType::kArrayClose) return o;
            if (t.type == TokenType::kEnd) throw PdfException("PDF array not closed");
            // ParseObjectFrom would refuse these words as well, but this message names the real
            // trouble.
            if (t.type == TokenType::kKeyword && (t.text == "endobj" || t.text == "stream"))
                throw PdfException("PDF array not closed");
            o.items.push_back(ParseObjectFrom(std::move(t), depth + 1));
        }
    case TokenType::kDictOpen: return ParseDict(depth);
    case TokenType::kKeyword:
        if (first.text == "true" || first.text == "false") {
            o.type = ObjectType::kBool;
            o.boolean = first.text == "true";
            return o;
        }
        if (first.text == "null") return o;
        throw PdfException("Unexpected keyword in PDF object: " + first.text.substr(0, 32));
    // Reached at the end of the input and for a closing bracket or '>>' where a value should
    // start.
    default: throw PdfException("PDF object expected");
    }
}

// A repeated key keeps its first place and its last value. The keys seen are
// indexed so that a dictionary of many keys costs linear time, not quadratic.
Object Lexer::ParseDict(int depth) {
    Object o;
    o.type = ObjectType::kDict;
    std::unordered_map<std::string, size_t> seen;
    for (;;) {
        Token key = Next();
        if (key.type == TokenType::kDictClose) return o;
        // The end of the input lands here too, so an unclosed dictionary throws instead of
        // looping.
        if (key.type != TokenType::kName) throw PdfException("PDF dictionary key expected");
        Token value = Next();
        if (value.type == TokenType::kDictClose) return o;  // a key without a value: dropped
        Object v = ParseObjectFrom(std::move(value), depth + 1);
        // The size before the append is the index the new entry will get. The key is copied into
        // the map, so its text can still be moved below.
        auto [at, added] = seen.emplace(key.text, o.entries.size());
        if (added)
            o.entries.emplace_back(std::move(key.text), std::move(v));
        else
            o.entries[at->second].second = std::move(v);
    }
}

size_t FindBytes(const uint8_t* data, size_t to, size_t from, const char* needle) {
    size_t n = strlen(needle);
    if (n == 0 || to < n) return std::string::npos;
    for (size_t i = from; i + n <= to; i++)
        if (memcmp(data + i, needle, n) == 0) return i;
    return std::string::npos;
}

size_t FindBytesBackward(const uint8_t* data, size_t to, size_t from, const char* needle) {
    size_t n = strlen(needle);
    // The length test comes first because to - n is unsigned and would wrap round.
    if (n == 0 || to < n || to - n < from) return std::string::npos;
    // The test runs before the decrement, so i starts one too high and can reach 0 without
    // wrapping: with to 10 and a needle of 3 bytes, the first start tried is 7.
    for (size_t i = to - n + 1; i-- > from;)
        if (memcmp(data + i, needle, n) == 0) return i;
    return std::string::npos;
}

}  // namespace pdf
