// result.cpp: the result records' defaults, value names and release.
// After DestroyResult(): RecognitionResult is all zero and owns no block.
#include "engine/core/result.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"

namespace engine {

// Holds the one result tree and supplies its records' starting values, value names and release.
// The name arrays are indexed by enumeration value, so one array serves both directions, from name
// to value and from value to name. The default functions build a zeroed record, set the few fields
// that start otherwise and return it by value, without touching the tree. DestroyResult walks the
// tree from the page down and frees children before the arrays that lead to them.
ResultHeader RecognitionResult;

// The position is the value: kShapeSolid is 3 and entry 3 is "Solid". A shape added to
// ResultNoteShape needs its word at the same position, since nothing here compares the two lists.
static const char* const kNoteShapeWords[] = {
    "Breve",       "SBreve",       "Minim",         "Solid",        "Grace",
    "BreveRest",   "SBreveRest",   "MinimRest",     "CrotchetRest", "QuaverRest",
    "SQuaverRest", "DSQuaverRest", "HDSQuaverRest", "MultiBarRest", "InvisibleRest",
};
static const char* const kAccidentalWords[] = {
    "None", "Sharp", "Flat", "Natural", "DoubleSharp", "DoubleFlat", "NaturalSharp", "NaturalFlat",
};
static const char* const kClefShapeWords[] = {
    "Treble", "Bass", "Alto", "TrebleUp8", "TrebleDown8", "BassUp8", "BassDown8",
};
static const char* const kBarlineTypeWords[] = {
    "Single", "Double", "Leftrepeat", "Rightrepeat", "Backtobackrepeat", "ThinThick",
};
static const char* const kDynamicTypeWords[] = {
    "Hairpindim", "Hairpincres", "Dyn_pppp", "Dyn_ppp", "Dyn_pp",   "Dyn_p",  "Dyn_mp",
    "Dyn_mf",     "Dyn_f",       "Dyn_ff",   "Dyn_fff", "Dyn_ffff", "Dyn_fp", "Dyn_sf",
    "Dyn_fz",     "Dyn_sfz",     "Dyn_sffz", "Dyn_sfp", "Dyn_sfpp",
};
static const char* const kFlowControlTypeWords[] = {
    "Coda", "Segno", "Ending1", "Ending2", "Ending3", "Ending4",
};
static const char* const kFloatingTypeWords[] = {
    "PedalEngage",          "PedalRelease",         "PedalVariable", "OrnamentTrill",
    "OrnamentUpperMordent", "OrnamentLowerMordent", "OrnamentTurn",  "OrnamentInvertedTurn",
};
static const char* const kCharacterEncodingWords[] = {"ASCII", "ISO88591", "UTF8"};

// Taking the array by reference lets N come from its initialiser, so a word added to an array
// raises the table's count by itself.
template <int N>
static constexpr ResultNameTable Table(const char* const (&words)[N]) {
    return {words, N};
}

const ResultNameTable kNoteShapeNames = Table(kNoteShapeWords);
const ResultNameTable kAccidentalNames = Table(kAccidentalWords);
const ResultNameTable kClefShapeNames = Table(kClefShapeWords);
const ResultNameTable kBarlineTypeNames = Table(kBarlineTypeWords);
const ResultNameTable kDynamicTypeNames = Table(kDynamicTypeWords);
const ResultNameTable kFlowControlTypeNames = Table(kFlowControlTypeWords);
const ResultNameTable kFloatingTypeNames = Table(kFloatingTypeWords);
const ResultNameTable kCharacterEncodingNames = Table(kCharacterEncodingWords);

// Compares exactly, case included: in kAccidentalNames "Flat" gives 2 and "flat" gives -1. The
// name must not be null, as strcmp reads it.
int32_t FindResultName(const ResultNameTable& table, const char* name) {
    for (int32_t i = 0; i < table.count; i++)
        if (std::strcmp(table.names[i], name) == 0) return i;
    return -1;
}

const char* ResultNameOf(const ResultNameTable& table, int32_t value) {
    if (value < 0 || value >= table.count) RaiseEngineFatal("result value without a name");
    return table.names[value];
}

ResultHeader DefaultResultHeader() {
    ResultHeader h{};
    h.miditempo = 120;
    h.midivelocity = 64;
    return h;
}

ResultStave DefaultResultStave() {
    ResultStave s{};
    s.stavelink = -1;
    s.size = 64;
    return s;
}

ResultNote DefaultResultNote() { return ResultNote{}; }

ChordRecord DefaultChordRecord() {
    ChordRecord c{};
    // 65537 is 1 + (1 << 16), numerator 1 over denominator 1; a zeroed field would have
    // denominator 0.
    c.tuplettransform = kPackedOne;
    c.tupletID = -1;
    // One note, so that ChordExtremeNote accepts a default chord; a count of 0 is fatal there.
    c.noteCount = 1;
    c.notes[0].shape = kShapeSolid;
    c.notes[0].normalside = 1;
    c.beam.nofnodes = 1;
    c.stemup = 1;
    c.work[0] = -1;
    c.work[1] = -1;
    c.stemobject = -1;
    return c;
}

ResultSlur DefaultResultSlur() {
    ResultSlur s{};
    for (int i : {0, 4, 8, 9}) s.further[i] = -1;
    return s;
}

ResultText DefaultResultText() {
    ResultText t{};
    t.style = 5;
    return t;
}

ResultLyricLine DefaultResultLyricLine() {
    ResultLyricLine l{};
    l.height = 60;
    l.style = 4;
    return l;
}

ResultClef DefaultResultClef() {
    ResultClef c{};
    c.pitchposn = 2;
    return c;
}

ResultItem DefaultResultItem() {
    ResultItem i{};
    // By reference, so that -1 reaches the record and not a copy of each link.
    for (int32_t& link : i.links) link = -1;
    return i;
}

ResultFloatingSymbol DefaultResultFloatingSymbol() {
    ResultFloatingSymbol f{};
    for (int32_t& link : f.links) link = -1;
    return f;
}

// Positions grow downward, so the largest p is the lowest head. Heads at 16, 48 and 32 give 48
// with the stem up and 16 with it down.
int32_t ChordExtremeNote(const ChordRecord& chord) {
    int32_t count = chord.noteCount;
    // The count bounds the loop over notes, so one above the capacity would read past the array.
    if (count < 1 || count > kChordNoteCapacity) RaiseEngineFatal("chord note count outside 1..10");
    int32_t best = chord.notes[0].p;
    for (int32_t i = 1; i < count; i++) {
        int32_t p = chord.notes[i].p;
        if (chord.stemup ? p > best : p < best) best = p;
    }
    return best;
}

// The event blocks and syllable blocks can be reached only through the bar and lyric line arrays,
// so they go first. The pointer tests in the loops let a stave pass whose count is set but whose
// array is null. The other four lists own no further blocks.
static void FreeStave(ResultStave& stave) {
    for (int32_t b = 0; stave.bars && b < stave.barCount; b++) ArenaFree(&stave.bars[b].events);
    ArenaFree(&stave.bars);
    for (int32_t l = 0; stave.lyriclines && l < stave.lyricLineCount; l++)
        ArenaFree(&stave.lyriclines[l].elements);
    ArenaFree(&stave.lyriclines);
    ArenaFree(&stave.texts);
    ArenaFree(&stave.dynamics);
    ArenaFree(&stave.flowcontrols);
    ArenaFree(&stave.floatingsymbols);
}

void DestroyResult() {
    ResultHeader& h = RecognitionResult;
    for (int32_t p = 0; h.pages && p < h.pageCount; p++) {
        ResultPage& page = h.pages[p];
        for (int32_t s = 0; page.systems && s < page.systemCount; s++) {
            ResultSystem& system = page.systems[s];
            // Each stave's own blocks must go before the stave array that points to them.
            for (int32_t t = 0; system.staves && t < system.staveCount; t++) FreeStave(system.staves[t]);
            ArenaFree(&system.staves);
            ArenaFree(&system.slurs);
        }
        ArenaFree(&page.systems);
    }
    ArenaFree(&h.pages);
    // Clears the counts together with the pointers, so a second call finds no pages and skips the
    // walk.
    h = {};
}

void ReleaseRecognitionResult() { DestroyResult(); }

}  // namespace engine
