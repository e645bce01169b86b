// ocrtext.cpp: ReadTextLinesOCR and the cut of a line (see ocrtext.h).
#include "text/ocrtext.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reading/core/pagereading.h"
#include "resources/resourceids.h"
#include "text/ocritems.h"
#include "text/ocrlanguages.h"
#include "text/ocrmetrics.h"

namespace {

// EraseFrom stops when the depth reaches this, so depths 0 to 32 clear pixels and one starting
// pixel reaches ink at most 32 steps away. It also bounds the stack that the recursion can take on
// a large blot.
const int kMaxEraseDepth = 33;
const int kSkippedLineHeight = 9;  // a line this high or lower is not read
// Only this many characters of a text go into a slot's cells. The slot's length keeps the full
// count, so it can be larger than the number of cells filled.
const int kStoredCharacters = 15;

// Frees its block on every way out of a scope, exceptions included. It must not be copied, since
// both copies would free the same block; code that frees p early sets it to null.
struct FreedOcr {
    void* p;
    ~FreedOcr() { std::free(p); }
};

// Depth-first fill. A pixel is cleared before its neighbours are visited, and a cleared pixel no
// longer counts as ink, so the recursion never works on the same pixel twice.
void EraseFrom(uint8_t* cut, int32_t rowBytes, int32_t width, int32_t height, int32_t x, int32_t y, int kind,
               int depth) {
    if (depth >= kMaxEraseDepth || x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* row = cut + int64_t(y) * rowBytes;
    if (kind == kCutGrey) {
        if (row[x] > 127) return;
        row[x] = 255;
    } else {
        // Pixel 10, for example, is in byte 1 under mask 0x20, because 10 >> 3 is 1 and 10 & 7 is
        // 2.
        const uint8_t bit = uint8_t(0x80u >> (x & 7));
        if (!(row[x >> 3] & bit)) return;
        row[x >> 3] &= uint8_t(~bit);
    }
    // Neighbours outside the cut need no test here, as the called EraseFrom rejects them before it
    // touches memory.
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (dx || dy) EraseFrom(cut, rowBytes, width, height, x + dx, y + dy, kind, depth + 1);
}

// Swaps the nibbles, then the bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally
// 0x80. Page rows hold the leftmost pixel in the lowest bit, while a cut holds it in the top bit.
uint8_t ReversedBits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// A cut of one line, in a buffer of whole 32-byte rows from its first aligned
// address.
struct LineCut {
    // The address to free; rows points somewhere inside this block and must not be passed to free.
    // LineCut has no destructor, so whoever asks for the cut takes over the block.
    void* block = nullptr;
    uint8_t* rows = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0, height = 0;  // pixels handed to the library
    // Page position of the cut's pixel (0, 0). StoreText adds it to bring the library's positions
    // back to page coordinates.
    int32_t originX = 0, originY = 0;
    int kind = kCutBlackWhite;
    size_t bytes = 0;  // asked for
};

bool AllocateCut(LineCut* cut, int32_t rowBytes, int32_t height) {
    cut->rowBytes = rowBytes;
    // Aligning can skip up to 31 bytes at the front, which the extra 32 cover. The size is set
    // before the allocation so that a failure can still be reported with it.
    cut->bytes = size_t(rowBytes) * size_t(height) + 32;
    cut->block = AllocateTextMemory(cut->bytes);
    if (!cut->block) return false;
    // Rounds up to a multiple of 32: an address ending in 0x08 moves on to 0x20, and one already
    // aligned stays.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(cut->block) + 31) & ~uintptr_t(31);
    cut->rows = reinterpret_cast<uint8_t*>(at);
    std::memset(cut->rows, 0, size_t(rowBytes) * size_t(height));
    return true;
}

// Copies whole bytes, so the cut can start left of the wanted area. With left 13 and right 30
// (exclusive), bytes 1 to 3 are taken, width is 24 and originX is 8. It needs right > left.
bool CutBlackWhite(const TextPageImage& page, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   LineCut* cut) {
    const int32_t first = left / 8, last = (right - 1) / 8;
    const int32_t bytes = last - first + 1;
    cut->height = bottom - top;
    // Rounds the row up to a multiple of 32 bytes: 32 bytes of pixels need a row of 32, and 33
    // need one of 64.
    if (!AllocateCut(cut, (last - first) / 32 * 32 + 32, cut->height)) return false;
    cut->width = bytes * 8;
    cut->originX = 8 * first;
    cut->originY = top;
    cut->kind = kCutBlackWhite;
    // The masks blank the pixels of the edge bytes that lie outside left to right. For 13 and 30
    // they are 0x07 and 0xFC. When right is a multiple of 8 the last byte is kept whole, since the
    // shift by 8 would otherwise clear it.
    const uint8_t firstMask = uint8_t(0xFFu >> (left % 8));
    const uint8_t lastMask = right % 8 ? uint8_t(0xFFu << (8 - right % 8)) : uint8_t(0xFF);
    for (int32_t y = 0; y < cut->height; y++) {
        const uint8_t* from = page.bits + int64_t(top + y) * page.RowBytes() + first;
        uint8_t* to = cut->rows + int64_t(y) * cut->rowBytes;
        for (int32_t i = 0; i < bytes; i++) to[i] = ReversedBits(from[i]);
        // When the cut is a single byte wide, both masks fall on the same byte and only the pixels
        // common to both remain.
        to[0] &= firstMask;
        to[bytes - 1] &= lastMask;
    }
    return true;
}

bool CutGrey(const TextGreyImage& grey, int32_t left, int32_t top, int32_t right, int32_t bottom,
             LineCut* cut) {
    const int32_t width = right - left;
    cut->height = bottom - top;
    if (!AllocateCut(cut, (width - 1) / 32 * 32 + 32, cut->height)) return false;
    cut->width = width;
    cut->originX = left;
    cut->originY = top;
    cut->kind = kCutGrey;
    // The image stores its row length as 32-bit words less one, so 24 stands for 100 bytes.
    const int64_t stride = 4 * (int64_t(grey.rowWordsLess1) + 1);
    for (int32_t y = 0; y < cut->height; y++) {
        const uint8_t* from = grey.pixels + int64_t(top + y) * stride + left;
        uint8_t* to = cut->rows + int64_t(y) * cut->rowBytes;
        // Inverts the grey: a source value of 128 or more becomes 127 or less, which is what
        // EraseFrom takes for ink.
        for (int32_t x = 0; x < width; x++) to[x] = uint8_t(255 - from[x]);
    }
    return true;
}

// Erases, from every pixel of the cut's four edges, the ink that touches them.
void EraseCutBorder(LineCut* cut, int32_t left, int32_t right) {
    int32_t x0, x1;
    if (cut->kind == kCutBlackWhite) {
        // The wanted area starts inside the first byte, so its outer columns are counted from
        // there. With left 13 and right 30 they are 5 and 21, which are page columns 13 and 29
        // from originX 8.
        x0 = left % 8;
        x1 = left % 8 + right - left - 1;
    } else {
        x0 = 1;
        x1 = right - left - 2;
    }
    const int32_t h = cut->height;
    for (int32_t x = x0; x <= x1; x++) {
        EraseBorderInk(cut->rows, cut->rowBytes, cut->width, h, x, 0, cut->kind);
        EraseBorderInk(cut->rows, cut->rowBytes, cut->width, h, x, h - 1, cut->kind);
    }
    for (int32_t y = 0; y < h; y++) {
        EraseBorderInk(cut->rows, cut->rowBytes, cut->width, h, x0, y, cut->kind);
        EraseBorderInk(cut->rows, cut->rowBytes, cut->width, h, x1, y, cut->kind);
    }
}

// The glyphs and OCR lines being read, and the running state of the walk
// over the library's results.
struct OcrWalk {
    OcrGlyphRecord* glyphs;
    int glyphCount = 0;
    TextLineRecord* lines;
    int lineCount = 0;
    // Height of the tallest glyph stored since the last line was closed.
    int runningHeight = 0;
    bool pendingSpace = false;

    // Ends the line at the current glyph count, which is exclusive. With no glyph since the
    // previous close, the line is empty and has the same end as the one before. When the table is
    // full no line is added, but the height still starts afresh.
    void CloseLine() {
        if (lineCount < kMaxTextLines) {
            TextLineRecord& line = lines[lineCount++];
            line = {};
            line.end = int16_t(glyphCount);
            line.height = int16_t(runningHeight);
        }
        runningHeight = 0;
    }
};

void FillSlot(OcrGlyphSlot* slot, const IDRS::CMeaningEltTxt& text, uint8_t style) {
    *slot = {};
    const int length = std::max(0, text.GetLength());
    slot->length = uint16_t(std::min(length, 0xFFFF));
    const int status = std::clamp(text.GetStatus(), 0, 255);
    // Turns the status round into a percentage: 0 gives 100, 51 gives 80 and 255 gives 0.
    slot->confidence = uint8_t((255 - status) * 100 / 255);
    slot->style = style;
    const char16_t* buffer = text.GetBuffer();
    for (int i = 0; i < std::min(length, kStoredCharacters) && buffer; i++) slot->cells[i].code = buffer[i];
}

// The caller must have checked that a glyph record is left, as nothing is tested here.
void StoreText(OcrWalk* walk, const IDRS::CMeaningEltTxt& text, const LineCut& cut) {
    OcrGlyphRecord& g = walk->glyphs[walk->glyphCount];
    g = {};
    const IDRS::IDRS_RECT at = text.GetPosition();
    g.y0 = int16_t(at.top + cut.originY);
    g.x0 = int16_t(at.left + cut.originX);
    g.y1 = int16_t(at.bottom + cut.originY);
    g.x1 = int16_t(at.right + cut.originX);
    walk->runningHeight = std::max(walk->runningHeight, g.y1 - g.y0);
    g.flagsB |= kGlyphValid;
    if (walk->pendingSpace) g.flagsA |= kGlyphSpaceBefore;
    walk->pendingSpace = false;
    const uint32_t attributes = text.GetAttributes();
    const bool a = attributes & IDRS::kAttributeBold, b = attributes & IDRS::kAttributeItalic,
               c = attributes & IDRS::kAttributeUnderline;
    if (a) g.flagsA |= kGlyphAttributeA;
    if (b) g.flagsB |= kGlyphAttributeB;
    if (c) g.flagsB |= kGlyphAttributeC;
    // Gives 16 to 19: bold adds 1 and italic 2, while underline has only its flag. The
    // alternatives in the other slots get the same style.
    const uint8_t style = uint8_t(16 + (a ? 1 : 0) + (b ? 2 : 0));
    FillSlot(&g.slots[0], text, style);
    // This character also puts a space before the next glyph. The test must follow the reset of
    // pendingSpace above, or the new space would be lost.
    if (text.GetLength() > 0 && text.GetBuffer() && text.GetBuffer()[0] == 0x1F) {
        g.flagsA |= kGlyphUnitSeparator;
        walk->pendingSpace = true;
    }
    IDRS::CMeaningEltTxt alternative = text.GetAlternative();
    // Slots 1 to 5 follow the chain of alternatives, each asked from the one before; the first
    // null or empty one ends it.
    for (int s = 1; s < 6; s++) {
        if (alternative.IsNull() || alternative.GetLength() == 0) break;
        FillSlot(&g.slots[s], alternative, style);
        alternative = alternative.GetAlternative();
    }
    walk->glyphCount++;
}

// Walks the page's zones into glyphs and OCR lines.
void WalkResults(const IDRS::CPage& page, const LineCut& cut, OcrWalk* walk) {
    const int zones = page.GetZoneCount();
    for (int z = 0; z < zones; z++) {
        const IDRS::CZone zone = page.GetZoneAt(z);
        if (!zone.HasMeaning()) continue;
        const IDRS::CZoneMeaning meaning = zone.Meaning();
        // Format elements before a zone's first text are ignored, so leading line ends make no
        // empty lines.
        bool zoneStart = true;
        const int count = meaning.GetCount();
        for (int i = 0; i < count; i++) {
            const IDRS::CMeaningElt element = meaning.GetAt(i);
            const int type = element.GetMEType();
            if (type == IDRS::kMeaningText) {
                zoneStart = false;
                if (walk->glyphCount < kMaxOcrGlyphs) StoreText(walk, IDRS::CMeaningEltTxt(element), cut);
            } else if (type == IDRS::kMeaningFormat && !zoneStart) {
                const int format = IDRS::CMeaningEltFmtNfo(element).GetFmtNfoType();
                if (format == IDRS::kFormatLineEnd) {
                    walk->CloseLine();
                    walk->pendingSpace = false;
                } else if (format == IDRS::kFormatSpace) {
                    walk->pendingSpace = true;
                }
            }
        }
        // The zone's last text need not be followed by a line end, so the line is closed here too.
        walk->CloseLine();
        if (walk->glyphCount >= kMaxOcrGlyphs) return;
    }
}

// The library's page objects of one page; whatever way the step ends, they
// are given back and the library unloaded.
struct OcrSession {
    IDRS::COCRContext context;
    IDRS::CReader reader;
    IDRS::CPage page;
    bool loaded = true;
    // Runs once by hand and again from the destructor; loaded keeps the library from being
    // unloaded twice. The objects are released first because they belong to the library.
    void End() {
        page = {};
        reader = {};
        context = {};
        if (!loaded) return;
        loaded = false;
        // An exception that left the destructor would end the program, so it stops here.
        try {
            IDRS::CIDRS::Unload();
        } catch (const IDRS::IDRSException&) {
        }
    }
    ~OcrSession() { End(); }
};

}  // namespace

uint32_t CMyLineReader::ReadLine(uint32_t row, uint8_t* buffer, uint32_t bytes) {
    std::memcpy(buffer, rows_ + size_t(row) * rowBytes_, std::min(bytes, rowBytes_));
    return std::min(bytes, rowBytes_);
}

void EraseBorderInk(uint8_t* cut, int32_t rowBytes, int32_t width, int32_t height, int32_t x, int32_t y,
                    int kind) {
    EraseFrom(cut, rowBytes, width, height, x, y, kind, 0);
}

// Items are handed on only in the last step, after every line has been read. A library error or a
// failed allocation therefore adds no OCR items, and the result is true on those paths as well.
bool ReadTextLinesOCR(const TextPageImage& page, const TextGreyImage& grey, const StaveRecord* staves,
                      int staveCount, TextItemTables* items, const TextCharBox* boxes, int boxCount,
                      const TextLineRecord* lines, int lineCount) {
    IDRS::COCRContext context;
    // The session is made only after this succeeds, so a failed set-up does not lead to an unload.
    if (!SetUpOcrLibrary(&context)) return true;
    OcrSession session;
    session.context = context;

    FreedOcr glyphMemory{AllocateTextMemory(size_t(kMaxOcrGlyphs) * sizeof(OcrGlyphRecord))};
    FreedOcr lineMemory{glyphMemory.p ? AllocateTextMemory(size_t(kMaxTextLines) * sizeof(TextLineRecord))
                                      : nullptr};
    if (!glyphMemory.p || !lineMemory.p) return true;
    OcrWalk walk{static_cast<OcrGlyphRecord*>(glyphMemory.p), 0, static_cast<TextLineRecord*>(lineMemory.p)};

    const bool useGrey = grey.pixels != nullptr;
    const int32_t pad = useGrey ? 4 : 3;
    try {
        session.reader = IDRS::CReader::Create();
        session.reader.SetOCRParameters(session.context);
        session.page = IDRS::CPage::Create();
        int first = 0;
        for (int l = 0; l < lineCount && walk.glyphCount < kMaxOcrGlyphs; l++) {
            const int end = std::min<int>(lines[l].end, boxCount);
            const int from = first;
            // Boxes up to here are used up, even when the line is skipped below. A line whose end
            // does not pass this point has no boxes of its own.
            first = std::max(first, end);
            if (end <= from) continue;
            int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
            for (int b = from; b < end; b++) {
                left = std::min(left, boxes[b].left);
                right = std::max<int32_t>(right, boxes[b].right);
                top = std::min<int32_t>(top, boxes[b].top);
                bottom = std::max<int32_t>(bottom, boxes[b].bottom);
            }
            if (bottom - top <= kSkippedLineHeight) continue;
            left = std::clamp(left, 0, page.width);
            right = std::clamp(right, left, page.width);
            top = std::clamp(top, 0, page.height);
            bottom = std::clamp(bottom, top, page.height);
            // Boxes wholly beside the page clamp to zero width, which the cuts cannot take.
            if (right <= left) continue;
            // A side gets its margin only where the page has more than pad pixels beyond it: with
            // pad 3, left 4 becomes 1, but left 3 stays.
            const bool padLeft = left > pad, padRight = right<page.width - pad, padTop = top> pad,
                       padBottom = bottom < page.height - pad;
            const int32_t l0 = padLeft ? left - pad : left, r0 = padRight ? right + pad : right,
                          t0 = padTop ? top - pad : top, b0 = padBottom ? bottom + pad : bottom;

            LineCut cut;
            const bool made =
                useGrey ? CutGrey(grey, l0, t0, r0, b0, &cut) : CutBlackWhite(page, l0, t0, r0, b0, &cut);
            FreedOcr cutMemory{cut.block};
            if (!made) {
                if (GetPageReadingHooks().showAllocFailure)
                    GetPageReadingHooks().showAllocFailure(IDS_NO_MEMORY_TO_READ_PAGE, cut.bytes);
                return true;
            }
            // Without a margin on some side, the cut's edge is the edge of the characters
            // themselves, and erasing from it would eat them.
            if (padLeft && padRight && padTop && padBottom) EraseCutBorder(&cut, l0, r0);
            {
                CMyLineReader reader(cut.rows, uint32_t(cut.rowBytes));
                session.page.SetSourceImage(cut.width, cut.height,
                                            useGrey ? IDRS::kIdrsImageGrey : IDRS::kIdrsImageBlackWhite,
                                            std::max(72, int(page.dpi)), reader, 1);
            }
            // The cut's rows are gone from here on, before the slow recognition starts.
            // WalkResults uses only the cut's origin.
            std::free(cutMemory.p);
            cutMemory.p = nullptr;
            session.reader.SetOrientationDetectionParameters(0, 0);
            session.reader.Analyze(session.page, 0);
            session.reader.Recognize(session.page, 0, 0);
            WalkResults(session.page, cut, &walk);
        }
    } catch (const IDRS::IDRSException&) {
        // The library could not read the page: none of its lines make items.
        return true;
    }
    // Gives the library back before the remaining steps, which work on the glyph and line records
    // alone.
    session.End();

    GetOcrLineData(walk.glyphs, walk.lines, walk.lineCount, page.dpi);
    MarkLyricRows(walk.glyphs, walk.lines, walk.lineCount, staves, staveCount, page.dpi);
    if (GetTextPassSeam().ocrLinesRead)
        GetTextPassSeam().ocrLinesRead(walk.glyphs, walk.glyphCount, walk.lines, walk.lineCount);
    VoteLineAttributes(walk.glyphs, walk.lines, walk.lineCount);
    MakeOcrTextItems(walk.glyphs, walk.lines, walk.lineCount, staves, staveCount, page.dpi, items);
    return true;
}
