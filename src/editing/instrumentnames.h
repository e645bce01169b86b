// instrumentnames.h: the short staff labels shown on the rows after the first
// system and stored with each staff, and the text of a text token as the text
// dialogs, find and replace and the editing commands read it.
#pragma once

#include <cstdint>
#include <string>

// The short form of an instrument name: the longest instrument-list name found
// at a word start of it (English, German, then Italian lists; names without a
// short form are passed over) replaced by its short form; without one, every
// word (words are separated by white space and '-') cut to three characters
// and a full stop when more follows ("Bass-Drum" gives "Bas.-Dru.").
std::wstring ShortInstrumentName(const wchar_t* fullName);
// Makes the score model's AbbreviateInstrumentName use ShortInstrumentName.
void InstallInstrumentNameAbbreviation();

// The characters of a text token of any format version, unfiltered; false for
// sub-codes that hold no text of their own (chord symbols, hairpins ...).
bool GetTextTokenString(const uint8_t* token, std::wstring* text);

// A letter or a digit.
bool IsWordCharacter(wchar_t c);
