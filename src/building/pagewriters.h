// pagewriters.h: the texts and attributes that hang on the objects of a stave
// group (tuplets, slurs and ties, hairpins, marks, chord symbols, fingering,
// lyrics and other texts, the page's title texts), written around the rest
// and chord tokens by the stream assembly.
//
// A text or attribute is written once: a written text item gets type 255, so
// the header texts offered with every group and texts reachable from several
// objects are not repeated. Each writer returns false only when its stream
// could not grow (the user has been told).
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/symbolrecords.h"
#include "building/pagerecordtypes.h"

// What the writers may read of the group being assembled.
struct PageWriterInput {
    SymbolRecord* symbols;
    int32_t symbolCount;
    NoteRecord* notes;
    int32_t noteCount;
    SlurRecord* slurs;
    HairpinRecord* hairpins;
    ShortTextItem* shortTexts;
    int32_t* shortTextCount;
    TextItem* texts;
    int32_t* textCount;
    GuitarFrameRecord* frames;
};

// A beamed run of one voice that a printed tuplet number may close.
struct PageTupletRun {
    int32_t start = -1;  // byte position of its first chord, -1: no run
    int entry = 0;       // position index entry of that chord
    int chords = 0;
    int32_t units = 0;    // of 8 ticks
    int numberItem = -1;  // the pending short text item of the number, -1: none
};

// A slur or tie attribute whose end chord is still to come.
struct PageOpenSlur {
    int32_t at = -1;  // byte position of its attribute, -1: free
    int slur = 0;     // its slur record
    int chords = 0;   // chords begun since it was written
};

// The slur attributes of the chord being written.
struct PageChordSlur {
    int32_t at;
    int rightX;
};

const int kPageWriterVoices = 4;
const int kPageOpenSlurs = 4;
const int kPageChordSlurs = 16;

// The staff being walked, as the writers see it. The assembly resets it at
// the start of every staff walk and keeps the metre and stave middle current;
// a tuplet inserted in front of a run moves barStart and barFirstEntry.
struct PageWriterStaff {
    int slot = 0;
    int staveMidY = 0;   // (top + bottom) / 2 of the staff's stave, 0 without one
    int numerator = -1;  // time signature in force; -1: none
    int denominatorCode = -1;
    int32_t* barStart = nullptr;
    int* barFirstEntry = nullptr;
    PageTupletRun runs[kPageWriterVoices];
    PageOpenSlur open[kPageOpenSlurs];
    PageChordSlur chordSlurs[kPageChordSlurs];
    int chordSlurCount = 0;
};

// Before a rest token: its tuplet and mark attributes.
bool WriteRestAttributes(const PageWriterInput& in, PageWriterStaff& staff, int symbol);
// After a rest token: its chord symbols and texts.
bool WriteRestTexts(const PageWriterInput& in, PageWriterStaff& staff, int symbol);
// Before the attributes of a chord whose first note is `note`: the beamed
// runs of printed tuplets and the chord count of the open slurs.
bool StartChordAttributes(const PageWriterInput& in, PageWriterStaff& staff, int note);
// Before a chord token: the attributes of one of its notes (slur ends first).
bool WriteNoteAttributes(const PageWriterInput& in, PageWriterStaff& staff, int note);
// Before a chord token: the fingering of its notes as one text.
bool WriteChordFingering(const PageWriterInput& in, PageWriterStaff& staff, const int* chordNotes, int count);
// After a chord token: the chord symbols and texts of one of its notes.
bool WriteNoteTexts(const PageWriterInput& in, PageWriterStaff& staff, int note);
// Before a bar line: the tuplets still pending in the four voices.
bool WritePendingTuplets(const PageWriterInput& in, PageWriterStaff& staff);
// The bar from `start` was rewritten in place (rhythm correction): `before`
// holds its old `beforeLength` bytes, the stream now holds it up to
// `afterEnd`. The slurs and ties it left open move with their attributes and
// count the chords the rewrite dropped; when the rewrite lost one, the bar's
// open slurs are given up (an open slur ends up unwritten, never written
// over another token).
void FollowRewrittenBar(PageWriterStaff& staff, const uint8_t* before, int32_t beforeLength, int32_t start,
                        int32_t afterEnd);
// The page's title-like texts into slot 0; false when slot 0 cannot grow.
bool WritePageHeaderTexts(ShortTextItem* shortTexts, int32_t* shortTextCount, TextItem* texts,
                          int32_t* textCount);

// Rewrites a metronome mark's text (it begins with the character 8) into the
// beat that matches the time signature: numerator and denominator code (4 is
// eighths, 5 quarters, 6 halves). Other codes leave it as it is.
void FormatMetronomeText(wchar_t text[16], int numerator, int denominatorCode);

// The builder's text code of a text item's type when attached to a note (6
// gives 20, 7 gives 21, ...; unlisted types keep their number).
int NoteTextCode(int type);
