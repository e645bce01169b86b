// resulttext.cpp: writing the recognition result as text (see resulttext.h).
#include "engine/core/resulttext.h"

#include <string>

#include "engine/core/result.h"

namespace engine {

namespace {

// Lines of "key value", indented two spaces per open object.
class TextWriter {
public:
    void Value(const char* key, const std::string& value) {
        Indent();
        out_ += key;
        out_ += ' ';
        out_ += value;
        out_ += '\n';
    }
    void Int(const char* key, int32_t v) { Value(key, std::to_string(v)); }
    void Bool(const char* key, int32_t v) { Value(key, v ? "True" : "False"); }
    void Name(const char* key, const ResultNameTable& table, int32_t v) {
        Value(key, ResultNameOf(table, v));
    }
    void Point(const char* key, ResultPoint p) {
        Value(key, std::to_string(p.y) + "," + std::to_string(p.x));
    }
    void Fraction(const char* key, PackedFraction f) {
        Value(key, std::to_string(SignedNumerator(f)) + "/" + std::to_string(SignedDenominator(f)));
    }
    void String(const char* key, const char* text) {
        std::string quoted = "\"";
        for (const char* c = text; *c; c++) {
            if (*c == '"') quoted += '"';
            quoted += *c;
        }
        Value(key, quoted + "\"");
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
    void OpenArray(const char* key, int32_t count) {
        Open(key);
        Int("nof", count);
    }
    void Close() {
        depth_--;
        Indent();
        out_ += "}\n";
    }
    std::string Take() { return std::move(out_); }

private:
    void Indent() { out_.append(size_t(2 * depth_), ' '); }
    std::string out_;
    int depth_ = 0;
};

void WriteNote(TextWriter& w, const ResultNote& n) {
    w.Open("note");
    w.Int("staveoffset", n.staveoffset);
    w.Int("p", n.p);
    w.Name("accid", kAccidentalNames, n.accid);
    w.Int("accid_dc", n.accid_dc);
    w.Name("shape", kNoteShapeNames, n.shape);
    w.Bool("normalside", n.normalside);
    w.Close();
}

void WriteChord(TextWriter& w, const ChordRecord& c) {
    w.Open("chord");
    w.Bool("virtualstem", c.virtualstem);
    w.Bool("stemup", c.stemup);
    w.Bool("stemslash", c.stemslash);
    w.Fraction("tuplettransform", c.tuplettransform);
    w.Int("tupletID", c.tupletID);
    w.Int("nofmmrestbars", c.nofmmrestbars);
    w.Int("naugdots", c.naugdots);
    w.Int("nflags", c.nflags);
    w.Int("headend", c.headend);
    const struct {
        const char* key;
        uint8_t value;
    } marks[] = {
        {"accent",        c.accent       },
        {"staccato",      c.staccato     },
        {"marcato",       c.marcato      },
        {"staccatissimo", c.staccatissimo},
        {"tenuto",        c.tenuto       },
        {"pause",         c.pause        },
        {"upbow",         c.upbow        },
        {"downbow",       c.downbow      },
        {"trill",         c.trill        },
        {"mordent",       c.mordent      },
        {"invmordent",    c.invmordent   }
    };
    for (const auto& m : marks) w.Bool(m.key, m.value);
    w.Point("flagposn", c.flagposn);
    w.Open("beam");
    w.Int("id", c.beam.id);
    w.Int("nofnodes", c.beam.nofnodes);
    w.Int("nofleft", c.beam.nofleft);
    w.Int("nofright", c.beam.nofright);
    w.Close();
    if (c.noteCount > 0) {
        w.OpenArray("notes", c.noteCount);
        for (int32_t i = 0; i < c.noteCount && i < kChordNoteCapacity; i++) WriteNote(w, c.notes[i]);
        w.Close();
    }
    w.Close();
}

// Writes the elements of `kind` of the bar as one array.
template <class Write>
void WriteEventArray(TextWriter& w, const ResultBar& bar, int32_t kind, const char* key, Write write) {
    int32_t count = 0;
    for (int32_t i = 0; i < bar.eventCount; i++) count += bar.events[i].kind == kind ? 1 : 0;
    if (count == 0) return;
    w.OpenArray(key, count);
    for (int32_t i = 0; i < bar.eventCount; i++)
        if (bar.events[i].kind == kind) write(bar.events[i]);
    w.Close();
}

void WriteBar(TextWriter& w, const ResultBar& bar) {
    w.Open("bar");
    WriteEventArray(w, bar, kEventClef, "clefs", [&](const ResultEvent& e) {
        w.Open("clef");
        w.Name("shape", kClefShapeNames, e.clef.shape);
        w.Point("centre", e.clef.centre);
        w.Fraction("timeslice", e.clef.timeslice);
        w.Int("pitchposn", e.clef.pitchposn);
        w.Close();
    });
    WriteEventArray(w, bar, kEventKeySignature, "keysigs", [&](const ResultEvent& e) {
        w.Open("keysig");
        w.Int("key", e.key.key);
        w.Point("centre", e.key.centre);
        w.Fraction("timeslice", e.key.timeslice);
        w.Close();
    });
    for (int32_t i = 0; i < bar.eventCount; i++) {
        if (bar.events[i].kind != kEventTimeSignature) continue;
        const ResultTimeSignature& t = bar.events[i].time;
        w.Open("timesig");
        w.Bool("showasalpha", t.showasalpha);
        w.Int("top", t.top);
        w.Int("bottom", t.bottom);
        w.Point("centre", t.centre);
        w.Fraction("timeslice", t.timeslice);
        w.Close();
        break;  // a bar states one time signature
    }
    WriteEventArray(w, bar, kEventChord, "chords", [&](const ResultEvent& e) { WriteChord(w, e.chord); });
    if (bar.eventCount > 0 && bar.events[bar.eventCount - 1].kind == kEventBarline) {
        const ResultBarline& b = bar.events[bar.eventCount - 1].barline;
        w.Open("barline");
        w.Name("type", kBarlineTypeNames, b.type);
        w.Int("leftlinex", b.leftlinex);
        w.Int("rightlinex", b.rightlinex);
        w.Bool("invented", b.invented);
        w.Fraction("timeslice", b.timeslice);
        w.Point("origcentre", b.origcentre);
        w.Close();
    }
    w.Close();
}

void WriteItem(TextWriter& w, const char* name, const ResultNameTable& types, const ResultItem& item) {
    w.Open(name);
    w.Name("type", types, item.type);
    w.Int("r", item.r);
    w.Int("c", item.c);
    w.Int("c0", item.c0);
    w.Int("c1", item.c1);
    w.Close();
}

void WriteStaveLists(TextWriter& w, const ResultStave& s) {
    if (s.lyricLineCount > 0) {
        w.OpenArray("lyriclines", s.lyricLineCount);
        for (int32_t i = 0; i < s.lyricLineCount; i++) {
            const ResultLyricLine& l = s.lyriclines[i];
            w.Open("lyricline");
            w.Int("abot", l.abot);
            w.Int("height", l.height);
            w.Int("style", l.style);
            if (l.elementCount > 0) {
                w.OpenArray("elements", l.elementCount);
                for (int32_t k = 0; k < l.elementCount; k++) {
                    const ResultLyricElement& e = l.elements[k];
                    w.Open("lyricelement");
                    w.Bool("extender", e.extender);
                    w.Int("c0", e.c0);
                    w.Int("c1", e.c1);
                    w.Int("midc", e.midc);
                    w.String("text$", e.text);
                    w.Close();
                }
                w.Close();
            }
            w.Close();
        }
        w.Close();
    }
    if (s.textCount > 0) {
        w.OpenArray("texts", s.textCount);
        for (int32_t i = 0; i < s.textCount; i++) {
            const ResultText& t = s.texts[i];
            w.Open("text");
            w.Int("abot", t.abot);
            w.Int("c0", t.c0);
            w.Int("c1", t.c1);
            w.Int("height", t.height);
            w.Int("style", t.style);
            w.Int("type", t.type);
            w.String("text$", t.text);
            w.Close();
        }
        w.Close();
    }
    if (s.dynamicCount > 0) {
        w.OpenArray("dynamics", s.dynamicCount);
        for (int32_t i = 0; i < s.dynamicCount; i++)
            WriteItem(w, "dynamic", kDynamicTypeNames, s.dynamics[i]);
        w.Close();
    }
    if (s.flowControlCount > 0) {
        w.OpenArray("flowcontrols", s.flowControlCount);
        for (int32_t i = 0; i < s.flowControlCount; i++)
            WriteItem(w, "flowcontrol", kFlowControlTypeNames, s.flowcontrols[i]);
        w.Close();
    }
    if (s.floatingSymbolCount > 0) {
        w.OpenArray("floatingsymbols", s.floatingSymbolCount);
        for (int32_t i = 0; i < s.floatingSymbolCount; i++) {
            const ResultFloatingSymbol& f = s.floatingsymbols[i];
            w.Open("floatingsymbol");
            w.Name("type", kFloatingTypeNames, f.type);
            w.Int("r", f.r);
            w.Int("c", f.c);
            w.Close();
        }
        w.Close();
    }
}

void WriteStave(TextWriter& w, const ResultStave& s) {
    w.Open("stave");
    w.Int("top", s.top);
    w.Int("left", s.left);
    w.Int("width", s.width);
    w.Int("size", s.size);
    w.Int("stavelink", s.stavelink);
    w.Bool("voicessplit", s.voicessplit);
    w.Bool("joinedtobelow", s.joinedtobelow);
    w.Bool("invented", s.invented);
    if (s.barCount > 0) {
        w.OpenArray("bars", s.barCount);
        for (int32_t b = 0; b < s.barCount; b++) WriteBar(w, s.bars[b]);
        w.Close();
    }
    WriteStaveLists(w, s);
    w.Close();
}

void WriteSystem(TextWriter& w, const ResultSystem& system) {
    w.Open("system");
    w.Int("top", system.top);
    w.Int("left", system.left);
    w.Int("width", system.width);
    w.Int("height", system.height);
    if (system.staveCount > 0) {
        w.OpenArray("staves", system.staveCount);
        for (int32_t t = 0; t < system.staveCount; t++) WriteStave(w, system.staves[t]);
        w.Close();
    }
    if (system.slurCount > 0) {
        w.OpenArray("slurs", system.slurCount);
        for (int32_t k = 0; k < system.slurCount; k++) {
            w.Open("slur");
            w.Point("leftpt", system.slurs[k].leftpt);
            w.Point("rightpt", system.slurs[k].rightpt);
            w.Int("radius", system.slurs[k].radius);
            w.Close();
        }
        w.Close();
    }
    w.Close();
}

void WritePage(TextWriter& w, const ResultPage& page) {
    w.Open("page");
    w.Int("width", page.width);
    w.Int("height", page.height);
    w.Int("origwidth", page.origwidth);
    w.Int("origheight", page.origheight);
    w.Int("skewangle", page.skewangle);
    w.Int("rowoffset", page.rowoffset);
    w.Int("coloffset", page.coloffset);
    w.Int("spacing", page.spacing);
    w.String("imagefpath$", page.imagefpath);
    if (page.systemCount > 0) {
        w.OpenArray("systems", page.systemCount);
        for (int32_t s = 0; s < page.systemCount; s++) WriteSystem(w, page.systems[s]);
        w.Close();
    }
    w.Close();
}

}  // namespace

std::string WriteResultText() {
    const ResultHeader& h = RecognitionResult;
    TextWriter w;
    w.Open(nullptr);
    w.Int("version", kResultTextVersion);
    w.Name("characterencoding", kCharacterEncodingNames, 0);
    w.Close();
    w.Open(nullptr);
    w.String("title$", h.title);
    w.Int("unitsperstavespacing", 16);
    w.Bool("preedit", h.preedit);
    w.Bool("midirepeats", h.midirepeats);
    w.Bool("midilyrics", h.midilyrics);
    w.Int("miditempo", h.miditempo);
    w.Int("midivelocity", h.midivelocity);
    if (h.pageCount > 0 && h.pages) {
        w.OpenArray("pages", 1);
        WritePage(w, h.pages[0]);
        w.Close();
    }
    w.Close();
    return w.Take();
}

}  // namespace engine
