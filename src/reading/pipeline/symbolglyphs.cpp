// symbolglyphs.cpp: the symbol glyph table. The entries are constant data, so
// "building" the table only publishes them; nothing is allocated or freed.
#include "reading/pipeline/symbolglyphs.h"

// Publishes a fixed list of symbol names and music font codes through one global record. The
// record starts zeroed, with a count of 0 and a null entries pointer, so a lookup made before
// BuildSymbolGlyphTable finds an empty table. After that call it points at the constant array,
// which lasts as long as the program, so users may keep pointers to its entries.
SymbolGlyphTableRecord SymbolGlyphTable = {};

namespace {

// clang-format off
const SymbolGlyphEntry kEntries[kSymbolGlyphCount] = {
    {"chead", 65},        {"mhead", 67},        {"sbhead", 69},       {"bhead", 70},
    {"xhead", 71},        {"sharp", 35},        {"flat", 36},         {"dsharp", 37},
    {"dflat", 38},        {"natural", 39},      {"natsharp", 40},     {"natflat", 41},
    {"tclef", 93},        {"aclef", 92},        {"bclef", 91},        {"tab", 107},
    {"tabs", 108},        {"dot", 46},          {"rdot", 46},         {"staccato", 46},
    {"accent", 116},      {"tenuto", 120},      {"plus", 119},        {"upbow", 122},
    {"downbow", 121},     {"fermatau", 118},    {"fermatad", 117},    {"marcatou", 113},
    {"marcatod", 112},    {"staccatissu", 115}, {"staccatissd", 114}, {"harmonic", 111},
    {"xrest", 43},        {"brest", 44},        {"sbrest", 45},       {"mrest", 47},
    {"crest", 48},        {"qrest", 49},        {"sqrest", 50},       {"dsqrest", 51},
    {"hdsqrest", 52},     {"shdsqrest", 53},    {"flagd1", 97},       {"flagd2", 99},
    {"flagd3", 101},      {"flagd4", 103},      {"flagd5", 105},      {"flagu1", 98},
    {"flagu2", 100},      {"flagu3", 102},      {"flagu4", 104},      {"flagu5", 106},
    {"repeatdots", 125},  {"bracket1", 123},    {"clefs8", 78},       {"clefs15", 79},
    {"44", 80},           {"24", 81},           {"timecount0", 90},   {"timecount1", 89},
    {"timecount2", 88},   {"timecount3", 87},   {"timecount4", 86},   {"timecount5", 85},
    {"timecount6", 84},   {"timecount7", 83},   {"timecount8", 82},   {"ts0", 54},
    {"ts1", 55},          {"ts2", 56},          {"ts3", 57},          {"ts4", 58},
    {"ts5", 59},          {"ts6", 60},          {"ts7", 61},          {"ts8", 62},
    {"ts9", 63},          {"pedalengage", 161}, {"pedalrelease", 162},{"trill", 168},
    {"mordentu", 169},    {"mordentl", 170},    {"coda", 176},        {"segno", 177},
    {"turn", 172},        {"turni", 174},
};
// clang-format on

}  // namespace

void BuildSymbolGlyphTable() {
    // The count doubles as the "already built" mark, which makes a second call harmless.
    if (SymbolGlyphTable.count != 0) return;
    SymbolGlyphTable.entries = kEntries;
    // This is the declared size of the array, not a count of its initialisers. When a symbol is
    // added or removed, kSymbolGlyphCount must change with it: too small a value does not compile,
    // while too large a one leaves entries at the end with a null name.
    SymbolGlyphTable.count = kSymbolGlyphCount;
}
