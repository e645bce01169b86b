// textlinefixture.h: text lines rendered in a font the glyph classifier never
// learned from, stored as small 1-bit PBM files (tests/fixtures/textlines) with
// the words they hold, for the text reader's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace textlinefixture {

// A 1-bit image, one byte a pixel (1 ink), rows top first.
struct LineImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> ink;
    bool at(int32_t x, int32_t y) const { return ink[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

inline std::string FixturePath(const std::string& name) {
    return std::string(MERROWDALE_TEXTLINE_FIXTURES) + "/" + name;
}

// Reads a binary PBM ("P4"); an empty image when the file is missing or broken.
inline LineImage ReadPbm(const std::string& path) {
    LineImage image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int32_t w = 0, h = 0;
    if (!(in >> magic >> w >> h) || magic != "P4" || w <= 0 || h <= 0) return image;
    in.get();  // the single white-space character before the rows
    const size_t rowBytes = size_t(w + 7) / 8;
    std::vector<char> bytes(rowBytes * size_t(h));
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return image;
    image.width = w;
    image.height = h;
    image.ink.assign(size_t(w) * size_t(h), 0);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            image.ink[size_t(y) * size_t(w) + size_t(x)] =
                (uint8_t(bytes[size_t(y) * rowBytes + size_t(x / 8)]) >> (7 - x % 8)) & 1;
    return image;
}

// The fixture lines and their words, from "lines.txt": one line a row, the
// file name, a tab, then the words separated by single spaces.
struct FixtureLine {
    std::string file;
    std::vector<std::string> words;
};
inline std::vector<FixtureLine> ReadFixtureLines() {
    std::vector<FixtureLine> lines;
    std::ifstream in(FixturePath("lines.txt"));
    std::string row;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#') continue;
        const size_t tab = row.find('\t');
        if (tab == std::string::npos) continue;
        FixtureLine line{row.substr(0, tab), {}};
        std::istringstream words(row.substr(tab + 1));
        for (std::string w; words >> w;) line.words.push_back(w);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace textlinefixture
