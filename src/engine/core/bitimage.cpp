// bitimage.cpp: bit ranges a word at a time, and the bit images built on them.
#include "engine/core/bitimage.h"

#include <algorithm>
#include <bit>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"

namespace engine {

// Bits start .. end - 1 of one word set; 0 <= start < end <= 32.
static uint32_t WordMask(int32_t start, int32_t end) {
    // Shifting a 32-bit value by 32 is undefined, so a range up to the word's end has its own
    // case. For bits 3 to 5 (end 6), high is 0x3F and the result 0x38.
    uint32_t high = end >= 32 ? ~0u : (1u << end) - 1u;
    return high & ~((1u << start) - 1u);
}

// Rows follow each other without padding, so pixel (row, column) is bit row * width + column. An
// image of 3 x 15 needs 45 bits, hence 2 words.
static int64_t ImageWords(int64_t height, int64_t width) { return (height * width + 31) / 32; }

int32_t NextSetBitInRow(const uint32_t* row, int32_t first, int32_t end) {
    for (int32_t x = first; x < end;) {
        // The shift drops the bits before x, so the count of trailing zeros is the distance to the
        // next set bit.
        const uint32_t set = row[x / 32] >> (x % 32);
        // The word may have set bits beyond the row's part, so the result is capped at end, which
        // also means "none found".
        if (set != 0) return std::min(end, x + int32_t(std::countr_zero(set)));
        x = (x / 32 + 1) * 32;
    }
    return end;
}

int32_t NextClearBitInRow(const uint32_t* row, int32_t first, int32_t end) {
    for (int32_t x = first; x < end;) {
        // The word is inverted before the shift: the zeros shifted in at the top would otherwise
        // turn into clear bits that aren't in the row.
        const uint32_t clear = ~row[x / 32] >> (x % 32);
        if (clear != 0) return std::min(end, x + int32_t(std::countr_zero(clear)));
        x = (x / 32 + 1) * 32;
    }
    return end;
}

int32_t CountSetBits(const uint32_t* bits, int64_t first, int64_t end) {
    // The unsigned comparison also refuses a negative first bit before a valid end. An empty range
    // is fatal, so callers have to test for empty images themselves.
    if (!bits || uint64_t(first) >= uint64_t(end)) RaiseEngineFatal("a bit count over no range");
    int64_t count = 0;
    for (int64_t k = first; k < end;) {
        // The range is cut at word boundaries: bits 30 to 69 are counted as 30-31, 32-63 and
        // 64-69.
        int64_t word = k / 32, wordEnd = std::min(end, (word + 1) * 32);
        count += std::popcount(bits[word] & WordMask(int32_t(k - word * 32), int32_t(wordEnd - word * 32)));
        k = wordEnd;
    }
    return int32_t(count);
}

void ClearBitRange(uint32_t* bits, int64_t first, int64_t length) {
    if (!bits || length == 0) RaiseEngineFatal("a bit clear over no range");
    for (int64_t k = first, end = first + length; k < end;) {
        int64_t word = k / 32, wordEnd = std::min(end, (word + 1) * 32);
        bits[word] &= ~WordMask(int32_t(k - word * 32), int32_t(wordEnd - word * 32));
        k = wordEnd;
    }
}

uint32_t ReadBits(const uint32_t* bits, int64_t first, int32_t n) {
    if (!bits || n > 32) RaiseEngineFatal("a bit read of more than a word");
    if (n <= 0) return 0;
    const int64_t word = first / 32;
    const int32_t shift = int32_t(first % 32);
    uint64_t v = bits[word] >> shift;
    // The next word is read only when the range reaches into it, so a read ending in the buffer's
    // last word stays inside. With first 28 and n 8, four bits come from each word.
    if (shift + n > 32) v |= uint64_t(bits[word + 1]) << (32 - shift);
    return n == 32 ? uint32_t(v) : uint32_t(v) & ((1u << n) - 1u);
}

// Pieces end on the destination's word boundaries, so each is one OR.
void OrBitRange(const uint32_t* source, int64_t sourceFirst, uint32_t* destination, int64_t destinationFirst,
                int64_t length) {
    // Bits are only added, never cleared, so the destination range must be zero beforehand for the
    // result to be a copy.
    if (!source || !destination || length == 0) RaiseEngineFatal("a bit copy over no range");
    for (int64_t done = 0; done < length;) {
        const int64_t d = destinationFirst + done;
        const int32_t offset = int32_t(d % 32);
        // Ten bits going to position 30 are written as pieces of 2 and 8, whatever the source's
        // alignment.
        const int32_t piece = int32_t(std::min<int64_t>(length - done, 32 - offset));
        destination[d / 32] |= ReadBits(source, sourceFirst + done, piece) << offset;
        done += piece;
    }
}

bool IsBitColumnEmpty(const uint32_t* bits, int64_t stride, int32_t count, int64_t first) {
    for (int32_t i = 0; i < count; i++) {
        // One step of stride moves down a row in the same column; first is the bit of the column's
        // top pixel.
        const int64_t k = first + i * stride;
        if ((bits[k / 32] >> (k % 32)) & 1u) return false;
    }
    return true;
}

bool IsBitRowEmpty(const uint32_t* bits, int64_t stride, int32_t row) {
    if (stride == 0) RaiseEngineFatal("a bit row of no width");
    return CountSetBits(bits, stride * row, stride * (row + 1)) == 0;
}

// ---------------------------------------------------------------- images

// A box the buffer cannot hold would send every range past the block.
static void CheckImage(const BitImage& image) {
    if (image.height < 0 || image.width < 0) RaiseEngineFatal("a bit image of negative size");
    // An image without pixels is accepted only when its area is 0. The product is taken in 64 bits
    // so that it can't overflow.
    if (!image.pixels && int64_t(image.height) * image.width > 0)
        RaiseEngineFatal("a bit image without pixels");
}

int32_t GetBitImagePixel(const BitImage& image, int32_t row, int32_t column) {
    // Positions outside the image read as 0, so callers may look at neighbours beyond its edge.
    if (!image.pixels || row < 0 || row >= image.height || column < 0 || column >= image.width) return 0;
    const int64_t k = int64_t(row) * image.width + column;
    return int32_t((image.pixels[k / 32] >> (k % 32)) & 1u);
}

void AllocBitImagePixels(BitImage* image) {
    if (image->height < 0 || image->width < 0) RaiseEngineFatal("a bit image of negative size");
    // The pixels must start at zero because OrBitRange only adds to them. The old pointer is
    // overwritten without being freed, so a caller that still needs it keeps its own copy.
    if (!ArenaAllocZeroed(&image->pixels, ImageWords(image->height, image->width) * 4))
        RaiseEngineFatal("no memory for a bit image");
}

void CropBitImage(BitImage* image) {
    CheckImage(*image);
    const int64_t w = image->width, h = image->height;
    // The area is tested first since CountSetBits is fatal on an empty range. An image without ink
    // becomes size 0 at -1, -1 with null pixels.
    if (w * h == 0 || CountSetBits(image->pixels, 0, w * h) == 0) {
        ArenaFree(&image->pixels);
        image->top = image->left = -1;
        image->height = image->width = 0;
        return;
    }
    // The four searches below need no bounds check: at least one pixel is set, so each of them
    // stops inside the image.
    int32_t first = 0, last = int32_t(h) - 1, leftmost = 0, rightmost = int32_t(w) - 1;
    while (IsBitRowEmpty(image->pixels, w, first)) first++;
    while (IsBitRowEmpty(image->pixels, w, last)) last--;
    // The columns are searched only over the rows that remain.
    const int32_t rows = last - first + 1;
    while (IsBitColumnEmpty(image->pixels, w, rows, int64_t(first) * w + leftmost)) leftmost++;
    while (IsBitColumnEmpty(image->pixels, w, rows, int64_t(first) * w + rightmost)) rightmost--;
    BitImage cropped = *image;
    cropped.height = rows;
    cropped.width = rightmost - leftmost + 1;
    AllocBitImagePixels(&cropped);
    // The new width changes where each row starts, so the rows are copied one at a time.
    for (int32_t r = 0; r < rows; r++)
        OrBitRange(image->pixels, (first + r) * w + leftmost, cropped.pixels, int64_t(r) * cropped.width,
                   cropped.width);
    // The old pixels are released only after the last row has been copied from them.
    ArenaFree(&image->pixels);
    cropped.top += first;
    cropped.left += leftmost;
    *image = cropped;
}

void UnpackComponentToBytes(uint8_t* bytes, const BitImage& image) {
    CheckImage(image);
    const int64_t n = int64_t(image.height) * image.width;
    // The caller's buffer must hold height * width bytes; each gets 0 or 1, row after row.
    for (int64_t k = 0; k < n; k++) bytes[k] = uint8_t((image.pixels[k / 32] >> (k % 32)) & 1u);
}

static bool ImageColumnEmpty(const uint32_t* pixels, int32_t height, int32_t width, int32_t column) {
    return IsBitColumnEmpty(pixels, width, height, column);
}

void SplitBitImageAtColumn(BitImage* leftOut, BitImage* rightOut, int32_t column, int32_t top, int32_t left,
                           int32_t height, int32_t width, const uint32_t* pixels) {
    // The const_cast only serves to build the image for this check; the pixels aren't written.
    CheckImage({top, left, height, width, const_cast<uint32_t*>(pixels), -1, -1});
    if (column < 0 || column >= width) RaiseEngineFatal("a bit image cut outside the image");
    // The cut column goes to neither half: cutting a width of 10 at column 4 leaves 4 columns on
    // the left and 5 on the right, starting at left + 5.
    BitImage l = {top, left, height, column, nullptr, -1, -1};
    BitImage r = {top, left + column + 1, height, width - column - 1, nullptr, -1, -1};
    AllocBitImagePixels(&l);
    AllocBitImagePixels(&r);
    for (int32_t row = 0; row < height; row++) {
        const int64_t at = int64_t(row) * width;
        // A cut at the first or last column leaves one half with no width, and OrBitRange is fatal
        // on length 0.
        if (l.width > 0) OrBitRange(pixels, at, l.pixels, int64_t(row) * l.width, l.width);
        if (r.width > 0) OrBitRange(pixels, at + column + 1, r.pixels, int64_t(row) * r.width, r.width);
    }
    // Both halves shrink to their ink, and top and left move along; a half without ink comes out
    // with null pixels.
    CropBitImage(&l);
    CropBitImage(&r);
    *leftOut = l;
    *rightOut = r;
}

int32_t SplitBitImageAtGap(BitImage* leftOut, BitImage* rightOut, int32_t top, int32_t left, int32_t height,
                           int32_t width, const uint32_t* pixels) {
    CheckImage({top, left, height, width, const_cast<uint32_t*>(pixels), -1, -1});
    // The search goes outwards from the middle: for width 16 it tries 8, 9, 7, 10, 6 and so on up
    // to 13 and 3. Of two columns equally far out, the right one is tried first.
    const int32_t m = width / 2, reach = width * 3 / 8;
    if (reach <= 0 || height == 0) return 0;
    int32_t gap = -1;
    for (int32_t i = 0; i < reach && gap < 0; i++) {
        if (m + i < width && ImageColumnEmpty(pixels, height, width, m + i))
            gap = m + i;
        else if (m - i >= 0 && ImageColumnEmpty(pixels, height, width, m - i))
            gap = m - i;
    }
    if (gap < 0) return 0;
    bool inkLeft = false, inkRight = false;
    for (int32_t c = 0; c < gap && !inkLeft; c++) inkLeft = !ImageColumnEmpty(pixels, height, width, c);
    for (int32_t c = gap + 1; c < width && !inkRight; c++)
        inkRight = !ImageColumnEmpty(pixels, height, width, c);
    // A gap with ink on one side only is just a margin, so nothing is split and the outputs stay
    // untouched.
    if (!inkLeft || !inkRight) return 0;
    SplitBitImageAtColumn(leftOut, rightOut, gap, top, left, height, width, pixels);
    return 1;
}

}  // namespace engine
