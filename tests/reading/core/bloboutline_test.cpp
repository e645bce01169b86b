// The outline tracer with the shipped move table: the boxes of drawn shapes
// against the shapes' own extents, and the window, stroke and cap rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../pipeline/pagedrawing.h"
#include "reading/core/bloboutline.h"
#include "reading/core/readingjob.h"

namespace bloboutline_test {

using pagedrawing::Page;

// Reads the file in binary mode, byte for byte. A file that cannot be opened gives an empty vector
// and no error, so a wrong data path first shows at the size check in SetUp.
std::vector<uint8_t> ShippedMoveTable() {
    std::ifstream in(std::string(MERROWDALE_PROGRAM_DATA) + "/otable", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using Box = std::tuple<int, int, int, int>;  // x0, y0, x1, y1

// The fixture owns the move table and the box list because BlobTraceParams holds bare pointers to
// both. Parameters made by Params are therefore good only within the same test, and only until
// Params is called again.
class BlobOutlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        table_ = ShippedMoveTable();
        ASSERT_EQ(size_t(kBlobMoveTableBytes), table_.size());
        RebuildTraceTable();
        // The flag is a global: it is cleared before and after a test, so that the test which sets
        // it cannot cancel the traces of the tests that follow.
        ReadingAbortFlag = 0;
    }
    void TearDown() override { ReadingAbortFlag = 0; }

    // The whole page as the window, generous limits, every pixel sampled
    // (100 dpi gives steps of one column and one row).
    BlobTraceParams Params(const Page& page, int cap = 64) {
        // Refills the shared list with blank boxes. An earlier BlobTraceParams points into the
        // same vector, so its results are wiped, or left dangling if a larger cap moves the
        // storage.
        boxes_.assign(size_t(cap), BlobBox{});
        BlobTraceParams p;
        p.scanLeft = 0;
        p.scanTop = 0;
        p.scanRight = page.width - 1;
        p.scanBottom = page.height - 1;
        p.moveTable = table_.data();
        p.minWidth = 0;
        p.maxWidth = 200;
        p.minHeight = 0;
        p.maxHeight = 200;
        p.stepLimit = 4000;
        p.boxes = boxes_.data();
        p.boxCap = cap;
        return p;
    }
    std::vector<Box> Trace(Page& page, BlobTraceParams& p, int dpi = 100) {
        // The row length goes in as its count of 32-bit words less one: a row of 12 bytes gives 12
        // / 4 - 1 = 2.
        TraceBlobOutlines(page.bits.data(), page.rowBytes / 4 - 1, page.height, dpi, p);
        std::vector<Box> out;
        // Boxes put in the list before the call are counted in boxCount too, so they come back
        // ahead of the newly traced ones.
        for (int i = 0; i < p.boxCount; i++)
            out.emplace_back(p.boxes[i].X0(), p.boxes[i].Y0(), p.boxes[i].X1(), p.boxes[i].Y1());
        return out;
    }

    std::vector<uint8_t> table_;
    std::vector<BlobBox> boxes_;
};

// The 8-connected shapes of a page, by flood fill: their inclusive boxes.
std::set<Box> ShapeBoxes(const Page& page) {
    // A pixel is marked as seen when it is pushed, not when it is popped; otherwise several
    // neighbours could push the same pixel and the stack would grow needlessly.
    std::vector<uint8_t> seen(size_t(page.width) * page.height, 0);
    std::set<Box> boxes;
    for (int y = 0; y < page.height; y++)
        for (int x = 0; x < page.width; x++) {
            if (!page.Black(x, y) || seen[size_t(y) * page.width + x]) continue;
            Box b{x, y, x, y};
            std::vector<std::pair<int, int>> stack{
                {x, y}
            };
            seen[size_t(y) * page.width + x] = 1;
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                b = {std::min(std::get<0>(b), cx), std::min(std::get<1>(b), cy), std::max(std::get<2>(b), cx),
                     std::max(std::get<3>(b), cy)};
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int nx = cx + dx, ny = cy + dy;
                        // The bounds are tested before the index into seen is formed: nx = -1
                        // would otherwise land on the last pixel of the row above.
                        if (nx < 0 || ny < 0 || nx >= page.width || ny >= page.height) continue;
                        if (!page.Black(nx, ny) || seen[size_t(ny) * page.width + nx]) continue;
                        seen[size_t(ny) * page.width + nx] = 1;
                        stack.emplace_back(nx, ny);
                    }
            }
            boxes.insert(b);
        }
    return boxes;
}

// Boxes include their last row and column, so side 1 gives equal corners, (30, 20, 30, 20), and
// side 20 ends at (49, 39).
TEST_F(BlobOutlineTest, FilledSquareGivesItsInclusiveBox) {
    for (int side : {1, 2, 3, 7, 20}) {
        SCOPED_TRACE(side);
        Page page(96, 64);
        page.Fill(30, 20, 30 + side - 1, 20 + side - 1);
        BlobTraceParams p = Params(page);
        EXPECT_EQ(std::vector<Box>({
                      {30, 20, 30 + side - 1, 20 + side - 1}
        }),
                  Trace(page, p));
    }
}

// Random shapes kept apart, so that each stays its own 8-connected shape:
// discs, bars, thin diagonals, rings, crosses and random walks of a 3 x 3
// brush. Every shape gets its exact box. (A walk that has to come back out of
// a one-pixel dent beside its first position closes there, short of the whole
// shape: the closing rule, the position after the first move met again, is
// the tracer's; the brush keeps such dents out of these shapes.)
void DrawRandomShape(Page& page, std::mt19937& rng, int x0, int y0, int size) {
    std::uniform_int_distribution<int> pick(0, 5), coord(0, size - 1);
    switch (pick(rng)) {
    case 0:
        pagedrawing::DrawHead(page, x0 + size / 2, y0 + size / 2, 3 + coord(rng) % (size - 3),
                              3 + coord(rng) % (size - 3));
        break;
    case 1:
        // With size 14 the first corner falls at offsets 0 to 6 and the last at 7 to 13, so the
        // bar is never empty and stays in its cell.
        page.Fill(x0 + coord(rng) / 2, y0 + coord(rng) / 2, x0 + size / 2 + coord(rng) / 2,
                  y0 + size / 2 + coord(rng) / 2);
        break;
    case 2: {
        const bool rising = coord(rng) % 2;
        // Successive pixels meet only at their corners, so this shape stays whole only for a
        // tracer that follows all eight directions.
        for (int i = 0; i < size; i++) page.Set(x0 + i, y0 + (rising ? size - 1 - i : i));
        break;
    }
    case 3:
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                // Doubled coordinates put the centre of an even size between two pixels. For size
                // 14 dx runs from -13 to 13, and the ring lies between radii 9 and 13 in these
                // units, 4.5 to 6.5 pixels.
                int dx = 2 * x - size + 1, dy = 2 * y - size + 1, r = dx * dx + dy * dy;
                if (r <= (size - 1) * (size - 1) && r >= (size - 5) * (size - 5)) page.Set(x0 + x, y0 + y);
            }
        break;
    case 4: {
        page.Fill(x0 + size / 2, y0, x0 + size / 2, y0 + size - 1);
        // The row spans the full width, so it crosses the middle column wherever it falls and the
        // two bars stay one shape.
        const int row = coord(rng);
        page.Fill(x0, y0 + row, x0 + size - 1, y0 + row);
        break;
    }
    default: {
        // The start is not clamped: at size 14 the first brush may cover offsets 13 to 15. The
        // next position is at most 11, whose brush reaches 13, so the walk stays connected, and
        // columns 16 and 17 stay white before the next cell at 18.
        int x = coord(rng), y = coord(rng);
        for (int i = 0; i < 3 * size; i++) {
            page.Fill(x0 + x, y0 + y, x0 + x + 2, y0 + y + 2);
            x = std::clamp(x + int(rng() % 3) - 1, 0, size - 3);
            y = std::clamp(y + int(rng() % 3) - 1, 0, size - 3);
        }
    }
    }
}

TEST_F(BlobOutlineTest, EveryShapeOfGeneratedPagesGetsItsExactBox) {
    std::mt19937 rng(53);
    const int kCell = 18, kSize = 14;
    for (int pageIndex = 0; pageIndex < 40; pageIndex++) {
        SCOPED_TRACE(pageIndex);
        Page page(8 * kCell + 4, 6 * kCell + 4);
        for (int row = 0; row < 6; row++)
            for (int column = 0; column < 8; column++)
                DrawRandomShape(page, rng, 3 + column * kCell, 3 + row * kCell, kSize);
        BlobTraceParams p = Params(page, 100);
        std::vector<Box> traced = Trace(page, p);
        std::set<Box> expected = ShapeBoxes(page);
        // Comparing sets hides a box returned twice, so the number of traced boxes is compared as
        // well.
        EXPECT_EQ(expected, std::set<Box>(traced.begin(), traced.end()));
        EXPECT_EQ(expected.size(), traced.size()) << "a shape traced twice";
    }
}

TEST_F(BlobOutlineTest, ShapeTouchingTheWindowEdgeIsNeverReturned) {
    struct EdgeCase {
        const char* name;
        int x0, y0, x1, y1;
    };
    const EdgeCase cases[] = {
        {"left edge",   10, 30, 16, 36},
        {"right edge",  50, 30, 60, 36},
        {"top edge",    30, 10, 36, 16},
        {"bottom edge", 30, 50, 36, 60},
        {"inside",      30, 30, 36, 36},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(96, 96);
        page.Fill(c.x0, c.y0, c.x1, c.y1);
        BlobTraceParams p = Params(page);
        // The window is smaller than the page, so it is the window's edge that counts: a shape
        // with a pixel on column or row 10 or 60 is dropped although the page goes on beyond it.
        p.scanLeft = p.scanTop = 10;
        p.scanRight = p.scanBottom = 60;
        std::vector<Box> found = Trace(page, p);
        if (std::string(c.name) == "inside")
            EXPECT_EQ(std::vector<Box>({
                          {30, 30, 36, 36}
            }),
                      found);
        else
            EXPECT_TRUE(found.empty());
    }
}

TEST_F(BlobOutlineTest, SampleOnAStemTallerThanMaxHeightIsSkipped) {
    Page page(96, 128);
    page.Fill(40, 10, 41, 110);  // a stem of 101 rows
    page.Fill(42, 60, 45, 63);   // a small shape touching it
    page.Fill(70, 60, 73, 63);   // a shape alone
    BlobTraceParams p = Params(page);
    p.maxWidth = p.maxHeight = 40;
    // The small shape adjoins the stem at column 42, so the two are one shape 101 rows tall, over
    // the limit of 40. No box may come back for the part that would fit by itself.
    EXPECT_EQ(std::vector<Box>({
                  {70, 60, 73, 63}
    }),
              Trace(page, p));
}

TEST_F(BlobOutlineTest, ReturnsAtOnceWhenTheCapIsReached) {
    Page page(96, 64);
    for (int i = 0; i < 5; i++) page.Fill(5 + 18 * i, 20, 10 + 18 * i, 25);
    BlobTraceParams p = Params(page, 2);
    EXPECT_EQ(std::vector<Box>({
                  {5,  20, 10, 25},
                  {23, 20, 28, 25}
    }),
              Trace(page, p));
    // Stopping at a full list is a normal end and must not be reported as a cancelled call.
    EXPECT_EQ(0, p.cancelled);
}

TEST_F(BlobOutlineTest, FoundBoxesExclusionsAndSizeLimitsAreSkipped) {
    Page page(128, 64);
    page.Fill(10, 20, 15, 25);   // already in the list
    page.Fill(30, 20, 35, 25);   // excluded
    page.Fill(50, 20, 51, 21);   // too small
    page.Fill(70, 10, 110, 50);  // too large
    page.Fill(115, 20, 120, 25);
    BlobTraceParams p = Params(page);
    p.boxes[0] = MakeBlobBox(10, 20, 15, 25);
    // The first shape's box is entered beforehand, so the result must hold it once, not a second
    // time from the trace.
    p.boxCount = 1;
    const BlobRect excluded{28, 18, 37, 27};
    p.exclusions = &excluded;
    p.exclusionCount = 1;
    p.minWidth = p.minHeight = 3;
    p.maxWidth = p.maxHeight = 30;
    EXPECT_EQ(std::vector<Box>({
                  {10,  20, 15,  25},
                  {115, 20, 120, 25}
    }),
              Trace(page, p));
}

TEST_F(BlobOutlineTest, AbortFlagEndsTheCallAsCancelled) {
    Page page(96, 64);
    page.Fill(30, 20, 35, 25);
    BlobTraceParams p = Params(page);
    ReadingAbortFlag = 1;
    EXPECT_TRUE(Trace(page, p).empty());
    // An abort and a page without shapes both give an empty list; only this field tells them
    // apart.
    EXPECT_EQ(1, p.cancelled);
}

}  // namespace bloboutline_test
