// resulttextfields.h: the fields of every record of the result's text form
// (resulttext.h), listed once. XxxFields(io, record) names the record's keys in
// the order they are written; the writer (TextWriter) visits a list to write
// the record, the reader (FieldReader) to find and read the one key it has just
// met. A field can therefore never be written and not read, nor read under
// another name than it is written.
//
// What a list calls on its io:
//   Int, Bool, Name (a value name of result.h), Point (with the rule its
//   coordinates obey), Fraction, String (keys ending in "$");
//   Constant (written, its value ignored when read), Version (refused when
//   newer than this format), LyricHeight (read as 40 from old formats);
//   Object (a nested record), Optional (a nested record that may be absent);
//   Records (an engine array with its count), Fixed (an array of fixed
//   capacity inside the record), Vector (a std::vector), Bars (a stave's bars,
//   which the text holds by event kind).
// Errors: the io keeps the first error's token; once set, the rest of the
// visit does nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/core/resulttext.h"

namespace engine::resulttext {

// The format object that precedes the result.
struct TextFormat {
    int32_t version = kResultTextVersion;
    int32_t encoding = 0;
};

// A bar in the result's text form: its events grouped by kind. The reader builds
// the bar's events from it in this order: clefs, key signatures, the time
// signature, chords, the bar line.
struct TextBar {
    std::vector<ResultClef> clefs;
    std::vector<ResultKeySignature> keys;
    bool hasTime = false;
    ResultTimeSignature time{};
    std::vector<ChordRecord> chords;
    bool hasBarline = false;  // written only when the bar ends with one; always read
    ResultBarline barline{};
};

enum class PointRule { kAny, kImage, kStave };

// ---------------------------------------------------------------- the lists

template <class IO>
void FormatFields(IO& io, TextFormat& f) {
    io.Version("version", f.version);
    io.Name("characterencoding", kCharacterEncodingNames, f.encoding);
}

template <class IO>
void NoteFields(IO& io, ResultNote& n) {
    io.Int("staveoffset", n.staveoffset);
    io.Int("p", n.p);
    io.Name("accid", kAccidentalNames, n.accid);
    io.Int("accid_dc", n.accid_dc);
    io.Name("shape", kNoteShapeNames, n.shape);
    io.Bool("normalside", n.normalside);
}

template <class IO>
void BeamFields(IO& io, ResultBeam& b) {
    io.Int("id", b.id);
    io.Int("nofnodes", b.nofnodes);
    io.Int("nofleft", b.nofleft);
    io.Int("nofright", b.nofright);
}

template <class IO>
void ChordFields(IO& io, ChordRecord& c) {
    io.Bool("virtualstem", c.virtualstem);
    io.Bool("stemup", c.stemup);
    io.Bool("stemslash", c.stemslash);
    io.Fraction("tuplettransform", c.tuplettransform);
    io.Int("tupletID", c.tupletID);
    io.Int("nofmmrestbars", c.nofmmrestbars);
    io.Int("naugdots", c.naugdots);
    io.Int("nflags", c.nflags);
    io.Int("headend", c.headend);
    io.Bool("accent", c.accent);
    io.Bool("staccato", c.staccato);
    io.Bool("marcato", c.marcato);
    io.Bool("staccatissimo", c.staccatissimo);
    io.Bool("tenuto", c.tenuto);
    io.Bool("pause", c.pause);
    io.Bool("upbow", c.upbow);
    io.Bool("downbow", c.downbow);
    io.Bool("trill", c.trill);
    io.Bool("mordent", c.mordent);
    io.Bool("invmordent", c.invmordent);
    io.Point("flagposn", PointRule::kStave, c.flagposn);
    io.Object("beam", [&](auto& o) { BeamFields(o, c.beam); });
    static const ResultNote kNote = DefaultResultNote();
    io.Fixed("notes", "note", c.notes, c.noteCount, kChordNoteCapacity, &kNote,
             [](auto& o, ResultNote& n) { NoteFields(o, n); });
}

template <class IO>
void ClefFields(IO& io, ResultClef& c) {
    io.Name("shape", kClefShapeNames, c.shape);
    io.Point("centre", PointRule::kStave, c.centre);
    io.Fraction("timeslice", c.timeslice);
    io.Int("pitchposn", c.pitchposn);
}

template <class IO>
void KeySignatureFields(IO& io, ResultKeySignature& k) {
    io.Int("key", k.key);
    io.Point("centre", PointRule::kStave, k.centre);
    io.Fraction("timeslice", k.timeslice);
}

template <class IO>
void TimeSignatureFields(IO& io, ResultTimeSignature& t) {
    io.Bool("showasalpha", t.showasalpha);
    io.Int("top", t.top);
    io.Int("bottom", t.bottom);
    io.Point("centre", PointRule::kStave, t.centre);
    io.Fraction("timeslice", t.timeslice);
}

template <class IO>
void BarlineFields(IO& io, ResultBarline& b) {
    io.Name("type", kBarlineTypeNames, b.type);
    io.Int("leftlinex", b.leftlinex);
    io.Int("rightlinex", b.rightlinex);
    io.Bool("invented", b.invented);
    io.Fraction("timeslice", b.timeslice);
    io.Point("origcentre", PointRule::kImage, b.origcentre);
}

template <class IO>
void BarFields(IO& io, TextBar& bar) {
    static const ResultClef kClef = DefaultResultClef();
    static const ChordRecord kChord = DefaultChordRecord();
    io.Vector("clefs", "clef", bar.clefs, kClef, [](auto& o, ResultClef& c) { ClefFields(o, c); });
    io.Vector("keysigs", "keysig", bar.keys, ResultKeySignature{},
              [](auto& o, ResultKeySignature& k) { KeySignatureFields(o, k); });
    io.Optional("timesig", bar.hasTime, bar.time,
                [](auto& o, ResultTimeSignature& t) { TimeSignatureFields(o, t); });
    io.Vector("chords", "chord", bar.chords, kChord, [](auto& o, ChordRecord& c) { ChordFields(o, c); });
    io.Optional("barline", bar.hasBarline, bar.barline,
                [](auto& o, ResultBarline& b) { BarlineFields(o, b); });
}

template <class IO>
void LyricElementFields(IO& io, ResultLyricElement& e) {
    io.Bool("extender", e.extender);
    io.Int("c0", e.c0);
    io.Int("c1", e.c1);
    io.Int("midc", e.midc);
    io.String("text$", e.text, kResultSyllableSize);
}

template <class IO>
void LyricLineFields(IO& io, ResultLyricLine& l) {
    io.Int("abot", l.abot);
    io.LyricHeight("height", l.height);
    io.Int("style", l.style);
    io.Records("elements", "lyricelement", l.elements, l.elementCount, ResultLyricElement{},
               [](auto& o, ResultLyricElement& e) { LyricElementFields(o, e); });
}

template <class IO>
void TextFields(IO& io, ResultText& t) {
    io.Int("abot", t.abot);
    io.Int("c0", t.c0);
    io.Int("c1", t.c1);
    io.Int("height", t.height);
    io.Int("style", t.style);
    io.Int("type", t.type);
    io.String("text$", t.text, kResultTextSize);
}

// Dynamics and flow controls: the same record, with the type's value names
// of its own.
template <class IO>
void ItemFields(IO& io, const ResultNameTable& types, ResultItem& item) {
    io.Name("type", types, item.type);
    io.Int("r", item.r);
    io.Int("c", item.c);
    io.Int("c0", item.c0);
    io.Int("c1", item.c1);
}

template <class IO>
void FloatingSymbolFields(IO& io, ResultFloatingSymbol& f) {
    io.Name("type", kFloatingTypeNames, f.type);
    io.Int("r", f.r);
    io.Int("c", f.c);
}

template <class IO>
void StaveFields(IO& io, ResultStave& s) {
    io.Int("top", s.top);
    io.Int("left", s.left);
    io.Int("width", s.width);
    io.Int("size", s.size);
    io.Int("stavelink", s.stavelink);
    io.Bool("voicessplit", s.voicessplit);
    io.Bool("joinedtobelow", s.joinedtobelow);
    io.Bool("invented", s.invented);
    io.Bars("bars", "bar", s);
    static const ResultLyricLine kLyricLine = DefaultResultLyricLine();
    static const ResultText kText = DefaultResultText();
    static const ResultItem kItem = DefaultResultItem();
    static const ResultFloatingSymbol kFloating = DefaultResultFloatingSymbol();
    io.Records("lyriclines", "lyricline", s.lyriclines, s.lyricLineCount, kLyricLine,
               [](auto& o, ResultLyricLine& l) { LyricLineFields(o, l); });
    io.Records("texts", "text", s.texts, s.textCount, kText,
               [](auto& o, ResultText& t) { TextFields(o, t); });
    io.Records("dynamics", "dynamic", s.dynamics, s.dynamicCount, kItem,
               [](auto& o, ResultItem& i) { ItemFields(o, kDynamicTypeNames, i); });
    io.Records("flowcontrols", "flowcontrol", s.flowcontrols, s.flowControlCount, kItem,
               [](auto& o, ResultItem& i) { ItemFields(o, kFlowControlTypeNames, i); });
    io.Records("floatingsymbols", "floatingsymbol", s.floatingsymbols, s.floatingSymbolCount, kFloating,
               [](auto& o, ResultFloatingSymbol& f) { FloatingSymbolFields(o, f); });
}

template <class IO>
void SlurFields(IO& io, ResultSlur& s) {
    io.Point("leftpt", PointRule::kAny, s.leftpt);
    io.Point("rightpt", PointRule::kAny, s.rightpt);
    io.Int("radius", s.radius);
}

template <class IO>
void SystemFields(IO& io, ResultSystem& system) {
    io.Int("top", system.top);
    io.Int("left", system.left);
    io.Int("width", system.width);
    io.Int("height", system.height);
    static const ResultStave kStave = DefaultResultStave();
    static const ResultSlur kSlur = DefaultResultSlur();
    io.Records("staves", "stave", system.staves, system.staveCount, kStave,
               [](auto& o, ResultStave& s) { StaveFields(o, s); });
    io.Records("slurs", "slur", system.slurs, system.slurCount, kSlur,
               [](auto& o, ResultSlur& s) { SlurFields(o, s); });
    if constexpr (IO::kReads) system.slurCapacity = system.slurCount;
}

template <class IO>
void PageFields(IO& io, ResultPage& page) {
    io.Int("width", page.width);
    io.Int("height", page.height);
    io.Int("origwidth", page.origwidth);
    io.Int("origheight", page.origheight);
    io.Int("skewangle", page.skewangle);
    io.Int("rowoffset", page.rowoffset);
    io.Int("coloffset", page.coloffset);
    io.Int("spacing", page.spacing);
    io.String("imagefpath$", page.imagefpath, kResultPathSize);
    io.Records("systems", "system", page.systems, page.systemCount, ResultSystem{},
               [](auto& o, ResultSystem& s) { SystemFields(o, s); });
}

// The result holds one page, allocated before it is read.
template <class IO>
void HeaderFields(IO& io, ResultHeader& h) {
    io.String("title$", h.title, kResultTitleSize);
    io.Constant("unitsperstavespacing", 16);
    io.Bool("preedit", h.preedit);
    io.Bool("midirepeats", h.midirepeats);
    io.Bool("midilyrics", h.midilyrics);
    io.Int("miditempo", h.miditempo);
    io.Int("midivelocity", h.midivelocity);
    io.Fixed("pages", "page", h.pages, h.pageCount, 1, static_cast<const ResultPage*>(nullptr),
             [](auto& o, ResultPage& p) { PageFields(o, p); });
}

// ---------------------------------------------------------------- writing

// Lines of "key value", indented two spaces per open object.
class TextWriter {
public:
    static constexpr bool kReads = false;

    void Int(const char* key, int32_t v) { Value(key, std::to_string(v)); }
    template <class Flag>
    void Bool(const char* key, Flag v) {
        Value(key, v ? "True" : "False");
    }
    void Name(const char* key, const ResultNameTable& table, int32_t v) {
        Value(key, ResultNameOf(table, v));
    }
    void Point(const char* key, PointRule, ResultPoint p) {
        Value(key, std::to_string(p.y) + "," + std::to_string(p.x));
    }
    void Fraction(const char* key, PackedFraction f) {
        Value(key, std::to_string(SignedNumerator(f)) + "/" + std::to_string(SignedDenominator(f)));
    }
    void String(const char* key, const char* text, int32_t) {
        std::string quoted = "\"";
        for (const char* c = text; *c; c++) {
            if (*c == '"') quoted += '"';
            quoted += *c;
        }
        Value(key, quoted + "\"");
    }
    void Constant(const char* key, int32_t v) { Int(key, v); }
    void Version(const char* key, int32_t v) { Int(key, v); }
    void LyricHeight(const char* key, int32_t v) { Int(key, v); }

    template <class Fields>
    void Object(const char* key, Fields fields) {
        Open(key);
        fields(*this);
        Close();
    }
    template <class T, class Fields>
    void Optional(const char* key, bool present, T& record, Fields fields) {
        if (present) Object(key, [&](TextWriter& w) { fields(w, record); });
    }
    template <class T, class Fields>
    void Records(const char* key, const char* element, T* array, int32_t count, const T&, Fields fields) {
        if (count > 0 && array) Elements(key, element, array, count, fields);
    }
    template <class T, class Fields>
    void Fixed(const char* key, const char* element, T* array, int32_t count, int32_t capacity, const T*,
               Fields fields) {
        int32_t n = std::min(count, capacity);
        if (n > 0 && array) Elements(key, element, array, n, fields);
    }
    template <class T, class Fields>
    void Vector(const char* key, const char* element, std::vector<T>& items, const T&, Fields fields) {
        if (!items.empty()) Elements(key, element, items.data(), int32_t(items.size()), fields);
    }
    void Bars(const char* key, const char* element, ResultStave& s);

    std::string Take() { return std::move(out_); }

private:
    void Value(const char* key, const std::string& value) {
        Indent();
        out_ += key;
        out_ += ' ';
        out_ += value;
        out_ += '\n';
    }
    void Open(const char* key) {
        Indent();
        if (key) {
            out_ += key;
            out_ += ' ';
        }
        out_ += "{\n";
        depth_++;
    }
    void Close() {
        depth_--;
        Indent();
        out_ += "}\n";
    }
    template <class T, class Fields>
    void Elements(const char* key, const char* element, T* array, int32_t count, Fields fields) {
        Open(key);
        Int("nof", count);
        for (int32_t i = 0; i < count; i++) Object(element, [&](TextWriter& w) { fields(w, array[i]); });
        Close();
    }
    void Indent() { out_.append(size_t(2 * depth_), ' '); }

    std::string out_;
    int depth_ = 0;
};

// ---------------------------------------------------------------- reading

inline constexpr int kTokenSize = 33;  // a token is at most 32 characters

struct TextSource {
    const char* p;
    const char* end;
    int32_t version = kResultTextVersion;

    // The next token, or "Xmstoken" when the text has ended.
    EngineErrorToken Token(char (&out)[kTokenSize]);
    // Characters left: no array may declare more elements than that.
    int64_t Left() const { return end - p; }
};

// The value readers; each answers null or the first error's token.
EngineErrorToken ReadInteger(TextSource& in, int32_t* out);
EngineErrorToken ReadBoolean(TextSource& in, int32_t* out);
EngineErrorToken ReadBoolean(TextSource& in, uint8_t* out);
EngineErrorToken ReadName(TextSource& in, const ResultNameTable& table, int32_t* out);
EngineErrorToken ReadFraction(TextSource& in, PackedFraction* out);
EngineErrorToken ReadPoint(TextSource& in, PointRule rule, ResultPoint* out);
// A quoted string; a doubled double quote stands for one. Longer than the
// record holds is refused rather than cut.
EngineErrorToken ReadString(TextSource& in, char* out, int32_t size);
// The value of an unknown key: a string, one token, or an object with whatever
// it nests, however deep.
EngineErrorToken SkipValue(TextSource& in, const char* key);
// Room for n elements of an engine array; null or "Xmsrdmem".
EngineErrorToken AllocateResultArray(void** array, int64_t bytes);
// A stave's bars from the text's bars.
EngineErrorToken BuildBars(const std::vector<TextBar>& bars, ResultStave& s);

// "{", then pairs whose keys `handle` reads (answering null, an error, or
// kUnknownKey for a key it does not know, which is skipped with its value),
// then "}".
inline constexpr char kUnknownKey[] = "unknown key";

template <class Handle>
EngineErrorToken ReadObject(TextSource& in, Handle handle) {
    char token[kTokenSize];
    if (EngineErrorToken e = in.Token(token)) return e;
    if (std::strcmp(token, "{") != 0) return "Xmssyntax";
    for (;;) {
        if (EngineErrorToken e = in.Token(token)) return e;
        if (std::strcmp(token, "}") == 0) return nullptr;
        EngineErrorToken error = handle(token);
        if (error == kUnknownKey) error = SkipValue(in, token);
        if (error) return error;
    }
}

// "{" "nof" N, then N times `element` and an element object read by
// read(index), then "}". `allocate(n)` makes room for the n elements.
template <class Allocate, class Read>
EngineErrorToken ReadArray(TextSource& in, const char* element, Allocate allocate, Read read) {
    char token[kTokenSize];
    if (EngineErrorToken e = in.Token(token)) return e;
    if (std::strcmp(token, "{") != 0) return "Xmssyntax";
    if (EngineErrorToken e = in.Token(token)) return e;
    if (std::strcmp(token, "nof") != 0) return "Xmssyntax";
    int32_t n = 0;
    if (EngineErrorToken e = ReadInteger(in, &n)) return e;
    // Each element takes at least its name and two braces.
    if (n <= 0 || n > in.Left() / 3) return "Xmssyntax";
    if (EngineErrorToken e = allocate(n)) return e;
    for (int32_t i = 0; i < n; i++) {
        if (EngineErrorToken e = in.Token(token)) return e;
        if (std::strcmp(token, element) != 0) return "Xmsarrsyn";
        if (EngineErrorToken e = read(i)) return e;
    }
    if (EngineErrorToken e = in.Token(token)) return e;
    return std::strcmp(token, "}") == 0 ? nullptr : "Xmsarrsyn";
}

template <class Fields>
EngineErrorToken ReadFields(TextSource& in, Fields fields);

// Reads the value of one key, met in the text, into the field of that name.
class FieldReader {
public:
    static constexpr bool kReads = true;

    FieldReader(TextSource& in, const char* key) : in_(in), key_(key) {}
    bool Found() const { return found_; }
    EngineErrorToken Error() const { return error_; }

    void Int(const char* key, int32_t& v) {
        if (Is(key)) error_ = ReadInteger(in_, &v);
    }
    template <class Flag>
    void Bool(const char* key, Flag& v) {
        if (Is(key)) error_ = ReadBoolean(in_, &v);
    }
    void Name(const char* key, const ResultNameTable& table, int32_t& v) {
        if (Is(key)) error_ = ReadName(in_, table, &v);
    }
    void Point(const char* key, PointRule rule, ResultPoint& p) {
        if (Is(key)) error_ = ReadPoint(in_, rule, &p);
    }
    void Fraction(const char* key, PackedFraction& f) {
        if (Is(key)) error_ = ReadFraction(in_, &f);
    }
    void String(const char* key, char* text, int32_t size) {
        if (Is(key)) error_ = ReadString(in_, text, size);
    }
    void Constant(const char* key, int32_t) {
        int32_t ignored = 0;
        Int(key, ignored);
    }
    void Version(const char* key, int32_t& v) {
        Int(key, v);
        if (found_ && !error_ && Is(key, true) && v > kResultTextVersion) error_ = "Xmsversion";
    }
    void LyricHeight(const char* key, int32_t& v) {
        Int(key, v);
        if (found_ && !error_ && Is(key, true) && in_.version <= kOldLyricHeightVersion) v = kOldLyricHeight;
    }

    template <class Fields>
    void Object(const char* key, Fields fields) {
        if (Is(key)) error_ = ReadFields(in_, fields);
    }
    template <class T, class Fields>
    void Optional(const char* key, bool& present, T& record, Fields fields) {
        if (!Is(key)) return;
        present = true;
        record = T{};
        error_ = ReadFields(in_, [&](FieldReader& r) { fields(r, record); });
    }
    // The count is set once the array is allocated, so that a later failure
    // still frees it. An array stated twice in one object is malformed: reading
    // it again would lose the first block.
    template <class T, class Fields>
    void Records(const char* key, const char* element, T*& array, int32_t& count, const T& initial,
                 Fields fields) {
        if (!Is(key)) return;
        if (array) {
            error_ = "Xmssyntax";
            return;
        }
        error_ = ReadArray(
            in_, element,
            [&](int32_t n) -> EngineErrorToken {
                void* block = nullptr;
                if (EngineErrorToken e = AllocateResultArray(&block, int64_t{n} * int64_t{sizeof(T)}))
                    return e;
                array = static_cast<T*>(block);
                for (int32_t i = 0; i < n; i++) array[i] = initial;
                count = n;
                return nullptr;
            },
            [&](int32_t i) { return ReadFields(in_, [&](FieldReader& r) { fields(r, array[i]); }); });
    }
    // More elements than the capacity are refused; `initial`, when given,
    // resets the elements read.
    template <class T, class Fields>
    void Fixed(const char* key, const char* element, T* array, int32_t& count, int32_t capacity,
               const T* initial, Fields fields) {
        if (!Is(key)) return;
        error_ = ReadArray(
            in_, element,
            [&](int32_t n) -> EngineErrorToken {
                if (n > capacity) return "Xmssyntax";
                count = n;
                if (initial)
                    for (int32_t i = 0; i < n; i++) array[i] = *initial;
                return nullptr;
            },
            [&](int32_t i) { return ReadFields(in_, [&](FieldReader& r) { fields(r, array[i]); }); });
    }
    template <class T, class Fields>
    void Vector(const char* key, const char* element, std::vector<T>& items, const T& initial,
                Fields fields) {
        if (Is(key)) error_ = ReadVector(element, items, initial, fields);
    }
    // Stated twice, the bars would be built over the first ones, which are lost.
    void Bars(const char* key, const char* element, ResultStave& s) {
        if (!Is(key)) return;
        if (s.bars) {
            error_ = "Xmssyntax";
            return;
        }
        std::vector<TextBar> bars;
        error_ = ReadVector(element, bars, TextBar{}, [](FieldReader& r, TextBar& b) { BarFields(r, b); });
        if (!error_) error_ = BuildBars(bars, s);
    }

private:
    template <class T, class Fields>
    EngineErrorToken ReadVector(const char* element, std::vector<T>& items, const T& initial, Fields fields) {
        return ReadArray(
            in_, element,
            [&](int32_t n) -> EngineErrorToken {
                items.assign(size_t(n), initial);
                return nullptr;
            },
            [&](int32_t i) { return ReadFields(in_, [&](FieldReader& r) { fields(r, items[size_t(i)]); }); });
    }
    // Whether `key` is the one met; a key is taken once. With `again`, whether
    // it was the one taken.
    bool Is(const char* key, bool again = false) {
        if (std::strcmp(key, key_) != 0) return false;
        if (again) return found_;
        if (found_ || error_) return false;
        found_ = true;
        return true;
    }

    TextSource& in_;
    const char* key_;
    bool found_ = false;
    EngineErrorToken error_ = nullptr;
};

// An object whose keys are those of `fields` (visited with a FieldReader).
template <class Fields>
EngineErrorToken ReadFields(TextSource& in, Fields fields) {
    return ReadObject(in, [&](const char* key) -> EngineErrorToken {
        FieldReader r(in, key);
        fields(r);
        return r.Found() ? r.Error() : kUnknownKey;
    });
}

// ---------------------------------------------------------------- one record

// One record alone as one object of the text, and back: what the whole text is
// made of. `fields(io, record)` visits the record's list.
template <class T, class Fields>
std::string WriteRecordText(T& record, Fields fields) {
    TextWriter w;
    w.Object(nullptr, [&](TextWriter& o) { fields(o, record); });
    return w.Take();
}
template <class T, class Fields>
EngineErrorToken ReadRecordText(std::string_view text, T& record, Fields fields) {
    TextSource in{text.data(), text.data() + text.size()};
    return ReadFields(in, [&](FieldReader& r) { fields(r, record); });
}

}  // namespace engine::resulttext
