// resultread.cpp: the accessors of the recognition result (see resultread.h).
#include "engine/core/resultread.h"

#include "engine/core/fatal.h"

namespace engine {

// The bar accessors' buffers, overwritten by each call of their accessor.
struct ResultReadBuffers {
    // Each kind has its own array, so fetching a bar's clefs leaves chords fetched before intact.
    // To compare the chords of two bars, a caller must copy the first set before asking for the
    // second.
    ChordRecord chords[kResultChordBuffer];
    ResultClef clefs[kResultClefBuffer];
    ResultKeySignature keys[kResultKeyBuffer];
};
static ResultReadBuffers gReadBuffers;

// Each read of the tree starts here. The count and the pointer are both tested, so an empty result
// stops with a fatal error before page 0 is touched.
static ResultPage& ReadPage() {
    if (RecognitionResult.pageCount < 1 || !RecognitionResult.pages)
        RaiseEngineFatal("the result has no page");
    return RecognitionResult.pages[0];
}

// The second step of the checked descent from page to system, stave and bar. Each step tests its
// index against the count in the parent before forming the reference, and relies on
// RaiseEngineFatal not returning.
static ResultSystem& ReadSystem(int32_t system) {
    ResultPage& page = ReadPage();
    if (system < 0 || system >= page.systemCount) RaiseEngineFatal("result system outside the page");
    return page.systems[system];
}

// Valid indices are 0 .. count - 1, so an empty list refuses index 0 as well. The reason names the
// level that failed.
static void CheckIndex(int32_t index, int32_t count, const char* reason) {
    if (index < 0 || index >= count) RaiseEngineFatal(reason);
}

// Gives a reference into the tree, not a copy: writes through it change the result, and it must
// not be used after DestroyResult.
ResultStave& GetResultStave(int32_t system, int32_t stave) {
    ResultSystem& s = ReadSystem(system);
    CheckIndex(stave, s.staveCount, "result stave outside its system");
    return s.staves[stave];
}

ResultBar& GetResultBar(int32_t system, int32_t stave, int32_t bar) {
    ResultStave& s = GetResultStave(system, stave);
    CheckIndex(bar, s.barCount, "result bar outside its stave");
    return s.bars[bar];
}

// Copies the bar's chord events, rests among them, in event order. The scan ends when the buffer
// is full, so a count equal to kResultChordBuffer may mean that later chords were left out.
// Entries past the count are left over from earlier calls.
const ChordRecord* GetResultChords(int32_t system, int32_t stave, int32_t bar, int32_t* count) {
    const ResultBar& b = GetResultBar(system, stave, bar);
    int32_t n = 0;
    for (int32_t i = 0; i < b.eventCount && n < kResultChordBuffer; i++)
        if (b.events[i].kind == kEventChord) gReadBuffers.chords[n++] = b.events[i].chord;
    if (count) *count = n;
    return gReadBuffers.chords;
}

// The pointer is never null, even for a bar without a clef, so only the count tells whether there
// is one. A caller passing a null count cannot know how many entries are valid.
const ResultClef* GetResultClefs(int32_t system, int32_t stave, int32_t bar, int32_t* count) {
    const ResultBar& b = GetResultBar(system, stave, bar);
    int32_t n = 0;
    for (int32_t i = 0; i < b.eventCount && n < kResultClefBuffer; i++)
        if (b.events[i].kind == kEventClef) gReadBuffers.clefs[n++] = b.events[i].clef;
    if (count) *count = n;
    return gReadBuffers.clefs;
}

// Events chord, key, chord, key give the two key signatures in that order and a count of 2.
const ResultKeySignature* GetResultKeySignatures(int32_t system, int32_t stave, int32_t bar, int32_t* count) {
    const ResultBar& b = GetResultBar(system, stave, bar);
    int32_t n = 0;
    for (int32_t i = 0; i < b.eventCount && n < kResultKeyBuffer; i++)
        if (b.events[i].kind == kEventKeySignature) gReadBuffers.keys[n++] = b.events[i].key;
    if (count) *count = n;
    return gReadBuffers.keys;
}

// The first time signature in event order wins and later ones are ignored. Without one the record
// is all zero, so test found before using top and bottom.
ResultTimeSignature GetResultTimeSignature(int32_t system, int32_t stave, int32_t bar, int32_t* found) {
    const ResultBar& b = GetResultBar(system, stave, bar);
    for (int32_t i = 0; i < b.eventCount; i++) {
        if (b.events[i].kind != kEventTimeSignature) continue;
        if (found) *found = 1;
        return b.events[i].time;
    }
    if (found) *found = 0;
    return ResultTimeSignature{};
}

ResultBarline GetResultBarline(int32_t system, int32_t stave, int32_t bar, int32_t* found) {
    const ResultBar& b = GetResultBar(system, stave, bar);
    // An empty bar has no last event; without this test the index below would be -1.
    if (b.eventCount > 0) {
        const ResultEvent& last = b.events[b.eventCount - 1];
        // Only the last event counts, so a bar line earlier in the bar is not reported, and an
        // invented one is answered as not found. The kind is tested first because the barline
        // member of the union has meaning only for that kind.
        if (last.kind == kEventBarline && !last.barline.invented) {
            if (found) *found = 1;
            return last.barline;
        }
    }
    if (found) *found = 0;
    return ResultBarline{};
}

// Returns a copy, so unlike with GetResultStave, changes made to it do not reach the tree.
ResultSlur GetResultSlur(int32_t system, int32_t slur) {
    ResultSystem& s = ReadSystem(system);
    CheckIndex(slur, s.slurCount, "result slur outside its system");
    return s.slurs[slur];
}

int32_t GetResultTextCount(int32_t system, int32_t stave) { return GetResultStave(system, stave).textCount; }

ResultText GetResultText(int32_t system, int32_t stave, int32_t text) {
    const ResultStave& s = GetResultStave(system, stave);
    CheckIndex(text, s.textCount, "result text outside its stave");
    return s.texts[text];
}

int32_t GetResultLyricLineCount(int32_t system, int32_t stave) {
    return GetResultStave(system, stave).lyricLineCount;
}

// The copy is shallow: its elements pointer still leads to the block owned by the tree. The caller
// must not free it or use it after DestroyResult.
ResultLyricLine GetResultLyricLine(int32_t system, int32_t stave, int32_t line) {
    const ResultStave& s = GetResultStave(system, stave);
    CheckIndex(line, s.lyricLineCount, "result lyric line outside its stave");
    return s.lyriclines[line];
}

int32_t GetResultLyricElementCount(int32_t system, int32_t stave, int32_t line) {
    return GetResultLyricLine(system, stave, line).elementCount;
}

ResultLyricElement GetResultLyricElement(int32_t system, int32_t stave, int32_t line, int32_t element) {
    const ResultStave& s = GetResultStave(system, stave);
    CheckIndex(line, s.lyricLineCount, "result lyric line outside its stave");
    // By reference, since only one syllable is wanted and the line record need not be copied.
    const ResultLyricLine& l = s.lyriclines[line];
    CheckIndex(element, l.elementCount, "result syllable outside its line");
    return l.elements[element];
}

// Dynamics and flow controls share one record, but their types belong to different name tables:
// type 2 is "Dyn_pppp" in one and "Ending1" in the other.
ResultItem GetResultDynamic(int32_t system, int32_t stave, int32_t item) {
    const ResultStave& s = GetResultStave(system, stave);
    CheckIndex(item, s.dynamicCount, "result dynamic outside its stave");
    return s.dynamics[item];
}

ResultItem GetResultFlowControl(int32_t system, int32_t stave, int32_t item) {
    const ResultStave& s = GetResultStave(system, stave);
    CheckIndex(item, s.flowControlCount, "result flow control outside its stave");
    return s.flowcontrols[item];
}

ResultFloatingSymbol GetResultFloatingSymbol(int32_t system, int32_t stave, int32_t item) {
    const ResultStave& s = GetResultStave(system, stave);
    CheckIndex(item, s.floatingSymbolCount, "result floating symbol outside its stave");
    return s.floatingsymbols[item];
}

// The counts are checked like every other accessor: without a page they would
// read through a null array.
int32_t GetResultSystemCount() { return ReadPage().systemCount; }
// A system index outside the page is fatal here, not answered with 0, so loop over systems with
// GetResultSystemCount first.
int32_t GetResultStaveCount(int32_t system) { return ReadSystem(system).staveCount; }
int32_t GetResultBarCount(int32_t system, int32_t stave) { return GetResultStave(system, stave).barCount; }
int32_t GetResultSlurCount(int32_t system) { return ReadSystem(system).slurCount; }
int32_t GetResultDynamicCount(int32_t system, int32_t stave) {
    return GetResultStave(system, stave).dynamicCount;
}
int32_t GetResultFlowControlCount(int32_t system, int32_t stave) {
    return GetResultStave(system, stave).flowControlCount;
}
int32_t GetResultFloatingSymbolCount(int32_t system, int32_t stave) {
    return GetResultStave(system, stave).floatingSymbolCount;
}

// ---------------------------------------------------------------- objects

bool IsResultSymbolType(int32_t code) {
    // Both ends are included: 46 is taken and 47 is not, 1001 is taken and 1000 is not. The
    // detector kinds 1..7 lie below the first range, so they cannot pass for symbols.
    static const struct {
        int32_t first, last;
    } kTaken[] = {
        {40,   46  },
        {61,   64  },
        {71,   74  },
        {80,   82  },
        {90,   96  },
        {100,  110 },
        {120,  122 },
        {490,  491 },
        {500,  507 },
        {510,  517 },
        {700,  706 },
        {710,  716 },
        {720,  726 },
        {1001, 1999},
    };
    // The ranges do not overlap, so their order does not affect the answer.
    for (const auto& range : kTaken)
        if (code >= range.first && code <= range.last) return true;
    return false;
}

// The kind only decides whether index refers to a symbol; it is not passed on. Other kinds,
// including the negative one of an absent second accidental, get kAbsentBoxValue in all four
// fields, which a caller must test for before computing with the box.
SymbolBox GetObjectBox(int32_t kind, int32_t index) {
    if (IsResultSymbolType(kind)) return GetSymbolBox(index);
    return {kAbsentBoxValue, kAbsentBoxValue, kAbsentBoxValue, kAbsentBoxValue};
}

// Uses the same test as GetObjectBox, so box and score come from the same symbol index. A caller
// that must tell "no score" from a score of 0 has to check the kind itself.
int32_t GetObjectScore(int32_t kind, int32_t index) {
    if (IsResultSymbolType(kind)) return GetSymbolValue(index);
    return 0;
}

}  // namespace engine
