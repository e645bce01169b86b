// pageimagecodec.cpp: the run-length code of compressed page image files.
#include "pages/pageimagecodec.h"

#include <cstring>

#include "pages/imagefiles.h"

namespace {

const size_t kMaxRun = 255;
const size_t kMaxLiteral = 255;

struct CodeOutput {
    uint8_t* dst;
    size_t limit;
    size_t used = 0;
    bool full = false;
    // The code must stay below the limit: reaching it means no saving.
    void Put(const uint8_t* bytes, size_t n) {
        if (full || used + n >= limit) {
            full = true;
            return;
        }
        memcpy(dst + used, bytes, n);
        used += n;
    }
    void Pair(uint8_t a, uint8_t b) {
        uint8_t pair[2] = {a, b};
        Put(pair, 2);
    }
    void Literal(const uint8_t* bytes, size_t n) {
        while (n > 0 && !full) {
            size_t piece = n < kMaxLiteral ? n : kMaxLiteral;
            Pair(static_cast<uint8_t>(piece), 0);
            Put(bytes, piece);
            bytes += piece;
            n -= piece;
        }
    }
};

}  // namespace

bool RleEncode(const uint8_t* src, size_t length, uint8_t* dst, size_t limit, size_t* encodedLength) {
    CodeOutput out{dst, limit};
    if (length == 0) {
        *encodedLength = 0;
        return limit > 0;
    }
    uint8_t value = src[0];
    size_t run = 1, runStart = 0, literalStart = 0, literalLength = 0;
    for (size_t i = 1; i < length && !out.full; i++) {
        if (src[i] == value) {
            if (++run <= kMaxRun) continue;
            out.Literal(src + literalStart, literalLength);
            out.Pair(value, static_cast<uint8_t>(kMaxRun));
            literalLength = 0;
        } else if (run <= 3) {
            if (literalLength == 0) literalStart = runStart;
            literalLength += run;
            value = src[i];
        } else {
            out.Literal(src + literalStart, literalLength);
            out.Pair(value, static_cast<uint8_t>(run));
            literalLength = 0;
            value = src[i];
        }
        run = 1;
        runStart = i;
    }
    out.Literal(src + literalStart, literalLength);
    out.Pair(value, static_cast<uint8_t>(run));
    if (out.full) return false;
    *encodedLength = out.used;
    return true;
}

int64_t RleDecode(const uint8_t* src, size_t length, uint8_t* dst, size_t capacity) {
    size_t in = 0, produced = 0;
    while (in < length) {
        if (length - in < 2) return -1;
        uint8_t value = src[in], count = src[in + 1];
        in += 2;
        if (count > 0) {
            if (capacity - produced < count) return -1;
            memset(dst + produced, value, count);
            produced += count;
            continue;
        }
        if (value == 0 || length - in < value || capacity - produced < value) return -1;
        memcpy(dst + produced, src + in, value);
        in += value;
        produced += value;
    }
    return static_cast<int64_t>(produced);
}

size_t StoredPageImageBytes(const SpriteArea* area) {
    char name[kSpriteNameBytes + 1];
    if (!area || GetSpriteName(area, name, sizeof name) < 0) return 0;
    SpriteHeader sprite;
    if (FindSprite(const_cast<SpriteArea*>(area), name, &sprite)) return 0;
    const uint8_t* start = reinterpret_cast<const uint8_t*>(area);
    return size_t(sprite.pixels - start) + size_t(sprite.rowBytes) * size_t(sprite.heightMinus1 + 1);
}

bool CompressedPageImageLengthsFit(uint32_t rawLength, size_t codeLength) {
    // Every two bytes of code give at most 255 bytes: a larger raw length is
    // damage. The writer keeps a code only when it is shorter than the raw
    // bytes, so a longer one is damage too.
    return rawLength >= kSpritePixelRows && rawLength <= kMaxImageBufferBytes &&
           rawLength / kMaxRun <= codeLength / 2 + 1 && codeLength <= rawLength;
}

bool DecodeCompressedPageImage(const uint8_t* code, size_t codeLength, uint32_t rawLength, uint8_t* block) {
    bool ok = RleDecode(code, codeLength, block, rawLength) == int64_t(rawLength);
    memset(block + rawLength, 0, kPageImageSlackBytes);
    if (!ok) return false;
    // Later code trusts areaSize: it must not claim more than the block holds,
    // and the rows it describes must all have been decoded.
    auto* area = reinterpret_cast<SpriteArea*>(block);
    if (ReadSpriteAreaField(area, kSpriteAreaSize) > int32_t(rawLength + kPageImageSlackBytes))
        WriteSpriteAreaField(area, kSpriteAreaSize, int32_t(rawLength + kPageImageSlackBytes));
    size_t stored = StoredPageImageBytes(area);
    return stored != 0 && stored <= rawLength;
}
