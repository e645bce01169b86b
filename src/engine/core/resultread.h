// resultread.h: how the application reads the recognition result.
//
// Every accessor reads page 0 of RecognitionResult, checks every index and is
// fatal (fatal.h) when there is no page or an index lies outside its array. They
// hand out copies, except GetResultStave and GetResultBar, which give the record
// itself. The bar accessors fill engine-wide buffers that hold their content
// until the next call of the same accessor, so they are not reentrant.
#pragma once

#include <climits>
#include <cstdint>

#include "engine/core/result.h"
#include "engine/core/symbollist.h"

namespace engine {

inline constexpr int32_t kResultChordBuffer = 100;
inline constexpr int32_t kResultClefBuffer = 20;
inline constexpr int32_t kResultKeyBuffer = 20;

ResultStave& GetResultStave(int32_t system, int32_t stave);
ResultBar& GetResultBar(int32_t system, int32_t stave, int32_t bar);
// The bar's chords and rests in bar order; at most 100, the rest left out.
const ChordRecord* GetResultChords(int32_t system, int32_t stave, int32_t bar, int32_t* count);
const ResultClef* GetResultClefs(int32_t system, int32_t stave, int32_t bar, int32_t* count);
const ResultKeySignature* GetResultKeySignatures(int32_t system, int32_t stave, int32_t bar, int32_t* count);
// The bar's first time signature, or a zero record with *found 0.
ResultTimeSignature GetResultTimeSignature(int32_t system, int32_t stave, int32_t bar, int32_t* found);
// The bar's last event when it is a bar line found on the page; an invented bar
// line, or none, reads as a zero record with *found 0.
ResultBarline GetResultBarline(int32_t system, int32_t stave, int32_t bar, int32_t* found);

ResultSlur GetResultSlur(int32_t system, int32_t slur);
int32_t GetResultTextCount(int32_t system, int32_t stave);
ResultText GetResultText(int32_t system, int32_t stave, int32_t text);
int32_t GetResultLyricLineCount(int32_t system, int32_t stave);
ResultLyricLine GetResultLyricLine(int32_t system, int32_t stave, int32_t line);
int32_t GetResultLyricElementCount(int32_t system, int32_t stave, int32_t line);
ResultLyricElement GetResultLyricElement(int32_t system, int32_t stave, int32_t line, int32_t element);
ResultItem GetResultDynamic(int32_t system, int32_t stave, int32_t item);
ResultItem GetResultFlowControl(int32_t system, int32_t stave, int32_t item);
ResultFloatingSymbol GetResultFloatingSymbol(int32_t system, int32_t stave, int32_t item);

// Counts, fatal like the accessors above on a missing page or a bad index.
int32_t GetResultSystemCount();
int32_t GetResultStaveCount(int32_t system);
int32_t GetResultBarCount(int32_t system, int32_t stave);
int32_t GetResultSlurCount(int32_t system);
int32_t GetResultDynamicCount(int32_t system, int32_t stave);
int32_t GetResultFlowControlCount(int32_t system, int32_t stave);
int32_t GetResultFloatingSymbolCount(int32_t system, int32_t stave);

// The symbol codes the application takes over as symbols.
bool IsResultSymbolType(int32_t code);

// Every field of an absent box.
inline constexpr int32_t kAbsentBoxValue = INT32_MIN;
// An object's box in page pixels: a result symbol's box (fatal when deleted),
// otherwise the absent box. Noteheads, and the scores of beams, noteheads,
// thick strokes and stems, are answered here once their detectors keep tables.
SymbolBox GetObjectBox(int32_t kind, int32_t index);
// An object's recognition cost (lower is better): a result symbol's value, else 0.
int32_t GetObjectScore(int32_t kind, int32_t index);

}  // namespace engine
