// barassembly.h: the marks on the noteheads and the bars of every stave.
//
// AttachMarksToObjects hangs accidentals, marks and augmentation dots on their
// noteheads (dots on rests too), then per system finds the bar lines that most
// of its staves share, opens one result bar per bar on every stave, lets the
// column assembly (columns.h) fill it and closes it with its bar line. Music
// after the last shared bar line goes into one more bar, closed by an
// invented bar line at the system's mean stave length.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kSystemStaveLimit = 65;
inline constexpr int32_t kBarlineRecordLines = 4;

// One bar line as one stave sees it: up to four strokes side by side.
struct StaveBarlineRecord {
    int32_t lineCount;
    int32_t x[kBarlineRecordLines];      // at the stave's middle line, page pixels
    int32_t width[kBarlineRecordLines];  // x1024
    int32_t thick[kBarlineRecordLines];
};

// The stage.
void AttachMarksToObjects();
// Frees the per-stave bar-line records of the system being built.
void ReleaseColumns();

// The code a second accidental on one notehead makes with the first one.
int32_t CombineAccidentals(int32_t present, int32_t added);
// ResultBarlineType of the record on the stave (page-wide index), from its
// strokes and the repeat dots beside them.
int32_t BarlineType(const StaveBarlineRecord& record, int32_t stave);

}  // namespace engine
