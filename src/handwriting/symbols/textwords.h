// textwords.h: what a typed text of the handwriting mode is. Words of a
// table (dynamics, playing techniques, tempo marks) decide a text's link
// kind; metronome texts are built from a time signature and a speed.
// Portable.
#pragma once

#include <cstdint>
#include <string>

// Link kinds of texts (StrokeLinkKind 5 to 9).
const int32_t kPlainTextLink = 5;
const int32_t kExpressionTextLink = 7;
const int32_t kTechniqueTextLink = 8;
const int32_t kTempoTextLink = 9;

// The kind of the first table word found in the text (7 expression, 8
// technique, 9 tempo), 0 when none. Words are tried as two-word phrases, then
// alone, from each word of the text on; the longest matching row wins (table
// order between rows of equal length), and a row that is a prefix shorter
// than three letters ("p", "mf") matches only a whole word, so "Presto" is no
// piano and "Fast" no forte.
int32_t ClassifyTextWord(const std::wstring& text);
// The link kind of a typed text: "=" or "." and a table word (a technique
// read as an expression), "=" and a number from 20 to 999 (tempo), "." and
// anything else (technique), a table expression, else plain text.
int32_t ClassifyTextKind(const std::wstring& text);
// A metronome mark for the time signature: the beat's note-value code (a
// character 1 to 6), the dot code 7 for a compound time's dotted beat, " = "
// and the speed.
std::wstring BuildMetronomeText(int32_t numerator, int32_t denominator, int32_t beatsPerMinute);
