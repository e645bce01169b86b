// clipboard.h: the score view's own clipboard (EditState's ClipboardTokens,
// at most 1024 heap copies of tokens with their offsets and sources). Copy
// takes the chords and rests of the first selected object's row, or the
// cursor token (a chord only with its flagged heads); Paste puts one copy on
// the cursor object, attaching or replacing, or arms the next click to paste
// the whole group. UI thread.
#pragma once

// Nothing without a cursor object or a selection.
void CopySelection();
// Nothing while the clipboard is empty.
void PasteClipboard();
// Frees every copy; the clipboard is empty.
void ClearScoreClipboard();
