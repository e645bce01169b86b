// keypadtools.h: what a keypad key does to the selected notes and rests, or
// to the cursor object: the token is copied into its template, changed by the
// key's code and the tools that are on (KeypadToolFlags), and written back in
// place. The token changes are pure functions on the bytes; ApplyKeypadKey
// runs them over the selection. UI thread.
#pragma once

#include <cstdint>

// Which key is applied, and how: code -1 applies every tool that is on;
// single: one object rather than one of a selection (its articulations are
// rebuilt from the tools); headFlags: the selected noteheads (none flagged:
// all of them).
struct KeypadEdit {
    int code = -1;
    bool single = true;
    bool tablature = false;
    const uint8_t* flags = nullptr;      // 256 tool flags
    const uint8_t* headFlags = nullptr;  // one per notehead, may be null
};

// The duration code (0 128th .. 8 breve) a duration key stands for; -1 for another key.
int KeypadDurationOfCode(int code);

// Changes the fields of a chord token in place (duration, dots,
// articulations, grace and cue, notehead shape, accidentals, beams, stem).
void ApplyCodeToChord(uint8_t* chord, const KeypadEdit& edit);
// Changes a single rest in place (duration, dots, fermata); with the breve or
// bar-rest tool on it becomes a one-bar rest.
void ApplyCodeToRest(uint8_t* rest, const KeypadEdit& edit);
// The rest (or, for a breve, the first of two whole rests) a chord becomes.
void ChordToRest(const uint8_t* chord, uint8_t rest[2]);
// The one-headed chord a rest becomes (6 bytes).
void RestToChord(const uint8_t* rest, bool tablature, uint8_t chord[6]);
// The one-bar rest of a voice.
void BarRestOfVoice(int voice, uint8_t rest[2]);
// The tie that goes before a chord in its voice (5 bytes).
void TieBeforeChord(const uint8_t* chord, uint8_t tie[5]);

// Sets the tool flags that describe a chord or rest token and returns its
// voice; -1 for any other token. tied: a tie of its voice stands before it.
int DescribeKeypadToken(const uint8_t* token, bool tablature, const uint8_t* headFlags, bool tied,
                        uint8_t flags[256]);

// A keypad key pressed over the selection or the cursor object (code -2 for
// the voice buttons); with neither, the score view goes to insert mode.
void ApplyKeypadKey(int item, int code);
// Applies one code to the cursor object (nothing without one).
void ApplyKeypadCode(bool replace, bool voiceChange, int code, bool selectionMode);
// The score view's insert mode as the click handler enters it; unset, only
// the mode flag is set.
void SetKeypadInsertModeEntry(void (*enter)());
// Installs the keypad's hooks into the score editor.
void ConnectKeypadTools();
