// ocrlanguagetable.cpp: the language numbers (see ocrlanguagetable.h).
#include "platform/ocr/ocrlanguagetable.h"

namespace IDRS {

namespace {

// Maps a language number to its code and script by position in a constant table, whose extra first
// row serves -1. OcrLanguageAt checks the range, applies the shift of one and turns an empty row
// into null, so its callers never get an entry without a code. Position alone ties a row to its
// number: a row inserted or removed midway would renumber the later ones, which is why an
// unassigned number keeps its place as a pair of nulls. The compiler rejects too many rows, but
// fills missing ones at the end with nulls.
const OcrLanguageEntry kEntries[kOcrLanguageCount + 1] = {
    {"nop",   "latin"   }, // -1
    {"eng",   "latin"   }, // 0
    {"grm",   "latin"   }, // 1
    {"frn",   "latin"   }, // 2
    {"spn",   "latin"   }, // 3
    {"itl",   "latin"   }, // 4
    {"brt",   "latin"   }, // 5
    {"swd",   "latin"   }, // 6
    {"dan",   "latin"   }, // 7
    {"nrw",   "latin"   }, // 8
    {"dut",   "latin"   }, // 9
    {"prt",   "latin"   }, // 10
    {"brz",   "latin"   }, // 11
    {"gal",   "latin"   }, // 12
    {"ice",   "latin"   }, // 13
    {"grk",   "greek"   }, // 14
    {"cze",   "latin"   }, // 15
    {"hun",   "latin"   }, // 16
    {"pol",   "latin"   }, // 17
    {"rom",   "latin"   }, // 18
    {"slk",   "latin"   }, // 19
    {"cro",   "latin"   }, // 20
    {"ser",   "cyrillic"}, // 21
    {"sln",   "latin"   }, // 22
    {"lux",   "latin"   }, // 23
    {"fin",   "latin"   }, // 24
    {"trk",   "latin"   }, // 25
    {"rus",   "cyrillic"}, // 26
    {"bye",   "cyrillic"}, // 27
    {"ukr",   "cyrillic"}, // 28
    {"mac",   "cyrillic"}, // 29
    {"bul",   "cyrillic"}, // 30
    {"est",   "latin"   }, // 31
    {"lit",   "latin"   }, // 32
    {"afr",   "latin"   }, // 33
    {"alb",   "latin"   }, // 34
    {"cat",   "latin"   }, // 35
    {"iri",   "latin"   }, // 36
    {"sco",   "latin"   }, // 37
    {"bas",   "latin"   }, // 38
    {"bre",   "latin"   }, // 39
    {"cor",   "latin"   }, // 40
    {"fri",   "latin"   }, // 41
    {"nyn",   "latin"   }, // 42
    {"ind",   "latin"   }, // 43
    {"mal",   "latin"   }, // 44
    {"swa",   "latin"   }, // 45
    {"tag",   "latin"   }, // 46
    {nullptr, nullptr   }, // 47
    {nullptr, nullptr   }, // 48
    {nullptr, nullptr   }, // 49
    {nullptr, nullptr   }, // 50
    {"que",   "latin"   }, // 51
    {"aym",   "latin"   }, // 52
    {"far",   "latin"   }, // 53
    {"fru",   "latin"   }, // 54
    {"grn",   "latin"   }, // 55
    {"hai",   "latin"   }, // 56
    {"rhe",   "latin"   }, // 57
    {"sar",   "latin"   }, // 58
    {"kur",   "latin"   }, // 59
    {"ceb",   "latin"   }, // 60
    {"bem",   "latin"   }, // 61
    {"cha",   "latin"   }, // 62
    {"fij",   "latin"   }, // 63
    {"gan",   "latin"   }, // 64
    {"han",   "latin"   }, // 65
    {"ido",   "latin"   }, // 66
    {"int",   "latin"   }, // 67
    {"kic",   "latin"   }, // 68
    {"kan",   "latin"   }, // 69
    {"mlg",   "latin"   }, // 70
    {"mao",   "latin"   }, // 71
    {"may",   "latin"   }, // 72
    {"min",   "latin"   }, // 73
    {"nah",   "latin"   }, // 74
    {"nya",   "latin"   }, // 75
    {"run",   "latin"   }, // 76
    {"sam",   "latin"   }, // 77
    {"sho",   "latin"   }, // 78
    {"som",   "latin"   }, // 79
    {"sot",   "latin"   }, // 80
    {"sun",   "latin"   }, // 81
    {"tah",   "latin"   }, // 82
    {"ton",   "latin"   }, // 83
    {"tsw",   "latin"   }, // 84
    {"wol",   "latin"   }, // 85
    {"xho",   "latin"   }, // 86
    {"zap",   "latin"   }, // 87
    {"jav",   "latin"   }, // 88
    {"pie",   "latin"   }, // 89
    {"occ",   "latin"   }, // 90
    {"man",   "latin"   }, // 91
    {"tok",   "latin"   }, // 92
    {"bis",   "latin"   }, // 93
    {"hil",   "latin"   }, // 94
    {"kap",   "latin"   }, // 95
    {"bal",   "latin"   }, // 96
    {"bik",   "latin"   }, // 97
    {"ilo",   "latin"   }, // 98
    {"mad",   "latin"   }, // 99
    {"war",   "latin"   }, // 100
    {nullptr, nullptr   }, // 101
    {"sel",   "latin"   }, // 102
    {"ltn",   "latin"   }, // 103
    {"lav",   "latin"   }, // 104
    {nullptr, nullptr   }, // 105
    {nullptr, nullptr   }, // 106
    {nullptr, nullptr   }, // 107
    {nullptr, nullptr   }, // 108
    {nullptr, nullptr   }, // 109
    {nullptr, nullptr   }, // 110
    {nullptr, nullptr   }, // 111
    {nullptr, nullptr   }, // 112
    {nullptr, nullptr   }, // 113
    {nullptr, nullptr   }, // 114
    {"esp",   "latin"   }, // 115
    {"mlt",   "latin"   }, // 116
    {"zul",   "latin"   }, // 117
    {"afa",   "latin"   }, // 118
    {"ast",   "latin"   }, // 119
    {"azl",   "latin"   }, // 120
    {"lub",   "latin"   }, // 121
    {"pap",   "latin"   }, // 122
    {"tat",   "latin"   }, // 123
    {"tur",   "latin"   }, // 124
    {"wel",   "latin"   }, // 125
    {nullptr, nullptr   }, // 126
    {nullptr, nullptr   }, // 127
    {"mex",   "latin"   }, // 128
    {"bsl",   "latin"   }, // 129
    {"bsc",   "cyrillic"}, // 130
    {"mol",   "latin"   }, // 131
    {"swg",   "latin"   }, // 132
    {"tet",   "latin"   }, // 133
    {"kaz",   "cyrillic"}, // 134
    {"mon",   "cyrillic"}, // 135
    {"uzb",   "latin"   }, // 136
};

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and is not the
// caller's to free. Null stands both for a number out of range and for one without a language, and
// the caller cannot tell which; -1 is neither, and gives a real entry with the code nop.
const OcrLanguageEntry* OcrLanguageAt(int index) {
    // Lets through -1 to 136; -2 and 137 stop here, before the number is used as a position.
    if (index < -1 || index >= kOcrLanguageCount) return nullptr;
    // The leading row shifts positions by one: -1 reads position 0, 0 reads position 1 (eng) and
    // 136 reads position 137, the last of the 138 rows.
    const OcrLanguageEntry& entry = kEntries[index + 1];
    // Testing the code alone is enough because the empty rows have both pointers null: 47 is in
    // range but gives null here. A new row needs its code and script filled in together, since one
    // with a code and no script would be handed out.
    return entry.code ? &entry : nullptr;
}

}  // namespace IDRS
