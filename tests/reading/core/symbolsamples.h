// symbolsamples.h: symbol-classifier samples cut from a drawn page, for the
// tests of the passes that score windows of the page against them.
#pragma once

#include <cstdint>
#include <memory>

#include "reading/pipeline/pagedrawing.h"
#include "reading/symbols/classifierbuild.h"
#include "reading/symbols/classifierdata.h"
#include "reading/symbols/classifierfeatures.h"

namespace symbolsamples {

inline InkImage InkOf(const pagedrawing::Page& page) {
    return {page.bits.data(), page.rowBytes / 4 - 1, page.width, page.height};
}

// The page's box (left, top, width, height) as a bitmap of its own.
inline pagedrawing::Page Crop(const pagedrawing::Page& page, int left, int top, int width, int height) {
    pagedrawing::Page out(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (page.Black(left + x, top + y)) out.Set(x, y);
    return out;
}

// A sample header: type, row code (15 every row), part, no trim, weight 6,
// part weight 7, no neighbour lists.
inline void Header(uint8_t h[kSampleHeaderBytes], int type, int row = 15, int part = 0) {
    for (int i = 0; i < kSampleHeaderBytes; i++) h[i] = 0;
    h[kSampleTypeCode] = uint8_t(type);
    h[kSamplePlacement] = uint8_t(row | part << 4);
    h[kSampleWeights] = uint8_t(3 << 1 | 7 << 4);
}

// Appends the eight records of one sample of `bitmap` to the grid's set.
inline void AddSample(XxXTables& tables, int grid, const pagedrawing::Page& bitmap, int type, int row = 15,
                      int part = 0) {
    uint8_t header[kSampleHeaderBytes];
    Header(header, type, row, part);
    ClassifierSampleSet& set = tables.sets[grid];
    size_t at = set.data.size();
    set.data.resize(at + size_t(kSampleVariants) * SampleRecordBytes(grid));
    BuildSampleVariants(InkOf(bitmap), grid, header, set.data.data() + at);
    set.count += kSampleVariants;
}

// Puts the tables in force for the life of the object and restores the old ones.
class TablesInForce {
public:
    explicit TablesInForce(const XxXTables& tables)
        : saved_(std::make_unique<XxXTables>(gSymbolClassifierTables)) {
        gSymbolClassifierTables = tables;
    }
    ~TablesInForce() { gSymbolClassifierTables = *saved_; }

private:
    std::unique_ptr<XxXTables> saved_;
};

}  // namespace symbolsamples
