// textprompt.h: the one-line text prompt (dialog 1300) and the Time
// Signature dialog (dialog 240). UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

const int kPromptChars = 256;

// The prompt's shared texts: the label above the box and the answer (the
// default on entry, the user's text on return). PromptBusy is set while the
// dialog is open; the handwriting's own prompt honours it too.
extern bool PromptBusy;
extern wchar_t PromptLabelText[kPromptChars];
extern wchar_t PromptAnswerText[kPromptChars];

// Asks for a short text under `prompt`, the box starting with `defaultText`
// (empty when null); both are cut to 255 characters. The answer (valid until
// the next prompt) when confirmed, null when cancelled or while a prompt is
// already open. Owned by the handwriting window when it exists, else by the
// main frame.
const wchar_t* PromptForText(const wchar_t* prompt, const wchar_t* defaultText);
INT_PTR CALLBACK PromptDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// What the Time Signature dialog starts from each time it opens; kept for the
// run, never stored.
struct TimeSignatureDialogRecord {
    int32_t chosenPreset;        // the checked radio button, 1023..1030
    wchar_t numeratorText[3];    // the last "Other" numerator, 2 characters
    wchar_t denominatorText[4];  // and denominator, 3 characters
    uint8_t textsValid;          // the two texts hold values; else both boxes show "4"
    uint8_t hide;                // the last state of "Hide"
};
extern TimeSignatureDialogRecord TimeSignatureDialogState;

// Takes the time signature under the cursor object into the state, when the
// cursor names a time-signature token that lies inside its staff's stream.
void ReadTimeSignatureAtCursor();

// Writes the time-signature template from the choice and applies it to the
// selection; a numerator outside 1..31 or a denominator that is not a power
// of two up to 128 beeps and keeps the dialog open.
INT_PTR CALLBACK TimeSignatureDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Opens dialog 240 modally, owned by the main frame.
void RunTimeSignatureDialog();
