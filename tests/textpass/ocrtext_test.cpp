// The OCR of text lines through the scripted library: what the step stores of
// each element, where it cuts, what it skips, and how every failure of the
// library leaves the page without OCR items and the library unloaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ocr/idrs.h"
#include "reading/core/pagereading.h"
#include "resources/resourceids.h"
#include "text/ocrlanguages.h"
#include "text/ocrtext.h"

namespace ocrtext_test {

using IDRS::CannedElement;
using IDRS::CannedZone;
using IDRS::OcrCall;

// The width is a multiple of 32 so that a row is a whole number of 32-bit words: 640 pixels are 80
// bytes, or 20 words.
const int kWidth = 640, kHeight = 400, kDpi = 300;

// A white 1-bit page with inked rectangles.
struct Page {
    // 80 bytes by 400 rows, zeroed; a clear bit is white, so a new page is blank.
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(kWidth / 8) * kHeight);
    // The image borrows the bits through a bare pointer, so the Page must outlive the read and its
    // vector must not be replaced meanwhile.
    TextPageImage image() const {
        TextPageImage p;
        p.bits = bits.data();
        // The row length is given as words less one: 640 / 32 - 1 = 19.
        p.rowWordsLess1 = kWidth / 32 - 1;
        p.width = kWidth;
        p.height = kHeight;
        p.dpi = kDpi;
        return p;
    }
    // Right and bottom are exclusive, and the lowest bit of a byte is its leftmost pixel: x 10
    // sets bit 2 of byte 1. Nothing is clipped, so the rectangle must lie on the page.
    void Ink(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; y++)
            for (int x = left; x < right; x++)
                bits[size_t(y) * (kWidth / 8) + x / 8] |= uint8_t(1u << (x % 8));
    }
};

CannedElement Text(std::u16string text, int left, int right, uint32_t attributes = 0, int status = 0) {
    CannedElement e;
    e.text = std::move(text);
    // The order is top, left, bottom, right, in pixels of the cut. The rows 10 to 40 are fixed,
    // which gives the line height of 30 checked below.
    e.position = {10, left, 40, right};
    e.attributes = attributes;
    e.status = status;
    return e;
}
CannedElement Format(int type) {
    CannedElement e;
    e.type = IDRS::kMeaningFormat;
    e.formatType = type;
    return e;
}

struct Read {
    std::vector<OcrGlyphRecord> glyphs;
    std::vector<TextLineRecord> lines;
};
Read& LastRead() {
    static Read read;
    return read;
}
// Installed as the ocrLinesRead seam. It copies both arrays, so a test can look at them after
// ReadLines has returned.
void Record(const OcrGlyphRecord* glyphs, int glyphCount, const TextLineRecord* lines, int lineCount) {
    LastRead().glyphs.assign(glyphs, glyphs + glyphCount);
    LastRead().lines.assign(lines, lines + lineCount);
}

// The number of allocations that still succeed. Zero fails the next one, a positive number counts
// down to zero, and a negative number is never counted, so nothing fails.
int& AllocationsLeft() {
    static int left;
    return left;
}
unsigned& ShownMessage() {
    static unsigned id;
    return id;
}

class OcrTextTest : public ::testing::Test {
protected:
    // The tests that loop over rows also call this by hand, so it must reset whatever an earlier
    // row left behind, not just prepare a fresh fixture.
    void SetUp() override {
        TextPassSeam seam;
        seam.ocrLinesRead = Record;
        seam.allocate = [](size_t bytes) -> void* {
            if (AllocationsLeft() == 0) return nullptr;
            if (AllocationsLeft() > 0) AllocationsLeft()--;
            return std::malloc(bytes);
        };
        SetTextPassSeam(seam);
        AllocationsLeft() = -1;
        ShownMessage() = 0;
        PageReadingHooks hooks;
        hooks.showAllocFailure = [](unsigned id, size_t) { ShownMessage() = id; };
        SetPageReadingHooks(hooks);
        // Without this, a run that ends before reporting its lines would still show the glyphs of
        // the run before.
        LastRead() = {};
        IDRS::ResetOcrActivity();
        TextLanguage = 0;
        // Language 0 is both the chosen one and the sole one installed, so the outcome does not
        // depend on which languages an earlier test enabled.
        std::fill(std::begin(OcrLanguageInstalled), std::end(OcrLanguageInstalled), false);
        OcrLanguageInstalled[0] = true;
    }
    // The script, seam and hooks live outside the fixture, so they are put back for the tests that
    // follow.
    void TearDown() override {
        IDRS::ClearOcrScript();
        SetTextPassSeam({});
        SetPageReadingHooks({});
    }

    // One text-pass line per box (left, top, right, bottom), read.
    void ReadLines(const std::vector<TextCharBox>& boxes) {
        std::vector<TextLineRecord> lines(boxes.size());
        for (size_t i = 0; i < boxes.size(); i++) {
            lines[i] = {};
            // A line's end is the index after its last box, so line i owns box i and no other.
            lines[i].end = int16_t(i + 1);
        }
        // The counts start at zero on the same arrays, so a repeated call overwrites the items of
        // the one before.
        items_ = TextItemTables{shortItems_.get(), 0, longItems_.get(), 0};
        // The grey image is left empty, so the cut is made from the 1-bit page.
        ReadTextLinesOCR(page_.image(), TextGreyImage{}, nullptr, 0, &items_, boxes.data(), int(boxes.size()),
                         lines.data(), int(lines.size()));
    }
    int ItemCount() const { return items_.shortCount + items_.longCount; }

    Page page_;
    std::unique_ptr<ShortTextItem[]> shortItems_{new ShortTextItem[kMaxShortTextItems]()};
    std::unique_ptr<TextItem[]> longItems_{new TextItem[kMaxTextItems]()};
    TextItemTables items_{};
};

// In this record both horizontal edges come first: left 100, right 300, then top 100, bottom 140,
// so the line is 40 rows high.
const TextCharBox kLine{100, 300, 100, 140, 0};

TEST_F(OcrTextTest, StatusBecomesConfidenceAndLongTextsKeepTheirLength) {
    IDRS::OcrScript script;
    CannedElement longText = Text(u"abcdefghijklmnopqrst", 60, 100, 0, 0);
    CannedElement alternative = Text(u"x", 0, 0);
    longText.alternatives = {
        {u"o", 40 },
        {u"0", 200}
    };
    // Status counts downwards and the division truncates: 0 gives 100, 255 gives 0, and 128 gives
    // (255 - 128) * 100 / 255 = 49.
    script.images = {{CannedZone{
        true, {Text(u"a", 0, 10, 0, 0), Text(u"b", 12, 20, 0, 255), Text(u"c", 22, 30, 0, 128), longText}}}};
    IDRS::SetOcrScript(script);
    ReadLines({kLine});
    const auto& g = LastRead().glyphs;
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].slots[0].confidence, 100);
    EXPECT_EQ(g[1].slots[0].confidence, 0);
    EXPECT_EQ(g[2].slots[0].confidence, 49);
    EXPECT_EQ(g[3].slots[0].length, 20) << "the length the library gave";
    // The fifteenth letter of the text. Slot 0 holds the element's own text; its alternatives
    // follow from slot 1 in the order given.
    EXPECT_EQ(g[3].slots[0].cells[14].code, u'o');
    EXPECT_EQ(g[3].slots[1].cells[0].code, u'o');
    EXPECT_EQ(g[3].slots[1].confidence, (255 - 40) * 100 / 255);
    EXPECT_EQ(g[3].slots[2].cells[0].code, u'0');
    EXPECT_EQ(g[3].slots[3].length, 0) << "no third alternative";
    // The box is in page pixels: the cut starts 3 pixels above and at the byte
    // holding the padded left edge.
    EXPECT_EQ(g[0].y0, 10 + 97);
    // The line starts at 100, less 3 pixels of padding is 97, and 97 / 8 * 8 = 96 is the start of
    // the byte holding it.
    EXPECT_EQ(g[0].x0, 0 + 96);
}

TEST_F(OcrTextTest, FormatElementsPartWordsAndLinesButNotAtAZoneStart) {
    IDRS::OcrScript script;
    script.images = {
        {CannedZone{true,
                    {Format(IDRS::kFormatLineEnd), Format(IDRS::kFormatSpace), Text(u"A", 0, 10),
                     Format(IDRS::kFormatSpace), Text(u"B", 20, 30), Format(IDRS::kFormatLineEnd),
                     Text(u"C", 40, 50)}},
         CannedZone{false, {Text(u"D", 60, 70)}}, CannedZone{true, {}}}
    };
    IDRS::SetOcrScript(script);
    ReadLines({kLine});
    const auto& g = LastRead().glyphs;
    const auto& l = LastRead().lines;
    // A, B and C remain. D is in the zone whose first field is false.
    ASSERT_EQ(g.size(), 3u) << "a zone without meaning is passed over";
    EXPECT_FALSE(g[0].flagsA & kGlyphSpaceBefore) << "a space at a zone start sets nothing";
    EXPECT_TRUE(g[1].flagsA & kGlyphSpaceBefore);
    EXPECT_FALSE(g[2].flagsA & kGlyphSpaceBefore) << "a line end clears a pending space";
    ASSERT_EQ(l.size(), 3u) << "the line end, the zone's end, and the empty zone's end";
    // Line ends are exclusive glyph indexes: A and B make the first line, C the second, and the
    // empty zone closes a third line with no glyph, which repeats 3.
    EXPECT_EQ(l[0].end, 2);
    EXPECT_EQ(l[1].end, 3);
    EXPECT_EQ(l[2].end, 3);
    EXPECT_EQ(l[0].height, 30);
}

TEST_F(OcrTextTest, UnitSeparatorAndAttributesAreFlagged) {
    IDRS::OcrScript script;
    script.images = {{CannedZone{true,
                                 {Text(u"a", 0, 10, IDRS::kAttributeBold | IDRS::kAttributeUnderline),
                                  Text(u"\x1F", 12, 14), Text(u"b", 20, 30, IDRS::kAttributeItalic)}}}};
    IDRS::SetOcrScript(script);
    ReadLines({kLine});
    const auto& g = LastRead().glyphs;
    ASSERT_EQ(g.size(), 3u);
    EXPECT_TRUE(g[0].flagsA & kGlyphAttributeA);
    EXPECT_TRUE(g[0].flagsB & kGlyphAttributeC);
    // Bold and underline together give 17; the underline shows in flagsB and not in the style.
    EXPECT_EQ(g[0].slots[0].style, 17);
    EXPECT_TRUE(g[1].flagsA & kGlyphUnitSeparator);
    EXPECT_TRUE(g[2].flagsA & kGlyphSpaceBefore) << "the separator starts a new word";
    EXPECT_TRUE(g[2].flagsB & kGlyphAttributeB);
    EXPECT_EQ(g[2].slots[0].style, 18);
}

TEST_F(OcrTextTest, LinesOfNineRowsOrLessAreNotRead) {
    IDRS::SetOcrScript({});
    // The first line is 9 rows high and is skipped, the second is 10 and is read, so a single
    // source image reaches the library.
    ReadLines({
        {100, 300, 100, 109, 0},
        {100, 300, 200, 210, 0}
    });
    EXPECT_EQ(IDRS::GetOcrActivity().sourceImages, 1);
    // The cut has 3 rows of padding above and 3 below the 10 rows of the line.
    EXPECT_EQ(IDRS::GetOcrActivity().lastHeight, 10 + 6);
}

TEST_F(OcrTextTest, NoLinesStillSetsUpAndUnloads) {
    IDRS::SetOcrScript({});
    ReadLines({});
    EXPECT_EQ(IDRS::GetOcrActivity().contexts, 1);
    EXPECT_EQ(IDRS::GetOcrActivity().unloads, 1);
    EXPECT_FALSE(IDRS::GetOcrActivity().loaded);
}

// A failure anywhere in the library, or of the step's own memory, gives the
// page no OCR items, even for lines read before it, and unloads the library.
TEST_F(OcrTextTest, EveryFailureLeavesNoItemsAndTheLibraryUnloaded) {
    struct Row {
        const char* name;
        OcrCall failAt;
        // Counted from 1 among the calls of the failAt kind, so 2 lets the first such call
        // succeed.
        int failOnCall;
        int allocations;  // -1: all succeed
        unsigned message;
    };
    // The last three rows fail memory and not the library. The allocations come in the order glyph
    // array, line array, then a cut for each line, so 3 lets the first line's cut through and
    // fails the second. That is the one row that shows a message.
    const Row rows[] = {
        {"module set-up",       OcrCall::kSetupModule,    1, -1, 0                         },
        {"context",             OcrCall::kCreateContext,  1, -1, 0                         },
        {"work depth",          OcrCall::kSetWorkDepth,   1, -1, 0                         },
        {"reader",              OcrCall::kCreateReader,   1, -1, 0                         },
        {"page",                OcrCall::kCreatePage,     1, -1, 0                         },
        {"second source image", OcrCall::kSetSourceImage, 2, -1, 0                         },
        {"analysis",            OcrCall::kAnalyze,        1, -1, 0                         },
        {"second recognition",  OcrCall::kRecognize,      2, -1, 0                         },
        {"zones",               OcrCall::kGetZoneAt,      2, -1, 0                         },
        {"an element",          OcrCall::kReadElement,    5, -1, 0                         },
        {"glyph array",         OcrCall::kNone,           1, 0,  0                         },
        {"line array",          OcrCall::kNone,           1, 1,  0                         },
        {"second line's cut",   OcrCall::kNone,           1, 3,  IDS_NO_MEMORY_TO_READ_PAGE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        IDRS::OcrScript script;
        // One canned image per line, so a failure at the second image or recognition comes after
        // the first line has been read.
        script.images = {{CannedZone{true, {Text(u"Largo", 0, 50)}}},
                         {CannedZone{true, {Text(u"Presto", 0, 50)}}}};
        script.failAt = row.failAt;
        script.failOnCall = row.failOnCall;
        IDRS::SetOcrScript(script);
        AllocationsLeft() = row.allocations;
        ReadLines({
            kLine, {100, 300, 200, 240, 0}
        });
        EXPECT_EQ(ItemCount(), 0);
        EXPECT_FALSE(IDRS::GetOcrActivity().loaded);
        EXPECT_EQ(ShownMessage(), row.message);
    }
    // The same two lines with no failure set. This shows that the zero counts above come from the
    // failures and not from a script that yields nothing.
    SetUp();
    IDRS::OcrScript script;
    script.images = {{CannedZone{true, {Text(u"Largo", 0, 50)}}},
                     {CannedZone{true, {Text(u"Presto", 0, 50)}}}};
    IDRS::SetOcrScript(script);
    ReadLines({
        kLine, {100, 300, 200, 240, 0}
    });
    EXPECT_EQ(ItemCount(), 2) << "without a failure both lines make items";
}

// The 1-bit cut: bits turned to the top-bit-leftmost order, pixels outside
// the padded line cleared, and ink running into the margin erased when the
// line could be padded on all four sides.
TEST_F(OcrTextTest, TheCutKeepsTheLineAndDropsInkFromTheMargin) {
    struct Row {
        const char* name;
        TextCharBox line;
        bool erased;
    };
    // Left 101 leaves room for 3 pixels of padding, left 0 does not. The stroke is the same in
    // both rows, so the padding alone decides whether it is erased.
    const Row rows[] = {
        {"inside the page",  {101, 150, 100, 140, 0}, true },
        {"at the left edge", {0, 150, 100, 140, 0},   false}
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        page_ = Page();
        page_.Ink(row.line.left + 5, 110, row.line.left + 15, 130);  // a letter
        page_.Ink(row.line.left + 20, 80, row.line.left + 22, 160);  // a stroke crossing the cut
        IDRS::SetOcrScript({});
        ReadLines({row.line});
        const IDRS::OcrActivity& a = IDRS::GetOcrActivity();
        // The left edge of the cut in page pixels: 101 - 3 = 98 rounds down to 96, and 0 stays 0.
        const int originX = (row.line.left > 3 ? row.line.left - 3 : row.line.left) / 8 * 8;
        const int originY = 97;
        // Maps a page pixel to its bit in the cut the library received, where the top bit is
        // leftmost: cut column 10 is bit 5 of byte 1.
        auto ink = [&](int pageX, int pageY) {
            const int x = pageX - originX, y = pageY - originY;
            return (a.lastRows[size_t(y) * a.lastRowBytes + size_t(x / 8)] >> (7 - x % 8)) & 1;
        };
        EXPECT_EQ(a.lastType, IDRS::kIdrsImageBlackWhite);
        EXPECT_TRUE(ink(row.line.left + 5, 110)) << "the letter stays";
        // This point lies inside the line, so erasing follows connected ink inwards and does not
        // stop at the margin.
        EXPECT_EQ(bool(ink(row.line.left + 20, 120)), !row.erased);
        if (row.line.left > 3) {
            EXPECT_FALSE(ink(originX, 120)) << "left of the padded line";
        }
    }
}

TEST(EraseBorderInkTest, ClearsConnectedInkAtMost33CallsDeep) {
    // A one-row line of 40 ink pixels, top bit leftmost.
    std::vector<uint8_t> cut(32, 0xFF);
    // Starting at pixel 0, each call clears one pixel and moves to the next, so 33 calls clear
    // pixels 0 to 32. That is four whole bytes and the top bit of the fifth.
    EraseBorderInk(cut.data(), 32, 40, 1, 0, 0, kCutBlackWhite);
    EXPECT_EQ(cut[0], 0);
    EXPECT_EQ(cut[3], 0);
    EXPECT_EQ(cut[4], 0x7F) << "pixel 32 is the 33rd call and cleared; 33 stays";
    std::vector<uint8_t> grey(64, 0);
    grey[3] = 200;
    // Grey ink is cleared to 255, not 0. The spread takes pixels 0 to 2 and stops at pixel 3,
    // whose value of 200 counts as white, so the black beyond it stays.
    EraseBorderInk(grey.data(), 64, 8, 1, 0, 0, kCutGrey);
    EXPECT_EQ(grey[0], 255);
    EXPECT_EQ(grey[2], 255);
    EXPECT_EQ(grey[4], 0) << "white stops the spread";
}

}  // namespace ocrtext_test
