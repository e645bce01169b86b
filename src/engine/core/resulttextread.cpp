// resulttextread.cpp: reading the recognition result from its text form (see
// resulttext.h), through the records' field lists (resulttextfields.h). Every
// step answers null or the first error's token; a damaged text leaves the
// result empty.
#include <cstring>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/result.h"
#include "engine/core/resulttext.h"
#include "engine/core/resulttextfields.h"

namespace engine {

namespace resulttext {

namespace {

const int32_t kFractionLimit = 32767;
// These are the characters that end a token. The table has no terminator of its own to skip,
// because strchr also finds the closing '\0'.
const char kWhiteSpace[] = " \t\n\v\f\r";

// strchr would report a match for '\0', so that character is ruled out first; a zero byte inside
// the text therefore counts as part of a token.
bool IsWhite(char c) { return c != '\0' && std::strchr(kWhiteSpace, c) != nullptr; }

void SkipWhite(TextSource& in) {
    while (in.p < in.end && IsWhite(*in.p)) in.p++;
}

// Leading digits, with an optional sign; no digits give 0. Saturates.
int32_t ParseInteger(const char* token, const char** rest = nullptr) {
    // Reading stops at the first character that is not a digit, and `rest` is left there. "12/5"
    // gives 12 with `rest` at the slash; "-" gives 0 with `rest` just past the sign.
    const char* c = token;
    bool negative = *c == '-';
    if (*c == '-' || *c == '+') c++;
    int64_t v = 0;
    while (*c >= '0' && *c <= '9') {
        // Once v has reached INT32_MAX no more digits are added, though they are still consumed.
        // The largest step is below ten times INT32_MAX plus 9, which int64_t holds easily.
        if (v < INT32_MAX) v = v * 10 + (*c - '0');
        c++;
    }
    if (rest) *rest = c;
    // Clamping before the sign is applied keeps the result within -INT32_MAX..INT32_MAX, so
    // INT32_MIN is not produced.
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(negative ? -v : v);
}

// Whether ParseInteger took at least one digit from begin..end.
bool EndsInDigit(const char* begin, const char* end) {
    // A lone sign moves the end pointer without taking a digit, so the last character consumed is
    // tested, not just the distance. The first test also keeps end[-1] from reading before the
    // token.
    return end > begin && end[-1] >= '0' && end[-1] <= '9';
}

// One body serves both ReadBoolean overloads, for int32_t and uint8_t fields. The two words must
// match exactly, case included, and *out keeps its value on an error.
template <class Flag>
EngineErrorToken ReadFlag(TextSource& in, Flag* out) {
    char token[kTokenSize];
    if (EngineErrorToken e = in.Token(token)) return e;
    if (std::strcmp(token, "True") == 0)
        *out = 1;
    else if (std::strcmp(token, "False") == 0)
        *out = 0;
    else
        return "Xmssyntax";
    return nullptr;
}

// Two numbers of -32767..32767 joined by `separator`, in one token.
EngineErrorToken ReadPair(TextSource& in, char separator, int32_t* first, int32_t* second) {
    char token[kTokenSize];
    if (EngineErrorToken e = in.Token(token)) return e;
    const char* rest = nullptr;
    int32_t a = ParseInteger(token, &rest);
    // For "3/4" the first parse gives 3 and must stop on the slash; the second starts after it,
    // gives 4 and must stop on the terminator. Blanks around the separator would split the token
    // and so fail here.
    if (!EndsInDigit(token, rest) || *rest != separator) return "Xmssyntax";
    const char* number = rest + 1;
    int32_t b = ParseInteger(number, &rest);
    if (!EndsInDigit(number, rest) || *rest != '\0') return "Xmssyntax";
    // The range is checked before either output is written, so a rejected pair changes nothing in
    // the caller.
    if (a < -kFractionLimit || a > kFractionLimit || b < -kFractionLimit || b > kFractionLimit)
        return "Xmssyntax";
    *first = a;
    *second = b;
    return nullptr;
}

bool IsStringKey(const char* key) {
    // A key ending in '$' has a quoted string as its value. The length test keeps an empty key
    // from indexing before its start.
    size_t length = std::strlen(key);
    return length > 0 && key[length - 1] == '$';
}

// Skips a string whatever its length.
EngineErrorToken SkipString(TextSource& in) {
    // The text read here is thrown away; the buffer only lets ReadString do the ordinary work of
    // finding the closing quote.
    char ignored[kResultPathSize];
    EngineErrorToken error = ReadString(in, ignored, sizeof ignored);
    // Too long for the buffer: go on to the closing quote.
    while (error && std::strcmp(error, "Xmssyntax") == 0) {
        while (in.p < in.end && *in.p != '"') in.p++;
        if (in.p >= in.end) return "Xmstoken";
        in.p++;
        // Two quotes in a row stand for one quote inside the string, so the search goes on after
        // them. The loop condition still holds then, as `error` is unchanged.
        if (in.p < in.end && *in.p == '"') {
            in.p++;
            continue;
        }
        error = nullptr;
    }
    return error;
}

// The bar's events: clefs, key signatures, the time signature, chords, bar line.
EngineErrorToken BuildBar(const TextBar& from, ResultBar& bar) {
    // The last 1 is the bar line, which each bar gets even when it has nothing else. One clef, a
    // time signature and three chords give 1 + 0 + 3 + 1 + 1 = 6 events.
    int32_t count =
        int32_t(from.clefs.size() + from.keys.size() + from.chords.size()) + (from.hasTime ? 1 : 0) + 1;
    if (!ArenaAllocZeroed(&bar.events, int64_t{count} * int64_t{sizeof(ResultEvent)})) return "Xmsrdmem";
    bar.eventCount = bar.eventCapacity = count;
    // n runs through the events in the same groups that were counted above. A new kind of event
    // must be added to both the sum and the filling, or the writes no longer match the allocated
    // size.
    int32_t n = 0;
    for (const ResultClef& c : from.clefs) {
        bar.events[n].kind = kEventClef;
        bar.events[n++].clef = c;
    }
    for (const ResultKeySignature& k : from.keys) {
        bar.events[n].kind = kEventKeySignature;
        bar.events[n++].key = k;
    }
    if (from.hasTime) {
        bar.events[n].kind = kEventTimeSignature;
        bar.events[n++].time = from.time;
    }
    for (const ChordRecord& c : from.chords) {
        bar.events[n].kind = kEventChord;
        bar.events[n++].chord = c;
    }
    // n is count - 1 by now, so the bar line takes the last slot.
    bar.events[n].kind = kEventBarline;
    bar.events[n].barline = from.barline;
    return nullptr;
}

}  // namespace

// The bounds test comes before each read, since the text need not end in '\0'. A word of
// kTokenSize characters or more is cut, and the next call continues with its remainder. Only the
// end of the text gives an empty token, hence the error.
EngineErrorToken TextSource::Token(char (&out)[kTokenSize]) {
    SkipWhite(*this);
    int n = 0;
    while (p < end && !IsWhite(*p) && n < kTokenSize - 1) out[n++] = *p++;
    out[n] = '\0';
    return n ? nullptr : "Xmstoken";
}

EngineErrorToken ReadInteger(TextSource& in, int32_t* out) {
    char token[kTokenSize];
    if (EngineErrorToken e = in.Token(token)) return e;
    *out = ParseInteger(token);
    return nullptr;
}

EngineErrorToken ReadBoolean(TextSource& in, int32_t* out) { return ReadFlag(in, out); }
EngineErrorToken ReadBoolean(TextSource& in, uint8_t* out) { return ReadFlag(in, out); }

EngineErrorToken ReadName(TextSource& in, const ResultNameTable& table, int32_t* out) {
    char token[kTokenSize];
    if (EngineErrorToken e = in.Token(token)) return e;
    // A negative answer means the word is not in the table; *out is then left as it was.
    int32_t value = FindResultName(table, token);
    if (value < 0) return "Xmssyntax";
    *out = value;
    return nullptr;
}

EngineErrorToken ReadFraction(TextSource& in, PackedFraction* out) {
    int32_t num = 0, den = 0;
    if (EngineErrorToken e = ReadPair(in, '/', &num, &den)) return e;
    *out = PackSignedFraction(num, den);
    return nullptr;
}

EngineErrorToken ReadPoint(TextSource& in, PointRule rule, ResultPoint* out) {
    ResultPoint p{};
    // The text gives y before x: "120,45" is row 120, column 45. The pair goes into a local point,
    // so *out changes only once the rule below has been met.
    if (EngineErrorToken e = ReadPair(in, ',', &p.y, &p.x)) return e;
    if (rule == PointRule::kImage && (p.y < 0 || p.x < 0)) return "Xmsimagept";
    // A stave point may have a negative y but not a negative x; an image point may have neither.
    if (rule == PointRule::kStave && p.x < 0) return "Xmsstavept";
    *out = p;
    return nullptr;
}

// `size` counts the terminator, so at most size - 1 characters fit. On an error `out` may hold an
// unterminated beginning and must not be used as a string.
EngineErrorToken ReadString(TextSource& in, char* out, int32_t size) {
    while (in.p < in.end && *in.p == ' ') in.p++;
    if (in.p >= in.end) return "Xmstoken";
    if (*in.p != '"') return "Xmsnodq";
    in.p++;
    int32_t n = 0;
    for (;;) {
        if (in.p >= in.end) return "Xmstoken";
        char c = *in.p++;
        // A doubled quote is stored as one: "a""b" in the text yields a"b. In that case c is still
        // the quote and falls through to be stored below.
        if (c == '"') {
            if (in.p < in.end && *in.p == '"')
                in.p++;
            else
                break;
        }
        // The reading position is already past the character that did not fit, including both
        // halves of a doubled quote. SkipString relies on this to go on from there.
        if (n >= size - 1) return "Xmssyntax";
        out[n++] = c;
    }
    out[n] = '\0';
    return nullptr;
}

// Iterative, so that no nesting depth in a damaged text can exhaust the stack.
EngineErrorToken SkipValue(TextSource& in, const char* key) {
    // Strings must be skipped by their quotes, because they may contain blanks or braces that
    // would mislead the token loop.
    if (IsStringKey(key)) return SkipString(in);
    char token[kTokenSize];
    if (EngineErrorToken e = in.Token(token)) return e;
    // Any other first token is the whole value, so nothing more is consumed.
    if (std::strcmp(token, "{") != 0) return nullptr;
    // Each pass takes a closing brace or a key with its value. In "{ a 1 b { c 2 } }" the depth
    // goes to 2 at the inner brace, then back to 1 and 0, where the loop ends.
    for (int64_t depth = 1; depth > 0;) {
        if (EngineErrorToken e = in.Token(token)) return e;  // a key, or the end of an object
        if (std::strcmp(token, "}") == 0) {
            depth--;
            continue;
        }
        if (IsStringKey(token)) {
            if (EngineErrorToken e = SkipString(in)) return e;
            continue;
        }
        if (EngineErrorToken e = in.Token(token)) return e;
        if (std::strcmp(token, "{") == 0) depth++;
    }
    return nullptr;
}

EngineErrorToken AllocateResultArray(void** array, int64_t bytes) {
    return ArenaAlloc(array, bytes) ? nullptr : "Xmsrdmem";
}

EngineErrorToken BuildBars(const std::vector<TextBar>& bars, ResultStave& s) {
    int32_t n = int32_t(bars.size());
    if (!ArenaAlloc(&s.bars, int64_t{n} * int64_t{sizeof(ResultBar)})) return "Xmsrdmem";
    // All bars get their default state before the count is published and filling starts. If
    // BuildBar fails partway, the bars after it are still valid empty ones when the result is
    // destroyed.
    for (int32_t b = 0; b < n; b++) s.bars[b] = ResultBar{};
    s.barCount = s.barCapacity = n;
    for (int32_t b = 0; b < n; b++)
        if (EngineErrorToken e = BuildBar(bars[size_t(b)], s.bars[b])) return e;
    return nullptr;
}

}  // namespace resulttext

EngineErrorToken ReadResultText(std::string_view text) {
    using namespace resulttext;
    // The old result goes first, so even a failed read does not leave it in place. The fields are
    // then read straight into the global header, through h.
    DestroyResult();
    ResultHeader& h = RecognitionResult;
    h = DefaultResultHeader();
    EngineErrorToken error = nullptr;
    if (!ArenaAllocZeroed(&h.pages, sizeof(ResultPage))) error = "Xmsrdmem";
    TextSource in{text.data(), text.data() + text.size()};
    TextFormat format;
    if (!error) error = ReadFields(in, [&](FieldReader& r) { FormatFields(r, format); });
    // The format block comes first in the text, and its version has to be in the source before the
    // header is read from the same position.
    in.version = format.version;
    if (!error) error = ReadFields(in, [&](FieldReader& r) { HeaderFields(r, h); });
    // A failure may leave a partly filled header with arrays attached, so the whole result is
    // discarded.
    if (error) DestroyResult();
    return error;
}

}  // namespace engine
