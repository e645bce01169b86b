// str.h: the foundation's reference-counted, immutable strings.
// A SharedWideString is one pointer to a shared block holding the text, its
// length and a cheap XOR hash; copies share the block. A handle never holds
// null: an empty text is a handle to the process-wide shared empty block.
// SharedNarrowString is the 8-bit twin for the few calls that need byte text.
#pragma once

#include <atomic>
#include <cstdint>

// One per distinct text. An inline block was made as one allocation with its
// text right after the header; a static block lives for the whole process.
template <typename Char>
struct SharedStringBlock {
    const Char* text;                  // zero-terminated, never null
    uint32_t length;                   // characters, without the terminator
    uint32_t hash;                     // XOR of all character codes, 0 when empty
    std::atomic<uint32_t> references;  // handles, plus one for a static block
    uint32_t isStatic;
    uint32_t isInline;
};

class SharedWideString {
public:
    using Block = SharedStringBlock<wchar_t>;

    SharedWideString();                           // the shared empty block
    SharedWideString(const wchar_t* text);        // null or "" give the shared empty block
    explicit SharedWideString(const char* ansi);  // converted from the system ANSI code page
    SharedWideString(const SharedWideString& other);
    SharedWideString& operator=(const SharedWideString& other);
    ~SharedWideString();

    const wchar_t* Text() const { return block_->text; }
    uint32_t Length() const { return block_->length; }
    uint32_t Hash() const { return block_->hash; }
    const Block* GetBlock() const { return block_; }

    // New blocks holding both texts; the operands are not changed.
    friend SharedWideString operator+(const SharedWideString& a, const SharedWideString& b);
    friend SharedWideString operator+(const SharedWideString& a, const wchar_t* b);
    SharedWideString& operator+=(const SharedWideString& other);
    SharedWideString& operator+=(const wchar_t* text);

    // Comparisons use the user's locale, case-sensitive (UniCompareString).
    // Handles with different lengths or hashes never reach the locale comparison.
    bool operator==(const SharedWideString& other) const;
    bool operator==(const wchar_t* text) const;
    // Negative, 0 or positive as this text sorts before, with or after the other.
    int Compare(const SharedWideString& other) const;
    bool operator<(const SharedWideString& other) const { return Compare(other) < 0; }

private:
    explicit SharedWideString(Block* block) : block_(block) {}
    static SharedWideString Concatenate(const wchar_t* a, uint32_t aLength, const wchar_t* b);

    Block* block_;
};

class SharedNarrowString {
public:
    using Block = SharedStringBlock<char>;

    SharedNarrowString();                  // the shared empty block
    SharedNarrowString(const char* text);  // null or "" give the shared empty block
    SharedNarrowString(const SharedNarrowString& other);
    SharedNarrowString& operator=(const SharedNarrowString& other);
    ~SharedNarrowString();

    // Code page 1252 text of `text`, except that characters U+F000..U+F0FF
    // (the codes symbol fonts use) become the single byte of their low eight
    // bits. Throws Exception when a run converts to nothing.
    static SharedNarrowString FromWide(const wchar_t* text);

    const char* Text() const { return block_->text; }
    uint32_t Length() const { return block_->length; }
    uint32_t Hash() const { return block_->hash; }
    const Block* GetBlock() const { return block_; }

private:
    explicit SharedNarrowString(Block* block) : block_(block) {}

    Block* block_;
};

// What this module throws.
struct Exception {
    SharedWideString message;
    int code = 0;
};
