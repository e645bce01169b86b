// generalmidi.cpp: reading "GeneralMIDI.txt" and the instrument lookups (see
// generalmidi.h).
#include "midi/generalmidi.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "midi/midiutils.h"
#include "score/score.h"
#include "text/textfold.h"
#include "text/wordlists.h"
#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"

namespace {

const int kLookupLineChars = 4095;   // longer lines are cut; their rest is the next line
const int kNameLineChars = 1023;     // the same for GeneralMidiProgramName
const int kMaxNameChars = 255;       // quoted names and the looked-up name
const int kMaxNumberDigits = 31;     // kit numbers
const int kKitPositionBase = 48;     // a kit position is written as position + 48
const int kLastKitNoteNumber = 129;  // a kit note is written as note + 1
const int kMaxTranspositionDigits = 2;
const wchar_t kLongLineMessage[] = L"getLine() - Could not fit whole line into buffer.";

wchar_t gTablePathOverride[MAX_PATH];
char* gTable = nullptr;  // the file's bytes with a terminating zero
size_t gTableSize = 0;

bool TablePath(wchar_t* path, size_t capacity) {
    if (gTablePathOverride[0]) return FormatText(path, int(capacity), L"%s", gTablePathOverride) > 0;
    return BuildResourcesPath(path, capacity, L"GeneralMIDI.txt");
}

// The whole file with a terminating zero (malloc'd), or null.
char* ReadTableFile(size_t* size) {
    wchar_t path[MAX_PATH];
    if (!TablePath(path, MAX_PATH)) return nullptr;
    FILE* file = OpenDataFile(path, kFileModeRead, false, 0);
    if (!file) return nullptr;
    int64_t length = GetFileLength(file);
    char* bytes = nullptr;
    if (length >= 0 && length <= kMaxGeneralMidiTableBytes)
        bytes = static_cast<char*>(calloc(size_t(length) + 1, 1));
    if (bytes && ReadDataBytes(file, bytes, size_t(length)) != 0) {
        free(bytes);
        bytes = nullptr;
    }
    CloseDataFile(file);
    if (bytes) *size = size_t(length);
    return bytes;
}

bool EnsureTableLoaded() {
    if (!gTable) gTable = ReadTableFile(&gTableSize);
    return gTable != nullptr;
}

// Lines of a byte buffer: LF or CR ends a line (a CR also takes the character
// after it); a line longer than the limit is reported and cut, its rest read as
// the next line.
struct LineReader {
    const char* at;
    const char* end;
    int limit;

    bool Next(char* line) {
        if (at >= end) return false;
        int length = 0;
        while (at < end && *at != '\n' && *at != '\r') {
            if (length == limit) {
                ShowErrorMessage(kLongLineMessage);
                line[length] = 0;
                return true;
            }
            line[length++] = *at++;
        }
        line[length] = 0;
        if (at < end) at += (*at == '\r' && at + 1 < end) ? 2 : 1;
        return true;
    }
};

// The line's number: its first run of characters above the space, read as a
// decimal number the way the runtime reads one (its leading digits; 0 when it
// has none). Longer than 31 digits it is no number.
int LineNumber(const char* line) {
    while (*line == ' ' || *line == '\t') line++;
    const int kLargest = 100000000;  // far above every program and kit number
    int value = 0, digits = 0;
    for (; *line >= '0' && *line <= '9'; line++) {
        if (++digits > kMaxNumberDigits) return 0;
        if (value < kLargest) value = value * 10 + (*line - '0');
    }
    return value;
}

// One quoted name of a line and where its options begin.
struct QuotedName {
    wchar_t name[kMaxNameChars + 1];
    const char* options;  // just after the closing quote
};

// Finds the next quoted name from *cursor; false when there is none.
bool NextQuotedName(const char** cursor, QuotedName* out) {
    const char* open = strchr(*cursor, '"');
    if (!open) return false;
    const char* close = strchr(open + 1, '"');
    if (!close) close = open + 1 + strlen(open + 1);
    char name[kMaxNameChars + 1];
    size_t length = size_t(close - open - 1);
    if (length > size_t(kMaxNameChars)) length = kMaxNameChars;
    memcpy(name, open + 1, length);
    name[length] = 0;
    wcsncpy(out->name, AnsiToWideTemp(name, 1), kMaxNameChars);
    out->name[kMaxNameChars] = 0;
    out->options = *close ? close + 1 : close;
    *cursor = out->options;
    return true;
}

// The next option after a name: its text up to the next ':' ',' '"' or blank.
// False at the end of the name's option list.
bool NextOption(const char** cursor, char* option, size_t capacity) {
    if (**cursor != ':') return false;
    const char* p = *cursor + 1;
    size_t length = 0;
    for (; *p && !strchr(":,\" \t", *p); p++)
        if (length + 1 < capacity) option[length++] = *p;
    option[length] = 0;
    *cursor = p;
    return true;
}

struct ClefWord {
    const char* word;
    uint8_t clef;
};
// Longer words before their beginnings ("TREBLE&BASS" before "TREBLE").
const ClefWord kClefWords[] = {
    {"TREBLE&BASS",  kInstrumentClefTrebleAndBass       },
    {"FRENCHTREBLE", InstrumentClefOf(kClefFrenchViolin)},
    {"MEZZOSOPRANO", InstrumentClefOf(kClefMezzoSoprano)},
    {"TREBLE",       InstrumentClefOf(kClefTreble)      },
    {"SOPRANO",      InstrumentClefOf(kClefSoprano)     },
    {"ALTO",         InstrumentClefOf(kClefAlto)        },
    {"TENOR",        InstrumentClefOf(kClefTenor)       },
    {"BARITONE",     InstrumentClefOf(kClefBaritone)    },
    {"BASS",         InstrumentClefOf(kClefBass)        },
};

void AddClef(InstrumentClefs* clefs, uint8_t clef, uint8_t octave) {
    if (!clefs || clefs->count >= kMaxInstrumentClefs) return;
    clefs->clef[clefs->count] = clef;
    clefs->octave[clefs->count] = octave;
    clefs->count++;
}

void ParseClefOption(const char* option, InstrumentClefs* clefs) {
    uint8_t octave = kClefSoundsAsWritten;
    if (strncmp(option, "15", 2) == 0) {
        octave = kClefSounds15ma;
        option += 2;
    } else if (option[0] == '8') {
        octave = kClefSounds8va;
        option += 1;
    }
    for (const ClefWord& word : kClefWords) {
        size_t n = strlen(word.word);
        if (_strnicmp(option, word.word, n) != 0) continue;
        const char* suffix = option + n;
        if (strcmp(suffix, "8") == 0)
            octave = kClefSounds8vb;
        else if (strcmp(suffix, "15") == 0)
            octave = kClefSounds15mb;
        else if (*suffix != 0)
            return;  // no clef of ours
        AddClef(clefs, word.clef, octave);
        return;
    }
}

void ParseTransposition(const char* option, int8_t* transposition) {
    int sign = option[0] == '-' ? -1 : 1;
    int value = 0, digits = 0;
    for (const char* p = option + 1; *p >= '0' && *p <= '9' && digits < kMaxTranspositionDigits;
         p++, digits++)
        value = value * 10 + (*p - '0');
    if (digits > 0 && transposition) *transposition = int8_t(sign * value);
}

// A kit number: at most 31 digits; -1 for anything else.
int KitNumber(const char* option) {
    size_t length = strlen(option);
    if (length == 0 || length > size_t(kMaxNumberDigits) || strspn(option, "0123456789") != length) return -1;
    return length > 4 ? -1 : atoi(option);
}

void ParseKitOptions(const char* cursor, uint8_t* percussion, InstrumentClefs* clefs) {
    AddClef(clefs, InstrumentClefOf(kClefPercussion), kClefSoundsAsWritten);
    char first[64], second[64];
    while (NextOption(&cursor, first, sizeof first) && NextOption(&cursor, second, sizeof second)) {
        int position = KitNumber(first) - kKitPositionBase;
        int note = KitNumber(second);
        if (position < 1 || position > kPercussionPositions || note < 2 || note > kLastKitNoteNumber)
            continue;
        if (percussion) percussion[position - 1] = uint8_t(note - 1);
    }
}

struct LookupOutputs {
    int8_t* transposition;
    uint8_t* percussion;
    InstrumentClefs* clefs;

    void Reset() const {
        if (transposition) *transposition = 0;
        if (percussion) memcpy(percussion, kDefaultPercussionMap, kPercussionPositions);
        if (clefs) *clefs = {};
    }
    // The options after a matched name replace whatever an earlier match set.
    void Parse(int lineNumber, const char* cursor) const {
        Reset();
        if (lineNumber >= kFirstKitNumber) return ParseKitOptions(cursor, percussion, clefs);
        char option[64];
        while (NextOption(&cursor, option, sizeof option)) {
            if (option[0] == '+' || option[0] == '-')
                ParseTransposition(option, transposition);
            else if (_strnicmp(option, "POLY_", 5) != 0)
                ParseClefOption(option, clefs);
        }
    }
};

bool IsWordStart(const wchar_t* text, size_t i) { return i == 0 || !iswalnum(text[i - 1]); }

// True when pattern occurs in text at a word start, without regard to case.
bool FoundAtWordStart(const wchar_t* text, const wchar_t* pattern) {
    size_t n = wcslen(pattern), length = wcslen(text);
    if (n == 0) return false;
    for (size_t i = 0; i + n <= length; i++)
        if (IsWordStart(text, i) && EqualFoldedN(text + i, pattern, n)) return true;
    return false;
}

int DefaultProgram(int staveIndex) { return TablatureProgram(staveIndex); }

bool LineConsidered(int number, int staveIndex) {
    if (number == 0) return false;
    if (staveIndex < 0 || staveIndex >= kScoreSlotCount || number < kFirstKitNumber) return true;
    return number == kFirstKitNumber + StaveAttributes.lineCount[staveIndex];
}

}  // namespace

int LookUpGeneralMidiInstrument(const wchar_t* name, int8_t* transposition, int staveIndex,
                                uint8_t* percussion, InstrumentClefs* clefs) {
    const LookupOutputs outputs{transposition, percussion, clefs};
    outputs.Reset();
    wchar_t wanted[kMaxNameChars + 1] = {};
    if (name) wcsncpy(wanted, name, kMaxNameChars);
    bool canonical = CanonicalInstrumentName(wanted, kMaxNameChars + 1);
    if (!EnsureTableLoaded()) return DefaultProgram(staveIndex);

    static char line[kLookupLineChars + 1];
    LineReader reader{gTable, gTable + gTableSize, kLookupLineChars};
    size_t bestLength = 0;
    int bestProgram = 0;
    while (reader.Next(line)) {
        if (strncmp(line, "//", 2) == 0) continue;
        int number = LineNumber(line);
        if (!LineConsidered(number, staveIndex)) continue;
        const char* cursor = line;
        QuotedName quoted;
        while (NextQuotedName(&cursor, &quoted)) {
            size_t length = wcslen(quoted.name);
            if (canonical || length <= bestLength) {
                if (!EqualFolded(quoted.name, wanted)) continue;
                outputs.Parse(number, quoted.options);
                return number;
            }
            if (FoundAtWordStart(wanted, quoted.name)) {
                bestLength = length;
                bestProgram = number;
                outputs.Parse(number, quoted.options);
            }
        }
    }
    if (!canonical && bestProgram != 0) return bestProgram;
    outputs.Reset();
    return DefaultProgram(staveIndex);
}

GeneralMidiInstrument FindGeneralMidiInstrument(const wchar_t* name, int staveIndex) {
    GeneralMidiInstrument found = {};
    found.program =
        LookUpGeneralMidiInstrument(name, &found.transposition, staveIndex, found.percussion, &found.clefs);
    return found;
}

std::wstring GeneralMidiProgramName(int program) {
    const wchar_t* unknown = L"Unknown";
    if (program < 1 || program > 128) return unknown;
    size_t size = 0;
    char* bytes = ReadTableFile(&size);
    if (!bytes) return unknown;
    std::wstring result = unknown;
    char line[kNameLineChars + 1];
    LineReader reader{bytes, bytes + size, kNameLineChars};
    while (reader.Next(line)) {
        if (strncmp(line, "//", 2) == 0 || LineNumber(line) != program) continue;
        const char* cursor = line;
        QuotedName quoted;
        if (NextQuotedName(&cursor, &quoted)) {
            result = quoted.name;
            break;
        }
    }
    free(bytes);
    return result;
}

bool CanonicalInstrumentName(wchar_t* name, int capacity) {
    static const WordListId kLists[] = {kInstrText, kInstrTextD, kInstrTextI};
    const WordList* english = GetWordList(kInstrText);
    if (!name || capacity < 1 || !english) return false;
    size_t bestLength = 0;
    int bestIndex = -1;
    for (WordListId id : kLists) {
        const WordList* list = GetWordList(id);
        if (!list) continue;
        size_t offset = 0;
        const char* entry;
        for (int index = 0; NextListWord(*list, &offset, &entry); index++) {
            const wchar_t* wide = AnsiToWideTemp(entry, 0);
            size_t length = wcslen(wide);
            if (length > bestLength && FoundAtWordStart(name, wide)) {
                bestLength = length;
                bestIndex = index;
            }
        }
    }
    if (bestIndex < 0) return false;
    size_t offset = 0;
    const char* entry = nullptr;
    for (int index = 0; index <= bestIndex; index++)
        if (!NextListWord(*english, &offset, &entry)) return false;
    wcsncpy(name, AnsiToWideTemp(entry, 0), size_t(capacity) - 1);
    name[capacity - 1] = 0;
    return true;
}

void ReleaseGeneralMidiTable() {
    free(gTable);
    gTable = nullptr;
    gTableSize = 0;
}

void SetGeneralMidiTablePathForTesting(const wchar_t* path) {
    ReleaseGeneralMidiTable();
    gTablePathOverride[0] = 0;
    if (path) wcsncpy(gTablePathOverride, path, MAX_PATH - 1);
}
