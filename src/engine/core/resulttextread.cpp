// resulttextread.cpp: reading the recognition result from its text form (see
// resulttext.h). Every step answers null or the first error's token; a damaged
// text leaves the result empty.
#include <cstring>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/result.h"
#include "engine/core/resulttext.h"

namespace engine {

namespace {

const int kTokenSize = 33;  // a token is at most 32 characters
const int32_t kFractionLimit = 32767;
const char kWhiteSpace[] = " \t\n\v\f\r";

// Answered by a key handler for a key its object does not know.
const char kUnknownKey[] = "unknown key";

#define RETURN_IF_ERROR(step)                                \
    do {                                                     \
        if (EngineErrorToken error_ = (step)) return error_; \
    } while (0)

bool IsWhite(char c) { return c != '\0' && std::strchr(kWhiteSpace, c) != nullptr; }

struct TextSource {
    const char* p;
    const char* end;
    int32_t version = kResultTextVersion;
    int32_t encoding = 0;

    void SkipWhite() {
        while (p < end && IsWhite(*p)) p++;
    }
    // The next token, or "Xmstoken" when the text has ended.
    EngineErrorToken Token(char (&out)[kTokenSize]) {
        SkipWhite();
        int n = 0;
        while (p < end && !IsWhite(*p) && n < kTokenSize - 1) out[n++] = *p++;
        out[n] = '\0';
        return n ? nullptr : "Xmstoken";
    }
    // Characters left: no array may declare more elements than that.
    int64_t Left() const { return end - p; }
};

// Leading digits, with an optional sign; no digits give 0. Saturates.
int32_t ParseInteger(const char* token, const char** rest = nullptr) {
    const char* c = token;
    bool negative = *c == '-';
    if (*c == '-' || *c == '+') c++;
    int64_t v = 0;
    while (*c >= '0' && *c <= '9') {
        if (v < INT32_MAX) v = v * 10 + (*c - '0');
        c++;
    }
    if (rest) *rest = c;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(negative ? -v : v);
}

// Whether ParseInteger took at least one digit from begin..end.
bool EndsInDigit(const char* begin, const char* end) {
    return end > begin && end[-1] >= '0' && end[-1] <= '9';
}

EngineErrorToken ReadInteger(TextSource& in, int32_t* out) {
    char token[kTokenSize];
    RETURN_IF_ERROR(in.Token(token));
    *out = ParseInteger(token);
    return nullptr;
}

template <class Flag>
EngineErrorToken ReadBoolean(TextSource& in, Flag* out) {
    char token[kTokenSize];
    RETURN_IF_ERROR(in.Token(token));
    if (std::strcmp(token, "True") == 0)
        *out = 1;
    else if (std::strcmp(token, "False") == 0)
        *out = 0;
    else
        return "Xmssyntax";
    return nullptr;
}

EngineErrorToken ReadName(TextSource& in, const ResultNameTable& table, int32_t* out) {
    char token[kTokenSize];
    RETURN_IF_ERROR(in.Token(token));
    int32_t value = FindResultName(table, token);
    if (value < 0) return "Xmssyntax";
    *out = value;
    return nullptr;
}

// Two numbers of -32767..32767 joined by `separator`, in one token.
EngineErrorToken ReadPair(TextSource& in, char separator, int32_t* first, int32_t* second) {
    char token[kTokenSize];
    RETURN_IF_ERROR(in.Token(token));
    const char* rest = nullptr;
    int32_t a = ParseInteger(token, &rest);
    if (!EndsInDigit(token, rest) || *rest != separator) return "Xmssyntax";
    const char* number = rest + 1;
    int32_t b = ParseInteger(number, &rest);
    if (!EndsInDigit(number, rest) || *rest != '\0') return "Xmssyntax";
    if (a < -kFractionLimit || a > kFractionLimit || b < -kFractionLimit || b > kFractionLimit)
        return "Xmssyntax";
    *first = a;
    *second = b;
    return nullptr;
}

EngineErrorToken ReadFraction(TextSource& in, PackedFraction* out) {
    int32_t num = 0, den = 0;
    RETURN_IF_ERROR(ReadPair(in, '/', &num, &den));
    *out = PackSignedFraction(num, den);
    return nullptr;
}

enum class PointRule { kAny, kImage, kStave };

EngineErrorToken ReadPoint(TextSource& in, PointRule rule, ResultPoint* out) {
    ResultPoint p{};
    RETURN_IF_ERROR(ReadPair(in, ',', &p.y, &p.x));
    if (rule == PointRule::kImage && (p.y < 0 || p.x < 0)) return "Xmsimagept";
    if (rule == PointRule::kStave && p.x < 0) return "Xmsstavept";
    *out = p;
    return nullptr;
}

// A quoted string; a doubled double quote stands for one. Longer than the
// record holds is refused rather than cut.
EngineErrorToken ReadString(TextSource& in, char* out, int32_t size) {
    while (in.p < in.end && *in.p == ' ') in.p++;
    if (in.p >= in.end) return "Xmstoken";
    if (*in.p != '"') return "Xmsnodq";
    in.p++;
    int32_t n = 0;
    for (;;) {
        if (in.p >= in.end) return "Xmstoken";
        char c = *in.p++;
        if (c == '"') {
            if (in.p < in.end && *in.p == '"')
                in.p++;
            else
                break;
        }
        if (n >= size - 1) return "Xmssyntax";
        out[n++] = c;
    }
    out[n] = '\0';
    return nullptr;
}

bool IsStringKey(const char* key) {
    size_t length = std::strlen(key);
    return length > 0 && key[length - 1] == '$';
}

// Skips a string whatever its length.
EngineErrorToken SkipString(TextSource& in) {
    char ignored[kResultPathSize];
    EngineErrorToken error = ReadString(in, ignored, sizeof ignored);
    // Too long for the buffer: go on to the closing quote.
    while (error && std::strcmp(error, "Xmssyntax") == 0) {
        while (in.p < in.end && *in.p != '"') in.p++;
        if (in.p >= in.end) return "Xmstoken";
        in.p++;
        if (in.p < in.end && *in.p == '"') {
            in.p++;
            continue;
        }
        error = nullptr;
    }
    return error;
}

// The value of an unknown key: a string, one token, or an object with whatever
// it nests. Iterative, so that no nesting depth in a damaged text can exhaust
// the stack.
EngineErrorToken SkipValue(TextSource& in, const char* key) {
    if (IsStringKey(key)) return SkipString(in);
    char token[kTokenSize];
    RETURN_IF_ERROR(in.Token(token));
    if (std::strcmp(token, "{") != 0) return nullptr;
    for (int64_t depth = 1; depth > 0;) {
        RETURN_IF_ERROR(in.Token(token));  // a key, or the end of an object
        if (std::strcmp(token, "}") == 0) {
            depth--;
            continue;
        }
        if (IsStringKey(token)) {
            RETURN_IF_ERROR(SkipString(in));
            continue;
        }
        RETURN_IF_ERROR(in.Token(token));
        if (std::strcmp(token, "{") == 0) depth++;
    }
    return nullptr;
}

// "{", then pairs handed to `handle` (which answers kUnknownKey for keys it
// does not know, skipped with their value), then "}".
template <class Handle>
EngineErrorToken ReadObject(TextSource& in, Handle handle) {
    char token[kTokenSize];
    RETURN_IF_ERROR(in.Token(token));
    if (std::strcmp(token, "{") != 0) return "Xmssyntax";
    for (;;) {
        RETURN_IF_ERROR(in.Token(token));
        if (std::strcmp(token, "}") == 0) return nullptr;
        EngineErrorToken error = handle(token);
        if (error == kUnknownKey) error = SkipValue(in, token);
        RETURN_IF_ERROR(error);
    }
}

// "{" "nof" N, then N times `element` and an element object read by
// read(index), then "}". `allocate(n)` makes room for the n elements.
template <class Allocate, class Read>
EngineErrorToken ReadArray(TextSource& in, const char* element, Allocate allocate, Read read) {
    char token[kTokenSize];
    RETURN_IF_ERROR(in.Token(token));
    if (std::strcmp(token, "{") != 0) return "Xmssyntax";
    RETURN_IF_ERROR(in.Token(token));
    if (std::strcmp(token, "nof") != 0) return "Xmssyntax";
    int32_t n = 0;
    RETURN_IF_ERROR(ReadInteger(in, &n));
    // Each element takes at least its name and two braces.
    if (n <= 0 || n > in.Left() / 3) return "Xmssyntax";
    RETURN_IF_ERROR(allocate(n));
    for (int32_t i = 0; i < n; i++) {
        RETURN_IF_ERROR(in.Token(token));
        if (std::strcmp(token, element) != 0) return "Xmsarrsyn";
        RETURN_IF_ERROR(read(i));
    }
    RETURN_IF_ERROR(in.Token(token));
    return std::strcmp(token, "}") == 0 ? nullptr : "Xmsarrsyn";
}

// Allocates `n` elements of an engine array, each set to `initial`.
template <class T>
EngineErrorToken AllocateElements(T** array, int32_t n, const T& initial) {
    if (!ArenaAlloc(array, int64_t{n} * int64_t{sizeof(T)})) return "Xmsrdmem";
    for (int32_t i = 0; i < n; i++) (*array)[i] = initial;
    return nullptr;
}

bool Is(const char* key, const char* name) { return std::strcmp(key, name) == 0; }

// ---------------------------------------------------------------- records

EngineErrorToken ReadNote(TextSource& in, ResultNote& n) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "staveoffset")) return ReadInteger(in, &n.staveoffset);
        if (Is(key, "p")) return ReadInteger(in, &n.p);
        if (Is(key, "accid_dc")) return ReadInteger(in, &n.accid_dc);
        if (Is(key, "accid")) return ReadName(in, kAccidentalNames, &n.accid);
        if (Is(key, "shape")) return ReadName(in, kNoteShapeNames, &n.shape);
        if (Is(key, "normalside")) return ReadBoolean(in, &n.normalside);
        return kUnknownKey;
    });
}

EngineErrorToken ReadBeam(TextSource& in, ResultBeam& b) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "id")) return ReadInteger(in, &b.id);
        if (Is(key, "nofnodes")) return ReadInteger(in, &b.nofnodes);
        if (Is(key, "nofleft")) return ReadInteger(in, &b.nofleft);
        if (Is(key, "nofright")) return ReadInteger(in, &b.nofright);
        return kUnknownKey;
    });
}

EngineErrorToken ReadChordNotes(TextSource& in, ChordRecord& c) {
    return ReadArray(
        in, "note",
        [&](int32_t n) -> EngineErrorToken {
            if (n > kChordNoteCapacity) return "Xmssyntax";
            c.noteCount = n;
            for (int32_t i = 0; i < n; i++) c.notes[i] = DefaultResultNote();
            return nullptr;
        },
        [&](int32_t i) { return ReadNote(in, c.notes[i]); });
}

EngineErrorToken ReadChord(TextSource& in, ChordRecord& c) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        struct IntKey {
            const char* key;
            int32_t* field;
        };
        const IntKey ints[] = {
            {"tupletID",      &c.tupletID     },
            {"nofmmrestbars", &c.nofmmrestbars},
            {"naugdots",      &c.naugdots     },
            {"nflags",        &c.nflags       },
            {"headend",       &c.headend      }
        };
        for (const IntKey& k : ints)
            if (Is(key, k.key)) return ReadInteger(in, k.field);
        struct FlagKey {
            const char* key;
            uint8_t* field;
        };
        const FlagKey flags[] = {
            {"accent",        &c.accent       },
            {"staccato",      &c.staccato     },
            {"marcato",       &c.marcato      },
            {"staccatissimo", &c.staccatissimo},
            {"tenuto",        &c.tenuto       },
            {"pause",         &c.pause        },
            {"upbow",         &c.upbow        },
            {"downbow",       &c.downbow      },
            {"trill",         &c.trill        },
            {"mordent",       &c.mordent      },
            {"invmordent",    &c.invmordent   }
        };
        for (const FlagKey& k : flags)
            if (Is(key, k.key)) return ReadBoolean(in, k.field);
        if (Is(key, "virtualstem")) return ReadBoolean(in, &c.virtualstem);
        if (Is(key, "stemup")) return ReadBoolean(in, &c.stemup);
        if (Is(key, "stemslash")) return ReadBoolean(in, &c.stemslash);
        if (Is(key, "tuplettransform")) return ReadFraction(in, &c.tuplettransform);
        if (Is(key, "flagposn")) return ReadPoint(in, PointRule::kStave, &c.flagposn);
        if (Is(key, "beam")) return ReadBeam(in, c.beam);
        if (Is(key, "notes")) return ReadChordNotes(in, c);
        return kUnknownKey;
    });
}

EngineErrorToken ReadClef(TextSource& in, ResultClef& c) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "shape")) return ReadName(in, kClefShapeNames, &c.shape);
        if (Is(key, "centre")) return ReadPoint(in, PointRule::kStave, &c.centre);
        if (Is(key, "timeslice")) return ReadFraction(in, &c.timeslice);
        if (Is(key, "pitchposn")) return ReadInteger(in, &c.pitchposn);
        return kUnknownKey;
    });
}

EngineErrorToken ReadKeySignature(TextSource& in, ResultKeySignature& k) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "key")) return ReadInteger(in, &k.key);
        if (Is(key, "centre")) return ReadPoint(in, PointRule::kStave, &k.centre);
        if (Is(key, "timeslice")) return ReadFraction(in, &k.timeslice);
        return kUnknownKey;
    });
}

EngineErrorToken ReadTimeSignature(TextSource& in, ResultTimeSignature& t) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "showasalpha")) return ReadBoolean(in, &t.showasalpha);
        if (Is(key, "top")) return ReadInteger(in, &t.top);
        if (Is(key, "bottom")) return ReadInteger(in, &t.bottom);
        if (Is(key, "centre")) return ReadPoint(in, PointRule::kStave, &t.centre);
        if (Is(key, "timeslice")) return ReadFraction(in, &t.timeslice);
        return kUnknownKey;
    });
}

EngineErrorToken ReadBarline(TextSource& in, ResultBarline& b) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "type")) return ReadName(in, kBarlineTypeNames, &b.type);
        if (Is(key, "leftlinex")) return ReadInteger(in, &b.leftlinex);
        if (Is(key, "rightlinex")) return ReadInteger(in, &b.rightlinex);
        if (Is(key, "invented")) return ReadBoolean(in, &b.invented);
        if (Is(key, "timeslice")) return ReadFraction(in, &b.timeslice);
        if (Is(key, "origcentre")) return ReadPoint(in, PointRule::kImage, &b.origcentre);
        return kUnknownKey;
    });
}

// A bar as the text states it, before it becomes a ResultBar.
struct TextBar {
    std::vector<ResultClef> clefs;
    std::vector<ResultKeySignature> keys;
    std::vector<ChordRecord> chords;
    bool hasTime = false;
    ResultTimeSignature time{};
    ResultBarline barline{};
};

template <class T, class Read>
EngineErrorToken ReadVector(TextSource& in, const char* element, std::vector<T>& out, const T& initial,
                            Read read) {
    return ReadArray(
        in, element,
        [&](int32_t n) -> EngineErrorToken {
            out.assign(size_t(n), initial);
            return nullptr;
        },
        [&](int32_t i) { return read(in, out[size_t(i)]); });
}

EngineErrorToken ReadTextBar(TextSource& in, TextBar& bar) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "clefs")) return ReadVector(in, "clef", bar.clefs, DefaultResultClef(), ReadClef);
        if (Is(key, "keysigs"))
            return ReadVector(in, "keysig", bar.keys, ResultKeySignature{}, ReadKeySignature);
        if (Is(key, "chords")) return ReadVector(in, "chord", bar.chords, DefaultChordRecord(), ReadChord);
        if (Is(key, "timesig")) {
            bar.hasTime = true;
            bar.time = {};
            return ReadTimeSignature(in, bar.time);
        }
        if (Is(key, "barline")) return ReadBarline(in, bar.barline);
        return kUnknownKey;
    });
}

// The bar's events: clefs, key signatures, the time signature, chords, bar line.
EngineErrorToken BuildBar(const TextBar& from, ResultBar& bar) {
    int32_t count =
        int32_t(from.clefs.size() + from.keys.size() + from.chords.size()) + (from.hasTime ? 1 : 0) + 1;
    if (!ArenaAllocZeroed(&bar.events, int64_t{count} * int64_t{sizeof(ResultEvent)})) return "Xmsrdmem";
    bar.eventCount = bar.eventCapacity = count;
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
    bar.events[n].kind = kEventBarline;
    bar.events[n].barline = from.barline;
    return nullptr;
}

EngineErrorToken ReadBars(TextSource& in, ResultStave& s) {
    std::vector<TextBar> bars;
    RETURN_IF_ERROR(ReadVector(in, "bar", bars, TextBar{}, ReadTextBar));
    RETURN_IF_ERROR(AllocateElements(&s.bars, int32_t(bars.size()), ResultBar{}));
    s.barCount = s.barCapacity = int32_t(bars.size());
    for (size_t b = 0; b < bars.size(); b++) RETURN_IF_ERROR(BuildBar(bars[b], s.bars[b]));
    return nullptr;
}

EngineErrorToken ReadLyricElement(TextSource& in, ResultLyricElement& e) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "extender")) return ReadBoolean(in, &e.extender);
        if (Is(key, "c0")) return ReadInteger(in, &e.c0);
        if (Is(key, "c1")) return ReadInteger(in, &e.c1);
        if (Is(key, "midc")) return ReadInteger(in, &e.midc);
        if (Is(key, "text$")) return ReadString(in, e.text, kResultSyllableSize);
        return kUnknownKey;
    });
}

EngineErrorToken ReadLyricLine(TextSource& in, ResultLyricLine& l) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "abot")) return ReadInteger(in, &l.abot);
        if (Is(key, "height")) {
            RETURN_IF_ERROR(ReadInteger(in, &l.height));
            if (in.version <= kOldLyricHeightVersion) l.height = kOldLyricHeight;
            return nullptr;
        }
        if (Is(key, "style")) return ReadInteger(in, &l.style);
        if (Is(key, "elements"))
            return ReadArray(
                in, "lyricelement",
                [&](int32_t n) {
                    l.elementCount = n;
                    return AllocateElements(&l.elements, n, ResultLyricElement{});
                },
                [&](int32_t i) { return ReadLyricElement(in, l.elements[i]); });
        return kUnknownKey;
    });
}

EngineErrorToken ReadText(TextSource& in, ResultText& t) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "abot")) return ReadInteger(in, &t.abot);
        if (Is(key, "c0")) return ReadInteger(in, &t.c0);
        if (Is(key, "c1")) return ReadInteger(in, &t.c1);
        if (Is(key, "height")) return ReadInteger(in, &t.height);
        if (Is(key, "style")) return ReadInteger(in, &t.style);
        if (Is(key, "type")) return ReadInteger(in, &t.type);
        if (Is(key, "text$")) return ReadString(in, t.text, kResultTextSize);
        return kUnknownKey;
    });
}

EngineErrorToken ReadItem(TextSource& in, const ResultNameTable& types, ResultItem& item) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "type")) return ReadName(in, types, &item.type);
        if (Is(key, "r")) return ReadInteger(in, &item.r);
        if (Is(key, "c")) return ReadInteger(in, &item.c);
        if (Is(key, "c0")) return ReadInteger(in, &item.c0);
        if (Is(key, "c1")) return ReadInteger(in, &item.c1);
        return kUnknownKey;
    });
}

EngineErrorToken ReadFloatingSymbol(TextSource& in, ResultFloatingSymbol& f) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "type")) return ReadName(in, kFloatingTypeNames, &f.type);
        if (Is(key, "r")) return ReadInteger(in, &f.r);
        if (Is(key, "c")) return ReadInteger(in, &f.c);
        return kUnknownKey;
    });
}

// An engine array of records read one by one; `count` is set once allocated, so
// that a later failure still frees it.
template <class T, class Read>
EngineErrorToken ReadRecords(TextSource& in, const char* element, T** array, int32_t* count, const T& initial,
                             Read read) {
    return ReadArray(
        in, element,
        [&](int32_t n) {
            EngineErrorToken error = AllocateElements(array, n, initial);
            if (!error) *count = n;
            return error;
        },
        [&](int32_t i) { return read((*array)[i]); });
}

EngineErrorToken ReadStave(TextSource& in, ResultStave& s) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "top")) return ReadInteger(in, &s.top);
        if (Is(key, "left")) return ReadInteger(in, &s.left);
        if (Is(key, "width")) return ReadInteger(in, &s.width);
        if (Is(key, "size")) return ReadInteger(in, &s.size);
        if (Is(key, "stavelink")) return ReadInteger(in, &s.stavelink);
        if (Is(key, "voicessplit")) return ReadBoolean(in, &s.voicessplit);
        if (Is(key, "joinedtobelow")) return ReadBoolean(in, &s.joinedtobelow);
        if (Is(key, "invented")) return ReadBoolean(in, &s.invented);
        if (Is(key, "bars")) return ReadBars(in, s);
        if (Is(key, "lyriclines"))
            return ReadRecords(in, "lyricline", &s.lyriclines, &s.lyricLineCount, DefaultResultLyricLine(),
                               [&](ResultLyricLine& l) { return ReadLyricLine(in, l); });
        if (Is(key, "texts"))
            return ReadRecords(in, "text", &s.texts, &s.textCount, DefaultResultText(),
                               [&](ResultText& t) { return ReadText(in, t); });
        if (Is(key, "dynamics"))
            return ReadRecords(in, "dynamic", &s.dynamics, &s.dynamicCount, DefaultResultItem(),
                               [&](ResultItem& i) { return ReadItem(in, kDynamicTypeNames, i); });
        if (Is(key, "flowcontrols"))
            return ReadRecords(in, "flowcontrol", &s.flowcontrols, &s.flowControlCount, DefaultResultItem(),
                               [&](ResultItem& i) { return ReadItem(in, kFlowControlTypeNames, i); });
        if (Is(key, "floatingsymbols"))
            return ReadRecords(in, "floatingsymbol", &s.floatingsymbols, &s.floatingSymbolCount,
                               DefaultResultFloatingSymbol(),
                               [&](ResultFloatingSymbol& f) { return ReadFloatingSymbol(in, f); });
        return kUnknownKey;
    });
}

EngineErrorToken ReadSlur(TextSource& in, ResultSlur& slur) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "leftpt")) return ReadPoint(in, PointRule::kAny, &slur.leftpt);
        if (Is(key, "rightpt")) return ReadPoint(in, PointRule::kAny, &slur.rightpt);
        if (Is(key, "radius")) return ReadInteger(in, &slur.radius);
        return kUnknownKey;
    });
}

EngineErrorToken ReadSystem(TextSource& in, ResultSystem& system) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "top")) return ReadInteger(in, &system.top);
        if (Is(key, "left")) return ReadInteger(in, &system.left);
        if (Is(key, "width")) return ReadInteger(in, &system.width);
        if (Is(key, "height")) return ReadInteger(in, &system.height);
        if (Is(key, "staves"))
            return ReadRecords(in, "stave", &system.staves, &system.staveCount, DefaultResultStave(),
                               [&](ResultStave& s) { return ReadStave(in, s); });
        if (Is(key, "slurs")) {
            EngineErrorToken error =
                ReadRecords(in, "slur", &system.slurs, &system.slurCount, DefaultResultSlur(),
                            [&](ResultSlur& s) { return ReadSlur(in, s); });
            system.slurCapacity = system.slurCount;
            return error;
        }
        return kUnknownKey;
    });
}

EngineErrorToken ReadPage(TextSource& in, ResultPage& page) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        struct IntKey {
            const char* key;
            int32_t* field;
        };
        const IntKey ints[] = {
            {"width",      &page.width     },
            {"height",     &page.height    },
            {"origwidth",  &page.origwidth },
            {"origheight", &page.origheight},
            {"skewangle",  &page.skewangle },
            {"rowoffset",  &page.rowoffset },
            {"coloffset",  &page.coloffset },
            {"spacing",    &page.spacing   }
        };
        for (const IntKey& k : ints)
            if (Is(key, k.key)) return ReadInteger(in, k.field);
        if (Is(key, "imagefpath$")) return ReadString(in, page.imagefpath, kResultPathSize);
        if (Is(key, "systems"))
            return ReadRecords(in, "system", &page.systems, &page.systemCount, ResultSystem{},
                               [&](ResultSystem& s) { return ReadSystem(in, s); });
        return kUnknownKey;
    });
}

EngineErrorToken ReadHeader(TextSource& in, ResultHeader& h) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "title$")) return ReadString(in, h.title, kResultTitleSize);
        if (Is(key, "unitsperstavespacing")) {
            int32_t ignored = 0;
            return ReadInteger(in, &ignored);
        }
        if (Is(key, "preedit")) return ReadBoolean(in, &h.preedit);
        if (Is(key, "midirepeats")) return ReadBoolean(in, &h.midirepeats);
        if (Is(key, "midilyrics")) return ReadBoolean(in, &h.midilyrics);
        if (Is(key, "miditempo")) return ReadInteger(in, &h.miditempo);
        if (Is(key, "midivelocity")) return ReadInteger(in, &h.midivelocity);
        if (Is(key, "pages"))
            // The result holds one page.
            return ReadArray(
                in, "page",
                [&](int32_t n) -> EngineErrorToken {
                    if (n != 1) return "Xmssyntax";
                    h.pageCount = 1;
                    return nullptr;
                },
                [&](int32_t) { return ReadPage(in, h.pages[0]); });
        return kUnknownKey;
    });
}

EngineErrorToken ReadFormat(TextSource& in) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        if (Is(key, "version")) {
            RETURN_IF_ERROR(ReadInteger(in, &in.version));
            return in.version > kResultTextVersion ? "Xmsversion" : nullptr;
        }
        if (Is(key, "characterencoding")) return ReadName(in, kCharacterEncodingNames, &in.encoding);
        return kUnknownKey;
    });
}

}  // namespace

EngineErrorToken ReadResultText(std::string_view text) {
    DestroyResult();
    ResultHeader& h = RecognitionResult;
    h = DefaultResultHeader();
    EngineErrorToken error = nullptr;
    if (!ArenaAllocZeroed(&h.pages, sizeof(ResultPage))) error = "Xmsrdmem";
    TextSource in{text.data(), text.data() + text.size()};
    if (!error) error = ReadFormat(in);
    if (!error) error = ReadHeader(in, h);
    if (error) DestroyResult();
    return error;
}

}  // namespace engine
