// textfixture.h: small text-classifier files written byte by byte as the
// format lays them out, and text-line images drawn in code, for the text
// reader's tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/bitimage.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"

namespace textfixture {

// Builds test input for the text reader in two forms. The spec structs describe classes,
// prototypes and tree nodes, and TextFile::Bytes turns them into one string of fixed-size records,
// putting every integer through PutI32 and every feature list through AppendFeatures. DrawnLine
// packs pixels into 32-bit words and hands them to the engine as an image. Its runs come from the
// pixels present when List is called, so drawing has to come first.
inline void PutI32(std::string& out, int64_t value) {
    // The cast keeps the low 32 bits, so signed fields, unsigned flags and vector sizes all share
    // this one writer. The lowest byte goes first: 1000 is 0x3E8 and becomes E8 03 00 00, while -1
    // becomes four FF bytes.
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) out += char((v >> (8 * i)) & 0xFF);
}

// Features as the file stores them: value byte, weight byte, per feature.
using FeaturePairs = std::vector<std::array<uint8_t, 2>>;

inline FeaturePairs UniformPairs(int count, uint8_t value, uint8_t weight) {
    return FeaturePairs(size_t(count), {value, weight});
}

// The values must hold at least count bytes. Each gets the same weight: values 3, 9 with weight 2
// give {3, 2}, {9, 2}.
inline FeaturePairs PairsOf(const uint8_t* values, int count, uint8_t weight) {
    FeaturePairs pairs;
    for (int i = 0; i < count; i++) pairs.push_back({values[i], weight});
    return pairs;
}

struct MetricBlockSpec {
    int32_t position = 0, spreadCoefficient = 100, mean = 0, spread = 1024;
};

struct ClassSpec {
    uint8_t character;
    std::array<MetricBlockSpec, 5> blocks{};
    int32_t inkMeanA = 1000, inkSpreadA = 100, inkMeanB = 500, inkSpreadB = 100;
};

struct PrototypeSpec {
    uint8_t character;
    int32_t acceptanceBase = 0;
    uint32_t styleFlags = 0;
    FeaturePairs features = UniformPairs(96, 0, 0);
    uint8_t fileActive = 1;  // the loader decides; the file's byte must not count
};

struct TreeNodeSpec {
    int32_t first, end;
    int32_t limitBase = 100000, limitSlope = 0;
    // A node does not know whether it will be written as a model or a group, which differ in
    // feature count, so Bytes picks the length of the zero list.
    FeaturePairs features{};  // empty: all zero
};

// A "Text" file; counts default to the vectors' sizes.
struct TextFile {
    std::vector<ClassSpec> classes;
    std::vector<PrototypeSpec> prototypes;
    std::vector<TreeNodeSpec> models, groups;

    // The header takes 24 bytes of counts and 80 of filler. Each class then takes 112 bytes, each
    // prototype 244, each model 104 and each group 48. Fields are written without separators, so
    // one width changed here shifts everything after it.
    std::string Bytes() const {
        std::string out;
        PutI32(out, 7);  // c0: not used
        PutI32(out, int64_t(classes.size()));
        PutI32(out, 0);  // c2: not used
        PutI32(out, int64_t(prototypes.size()));
        PutI32(out, int64_t(models.size()));
        PutI32(out, int64_t(groups.size()));
        out += std::string(80, 'x');
        for (const ClassSpec& c : classes) {
            out += char(c.character);
            out += std::string(3, '\0');
            for (const MetricBlockSpec& b : c.blocks) {
                PutI32(out, b.position);
                PutI32(out, b.spreadCoefficient);
                PutI32(out, b.mean);
                PutI32(out, b.spread);
            }
            for (int32_t v : {c.inkMeanA, c.inkSpreadA, c.inkMeanB, c.inkSpreadB}) PutI32(out, v);
            out += std::string(12, '\x55');
        }
        for (const PrototypeSpec& p : prototypes) {
            out += std::string(8, '\x11');
            out += char(p.character);
            out += std::string(3, '\0') + std::string(8, '\x22');
            PutI32(out, p.acceptanceBase);
            PutI32(out, p.styleFlags);
            out += std::string(20, '\x33');
            AppendFeatures(out, p.features, 96);
            out += char(p.fileActive);
            out += std::string(3, '\0');
        }
        for (const std::vector<TreeNodeSpec>* nodes : {&models, &groups}) {
            // The list's address tells models from groups; comparing contents would confuse two
            // empty lists.
            int count = nodes == &models ? 40 : 12;
            for (const TreeNodeSpec& n : *nodes) {
                PutI32(out, n.first);
                PutI32(out, n.end);
                PutI32(out, n.limitBase);
                PutI32(out, n.limitSlope);
                PutI32(out, 0);
                AppendFeatures(out, n.features.empty() ? UniformPairs(count, 0, 0) : n.features, count);
                out += char(1);
                out += std::string(3, '\0');
            }
        }
        return out;
    }

    // The pairs must number exactly count, since the loop runs to count and not to the vector's
    // size.
    static void AppendFeatures(std::string& out, const FeaturePairs& pairs, int count) {
        EXPECT_EQ(size_t(count), pairs.size());
        for (int i = 0; i < count; i++) {
            out += char(pairs[size_t(i)][0]);
            out += char(pairs[size_t(i)][1]);
        }
    }
};

// A text-line image drawn from rows of '#' (ink) and anything else (paper),
// made the current text-line image with its runs listed.
class DrawnLine {
public:
    explicit DrawnLine(const std::vector<std::string>& art) {
        height_ = int32_t(art.size());
        width_ = 0;
        // The longest row sets the width; shorter rows are left as paper on their right.
        for (const std::string& row : art) width_ = std::max(width_, int32_t(row.size()));
        Allocate();
        for (int32_t y = 0; y < height_; y++)
            for (int32_t x = 0; x < int32_t(art[size_t(y)].size()); x++)
                if (art[size_t(y)][size_t(x)] == '#') Set(x, y);
        List();
    }
    // Starts as blank paper with no runs listed, so the caller draws with Set or FillBox and then
    // calls List.
    DrawnLine(int32_t width, int32_t height) : width_(width), height_(height) { Allocate(); }

    // Pixel x sits at bit x % 32 counted from the low end: in an image two words wide, (35, 1) is
    // bit 3 of word 3. Coordinates are not checked and must lie inside the image.
    void Set(int32_t x, int32_t y) { rows_[size_t(y) * size_t(words_) + size_t(x / 32)] |= 1u << (x % 32); }
    void FillBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {  // exclusive ends
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++) Set(x, y);
    }
    void List() { ASSERT_GE(engine::ListImageVerticalRuns(image_), 0); }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    void Allocate() {
        // Rounds up to whole words: width 32 needs one word a row, width 33 two.
        words_ = (width_ + 31) / 32;
        rows_.assign(size_t(words_) * size_t(height_), 0);
        // Comes after the assign, which may move the buffer whose address is passed here.
        engine::InitBitImageHeader(&image_, rows_.data(), width_, height_, "textline");
    }
    int32_t width_, height_, words_ = 0;
    std::vector<uint32_t> rows_;
    engine::PageBitmap image_{};
};

}  // namespace textfixture
