// resultbuild.h: the operations with which the end of the recognition pipeline
// fills the recognition result (result.h).
//
// Order for one page: InitResultHeader, AddResultPage; then per system, stave
// and bar-line column from left to right: AddResultBar, the bar's clef, key and
// time events (AppendBarEvent) and chords (AppendChordEvent), AddResultBarline,
// ReorderLastBarEvents; music after a stave's last bar line goes into one more
// bar closed by CloseWithInventedBarline. Then slurs, lyric lines with their
// syllables, texts, dynamics.
//
// After the builders: every finished bar ends with its bar line, its events are
// ordered by x, and its beam groups are numbered 0, 1, ... with their ends marked.
// A stave is named by (system, stave within the system) or by its engine-wide
// stave-model index; every inconsistency is fatal (fatal.h).
#pragma once

#include <cstdint>

#include "engine/core/result.h"

namespace engine {

inline constexpr int32_t kResultBarStep = 100;
inline constexpr int32_t kResultEventStep = 2;
inline constexpr int32_t kResultSlurStep = 20;
inline constexpr int32_t kMaxBeamGroupsPerBar = 100;

// What the column assembly knows of one bar line, in page pixels.
struct BarlineColumn {
    int32_t type;  // ResultBarlineType
    int32_t x;
    int32_t leftLineX, rightLineX;  // from the stave's first x
    int32_t invented;
};

// Zeroes the header, sets its defaults and the fixed title, and gives it
// room for one page. The previous result must have been destroyed.
void InitResultHeader();
// The page from the page image and the stave model, with its systems and staves
// and their joins to the stave below. Fatal when a page exists or there is no stave.
void AddResultPage(const char* imagePath);

// The result stave, fatal when there is no page or the indices lie outside it.
ResultStave& ResultStaveAt(int32_t system, int32_t stave);
// The result stave of an engine-wide stave index.
ResultStave& ResultStaveOf(int32_t staveIndex);
// The stave's last bar; fatal when it has none.
ResultBar& LastResultBar(int32_t system, int32_t stave);

void AddResultBar(int32_t system, int32_t stave);
// Appends a copy of the chord or rest and completes it in result units.
void AppendChordEvent(ResultBar& bar, const ChordRecord& chord, int32_t staveIndex);
// Appends a clef, key, time signature or bar line to the stave's last bar;
// fatal for another kind.
void AppendBarEvent(int32_t system, int32_t stave, const ResultEvent& event);
// Closes the stave's last bar with the column's bar line; leftX and rightX are
// the bar line's extent on this stave in page pixels.
void AddResultBarline(int32_t system, int32_t stave, const BarlineColumn& column, int32_t leftX,
                      int32_t rightX);
// Closes the last bar with a Single bar line marked invented at the stave's end.
void CloseWithInventedBarline(int32_t system, int32_t stave);
// Finishes the stave's last bar: drops a key change that follows a Single bar
// line without a clef, orders the events by x with the bar line last, and
// renumbers the beam groups and marks their ends.
void ReorderLastBarEvents(int32_t system, int32_t stave);

// Side lists. Heights are in 1/1024 pixel; the rest in page pixels.
void AddResultSlur(int32_t staveIndex, int32_t radius, int32_t leftY, int32_t leftX, int32_t rightY,
                   int32_t rightX);
void AddResultText(int32_t staveIndex, int32_t height, int32_t style, int32_t type, const char* text,
                   int32_t y, int32_t x, int32_t y1, int32_t x1);
int32_t AddResultLyricLine(int32_t staveIndex, int32_t height, int32_t style, int32_t y0, int32_t x0,
                           int32_t y1, int32_t x1);
void AddResultLyricElement(int32_t staveIndex, int32_t line, int32_t leftX, int32_t rightX, const char* text,
                           int32_t continues, int32_t centreX, const int32_t box[4]);
void AddResultDynamic(int32_t staveIndex, int32_t type, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void AddResultFlowControl(int32_t staveIndex, int32_t type, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void AddResultFloatingSymbol(int32_t staveIndex, int32_t type, int32_t x0, int32_t y0, int32_t x1,
                             int32_t y1);

}  // namespace engine
