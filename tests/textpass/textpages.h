// textpages.h: 300-dpi pages for the text pass tests: staves drawn by the
// engine tests' page generator, committed word images pasted in, and the
// reading records that describe the staves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reading/core/articulations.h"
#include "reading/core/bloboutline.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "syntheticpage.h"
#include "resources/resourceids.h"
#include "text/textpass.h"

namespace textpages {

const int kDpi = 300;
const int kSpace = 20;  // a 5-line stave is 80 pixels high

// A 1-bit word image: rows of `width` pixels, true black.
struct WordImage {
    int width = 0, height = 0;
    std::vector<bool> ink;
};

// Reads tools/make-word-images.py's binary PBM files.
inline WordImage LoadWord(const std::string& name) {
    WordImage w;
    std::ifstream in(std::string(MERROWDALE_WORD_IMAGES) + "/" + name + ".pbm", std::ios::binary);
    std::string magic;
    in >> magic >> w.width >> w.height;
    in.get();
    EXPECT_EQ("P4", magic) << name;
    const int rowBytes = (w.width + 7) / 8;
    std::vector<char> bytes(size_t(rowBytes) * size_t(w.height));
    in.read(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(in.good()) << name;
    w.ink.resize(size_t(w.width) * size_t(w.height));
    for (int y = 0; y < w.height; y++)
        for (int x = 0; x < w.width; x++)
            w.ink[size_t(y) * size_t(w.width) + size_t(x)] =
                (uint8_t(bytes[size_t(y) * size_t(rowBytes) + size_t(x / 8)]) >> (7 - x % 8)) & 1;
    return w;
}

// Pastes the word with its top left corner at (x, y); returns its ink box
// {left, top, right, bottom}, right and bottom exclusive.
struct InkBox {
    int left, top, right, bottom;
};
inline InkBox Paste(enginetest::TestPage& page, const WordImage& w, int x, int y) {
    InkBox box{page.width, page.height, 0, 0};
    for (int r = 0; r < w.height; r++)
        for (int c = 0; c < w.width; c++)
            if (w.ink[size_t(r) * size_t(w.width) + size_t(c)]) {
                page.Set(x + c, y + r);
                box = {std::min(box.left, x + c), std::min(box.top, y + r), std::max(box.right, x + c + 1),
                       std::max(box.bottom, y + r + 1)};
            }
    return box;
}

// The reading record of a level stave as drawn by the generator.
inline StaveRecord Stave(const enginetest::SyntheticStave& s, int system) {
    StaveRecord r{};
    r.left = int16_t(s.x0);
    r.right = int16_t(s.x1 - 1);
    r.top = int16_t(s.top);
    r.bottom = int16_t(s.top + (s.lines - 1) * s.space);
    r.lineCount = int16_t(s.lines);
    r.lineThickness = int16_t(s.thickness);
    r.system = int16_t(system);
    r.staffInSystem = 1;
    r.curveMidX = int16_t((s.x0 + s.x1) / 2);
    r.curveMidY = r.curveRightY = r.top;
    r.gapStartX = r.gapEndX = -1;
    return r;
}

inline enginetest::SyntheticStave Lines(int top, int x0, int x1, int lines = 5) {
    enginetest::SyntheticStave s;
    s.lines = lines;
    s.top = top;
    s.space = kSpace;
    s.thickness = 2;
    s.x0 = x0;
    s.x1 = x1;
    return s;
}

inline TextPageImage ImageOf(const enginetest::TestPage& page) {
    TextPageImage image;
    image.bits = page.bytes.data();
    image.rowWordsLess1 = page.wordsPerRow - 1;
    image.width = page.width;
    image.height = page.height;
    image.dpi = kDpi;
    return image;
}

inline std::vector<uint8_t> ShippedMoveTable() {
    std::ifstream in(std::string(MERROWDALE_PROGRAM_DATA) + "/otable", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Gives a test the shipped move table, "Read text" on in English, no cancel,
// and records the allocation messages; Restore puts everything back.
class PassEnvironment {
public:
    void SetUp() {
        table_ = ShippedMoveTable();
        ASSERT_EQ(size_t(kBlobMoveTableBytes), table_.size());
        RebuildTraceTable();
        SetMarkPassMoveTable(table_.data());
        ReadingAbortFlag = 0;
        settingsBefore_ = PageReadingSettings;
        PageReadingSettings.readText = true;
        PageReadingSettings.ocrLanguage = 0;
        hooksBefore_ = GetPageReadingHooks();
        PageReadingHooks hooks;
        hooks.showAllocFailure = [](unsigned textId, size_t) { Messages().push_back(textId); };
        SetPageReadingHooks(hooks);
        Messages().clear();
    }
    void Restore() {
        SetMarkPassMoveTable(nullptr);
        ReadingAbortFlag = 0;
        PageReadingSettings = settingsBefore_;
        SetPageReadingHooks(hooksBefore_);
        SetTextPassSeam(TextPassSeam{});
    }
    static std::vector<unsigned>& Messages() {
        static std::vector<unsigned> messages;
        return messages;
    }

private:
    std::vector<uint8_t> table_;
    ReadingSettings settingsBefore_;
    PageReadingHooks hooksBefore_;
};

class TextPassTest : public ::testing::Test {
protected:
    void SetUp() override { env_.SetUp(); }
    void TearDown() override { env_.Restore(); }
    static std::vector<unsigned>& Messages() { return PassEnvironment::Messages(); }

    PassEnvironment env_;
};

}  // namespace textpages
