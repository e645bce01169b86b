// classifierfixtures.h: small images and tables for the classifiers' tests.
#pragma once

#include <cstdint>
#include <vector>

#include "reading/symbols/classifierdata.h"
#include "reading/symbols/classifierfeatures.h"
#include "reading/symbols/shapes.h"

// A 1-bit image that owns its rows.
struct TestInk {
    int32_t width, height, rowBytes;
    std::vector<uint8_t> bits;

    TestInk(int32_t w, int32_t h)
        : width(w), height(h), rowBytes((w + 31) / 32 * 4), bits(size_t(rowBytes) * h) {}
    void Set(int32_t x, int32_t y) { bits[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(1 << (x % 8)); }
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {  // inclusive
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++) Set(x, y);
    }
    InkImage View() const { return InkImage{bits.data(), rowBytes / 4 - 1, width, height}; }
};

// Packs 4-bit counts, zone i in the low nibble of byte i / 2 when i is even.
inline void PackCounts(const std::vector<int>& counts, uint8_t* out) {
    for (size_t i = 0; i < counts.size(); i++) {
        if (i % 2 == 0) out[i / 2] = 0;
        out[i / 2] |= uint8_t(i % 2 ? counts[i] << 4 : counts[i]);
    }
}

// The description of 64 counts with no target.
inline std::vector<uint8_t> Describe(std::vector<uint8_t> counts) {
    std::vector<uint8_t> out(kMaxShapeDescriptionBytes);
    out.resize(size_t(DescribeZoneShape(counts.data(), -1, out.data())));
    return out;
}

// 8 x 8 counts with a solid block of 15 over rows r0..r1, columns c0..c1.
inline std::vector<uint8_t> BlockCounts(int r0, int r1, int c0, int c1) {
    std::vector<uint8_t> counts(64, 0);
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++) counts[size_t(8 * r + c)] = 15;
    return counts;
}

// Shape tables with one entry per draft.
inline ShapeClassifierTables MakeShapeTables(const std::vector<ShapeEntryDraft>& drafts) {
    ShapeClassifierTables t;
    for (const ShapeEntryDraft& d : drafts) AppendShapeEntry(t, d);
    t.targetIntensity[1] = 37;
    return t;
}

// Two entries: a notehead with a header, thresholds, a line block and an
// ambiguity list, and a mark without thresholds.
inline ShapeClassifierTables TinyShapeTables() {
    ShapeEntryDraft head;
    head.family = kShapeFamilyNoteheads;
    head.typeCode = kShapeTypeNotehead;
    uint8_t header[kSampleHeaderBytes] = {1, 0x10, 0, 0, 0x93, 1, 0, 0};
    AddHeaderItem(head.items, header);
    AddLineBlockItem(head.items, 0, 56, 64, 2, 5, 0);
    AddThresholdItem(head.items, 50, 120);
    AddAmbiguousItem(head.items, {
                                     {2, 0},
                                     {3, 1},
                                     {4, 0}
    });
    head.shapes = {Describe(BlockCounts(2, 5, 1, 6)), Describe(BlockCounts(1, 6, 2, 5))};
    ShapeEntryDraft mark;
    mark.family = kShapeFamilyMarks;
    mark.typeCode = 150;
    mark.shapes = {Describe(BlockCounts(3, 4, 0, 7))};
    return MakeShapeTables({head, mark});
}
