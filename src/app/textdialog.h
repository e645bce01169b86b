// textdialog.h: the Text dialog (312): a text object's style, its words with
// embedded note symbols, bold, italic, underline and hidden, and what the text
// will do in MIDI files and playback. UI thread.
#pragma once

#include <windows.h>

#include <string>

// The group of the chosen style: a staff text (true) or a page heading.
extern bool TextIsStaffText;
// Remembered between openings, reloaded from the text's leading codes at each.
extern bool TextBold, TextItalic, TextUnderline, TextHidden;

// The style list's items: the text sub-code of each (-1 for the separator),
// and the item that shows a token's sub-code (page headings from 10 on).
const int kTextStyleCount = 16;
const int kTextStyleSeparator = 9;
int TextStyleSubCode(int item);
int TextStyleItemOfSubCode(int subCode, bool staffText);

// What a text of this sub-code and wording does in MIDI files and playback
// (staff texts or headings as TextIsStaffText says), into out (capacity
// characters with the terminator). Returns true.
bool DescribeTextEffect(int subCode, const wchar_t* text, wchar_t* out, int capacity);

// The stored form of the dialog's text: the attribute codes (hidden 126, bold
// 13, italic 15, underline 17) then the words, every symbol name ("<Half>",
// any case) replaced by its code 1-7; at most 159 characters.
std::wstring BuildStoredText(const wchar_t* words, bool hidden, bool bold, bool italic, bool underline);
// The edit's form of a stored text: codes 1-7 written out as symbol names,
// the leading attribute codes taken into the four flags (8 passed over), and
// every other character 0-31 and 126-159 left out.
std::wstring ShownText(const std::wstring& stored, bool* hidden, bool* bold, bool* italic, bool* underline);

// Writes the text (stored form, sub-code, replace); false when there is no
// place for it. Score editing's InsertTextObject; tests replace it.
extern bool (*TextDialogInsert)(const wchar_t* text, int subCode, bool replace);

INT_PTR CALLBACK TextDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Opens the dialog modally, owned by the score view; returns 1.
INT_PTR RunTextDialog();
