// stavecommands.h: "Locate Staves" on the page shown, and the key commands
// of the scanned-page view. UI thread.
#pragma once

// Key codes PageViewKeyCommand takes besides the digits '1'..'6'.
const int kStaveKeyBackspace = 8, kStaveKeyDelete = 127, kStaveKeyEscape = 27;
const int kStaveKeyRedo = 601, kStaveKeyUndo = 602;

// Replaces the staves of the page shown by those found in its image, saves
// them with the page and reports the count in the reading-status window.
// While a page is being read it refuses (message 11522) and leaves the
// staves and the page data as they are.
void LocateStavesOnPage();

// Delete or Backspace deletes the selected stave, Esc cancels a drag (the
// stave goes back to where it was) or the selection, 1..6 set the selected
// stave's line count, 601 redoes and 602 undoes. True when the code was
// handled. Every change is saved with the page.
bool PageViewKeyCommand(int code);
