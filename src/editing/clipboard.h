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
// An Alt-click with an attribute or text at the cursor: that token is copied
// onto hit box `target` as a paste would put it there (attached to a note,
// or replacing a token it may replace). The user's clipboard is kept.
void CopyAttachmentTo(int target);
