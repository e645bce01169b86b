// tablature.h: the fret numbers and dead-note crosses written on the lines of
// a tablature stave, read with the character definitions (textchars) and
// recorded as note records of duration kDurationTabNumber, which the group's
// tablature-rhythm stages then give the rhythm of the stave above.
//
// Portable: no Windows header. Page-reading thread only (the character
// matcher's measure cache is the thread's).
#pragma once

#include <cstdint>

#include "reading/core/noterecords.h"
#include "reading/core/pagereading.h"
#include "score/score.h"

// The 1-bit page image the numbers are read from (bit x % 8 of byte x / 8 of
// a row is pixel x, set = black).
struct TabImage {
    const uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0, height = 0;

    bool Black(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return (pixels[int64_t(y) * rowBytes + (x >> 3)] >> (x & 7)) & 1;
    }
};

// Where ReadTabNumberAt found a number: its box (right and bottom exclusive),
// the score (100 read, 0 not), and the column the walk may go on from (the
// last right limit tried), which it always sets.
struct TabMark {
    int top = 0, bottom = 0, left = 0, right = 0;
    int score = 0;
};

const int kTabValueDeadNote = 256;
const int kMaxTabFret = 31;

// Reads the number whose ink starts right of column `start` on line `line` of
// the stave: 0..31 a fret number, kTabValueDeadNote an "x", -1 nothing (the
// mark's score is then 0). bandTop and bandBottom are the line's band at the
// walk's column; step is the row step of the ink tests.
int ReadTabNumberAt(const TabImage& image, int start, int bandTop, int bandBottom, double half,
                    const StaveRecord* staves, int staveCount, int stave, int line, int step, TabMark* mark);

// Walks every line of tablature stave `stave` and appends each number read as
// a note record (at most kMaxPageNotes in the table; the walk goes on past
// that and drops them). False when the read is to stop.
bool ReadTabNumbers(const TabImage& image, const StaveRecord* staves, int staveCount, int stave,
                    NoteRecord* notes, int32_t* noteCount, int staff, int groupStart);

// What the reader needs of the program: the message for a failed allocation
// of a mark's copy (10024). Unset: no message.
struct TablatureHooks {
    void (*showMessage)(unsigned textId) = nullptr;
};
void SetTablatureHooks(const TablatureHooks& hooks);
const TablatureHooks& GetTablatureHooks();

// The reading stage: ReadTabNumbers on the page image for one stave.
bool ReadStaveTabNumbers(ReadingPass& pass, int stave, int staff, int group);
// Puts ReadStaveTabNumbers into the page-reading stages.
void InstallTabNumberReading();
