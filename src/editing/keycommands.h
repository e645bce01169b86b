// keycommands.h: the score view's command codes. Keys (translated by the
// shell), Edit-menu commands, the mouse wheel in Performance Mode and the
// playback page-follow all arrive as one integer code; HandleSelectionKey
// runs it on the cursor object or on every selected object. Every handler
// answers 1 when it used the code. UI thread.
#pragma once

#include <cstdint>

// Codes with a name of their own.
namespace KeyCode {
const int kBackspace = 8, kEscape = 27, kHome = 30, kSpace = 32, kCtrlHome = 62, kPlay = 80, kDelete = 127;
const int kTab = 394, kEnd = 395, kLeft = 396, kRight = 397, kDown = 398, kUp = 399;
const int kPageDown = 414, kPageUp = 415, kShiftTab = 410, kShiftLeft = 412, kShiftRight = 413;
const int kCtrlEnd = 427, kCtrlLeft = 428, kCtrlRight = 429, kCtrlDown = 430, kCtrlUp = 431;
const int kCtrlShiftLeft = 444, kCtrlShiftRight = 445, kCtrlShiftDown = 446, kCtrlShiftUp = 447;
const int kSelectAll = 577, kCopy = 579, kPaste = 598, kCut = 600, kRedo = 601, kUndo = 602;
const int kAltDown = 2446, kAltUp = 2447;
const int kFollowPageDown = 10414, kFollowPageUp = 10415;  // the playback page-follow
}  // namespace KeyCode

// Runs `code` once, or once for every selected object, and tidies up.
bool HandleSelectionKey(int code);
// One code on the cursor object.
bool HandleKeypadCommand(int code);
// Backspace and Delete: the flagged heads of the cursor chord, or the cursor
// object; every other code is refused.
bool DeleteAtCursor(int code);

// The hairpin template in the text layout of ScoreFormatVersion: crescendo
// or diminuendo, start and end 40 units apart, opening 10. Returns its length.
int BuildHairpinTemplate(bool diminuendo, uint8_t* out);

// Tests: the clock of the tablature digits in milliseconds (null restores
// GetTickCount), and a trace of every code HandleSelectionKey receives.
void SetDigitClockForTesting(uint32_t (*clock)());
void SetSelectionKeyTraceForTesting(void (*trace)(int code));
