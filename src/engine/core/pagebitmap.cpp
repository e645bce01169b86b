// pagebitmap.cpp: the page image, its header bytes and the pixel queries.
// After LoadPageBitmap(): CurrentPage() holds the page with zero padding bits,
// and the vertical-run list describes it.
#include "engine/core/pagebitmap.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/runs.h"

namespace engine {

// Keeps one 1-bit page image as module state and answers pixel questions about it, with column x
// stored in bit x % 32 of word x / 32 of its row. A load copies the caller's pixels, cleans and
// optionally thickens them, then has the vertical runs counted; queries made without page rows are
// fatal. Most queries clip to the page and then work on whole words or walk down one column.
// Erasing changes the live rows, and a saved copy can bring them back. The header encoder and
// decoder stand apart from that state and work on whatever image they are given.
static const int32_t kHeaderImageCount = 1;
static const int32_t kHeaderImageOffset = 16;  // the image header follows the area header
static const int32_t kHeaderRowsOffset = 60;   // from the image header, for the rows and the (absent) mask
static const int32_t kHeaderPixelFormat = 18;  // 1 bit per pixel
static const int32_t kHeaderResolution = -256;
static const int32_t kSampleAboveSpace = 4;  // from (16 x space / 102400) = 4 on, columns are sampled
static const int32_t kGapWindow = 3;         // pixels across the segment that must all be white
// Also the value the row pass of CountSegmentGaps would replace, so a segment measured only by
// columns is capped by it.
static const int32_t kMaxGapCount = 1024;

// The saved copy has no size of its own: it is read back with the page's width and height, so both
// blocks must be released together.
struct PageState {
    PageBitmap page;
    uint32_t* saved;  // the saved copy of the rows, null when there is none
};
static PageState gPage;  // the module's only state

// Rows are rounded up to whole 32-bit words: 33 pixels by 2 rows take 2 words per row, 16 bytes in
// all. The 64-bit result lets callers compare it with INT32_MAX before narrowing.
int64_t BitImageDataBytes(int32_t width, int32_t height) {
    return int64_t(height) * ((int64_t(width) + 31) / 32) * 4;
}

// Adopts the caller's rows without copying them and sets them all to white. Null rows are accepted
// only when the image has no data bytes.
void InitBitImageHeader(PageBitmap* image, uint32_t* rows, int32_t width, int32_t height, const char* name) {
    if (!image || width < 0 || height < 0) RaiseEngineFatal("InitBitImageHeader with a bad size");
    int64_t bytes = BitImageDataBytes(width, height);
    if (bytes > 0 && !rows) RaiseEngineFatal("InitBitImageHeader without rows");
    if (bytes > 0) std::memset(rows, 0, size_t(bytes));
    std::memset(image->name, 0, sizeof image->name);
    // Stops one byte short of the field, so a long name is cut and the zeroed last byte still ends
    // it.
    for (int i = 0; name && i < kBitImageNameBytes - 1 && name[i]; i++) image->name[i] = name[i];
    image->width = width;
    image->height = height;
    image->wordsPerRow = int32_t((int64_t(width) + 31) / 32);
    image->rows = rows;
}

static void PutInt32LE(uint8_t* at, int32_t v) {
    // Shifting the unsigned value byte by byte gives the same header on either byte order; -256
    // becomes the bytes 00 FF FF FF.
    uint32_t u = uint32_t(v);
    at[0] = uint8_t(u);
    at[1] = uint8_t(u >> 8);
    at[2] = uint8_t(u >> 16);
    at[3] = uint8_t(u >> 24);
}

static int32_t GetInt32LE(const uint8_t* at) {
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not
    // overflow a signed int.
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

// Writes the fixed header for an image whose rows would follow it. The size fields are signed
// 32-bit, so an image whose data plus header exceeds INT32_MAX is refused, leaving out untouched.
bool EncodeBitImageHeader(const PageBitmap& image, uint8_t out[kBitImageHeaderBytes]) {
    int64_t data = BitImageDataBytes(image.width, image.height);
    if (image.width < 0 || image.height < 0 || data + kBitImageHeaderBytes > INT32_MAX) return false;
    int32_t d = int32_t(data);
    std::memset(out, 0, kBitImageHeaderBytes);
    PutInt32LE(out + 0, d + kBitImageHeaderBytes);
    PutInt32LE(out + 4, kHeaderImageCount);
    PutInt32LE(out + 8, kHeaderImageOffset);
    PutInt32LE(out + 12, d + kBitImageHeaderBytes);
    PutInt32LE(out + 16, d + kBitImageHeaderBytes - kHeaderImageOffset);
    std::memcpy(out + 20, image.name, kBitImageNameBytes);
    // The decoder rejects a name field that does not end in zero, so the terminator is forced
    // here.
    out[20 + kBitImageNameBytes - 1] = 0;
    // The extents are stored as last indices, not counts. A width of 100 has 4 words, giving 3
    // here and last bit (100 + 31) % 32 = 3; the decoder gets 3 * 32 + 3 + 1 = 100 back. Width 0
    // gives -1 and 31, which decodes to 0.
    PutInt32LE(out + 32, image.wordsPerRow - 1);
    PutInt32LE(out + 36, image.height - 1);
    PutInt32LE(out + 40, 0);
    PutInt32LE(out + 44, (image.width + 31) % 32);
    PutInt32LE(out + 48, kHeaderRowsOffset);
    PutInt32LE(out + 52, kHeaderRowsOffset);
    PutInt32LE(out + 56, kHeaderPixelFormat);
    PutInt32LE(out + 60, kHeaderResolution);
    PutInt32LE(out + 64, kHeaderResolution);
    return true;
}

// Rebuilds the image description from header bytes, recomputing the block size from the extents
// and comparing it with the stored sizes. The output is written only on success, and its rows are
// null, for the caller to attach.
bool DecodeBitImageHeader(const uint8_t* bytes, size_t size, PageBitmap* out) {
    if (!bytes || !out || size < size_t(kBitImageHeaderBytes)) return false;
    int32_t wordsMinus1 = GetInt32LE(bytes + 32);
    int32_t rowsMinus1 = GetInt32LE(bytes + 36);
    int32_t lastBit = GetInt32LE(bytes + 44);
    // A last index of -1 is legal: it stands for an image with no words or no rows.
    if (wordsMinus1 < -1 || rowsMinus1 < -1 || lastBit < 0 || lastBit > 31) return false;
    int64_t width = int64_t(wordsMinus1) * 32 + lastBit + 1;
    int64_t height = int64_t(rowsMinus1) + 1;
    // With -1 words only last bit 31 gives width 0; a smaller last bit makes the width negative
    // and is refused here.
    if (width < 0 || width > INT32_MAX) return false;
    int64_t data = BitImageDataBytes(int32_t(width), int32_t(height));
    if (data + kBitImageHeaderBytes > INT32_MAX) return false;
    int32_t block = int32_t(data) + kBitImageHeaderBytes;
    if (GetInt32LE(bytes + 0) != block || GetInt32LE(bytes + 4) != kHeaderImageCount ||
        GetInt32LE(bytes + 8) != kHeaderImageOffset || GetInt32LE(bytes + 12) != block ||
        GetInt32LE(bytes + 16) != block - kHeaderImageOffset || GetInt32LE(bytes + 40) != 0 ||
        GetInt32LE(bytes + 48) != kHeaderRowsOffset || GetInt32LE(bytes + 52) != kHeaderRowsOffset ||
        GetInt32LE(bytes + 56) != kHeaderPixelFormat || bytes[20 + kBitImageNameBytes - 1] != 0)
        return false;
    PageBitmap image{};
    std::memcpy(image.name, bytes + 20, kBitImageNameBytes);
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.wordsPerRow = wordsMinus1 + 1;
    image.rows = nullptr;
    *out = image;
    return true;
}

// Refers to the live state, so its contents change with the next load or release. Nothing is
// checked here: a caller must test rows itself, as AddOutlineToRegion does.
const PageBitmap& CurrentPage() { return gPage.page; }

// Pixel helpers for the loops below; the callers have checked the coordinates.
static inline const uint32_t* RowOf(const PageBitmap& p, int32_t y) {
    // The index is formed in 64 bits, since rows times words may pass the 32-bit range.
    return p.rows + int64_t(y) * p.wordsPerRow;
}
static inline bool IsBlack(const PageBitmap& p, int32_t x, int32_t y) {
    return (RowOf(p, y)[x >> 5] >> (x & 31)) & 1;
}

static const PageBitmap& RequirePage() {
    if (!gPage.page.rows) RaiseEngineFatal("no page image");
    return gPage.page;
}

// Shared precondition of the run searches: the start pixel must be on the page and have the colour
// the search assumes, otherwise the call is fatal.
static const PageBitmap& RequirePixel(int32_t x, int32_t y, bool black) {
    const PageBitmap& p = RequirePage();
    if (x < 0 || x >= p.width || y < 0 || y >= p.height) RaiseEngineFatal("pixel outside the page");
    if (IsBlack(p, x, y) != black) RaiseEngineFatal("pixel of the wrong colour");
    return p;
}

// The first column c in from .. cap - 1 whose pixel is black (or white); cap when
// none. cap must not pass the row's words.
static inline int32_t FindInRow(const uint32_t* row, int32_t from, int32_t cap, bool black) {
    // An empty or reversed range answers cap at once, without reading the row.
    if (from >= cap) return cap;
    // Inverting each word turns the search for white into a search for set bits, so one loop
    // serves both colours.
    uint32_t flip = black ? 0u : ~0u;
    int32_t i = from >> 5;
    int32_t last = (cap - 1) >> 5;
    // Drops the pixels left of the start within the first word; later words are taken whole.
    uint32_t w = (row[i] ^ flip) & (~0u << (from & 31));
    while (w == 0) {
        if (++i > last) return cap;
        w = row[i] ^ flip;
    }
    int32_t c = i * 32 + std::countr_zero(w);
    // The last word may hold a hit beyond cap. In a 40-pixel row that is black to its end, the
    // white search would otherwise run on into the zero padding.
    return c < cap ? c : cap;
}

// Bits [a, b) of a row set, a < b within the row's words.
static inline uint32_t SpanMask(int32_t a, int32_t b, int32_t word) {
    // Clips the span to this word. For columns 5 to 39, word 0 gets bits 5 to 31 and word 1 gets
    // bits 0 to 7.
    int32_t lo = a > word * 32 ? a - word * 32 : 0;
    int32_t hi = b < (word + 1) * 32 ? b - word * 32 : 32;
    // A shift by 32 is undefined for a 32-bit value, so a span reaching the word's end gets its
    // full mask separately.
    uint32_t upper = hi == 32 ? ~0u : (1u << hi) - 1;
    return upper & (~0u << lo);
}

static int32_t CountBitsInRow(const uint32_t* row, int32_t a, int32_t b) {
    // Callers clip their bounds without comparing them, so a span wholly off the page arrives
    // reversed and must count as 0.
    if (a >= b) return 0;
    int32_t first = a >> 5, last = (b - 1) >> 5;
    int32_t count = 0;
    // A span inside one word returns here; going on would count that word as both first and last.
    if (first == last) return std::popcount(row[first] & SpanMask(a, b, first));
    count += std::popcount(row[first] & SpanMask(a, b, first));
    for (int32_t i = first + 1; i < last; i++) count += std::popcount(row[i]);
    count += std::popcount(row[last] & SpanMask(a, b, last));
    return count;
}

static void ClearPaddingBits(PageBitmap& p) {
    if (p.width % 32 == 0 || p.wordsPerRow == 0) return;
    // Only the last word of a row has padding: at width 40 the mask is 0xFF, keeping its 8 real
    // pixels.
    uint32_t keep = (1u << (p.width % 32)) - 1;
    for (int32_t y = 0; y < p.height; y++) p.rows[int64_t(y) * p.wordsPerRow + p.wordsPerRow - 1] &= keep;
}

// A black pixel at x starts a run of t pixels; the pixels it sets are skipped,
// and the last t columns never start one.
static void ThickenRows(PageBitmap& p, int32_t t) {
    // Keeps x + t below the width, so no write reaches the padding. When t is at least the width,
    // the limit is zero or less and nothing is thickened.
    int32_t limit = p.width - t;
    for (int32_t y = 0; y < p.height; y++) {
        uint32_t* row = p.rows + int64_t(y) * p.wordsPerRow;
        // Resuming at x + t keeps new pixels from growing further. With t = 2, a lone pixel at 3
        // also sets 4 and the scan goes on at 5, while a run already covering 3 and 4 stays as it
        // was.
        for (int32_t x = FindInRow(row, 0, limit, true); x < limit; x = FindInRow(row, x + t, limit, true)) {
            for (int32_t c = x + 1; c < x + t; c++) row[c >> 5] |= 1u << (c & 31);
        }
    }
}

// Frees the page and its saved copy and resets the state to zero, so later queries meet null rows.
// The vertical runs are separate, and LoadPageBitmap releases those itself.
void ReleasePageBitmap() {
    ArenaFree(&gPage.page.rows);
    ArenaFree(&gPage.saved);
    gPage = {};
}

// Replaces the current page with a copy of the caller's pixels, given as little-endian 32-bit
// words, each row padded to a whole word. Returns null on success. The old page is already gone
// when an error token comes back.
EngineErrorToken LoadPageBitmap(const uint8_t* bits, int32_t width, int32_t height, int32_t thicken) {
    if (height < 1 || width < 0) RaiseEngineFatal("LoadPageBitmap with an impossible size");
    int64_t bytes = BitImageDataBytes(width, height);
    if (bytes > 0 && !bits) RaiseEngineFatal("LoadPageBitmap without pixels");
    // A new page never inherits the runs or the saved copy of the one before.
    ReleaseVerticalRuns();
    ReleasePageBitmap();
    if (bytes + kBitImageHeaderBytes > INT32_MAX) return "Xmem1bpp";  // the header could not describe it
    uint32_t* rows = nullptr;
    if (!ArenaAlloc(&rows, bytes)) return "Xmem1bpp";
    InitBitImageHeader(&gPage.page, rows, width, height, kPageImageName);
    PageBitmap& p = gPage.page;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p.rows, bits, size_t(bytes));
    } else {
        // On a big-endian machine each word is assembled from its bytes, so that bit 0 is still
        // the leftmost pixel.
        for (int64_t i = 0; i < bytes / 4; i++) p.rows[i] = uint32_t(GetInt32LE(bits + 4 * i));
    }
    // Callers' padding bits are not always clean; the word-wise counts below
    // would take them for ink.
    ClearPaddingBits(p);
    // Must come before the runs are counted, or they would describe the thinner strokes.
    if (thicken > 0) ThickenRows(p, thicken);
    EngineErrorToken token = CountVerticalRuns(nullptr);
    // A page whose runs could not be counted is dropped, so a failed load leaves no page behind.
    if (token) ReleasePageBitmap();
    return token;
}

// Keeps a single copy of the rows, so each save must be matched by a restore, or ended by a
// release, before the next one.
void SavePageBitmap() {
    const PageBitmap& p = RequirePage();
    if (gPage.saved) RaiseEngineFatal("SavePageBitmap with a copy already kept");
    int64_t bytes = BitImageDataBytes(p.width, p.height);
    if (!ArenaAlloc(&gPage.saved, bytes)) RaiseEngineFatal("no memory for the page copy");
    std::memcpy(gPage.saved, p.rows, size_t(bytes));
}

// Puts the saved pixels back and uses up the copy. Only pixels return: the vertical-run list is
// not recounted here.
void RestorePageBitmap() {
    const PageBitmap& p = RequirePage();
    if (!gPage.saved) RaiseEngineFatal("RestorePageBitmap without a saved copy");
    std::memcpy(p.rows, gPage.saved, size_t(BitImageDataBytes(p.width, p.height)));
    ArenaFree(&gPage.saved);
}

// Scans down one column from y, which may itself be the answer. A miss returns limit, or the page
// height once limit reaches the last row: on 100 rows, limit 50 gives 50, while 99 or 200 gives
// 100.
int32_t NextBlackDown(int32_t y, int32_t x, int32_t limit) {
    const PageBitmap& p = RequirePage();
    if (x < 0 || x >= p.width || y < 0) RaiseEngineFatal("NextBlackDown outside the page");
    int32_t bound = limit < p.height - 1 ? limit : p.height - 1;
    if (y >= bound) return bound == p.height - 1 ? p.height : bound;
    // Only the word pointer moves, one row's words at a time; the column's bit mask stays the
    // same.
    const uint32_t* w = p.rows + int64_t(y) * p.wordsPerRow + (x >> 5);
    uint32_t bit = 1u << (x & 31);
    for (int32_t r = y; r < bound; r++, w += p.wordsPerRow) {
        if (*w & bit) return r;
    }
    return bound == p.height - 1 ? p.height : bound;
}

// Returns the first white row below a black start pixel. The limit is exclusive, and a run that
// reaches it, or the page's bottom, returns that bound.
int32_t BlackRunEndDown(int32_t y, int32_t x, int32_t limit) {
    const PageBitmap& p = RequirePixel(x, y, true);
    int32_t cap = limit < p.height ? limit : p.height;
    if (y + 1 >= cap) return cap;
    const uint32_t* w = p.rows + int64_t(y + 1) * p.wordsPerRow + (x >> 5);
    uint32_t bit = 1u << (x & 31);
    for (int32_t r = y + 1; r < cap; r++, w += p.wordsPerRow) {
        if (!(*w & bit)) return r;
    }
    return cap;
}

// Here the limit is the last row examined, unlike in the downward search. A run still black at
// that row returns one less, so a run touching the top of the page gives -1.
int32_t BlackRunEndUp(int32_t y, int32_t x, int32_t limit) {
    const PageBitmap& p = RequirePixel(x, y, true);
    int32_t bound = limit > 0 ? limit : 0;
    for (int32_t r = y - 1; r >= bound; r--) {
        if (!IsBlack(p, x, r)) return r;
    }
    return bound - 1;
}

// The mirror case from a white start pixel: a miss also returns the bound minus 1, which is -1
// when the search reaches the page's top.
int32_t PrevBlackUp(int32_t y, int32_t x, int32_t limit) {
    const PageBitmap& p = RequirePixel(x, y, false);
    int32_t bound = limit > 0 ? limit : 0;
    for (int32_t r = y - 1; r >= bound; r--) {
        if (IsBlack(p, x, r)) return r;
    }
    return bound - 1;
}

// A miss returns the smaller of limit and the page width, even if that lies left of x.
int32_t NextBlackRight(int32_t y, int32_t x, int32_t limit) {
    const PageBitmap& p = RequirePixel(x, y, false);
    int32_t cap = limit < p.width ? limit : p.width;
    return FindInRow(RowOf(p, y), x, cap, true);
}

int32_t BlackRunEndRight(int32_t y, int32_t x, int32_t limit) {
    const PageBitmap& p = RequirePixel(x, y, true);
    int32_t cap = limit < p.width ? limit : p.width;
    // The start is known to be black, so the search for white begins one column later.
    return FindInRow(RowOf(p, y), x + 1, cap, false);
}

int32_t CountRowBlack(int32_t y, int32_t x0, int32_t x1) {
    const PageBitmap& p = RequirePage();
    if (y < 0 || y >= p.height) return 0;
    return CountBitsInRow(RowOf(p, y), x0 > 0 ? x0 : 0, x1 < p.width ? x1 : p.width);
}

// Both ranges are half-open and clipped to the page; a rectangle wholly outside it counts as 0.
int32_t CountRectBlack(int32_t y0, int32_t x0, int32_t y1, int32_t x1) {
    const PageBitmap& p = RequirePage();
    int32_t a = x0 > 0 ? x0 : 0, b = x1 < p.width ? x1 : p.width;
    int32_t top = y0 > 0 ? y0 : 0, bottom = y1 < p.height ? y1 : p.height;
    int64_t count = 0;
    for (int32_t y = top; y < bottom; y++) count += CountBitsInRow(RowOf(p, y), a, b);
    return int32_t(count);
}

// Counts black pixels in rows y0 to y1 - 1 of one column, reading every second row when the space
// is large. The result is then an estimate.
int32_t CountColumnBlack(int32_t x, int32_t y0, int32_t y1, int32_t dominantSpaceX1024) {
    const PageBitmap& p = RequirePage();
    if (x < 0 || x >= p.width) return 0;
    int32_t top = y0 > 0 ? y0 : 0, bottom = y1 < p.height ? y1 : p.height;
    int32_t rows = bottom - top;
    if (rows <= 0) return 0;
    int64_t s = int64_t(16) * dominantSpaceX1024 / 102400;
    // Rounding up to even makes 3 count as 4, so sampling begins at a space of 19200 (16 * 19200 /
    // 102400 = 3), while 19199 gives 2 and reads every row.
    if (s % 2) s++;
    // Strokes are at least two rows thick at such spaces, so every other row
    // is enough.
    int32_t step = s < kSampleAboveSpace || rows <= 3 ? 1 : 2;
    const uint32_t* w = p.rows + int64_t(top) * p.wordsPerRow + (x >> 5);
    uint32_t bit = 1u << (x & 31);
    int64_t stride = int64_t(step) * p.wordsPerRow;
    int32_t count = 0, read = 0;
    for (int32_t r = 0; r < rows; r += step, w += stride, read++) count += (*w & bit) != 0;
    if (step == 1) return count;
    // An even height has exactly half its rows read, so doubling fits. Above 10 rows doubling is
    // used for odd heights too: 11 black rows have 6 read and give 12.
    if (rows % 2 == 0 || rows > 10) return count * 2;
    // Short odd heights are scaled by the rows really read: with 7 rows, 4 are read, and 3 black
    // ones give 3 * 7 / 4 = 5. Doubling could exceed the height.
    return count * rows / read;  // 5, 7 or 9 rows: 3, 4 or 5 read
}

// Whitens columns x0 to x1 - 1 of the live page, which is how the outline code erases and cuts
// out. Clipping to the width leaves the padding bits alone, and the vertical runs are not updated.
void ClearRowSpan(int32_t y, int32_t x0, int32_t x1) {
    const PageBitmap& p = RequirePage();
    if (y < 0 || y >= p.height) return;
    int32_t a = x0 > 0 ? x0 : 0, b = x1 < p.width ? x1 : p.width;
    if (a >= b) return;
    uint32_t* row = p.rows + int64_t(y) * p.wordsPerRow;
    for (int32_t i = a >> 5; i <= (b - 1) >> 5; i++) row[i] &= ~SpanMask(a, b, i);
}

// a / b rounded to the nearest integer, halves away from zero (b > 0).
static inline int64_t RoundedDiv(int64_t a, int64_t b) {
    // Integer division truncates towards zero, so a negative value is rounded as its positive
    // mirror: 5 / 2 gives 3 and -5 / 2 gives -3.
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// Walks the segment one pixel at a time along its steeper axis and counts the steps whose
// three-pixel window holds no ink. Between slopes 3/4 and 4/3 both axes are walked and the lower
// count wins. At least one test passes for any slope, and a segment of zero length gives 0.
int32_t CountSegmentGaps(int32_t y0, int32_t x0, int32_t y1, int32_t x1) {
    const PageBitmap& p = RequirePage();
    int64_t dy = y1 > y0 ? int64_t(y1) - y0 : int64_t(y0) - y1;
    int64_t dx = x1 > x0 ? int64_t(x1) - x0 : int64_t(x0) - x1;
    int32_t m = kMaxGapCount;
    if (4 * dy >= 3 * dx) {
        // Along rows: a window of 3 columns from the segment's column.
        int32_t ya = y0, xa = x0, yb = y1, xb = x1;
        // Ordering the ends downwards keeps the loop ascending and the divisor in the
        // interpolation positive.
        if (ya > yb) {
            std::swap(ya, yb);
            std::swap(xa, xb);
        }
        m = 0;
        for (int32_t r = ya; r < yb; r++) {
            // Interpolates the column for this row: from row 0, column 0 to row 4, column 2, rows
            // 0 to 3 give columns 0, 1, 1 and 2. The end row is not visited.
            int64_t c = xa + RoundedDiv(int64_t(r - ya) * (int64_t(xb) - xa), int64_t(yb) - ya);
            if (c < 0) c = 0;
            int64_t end = c + kGapWindow < p.width - 1 ? c + kGapWindow : p.width - 1;
            // Such a row is skipped and adds no gap, whereas the column pass below counts a column
            // off the page as a gap.
            if (end - c < kGapWindow || r < 0 || r >= p.height) continue;  // a window cut by the page's edge
            if (CountBitsInRow(RowOf(p, r), int32_t(c), int32_t(end)) == 0) m++;
        }
    }
    if (4 * dx >= 3 * dy) {
        // Along columns: rows r .. r + 2 from the segment's row; off the page is white.
        int32_t ya = y0, xa = x0, yb = y1, xb = x1;
        if (xa > xb) {
            std::swap(ya, yb);
            std::swap(xa, xb);
        }
        int32_t gaps = 0;
        for (int32_t c = xa; c < xb; c++) {
            int64_t r = ya + RoundedDiv(int64_t(c - xa) * (int64_t(yb) - ya), int64_t(xb) - xa);
            // A segment above the page is tested against the top rows instead.
            if (r < 0) r = 0;
            bool ink = false;
            if (c >= 0 && c < p.width) {
                for (int64_t k = r; k < r + kGapWindow && !ink; k++)
                    ink = k < p.height && IsBlack(p, c, int32_t(k));
            }
            gaps += !ink;
        }
        // If the row pass did not run, m still holds its starting value and acts as the cap.
        return gaps < m ? gaps : m;
    }
    return m < kMaxGapCount ? m : kMaxGapCount;
}

// Each byte of a row as its 8 pixels, one byte each, leftmost first.
static constexpr std::array<std::array<uint8_t, 8>, 256> kByteToPixels = [] {
    // Built at compile time with bit 0 first, matching the page's pixel order: 0x05 becomes 1, 0,
    // 1 and five zeros.
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (int b = 0; b < 256; b++)
        for (int k = 0; k < 8; k++) t[b][k] = uint8_t((b >> k) & 1);
    return t;
}();

// Expands a page rectangle into rowCount * columnCount bytes, 1 for black and 0 for white, in the
// caller's buffer. The rectangle may reach past any edge of the page.
void RowBitsToBytes(uint8_t* out, int32_t firstRow, int32_t firstColumn, int32_t rowCount,
                    int32_t columnCount) {
    const PageBitmap& p = RequirePage();
    if (rowCount <= 0 || columnCount <= 0) return;
    if (!out) RaiseEngineFatal("RowBitsToBytes without an output");
    int64_t ca = firstColumn > 0 ? firstColumn : 0;
    // The right edge is added in 64 bits so that a large column and count cannot overflow.
    int64_t cb = int64_t(firstColumn) + columnCount < p.width ? int64_t(firstColumn) + columnCount : p.width;
    for (int32_t i = 0; i < rowCount; i++) {
        int64_t y = int64_t(firstRow) + i;
        uint8_t* dst = out + int64_t(i) * columnCount;  // dst[c - firstColumn] is column c
        // Each byte is written once: the columns off the page are cleared, the
        // others filled from the row (a whole page is megabytes, cleared twice
        // it cost as much as the filling).
        if (y < 0 || y >= p.height || cb <= ca) {
            std::memset(dst, 0, size_t(columnCount));
            continue;
        }
        // Clears both margins. On a 40-pixel-wide page, first column -3 and 50 columns give 3
        // bytes on the left, 40 from the row and 7 on the right.
        std::memset(dst, 0, size_t(ca - firstColumn));
        std::memset(dst + (cb - firstColumn), 0, size_t(int64_t(firstColumn) + columnCount - cb));
        const uint32_t* row = RowOf(p, int32_t(y));
        int64_t c = ca;
        // Goes pixel by pixel up to a multiple of 8, so each byte taken by the next loop lies
        // within a single word.
        for (; c < cb && (c & 7); c++) dst[c - firstColumn] = (row[c >> 5] >> (c & 31)) & 1;
        for (; c + 8 <= cb; c += 8)
            std::memcpy(dst + (c - firstColumn), kByteToPixels[(row[c >> 5] >> (c & 31)) & 0xFF].data(), 8);
        for (; c < cb; c++) dst[c - firstColumn] = (row[c >> 5] >> (c & 31)) & 1;
    }
}

// Fills a region with its pixels and a table of row pointers, in two arena blocks left in the
// region. Both pointers must be null on entry, so that a block already held is not overwritten.
void ExtractRegionBytes(ByteRegion* region) {
    if (!region || region->rowStarts || region->pixels || region->rowCount <= 0 || region->columnCount <= 0)
        RaiseEngineFatal("ExtractRegionBytes on a filled or empty region");
    RequirePage();
    int64_t bytes = int64_t(region->rowCount) * region->columnCount;
    // RowBitsToBytes writes every byte, the ones off the page as 0.
    if (!ArenaAlloc(&region->pixels, bytes)) RaiseEngineFatal("no memory for a byte region");
    if (!ArenaAlloc(&region->rowStarts, int64_t(region->rowCount) * int64_t(sizeof(uint8_t*)))) {
        ArenaFree(&region->pixels);
        RaiseEngineFatal("no memory for a byte region");
    }
    // The row pointers point into the pixel block, so they are usable only as long as it lives;
    // rowStarts[i][j] is the pixel at firstRow + i, firstColumn + j.
    for (int32_t i = 0; i < region->rowCount; i++)
        region->rowStarts[i] = region->pixels + int64_t(i) * region->columnCount;
    RowBitsToBytes(region->pixels, region->firstRow, region->firstColumn, region->rowCount,
                   region->columnCount);
}

}  // namespace engine
