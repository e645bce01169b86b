// midiutils.cpp: text-token texts, metronome marks, key alterations, systems
// continued in other staves and their length, and tick times (see midiutils.h).
#include "midi/midiutils.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <string>

#include "midi/playbackstate.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "text/textfold.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "resources/resourceids.h"

namespace {

// Header bytes before the characters, by encoding version (see tokenfields.h).
const int kLongHeaderWide = 7, kLongHeaderNarrow = 6;
const int kShortHeaderWide = 5, kShortHeaderNarrow = 4;
const int kFirstMetronomeNumber = 10, kLastMetronomeNumber = 999;
const int kQuarterCode = 2;
const int kDottedCodeOffset = 7;  // dotted whole is 7, undotted whole 0
const int kTicksPerQuarter = 256;

const int kDotCode = 7;

// The readable name of note-value character code 1 to 7, from the string table.
const wchar_t* LoadedNoteValueName(int code) {
    static std::wstring names[kDotCode];
    std::wstring& name = names[code - 1];
    if (name.empty()) name = ResourceString(IDS_FIRST_NOTE_VALUE + UINT(code - 1));
    return name.c_str();
}

// Characters of a text token from byte `start`, `count` of them (cut to 255).
void CopyTokenCharacters(const uint8_t* token, int start, int count, wchar_t* text) {
    if (count < 0) count = 0;
    if (count > kMaxTokenTextChars) count = kMaxTokenTextChars;
    if (ScoreFormatVersion >= kFirstWideTextVersion) {
        for (int i = 0; i < count; i++)
            text[i] = wchar_t(token[start + 2 * i] | token[start + 2 * i + 1] << 8);
        text[count] = 0;
        return;
    }
    char narrow[kMaxTokenTextChars + 1];
    for (int i = 0; i < count; i++) narrow[i] = char(token[start + i]);
    narrow[count] = 0;
    wcsncpy(text, AnsiToWideTemp(narrow, 0), kMaxTokenTextChars);
    text[kMaxTokenTextChars] = 0;
}

// Note value found in a metronome text: 1 32nd ... 6 whole (the raw glyph codes).
struct FoundNoteValues {
    int smallest = 0;  // 0 when none
    bool dotted = false;
};

FoundNoteValues FindNoteValues(const wchar_t* text) {
    FoundNoteValues found;
    auto note = [&found](int code) {
        if (found.smallest == 0 || code < found.smallest) found.smallest = code;
    };
    for (int code = 1; code <= kDotCode; code++) {
        bool named = code >= 3 && FindText(text, LoadedNoteValueName(code), false, false, nullptr);
        bool raw = wcschr(text, wchar_t(code)) != nullptr;
        if (!named && !raw) continue;
        if (code == kDotCode)
            found.dotted = true;
        else
            note(code);
    }
    return found;
}

// The last run of digits, or -1 when it is none or longer than three digits.
int LastNumber(const wchar_t* text) {
    int end = int(wcslen(text));
    while (end > 0 && !iswdigit(text[end - 1])) end--;
    int start = end;
    while (start > 0 && iswdigit(text[start - 1])) start--;
    if (start == end || end - start > 3) return -1;
    int value = 0;
    for (int i = start; i < end; i++) value = value * 10 + (text[i] - L'0');
    return value;
}

}  // namespace

const wchar_t* NoteValueName(int code) {
    return code >= 1 && code <= kDotCode ? LoadedNoteValueName(code) : L"";
}

void ReadTextTokenString(const uint8_t* token, wchar_t* text) {
    if (ScoreFormatVersion >= kFirstWideTextVersion)
        CopyTokenCharacters(token, kLongHeaderWide, (ScoreTokenLength(token) - kLongHeaderWide) / 2, text);
    else
        CopyTokenCharacters(token, kLongHeaderNarrow, token[1] - 4, text);
}

void ReadTextTokenStringExpanded(const uint8_t* token, wchar_t* text, int capacity) {
    if (capacity < 1) return;
    bool ending = TextToken::SubCode::Get(token) == kTextRepeatEnding;
    wchar_t raw[kMaxTokenTextChars + 1];
    int start =
        (ScoreFormatVersion >= kFirstWideTextVersion ? kShortHeaderWide : kShortHeaderNarrow) + ending;
    if (ScoreFormatVersion >= kFirstWideTextVersion)
        CopyTokenCharacters(token, start, (ScoreTokenLength(token) - start) / 2, raw);
    else
        CopyTokenCharacters(token, start, token[1] - 2 - ending, raw);
    int length = 0;
    for (const wchar_t* p = raw; *p; p++) {
        const wchar_t* name = NoteValueName(*p);
        wchar_t single[2] = {*p, 0};
        for (const wchar_t* q = *name ? name : single; *q && length < capacity - 1; q++) text[length++] = *q;
    }
    text[length] = 0;
}

bool ParseMetronomeMark(const wchar_t* text, int* value, int* noteCode) {
    static const double kQuartersPerBeat[] = {4, 2, 1, 0.5, 0.25, 0.125, 0, 6, 3, 1.5, 0.75, 0.375, 0.1875};
    FoundNoteValues found = FindNoteValues(text);
    // Glyph codes run from the 32nd (1) to the whole (6); note-value codes the other way.
    int code = found.smallest == 0 ? kQuarterCode : 6 - found.smallest;
    if (found.dotted) code += kDottedCodeOffset;
    int number = LastNumber(text);
    if (number < kFirstMetronomeNumber || number > kLastMetronomeNumber) return false;
    if (noteCode) {
        *noteCode = code;
        *value = number;
    } else {
        *value = int(number * kQuartersPerBeat[code] + 0.5);
    }
    return true;
}

int FillKeySignatureAlterations(int8_t alterations[kKeyPositions], bool sharps, int count, int clefType) {
    // Letter of stave position i: (base + i + 4) mod 7, C = 0 ... B = 6.
    static const int kClefBase[] = {2, 0, 5, 3, 1, 6, 4, 2};  // French, treble, soprano ... bass
    static const int kSharpOrder[] = {3, 0, 4, 1, 5, 2, 6};   // F C G D A E B
    static const int kFlatOrder[] = {6, 2, 5, 1, 4, 0, 3};    // B E A D G C F
    int base = clefType >= 0 && clefType < 8 ? kClefBase[clefType] : 0;
    if (count < 0) count = 0;
    if (count > 7) count = 7;
    const int* order = sharps ? kSharpOrder : kFlatOrder;
    int8_t mark = sharps ? 1 : -1;
    for (int i = 1; i <= kKeyPositions; i++) {
        int letter = (base + i + 4) % 7;
        alterations[i - 1] = 0;
        for (int k = 0; k < count; k++)
            if (order[k] == letter) alterations[i - 1] = mark;
    }
    return mark;
}

namespace {

// The offset after the n-th 0x80 of a stream (0 for n = 0), or -1 when the
// stream has fewer.
int32_t OffsetAfterBreak(const uint8_t* stream, int32_t used, int n) {
    if (n == 0) return 0;
    int seen = 0;
    for (int32_t offset = 0; offset < used; offset = NextTokenOffset(stream, offset, used))
        if (stream[offset] == kSystemEndByte && ++seen == n) return offset + 1;
    return -1;
}

int CountBreaksBefore(const uint8_t* stream, int32_t used, int32_t position) {
    int breaks = 0;
    int32_t end = position < used ? position : used;
    for (int32_t offset = 0; offset < end; offset = NextTokenOffset(stream, offset, used))
        if (stream[offset] == kSystemEndByte) breaks++;
    return breaks;
}

bool HasContentAt(const uint8_t* stream, int32_t used, int32_t offset) {
    if (offset >= used || stream[offset] == kSystemEndByte || stream[offset] == kEndOfStreamByte)
        return false;
    if (stream[offset] == kPageStartByte)
        return offset + 1 < used && stream[offset + 1] != kSystemEndByte &&
               stream[offset + 1] != kEndOfStreamByte;
    return true;
}

// The first stave of 1 to staveCount - 1 other than `stave` whose system after
// `breaks` 0x80 bytes has content, and the offset where that content begins.
bool FindSystemContent(const ScoreStreamTable& streams, int staveCount, int stave, int breaks,
                       int* foundStave, int32_t* foundPosition) {
    if (staveCount > kScoreSlotCount) staveCount = kScoreSlotCount;
    for (int other = 1; other < staveCount; other++) {
        const uint8_t* stream = streams.block[other];
        if (other == stave || !stream) continue;
        int32_t used = streams.used[other];
        int32_t offset = OffsetAfterBreak(stream, used, breaks);
        if (offset < 0 || !HasContentAt(stream, used, offset)) continue;
        if (stream[offset] == kPageStartByte) offset++;
        *foundStave = other;
        *foundPosition = offset;
        return true;
    }
    return false;
}

// The system of the page that begins at `offset`: the 0x80 bytes since the
// last page start before it.
int SystemOnPage(const uint8_t* stream, int32_t used, int32_t offset) {
    int systems = 0;
    for (int32_t at = 0; at < offset && at < used; at = NextTokenOffset(stream, at, used)) {
        if (stream[at] == kPageStartByte) systems = 0;
        if (stream[at] == kSystemEndByte) systems++;
    }
    return systems;
}

}  // namespace

bool FindSameSystemInOtherStave(const ScoreStreamTable& streams, int staveCount, int stave, int32_t position,
                                int* foundStave, int32_t* foundPosition, const int32_t* startOffsets) {
    if (stave < 0 || stave >= kScoreSlotCount || !streams.block[stave]) return false;
    int breaks = CountBreaksBefore(streams.block[stave], streams.used[stave], position);
    int other = 0;
    int32_t offset = 0;
    if (!FindSystemContent(streams, staveCount, stave, breaks, &other, &offset)) return false;
    if (startOffsets && offset < startOffsets[other]) offset = startOffsets[other];
    *foundStave = other;
    *foundPosition = offset;
    return true;
}

namespace {

bool IsBarLineByte(uint8_t byte) { return !(byte & kSystemEndByte); }
bool IsHiddenTimeSignature(const uint8_t* token) {
    return TokenKindOf(token) == kTimeToken && TimeToken::Hidden::Get(token);
}

// The offset after the n-th bar line of the stream (0 for n = 0), or -1.
int32_t AfterBarLine(const uint8_t* stream, int32_t used, int n) {
    if (n == 0) return 0;
    int seen = 0;
    for (int32_t at = 0; at < used; at = NextTokenOffset(stream, at, used))
        if (TokenKindOf(stream + at) == kControlToken && IsBarLineByte(stream[at]) && ++seen == n)
            return at + 1;
    return -1;
}

}  // namespace

bool FindSameBarInOtherStave(const ScoreStreamTable& streams, int staveCount, int stave, int32_t position,
                             int* foundStave, int32_t* foundPosition) {
    if (stave < 0 || stave >= kScoreSlotCount || !streams.block[stave]) return false;
    const uint8_t* own = streams.block[stave];
    int32_t ownEnd = std::min(position, streams.used[stave]);
    int bars = 0;
    for (int32_t at = 0; at < ownEnd; at = NextTokenOffset(own, at, ownEnd))
        if (TokenKindOf(own + at) == kControlToken && IsBarLineByte(own[at])) bars++;

    for (int other = 1; other < std::min(staveCount, kScoreSlotCount); other++) {
        const uint8_t* stream = streams.block[other];
        int32_t used = streams.used[other];
        if (other == stave || !stream) continue;
        int32_t at = AfterBarLine(stream, used, bars);
        if (at < 0) continue;
        bool systemEndPassed = false, pageStartPassed = false;
        while (at < used) {
            const uint8_t* token = stream + at;
            if (*token == kSystemEndByte && !systemEndPassed && !pageStartPassed)
                systemEndPassed = true;
            else if (*token == kPageStartByte && !pageStartPassed)
                pageStartPassed = true;
            else if (!IsHiddenTimeSignature(token))
                break;
            at = NextTokenOffset(stream, at, used);
        }
        // The bar holds music when something other than a control byte comes
        // before the next one.
        int32_t start = at;
        bool music = false;
        for (; at < used; at = NextTokenOffset(stream, at, used)) {
            if (TokenKindOf(stream + at) == kControlToken) break;
            if (!IsHiddenTimeSignature(stream + at)) music = true;
        }
        if (!music) continue;
        *foundStave = other;
        *foundPosition = start;
        return true;
    }
    return false;
}

namespace {

// The bars of the system that begins at `offset`, each numerator x (8 <<
// denominatorCode) of the time signature in force, counted from bar index
// firstCounted on; the shown time signatures met become the ones in force.
int32_t SumSystemBars(const uint8_t* stream, int32_t used, int32_t offset, int firstCounted, int* numerator,
                      int* denominatorCode, bool* hold, bool* common) {
    int32_t ticks = 0;
    int bar = 0;
    bool music = false;  // a chord or rest since the last bar end
    auto endBar = [&]() {
        if (bar >= firstCounted) ticks += *numerator * (8 << (*denominatorCode & 7));
        bar++;
        music = false;
    };
    for (int32_t at = offset; at < used; at = NextTokenOffset(stream, at, used)) {
        const uint8_t* token = stream + at;
        ScoreTokenKind kind = TokenKindOf(token);
        if (*token == kSystemEndByte || *token == kPageStartByte || *token == kEndOfStreamByte) {
            // The last bar of the system has no bar line of its own; a stretch
            // after the system's last bar line with no music in it is no bar.
            if (music) endBar();
            break;
        }
        if (kind == kControlToken && (*token & kSystemEndByte))
            continue;  // the other high codes mark nothing
        if (kind == kControlToken) {
            int code = ControlCodeOf(*token);
            if (code == kCodeCodaGap || (code == kCodeStartRepeat && !music)) continue;
            endBar();
        } else if (kind == kChordToken || kind == kRestToken) {
            music = true;
        } else if (kind == kTimeToken && at + 1 < used && !TimeToken::Hidden::Get(token)) {
            *numerator = TimeToken::Numerator::Get(token);
            *denominatorCode = TimeToken::DenominatorCode::Get(token);
            if (hold) *hold = TimeToken::Marker::Get(token) != 0;
            if (common) *common = TimeToken::Symbol::Get(token) != 0;
        }
    }
    return ticks;
}

}  // namespace

int32_t BarsOfSystemLength(const ScoreStreamTable& streams, int staveCount, int stave, int32_t position,
                           bool includePosition, int* numerator, int* denominatorCode, bool* hold) {
    if (stave < 0 || stave >= kScoreSlotCount || !streams.block[stave]) return 0;
    int32_t end = includePosition && position < INT32_MAX ? position + 1 : position;
    int breaks = CountBreaksBefore(streams.block[stave], streams.used[stave], end);
    int other = 0;
    int32_t offset = 0;
    if (!FindSystemContent(streams, staveCount, stave, breaks, &other, &offset)) return 0;
    const uint8_t* stream = streams.block[other];
    int32_t used = streams.used[other];
    bool counted = SystemOnPage(stream, used, offset) > PlaybackState.startSystemOffset;
    return SumSystemBars(stream, used, offset, counted ? 0 : PlaybackState.startBarOffset, numerator,
                         denominatorCode, hold, nullptr);
}

int32_t TimeSignatureFromOtherStaves(const ScoreStreamTable& streams, int staveCount, int stave,
                                     int32_t position, bool before, int* numerator, int* denominatorCode,
                                     bool* common) {
    if (stave < 0 || stave >= kScoreSlotCount || !streams.block[stave]) return 0;
    int32_t end = !before && position < INT32_MAX ? position + 1 : position;
    int breaks = CountBreaksBefore(streams.block[stave], streams.used[stave], end);
    int other = 0;
    int32_t offset = 0;
    if (!FindSystemContent(streams, staveCount, stave, breaks, &other, &offset)) return 0;
    return SumSystemBars(streams.block[other], streams.used[other], offset, 0, numerator, denominatorCode,
                         nullptr, common);
}

void ComputeScoreStateAt(const ScoreStreamTable& streams, int staveCount, const int32_t* positions,
                         StaffStateAt* states) {
    if (staveCount > kScoreSlotCount) staveCount = kScoreSlotCount;
    for (int s = 0; s < staveCount; s++) {
        StaffStateAt& state = states[s];
        state = StaffStateAt();
        const uint8_t* stream = streams.block[s];
        if (!stream || positions[s] <= 0) continue;
        int32_t used = streams.used[s], end = positions[s] < used ? positions[s] : used;
        for (int32_t at = 0; at < end; at = NextTokenOffset(stream, at, used)) {
            const uint8_t* token = stream + at;
            if (*token == kEndOfStreamByte) break;
            ScoreTokenKind kind = TokenKindOf(token);
            if (kind == kKeyToken) {
                state.keyCount = KeyToken::Count::Get(token);
                state.sharps = KeyToken::Sharps::Get(token) != 0;
            } else if (kind == kClefToken && at + 1 < used) {
                state.clefType = ClefToken::Type::Get(token);
                state.octaveLine = ClefToken::Octave::Get(token);
            }
        }
    }
}

int TablatureProgram(int stave) {
    if (stave < 0 || stave >= kScoreSlotCount || !StaveAttributes.tablature[stave]) return 1;
    return StaveAttributes.lineCount[stave] == kTabBassLines ? 33 : 26;
}

double TicksToSeconds(int64_t ticks, double tempo) {
    return double(ticks) / (tempo / 60.0 * kTicksPerQuarter);
}
