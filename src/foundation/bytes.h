// bytes.h: files built and checked in memory, field by field in an explicit
// byte order (little-endian unless the name says BE), never as raw structs.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Once a read overruns, every later read returns 0 and ok stays false, so a
// caller checks once at the end.
struct ByteReader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    bool Need(size_t n) {
        if (ok && size_t(end - p) >= n) return true;
        ok = false;
        p = end;
        return false;
    }
    size_t Left() const { return size_t(end - p); }
    uint64_t Little(size_t n) {
        if (!Need(n)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; i++) v |= uint64_t(p[i]) << (8 * i);
        p += n;
        return v;
    }
    int U8() { return int(Little(1)); }
    int U16() { return int(Little(2)); }
    uint32_t U24() { return uint32_t(Little(3)); }
    int16_t I16() { return int16_t(Little(2)); }
    int32_t I32() { return int32_t(Little(4)); }
    int64_t I64() { return int64_t(Little(8)); }
    double F64() { return std::bit_cast<double>(Little(8)); }
    int16_t I16BE() {
        if (!Need(2)) return 0;
        int16_t v = int16_t(p[0] << 8 | p[1]);
        p += 2;
        return v;
    }
    uint32_t U32BE() {
        if (!Need(4)) return 0;
        uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        p += 4;
        return v;
    }
    const uint8_t* Bytes(size_t n) {
        const uint8_t* at = p;
        return Need(n) ? (p += n, at) : nullptr;
    }
    // An 8-bit string up to its 0 within `limit` bytes; false when there is none.
    bool Text(std::string* text, size_t limit) {
        const uint8_t* stop = p + std::min(limit, Left());
        const uint8_t* zero = std::find(p, stop, uint8_t(0));
        if (zero == stop) {
            ok = false;
            return false;
        }
        text->assign(reinterpret_cast<const char*>(p), size_t(zero - p));
        p = zero + 1;
        return true;
    }
};

struct ByteWriter {
    std::vector<uint8_t> bytes;

    void Little(uint64_t v, size_t n) {
        for (size_t i = 0; i < n; i++) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void U8(int v) { bytes.push_back(uint8_t(v)); }
    void U16(int v) { Little(uint64_t(uint32_t(v)), 2); }
    void U24(uint32_t v) { Little(v, 3); }
    void I32(int32_t v) { Little(uint32_t(v), 4); }
    void F64(double v) { Little(std::bit_cast<uint64_t>(v), 8); }
    void U16BE(int v) {
        U8(v >> 8);
        U8(v);
    }
    void Bytes(const void* data, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + n);
    }
    // The text and its 0 byte.
    void Text(const char* text) { Bytes(text, strlen(text) + 1); }
    // UTF-16LE units.
    void Units(const wchar_t* text, size_t units) {
        for (size_t i = 0; i < units; i++) Little(uint16_t(text[i]), 2);
    }
};
