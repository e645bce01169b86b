// str.cpp: shared string blocks, their reference counts and the narrow conversion.
#include "foundation/str.h"

#include <windows.h>

#include <cstring>
#include <new>

#include "foundation/unicode.h"

namespace {

const UINT kWesternCodePage = 1252;
const wchar_t kSymbolFontFirst = 0xF000;  // symbol fonts place their glyphs at U+F000..U+F0FF
const wchar_t kSymbolFontLast = 0xF0FF;

template <typename Char>
uint32_t CodeOf(Char c) {
    if constexpr (sizeof(Char) == 1)
        return static_cast<unsigned char>(c);
    else
        return static_cast<uint16_t>(c);
}

// Length and hash in one pass.
template <typename Char>
void Measure(const Char* text, uint32_t* length, uint32_t* hash) {
    uint32_t n = 0, h = 0;
    for (; text[n]; n++) h ^= CodeOf(text[n]);
    *length = n;
    *hash = h;
}

// The shared empty blocks are constant-initialised statics: they exist before
// any code runs, on every thread, and nothing ever frees them, so the
// teardown has nothing to release.
template <typename Char>
SharedStringBlock<Char>* EmptyBlock() {
    static constinit Char emptyText[1] = {};
    static constinit SharedStringBlock<Char> block{emptyText, 0, 0, 1, 1, 0};
    return &block;
}

template <typename Char>
SharedStringBlock<Char>* TakeEmpty() {
    SharedStringBlock<Char>* block = EmptyBlock<Char>();
    block->references.fetch_add(1, std::memory_order_relaxed);
    return block;
}

template <typename Char>
void AddReference(SharedStringBlock<Char>* block) {
    block->references.fetch_add(1, std::memory_order_relaxed);
}

template <typename Char>
void Release(SharedStringBlock<Char>* block) {
    if (block->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The static empty blocks are never freed. Told apart by address rather
    // than by their isStatic flag: an inlined release of a handle that may
    // hold the empty block then has no path to a delete of the static, where
    // the flag alone leaves GCC's optimiser one (-Wfree-nonheap-object).
    if (block == EmptyBlock<Char>()) return;
    if (block->isInline) {
        block->~SharedStringBlock<Char>();
        ::operator delete(block);
        return;
    }
    delete[] block->text;
    delete block;
}

// One allocation: the header, then `length` characters and a terminator.
// The caller writes the text.
template <typename Char>
SharedStringBlock<Char>* NewInlineBlock(uint32_t length, Char** text) {
    void* raw = ::operator new(sizeof(SharedStringBlock<Char>) + (size_t(length) + 1) * sizeof(Char));
    auto* block = static_cast<SharedStringBlock<Char>*>(raw);
    *text = reinterpret_cast<Char*>(block + 1);
    new (block) SharedStringBlock<Char>{*text, length, 0, 1, 0, 1};
    return block;
}

template <typename Char>
SharedStringBlock<Char>* NewInlineCopy(const Char* text) {
    if (!text || !text[0]) return TakeEmpty<Char>();
    uint32_t length, hash;
    Measure(text, &length, &hash);
    Char* copy;
    SharedStringBlock<Char>* block = NewInlineBlock<Char>(length, &copy);
    std::memcpy(copy, text, (size_t(length) + 1) * sizeof(Char));
    block->hash = hash;
    return block;
}

// Converts one run with code page 1252 into out (null: only counts).
int ConvertWesternRun(const wchar_t* run, int count, char* out, int capacity) {
    if (count == 0) return 0;
    int n = WideCharToMultiByte(kWesternCodePage, 0, run, count, out, out ? capacity : 0, nullptr, nullptr);
    if (n <= 0) throw Exception{L"WideCharToMultiByte failed - code page not present on machine?", 0};
    return n;
}

// Scans text left to right; returns the byte count and fills out when given.
int ConvertForSymbolFonts(const wchar_t* text, char* out, int capacity) {
    int written = 0;
    const wchar_t* run = text;
    for (const wchar_t* p = text;; p++) {
        bool symbol = *p >= kSymbolFontFirst && *p <= kSymbolFontLast;
        if (!*p || symbol) {
            written +=
                ConvertWesternRun(run, int(p - run), out ? out + written : nullptr, capacity - written);
            if (!*p) break;
            if (out) out[written] = char(*p & 0xFF);
            written++;
            run = p + 1;
        }
    }
    return written;
}

}  // namespace

SharedWideString::SharedWideString() : block_(TakeEmpty<wchar_t>()) {}

SharedWideString::SharedWideString(const wchar_t* text) : block_(NewInlineCopy(text)) {}

SharedWideString::SharedWideString(const char* ansi) {
    int count = (ansi && ansi[0]) ? MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0) : 0;
    if (count <= 1) {
        block_ = TakeEmpty<wchar_t>();
        return;
    }
    wchar_t* text;
    block_ = NewInlineBlock<wchar_t>(uint32_t(count - 1), &text);
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, count);
    text[count - 1] = L'\0';
    Measure<wchar_t>(text, &block_->length, &block_->hash);
}

SharedWideString::SharedWideString(const SharedWideString& other) : block_(other.block_) {
    AddReference(block_);
}

SharedWideString& SharedWideString::operator=(const SharedWideString& other) {
    AddReference(other.block_);  // first, so that self-assignment keeps the block alive
    Release(block_);
    block_ = other.block_;
    return *this;
}

SharedWideString::~SharedWideString() { Release(block_); }

SharedWideString SharedWideString::Concatenate(const wchar_t* a, uint32_t aLength, const wchar_t* b) {
    size_t bLength = b ? std::wcslen(b) : 0;
    if (aLength + bLength == 0) return SharedWideString();
    wchar_t* text;
    Block* block = NewInlineBlock<wchar_t>(uint32_t(aLength + bLength), &text);
    std::memcpy(text, a, aLength * sizeof(wchar_t));
    if (bLength) std::memcpy(text + aLength, b, bLength * sizeof(wchar_t));
    text[aLength + bLength] = L'\0';
    Measure<wchar_t>(text, &block->length, &block->hash);
    return SharedWideString(block);
}

SharedWideString operator+(const SharedWideString& a, const SharedWideString& b) {
    return SharedWideString::Concatenate(a.Text(), a.Length(), b.Text());
}

SharedWideString operator+(const SharedWideString& a, const wchar_t* b) {
    return SharedWideString::Concatenate(a.Text(), a.Length(), b);
}

SharedWideString& SharedWideString::operator+=(const SharedWideString& other) {
    return *this = *this + other;
}

SharedWideString& SharedWideString::operator+=(const wchar_t* text) { return *this = *this + text; }

bool SharedWideString::operator==(const SharedWideString& other) const {
    if (block_ == other.block_) return true;
    if (Length() != other.Length() || Hash() != other.Hash()) return false;
    return UniCompareString(Text(), other.Text()) == CSTR_EQUAL;
}

bool SharedWideString::operator==(const wchar_t* text) const {
    return UniCompareString(Text(), text ? text : L"") == CSTR_EQUAL;
}

int SharedWideString::Compare(const SharedWideString& other) const {
    return UniCompareString(Text(), other.Text()) - CSTR_EQUAL;
}

SharedNarrowString::SharedNarrowString() : block_(TakeEmpty<char>()) {}

SharedNarrowString::SharedNarrowString(const char* text) : block_(NewInlineCopy(text)) {}

SharedNarrowString::SharedNarrowString(const SharedNarrowString& other) : block_(other.block_) {
    AddReference(block_);
}

SharedNarrowString& SharedNarrowString::operator=(const SharedNarrowString& other) {
    AddReference(other.block_);
    Release(block_);
    block_ = other.block_;
    return *this;
}

SharedNarrowString::~SharedNarrowString() { Release(block_); }

SharedNarrowString SharedNarrowString::FromWide(const wchar_t* text) {
    if (!text) return SharedNarrowString();
    int count = ConvertForSymbolFonts(text, nullptr, 0);
    char* bytes = new char[size_t(count) + 1];
    try {
        ConvertForSymbolFonts(text, bytes, count);
    } catch (...) {
        delete[] bytes;
        throw;
    }
    bytes[count] = '\0';
    auto* block = new Block{bytes, 0, 0, 1, 0, 0};
    Measure<char>(bytes, &block->length, &block->hash);
    return SharedNarrowString(block);
}
