// resulttext.cpp: writing the recognition result as text (see resulttext.h),
// through the records' field lists (resulttextfields.h).
#include "engine/core/resulttext.h"

#include <string>

#include "engine/core/result.h"
#include "engine/core/resulttextfields.h"

namespace engine {

namespace resulttext {

namespace {

// The bar grouped by event kind: a bar states one time signature (its first),
// and its bar line only when it ends with one.
TextBar SplitBar(const ResultBar& bar) {
    TextBar t;
    for (int32_t i = 0; i < bar.eventCount; i++) {
        const ResultEvent& e = bar.events[i];
        switch (e.kind) {
        case kEventClef: t.clefs.push_back(e.clef); break;
        case kEventKeySignature: t.keys.push_back(e.key); break;
        case kEventChord: t.chords.push_back(e.chord); break;
        case kEventTimeSignature:
            if (!t.hasTime) {
                t.hasTime = true;
                t.time = e.time;
            }
            break;
        default: break;
        }
    }
    if (bar.eventCount > 0 && bar.events[bar.eventCount - 1].kind == kEventBarline) {
        t.hasBarline = true;
        t.barline = bar.events[bar.eventCount - 1].barline;
    }
    return t;
}

}  // namespace

void TextWriter::Bars(const char* key, const char* element, ResultStave& s) {
    if (s.barCount <= 0 || !s.bars) return;
    std::vector<TextBar> bars;
    for (int32_t b = 0; b < s.barCount; b++) bars.push_back(SplitBar(s.bars[b]));
    Vector(key, element, bars, TextBar{}, [](TextWriter& w, TextBar& bar) { BarFields(w, bar); });
}

}  // namespace resulttext

std::string WriteResultText() {
    using namespace resulttext;
    TextWriter w;
    TextFormat format;
    w.Object(nullptr, [&](TextWriter& o) { FormatFields(o, format); });
    w.Object(nullptr, [&](TextWriter& o) { HeaderFields(o, RecognitionResult); });
    return w.Take();
}

}  // namespace engine
