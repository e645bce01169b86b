// markfixture.h: what the tests of the notehead, mark and appendage passes
// share: a straight five-line stave record, the engine query of a page the
// engine recognised nothing on, and the program's data files.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "score/score.h"

namespace markfixture {

// Five lines `space` apart from `left` to `right`, the top line at row `top`,
// level (its curve runs through the top line's middle).
inline StaveRecord StraightStave(int top, int space, int left, int right) {
    StaveRecord s{};
    s.left = int16_t(left);
    s.right = int16_t(right);
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * space);
    s.lineCount = 5;
    s.lineThickness = 2;
    s.staffInSystem = 1;
    s.curveMidX = int16_t((left + right) / 2);
    s.curveMidY = s.curveRightY = int16_t(top);
    return s;
}

// The engine-object query of a stave the engine found nothing on.
inline int NoEngineObject(const StaveRecord*, int, int, int, int, int, int, int, int) { return -1; }

// A data file of the program's resources folder, empty when it cannot be read.
inline std::vector<uint8_t> ReadProgramData(const char* name) {
    std::ifstream in(std::string(MERROWDALE_PROGRAM_DATA) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace markfixture
