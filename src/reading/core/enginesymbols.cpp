// enginesymbols.cpp: symbol records from the engine's bar events.
#include "reading/core/enginesymbols.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/fatal.h"
#include "engine/core/resultread.h"
#include "engine/symbols/stavemodel.h"
#include "reading/core/enginechords.h"
#include "reading/core/engineobjects.h"
#include "reading/core/staves.h"

namespace {

// Turns the clefs, time signatures, rests and barlines of one stave into symbol records, bar by
// bar. TakeOverEngineSymbols checks the stave against the engine's result and calls one function
// per kind. Each of these makes sure there is room, lets AppendEngineSymbolRecord clear and fill
// the record at *count, sets the code and other details, and only then raises the count. That
// order matters, because the append wipes whatever the record held. When the table is full,
// further symbols are left out without an error.
const int kRowTolerance = 2;  // pixels between a box edge and a line it still reaches
const int16_t kRepeatEndCode = 50, kRepeatStartCode = 51, kRepeatBothCode = 52;
const int16_t kDoubleBarLine = 54;

// Articulation bytes of a rest in the order their items are attached.
const ArticulationItem kRestArticulations[] = {
    {&engine::ChordRecord::accent,        152},
    {&engine::ChordRecord::staccato,      149},
    {&engine::ChordRecord::marcato,       153},
    {&engine::ChordRecord::staccatissimo, 150},
    {&engine::ChordRecord::tenuto,        155},
    {&engine::ChordRecord::pause,         144},
    {&engine::ChordRecord::upbow,         156},
    {&engine::ChordRecord::downbow,       157},
};

// The engine's rest shapes stop at the 32nd: it reads a 64th rest, one flag
// taller, as a 32nd. Each flag adds a space to the rest's height: 32nd rests
// stand 3.8 to 4 spaces tall on both engravers' pages, 64th rests 4.8 to 5.5
// (one above the stave with a longer stem). A 32nd read for a 64th lengthened
// its bar by a 64th, and the rhythm correction's tuplet for it shifted every
// later onset of the page.
const int kSixtyFourthRestHeight = 44;  // tenths of a space

// Works in whole tenths of a space: at a space of 18 the limit is 44 * 18 = 792, so a rest 79
// pixels tall (790) stays a 32nd and one of 80 (800) becomes a 64th. The next shorter rest has the
// next lower code. Other codes pass through unchanged.
int16_t RestCodeByHeight(int16_t code, const engine::SymbolBox& box, int space) {
    const int k32ndRest = kSymbolRest128th + 2;
    if (code != k32ndRest || space <= 0) return code;
    return 10 * (box.y1 - box.y0) >= kSixtyFourthRestHeight * space ? int16_t(k32ndRest - 1) : code;
}

bool IsRepeatCode(int code) {
    return code == kRepeatEndCode || code == kRepeatStartCode || code == kRepeatBothCode;
}

// A type without a case here becomes a plain barline.
int16_t BarlineCode(int32_t type) {
    switch (type) {
    case engine::kBarDouble: return kDoubleBarLine;
    case engine::kBarLeftRepeat: return kRepeatStartCode;
    case engine::kBarRightRepeat: return kRepeatEndCode;
    case engine::kBarBackToBackRepeat: return kRepeatBothCode;
    case engine::kBarThinThick: return kSymbolFinalBarLine;
    default: return kSymbolBarLine;
    }
}

void AppendDigits(int32_t value, int16_t topRow, SymbolRecord* symbols, int32_t* count,
                  const engine::ResultTimeSignature& time, int staff, int stave) {
    // A negative number would put a minus sign among the digits and give a code below the digit
    // codes.
    if (value < 0) return;
    // One record per digit in reading order: 12 gives the codes for 1 and then 2. They all carry
    // the box of the whole time signature, so their order in the table, not their x, tells them
    // apart.
    for (char d : std::to_string(value)) {
        if (*count >= kMaxPageSymbols) return;
        AppendEngineSymbolRecord(symbols, *count, {time.symbolType, time.symbolIndex}, staff, stave);
        SymbolRecord& r = symbols[*count];
        r.code = int16_t(kSymbolTimeDigit0 + (d - '0'));
        r.topRow = topRow;
        r.bottomRow = int16_t(topRow + 4);
        (*count)++;
    }
}

}  // namespace

// The caller must have checked that symbols[count] exists, and must raise the count itself. The
// code is left at 0 for the caller to set.
void AppendEngineSymbolRecord(SymbolRecord* symbols, int32_t count, engine::ObjectRef object, int staff,
                              int stave) {
    if (stave < 0 || stave >= engine::StaveCount)
        engine::RaiseEngineFatal("symbol on a stave outside the model");
    SymbolRecord& r = symbols[count];
    std::memset(&r, 0, sizeof r);
    int space = EngineStaveSpacePixels(stave);
    r.space = int16_t(space);
    r.staff = int16_t(staff);
    r.weight = kWeightRecognised;
    // A negative kind stands for a symbol without an engine object: box, rows, confidence and
    // doubt stay 0 for the caller to fill.
    if (object.kind >= 0) {
        engine::SymbolBox box = EngineObjectBox(object.kind, object.index);
        r.confidence = int16_t(EngineConfidence(EngineObjectScore(object.kind, object.index)));
        r.doubt = int16_t(DoubtFromConfidence(r.confidence));
        r.left = Clamp16(box.x0);
        r.right = Clamp16(box.x1);
        int lines = engine::StaveLineCount(stave);
        auto lineY = [&](int k) {
            if (k < 0) return engine::StaveLineY(stave, 0, r.left) + k * space;
            if (k >= lines) return engine::StaveLineY(stave, lines - 1, r.left) + (k - lines + 1) * space;
            return engine::StaveLineY(stave, k, r.left);
        };
        int base = SymbolRowBase(lines);
        // Stands when the box begins above even the first line tried, one space over the stave.
        r.topRow = int16_t(base);
        for (int k = -1; k <= 6; k++) {
            if (lineY(k) > box.y0 + kRowTolerance) break;
            r.topRow = int16_t(std::clamp(base + 4 + 2 * k, 0, 15));
        }
        // Row 15 stands when the box reaches below the last line tried.
        r.bottomRow = 15;
        for (int k = 5; k >= -2; k--) {
            if (lineY(k) < box.y1 - kRowTolerance) break;
            r.bottomRow = int16_t(std::clamp(base + 4 + 2 * k, 0, 15));
        }
    }
    r.staveTopY = Clamp16(engine::StaveLineY(stave, 0, r.left));
}

// The octave variants get the same code as their plain clef; ClefOctaveOfResultClef carries the
// difference into the record's value. Any shape other than treble or bass is read as a C clef and
// named by its line: -2 is the line above the middle, 4 the bottom line, and an unlisted position
// falls back to alto.
int ClefCodeOfResultClef(const engine::ResultClef& c) {
    // pitchposn counts half spaces downward from the middle line.
    switch (c.shape) {
    case engine::kResultClefTreble:
    case engine::kResultClefTrebleUp8:
    case engine::kResultClefTrebleDown8:
        return ClefCodeOfType(c.pitchposn == 4 ? kClefFrenchViolin : kClefTreble);
    case engine::kResultClefBass:
    case engine::kResultClefBassUp8:
    case engine::kResultClefBassDown8: return ClefCodeOfType(c.pitchposn == 0 ? kClefBaritone : kClefBass);
    default:
        switch (c.pitchposn) {
        case -2: return ClefCodeOfType(kClefTenor);
        case 2: return ClefCodeOfType(kClefMezzoSoprano);
        case 4: return ClefCodeOfType(kClefSoprano);
        default: return ClefCodeOfType(kClefAlto);
        }
    }
}

int ClefOctaveOfResultClef(int32_t shape) {
    if (shape == engine::kResultClefTrebleUp8 || shape == engine::kResultClefBassUp8) return kClefSounds8va;
    if (shape == engine::kResultClefTrebleDown8 || shape == engine::kResultClefBassDown8)
        return kClefSounds8vb;
    return kClefSoundsAsWritten;
}

void TakeOverEngineClefs(int system, int staffInSystem, int bar, SymbolRecord* symbols, int32_t* count,
                         int staff, int stave) {
    int32_t n = 0;
    const engine::ResultClef* clefs = engine::GetResultClefs(system, staffInSystem, bar, &n);
    for (int i = 0; i < n && *count < kMaxPageSymbols; i++) {
        const engine::ResultClef& c = clefs[i];
        // A clef entry of shape -1 gets no record.
        if (c.shape == -1) continue;
        AppendEngineSymbolRecord(symbols, *count, {c.symbolType, c.symbolIndex}, staff, stave);
        symbols[*count].code = int16_t(ClefCodeOfResultClef(c));
        symbols[*count].value = ClefOctaveOfResultClef(c.shape);
        (*count)++;
    }
}

void TakeOverEngineTimeSignature(int system, int staffInSystem, int bar, SymbolRecord* symbols,
                                 int32_t* count, int staff, int stave) {
    int32_t found = 0;
    engine::ResultTimeSignature time = engine::GetResultTimeSignature(system, staffInSystem, bar, &found);
    if (!found) return;
    // Only 4/4 and 2/2 have a letter sign, so a signature marked as a letter with other numbers is
    // still written in digits.
    bool common = time.showasalpha && time.top == time.bottom && (time.top == 4 || time.top == 2);
    if (common) {
        if (*count >= kMaxPageSymbols) return;
        AppendEngineSymbolRecord(symbols, *count, {time.symbolType, time.symbolIndex}, staff, stave);
        SymbolRecord& r = symbols[*count];
        r.code = time.top == 4 ? kSymbolCommonTime : kSymbolCutTime;
        // The single sign sits around the middle row 8, halfway across the rows 4 to 12 that the
        // two numbers of an ordinary signature fill.
        r.topRow = 6;
        r.bottomRow = 10;
        (*count)++;
        return;
    }
    // Asks for two free records so that a signature of single digits is never cut in half;
    // AppendDigits checks again for each digit of longer numbers.
    if (*count > kMaxPageSymbols - 2) return;
    // For 3/4 the digit 3 takes rows 4 to 8 and the digit 4 takes rows 8 to 12.
    AppendDigits(time.top, 4, symbols, count, time, staff, stave);
    AppendDigits(time.bottom, 8, symbols, count, time, staff, stave);
}

// The counterpart of AddEngineNoteItem for rests: it refuses accidental codes, and the record's
// item count again chooses the chord's mark. A mark the chord does not have still yields an item,
// with an absent box and cost 0.
bool AddEngineMarkItem(int16_t code, SymbolRecord* symbols, int index, const engine::ChordRecord& chord) {
    SymbolRecord& r = symbols[index];
    if (code < kItemFirstMark || code > kItemLastMark || r.itemCount >= kMaxNoteItems) return false;
    int place = std::max<int>(r.itemCount, 0);
    engine::SymbolBox box{engine::kAbsentBoxValue, engine::kAbsentBoxValue, engine::kAbsentBoxValue,
                          engine::kAbsentBoxValue};
    int32_t score = 0;
    if (place < chord.nofmarks && place < engine::kChordMarkCapacity) {
        box = EngineObjectBox(chord.marks[place].kind, chord.marks[place].index);
        score = EngineObjectScore(chord.marks[place].kind, chord.marks[place].index);
    }
    FillRecognisedItem(r.items[place], box, score, code, r.staff);
    r.itemCount = int16_t(place + 1);
    return true;
}

void TakeOverEngineRests(int system, int staffInSystem, int bar, SymbolRecord* symbols, int32_t* count,
                         int staff, int stave) {
    int32_t n = 0;
    const engine::ChordRecord* chords = engine::GetResultChords(system, staffInSystem, bar, &n);
    for (int c = 0; c < n; c++) {
        const engine::ChordRecord& chord = chords[c];
        // Looks at each note of the chord, since rests are stored as notes with a rest shape.
        // Ordinary heads are passed over here and handled by NotesFromEngineChords.
        for (int k = 0; k < chord.noteCount && k < engine::kChordNoteCapacity; k++) {
            if (*count >= kMaxPageSymbols) return;
            const engine::ResultNote& note = chord.notes[k];
            if (note.shape < engine::kShapeBreveRest || note.shape > engine::kShapeMultiBarRest) continue;
            AppendEngineSymbolRecord(symbols, *count, note.source, staff, stave);
            SymbolRecord& r = symbols[*count];
            if (note.shape == engine::kShapeMultiBarRest) {
                r.code = kSymbolMultiBarRest;
                r.value = chord.nofmmrestbars;
            } else {
                // Codes go down as shapes go up: the shape two after the breve rest gets
                // kSymbolBreveRest - 2. This needs both lists to run in the same order of length.
                r.code = int16_t(kSymbolBreveRest - (note.shape - engine::kShapeBreveRest));
                // Only a rest with an engine object has a height to judge by. The space it is
                // compared with was set by the append above.
                if (note.source.kind >= 0)
                    r.code = RestCodeByHeight(r.code, EngineObjectBox(note.source.kind, note.source.index),
                                              r.space);
                // The value field has two meanings: the number of dots here, the number of bars
                // for a multi-bar rest.
                r.value = chord.naugdots;
            }
            // The marks go onto the record before the count is raised, so *count is still its
            // index.
            for (const ArticulationItem& a : kRestArticulations)
                if (chord.*a.flag) AddEngineMarkItem(a.code, symbols, *count, chord);
            (*count)++;
        }
    }
}

void TakeOverEngineBarline(int system, int staffInSystem, int bar, SymbolRecord* symbols, int32_t* count,
                           int staff, int stave) {
    int32_t found = 0;
    engine::ResultBarline line = engine::GetResultBarline(system, staffInSystem, bar, &found);
    // Barlines the engine made up itself have no print behind them and get no record.
    if (!found || line.invented || *count >= kMaxPageSymbols) return;
    AppendEngineSymbolRecord(symbols, *count, {-1, -1}, staff, stave);
    SymbolRecord& r = symbols[*count];
    // With no object there is no cost to convert, so full confidence is set directly. The x range
    // comes from the barline, and the rows are fixed.
    r.confidence = 100;
    r.doubt = int16_t(DoubtFromConfidence(100));
    r.left = Clamp16(line.leftPixelX);
    r.right = Clamp16(line.rightPixelX);
    r.topRow = 4;
    r.bottomRow = 12;
    r.code = BarlineCode(line.type);
    int u = StaveLineUnit;
    // Repeats are widened by one line unit on the side of their dots, and on both sides when back
    // to back, which also helps the overlap test below to find its partner.
    if (line.type == engine::kBarLeftRepeat || line.type == engine::kBarBackToBackRepeat)
        r.left = Clamp16(r.left - u);
    if (line.type == engine::kBarBackToBackRepeat) r.right = Clamp16(r.right + u);
    // One printed repeat the engine gave twice (a right repeat closing a bar,
    // the left repeat opening the next) becomes one record.
    for (int i = 0; i < *count; i++) {
        // A match is an earlier repeat of the same staff that starts left of the new right edge
        // and ends at or beyond it. For an old box 500 to 520 and a new one 495 to 510, the new
        // record becomes 495 to 520.
        SymbolRecord& old = symbols[i];
        if (old.staff != r.staff || !IsRepeatCode(old.code) || old.left >= r.right || old.right < r.right)
            continue;
        // A plain barline lying on an earlier repeat takes over its code; a new repeat keeps its
        // own.
        if (!IsRepeatCode(r.code)) r.code = old.code;
        r.left = std::min(r.left, old.left);
        r.right = std::max(r.right, old.right);
        // The older record is marked as dropped rather than removed, so the indices of the other
        // records do not move.
        old.doubt = kDoubtDropped;
        break;
    }
    (*count)++;
}

bool TakeOverEngineSymbols(const StaveRecord* staves, int staffInSystem, SymbolRecord* symbols,
                           int32_t* count, int staff, int stave) {
    const StaveRecord& s = staves[stave];
    int t = s.system;
    if (engine::RecognitionResult.pageCount < 1 || !engine::RecognitionResult.pages) return false;
    if (t < 0 || t >= engine::GetResultSystemCount() || staffInSystem < 0 ||
        staffInSystem >= engine::GetResultStaveCount(t))
        return false;
    // Done before the loop because the barline step reads StaveLineUnit.
    SetStaveDrawingUnits(staves, stave);
    // Staves of other kinds contribute only their barlines.
    bool music = s.kind == kStaveNormal || s.kind == kStaveSpacingFromOthers;
    int bars = engine::GetResultBarCount(t, staffInSystem);
    for (int bar = 0; bar < bars; bar++) {
        // Records of a bar are grouped by kind, not sorted by x: clefs, time signature, rests,
        // then the barline.
        if (music) {
            TakeOverEngineClefs(t, staffInSystem, bar, symbols, count, staff, stave);
            TakeOverEngineTimeSignature(t, staffInSystem, bar, symbols, count, staff, stave);
            TakeOverEngineRests(t, staffInSystem, bar, symbols, count, staff, stave);
        }
        TakeOverEngineBarline(t, staffInSystem, bar, symbols, count, staff, stave);
    }
    return true;
}
