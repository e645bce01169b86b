// textoutput.h: the score output of the page's texts and lyrics. OutputTexts
// makes one result text of every text line near a stave, OutputLyrics one
// result lyric line of every lyric line under a stave with one element per
// syllable. Both append to the newest result page (RecognisePage runs them
// after the bars are filled).
#pragma once

#include <cstdint>

namespace engine {

void OutputTexts();
void OutputLyrics();

// The stave a text belongs to, or -1 when it lies more than 10 spaces from
// both neighbouring staves and their noteheads. `height` is the text size x
// 1741; top and bottom are the line's rows, left and right the text's columns.
int32_t TextLineStave(int32_t height, int32_t type, int32_t top, int32_t bottom, int32_t left, int32_t right);

}  // namespace engine
