// playbackwords.h: the fixed vocabulary of words that change how a score
// sounds (tempo, dynamics, hairpin words, accents, articulation, instrument
// changes, mutes and swing styles).
#pragma once

#include <cstdint>

enum PlaybackWordKind : uint8_t {
    kWordDynamicLevel = 1,      // percent of full volume (the player uses value * 127 / 100)
    kWordVolumeChange = 2,      // percent added to the level (mutes, solo)
    kWordHairpin = 3,           // step in percent per chord; negative towards silence
    kWordAccent = 4,            // percent added to the next chord only
    kWordArticulation = 5,      // note length in percent of the written length
    kWordTempo = 6,             // beats per minute
    kWordRelativeTempo = 7,     // percent of the tempo in force
    kWordInstrumentChange = 8,  // General MIDI program from 0; -1 back to the stave's own
    kWordSwingStyle = 9,        // 0 straight ... 4 notes inegales, 5 dotted eighths
};

enum PlaybackWordMatch : uint8_t {
    kMatchWhole,   // the text's phrase must equal the word
    kMatchPrefix,  // the text, from a word start, must begin with the word
};

struct PlaybackWord {
    const wchar_t* word;  // at most 31 characters
    PlaybackWordMatch match;
    PlaybackWordKind kind;
    int32_t value;
};

const int kPlaybackWordCount = 129;
// In table order: the order decides between entries that both match.
extern const PlaybackWord PlaybackWords[kPlaybackWordCount];

// Reads the text word by word; at each word start a two-word phrase is tried
// before the word alone, and every entry is tried in table order. True with the
// first matching entry's kind and value; false, outputs untouched, otherwise.
bool LookUpPlaybackWord(const wchar_t* text, int* kind, int* value);
