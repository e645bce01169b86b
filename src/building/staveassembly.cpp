// staveassembly.cpp: the staff walk of one stave group, the staff-level
// tokens (staff start, clef, key, time, bar lines), and the rest and chord
// tokens.
#include "building/staveassembly.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "building/chordgrouping.h"
#include "building/pagestreams.h"
#include "building/pagewriters.h"
#include "reading/core/staves.h"
#include "score/streamevents.h"
#include "score/tokens.h"

StaffClefSlots StaffClefState = {};

void ResetStaffClefState() {
    for (int slot = 0; slot < kScoreSlotCount; slot++) {
        StaffClefState.code[slot] = kSymbolTrebleClef;
        StaffClefState.octave[slot] = 0;
    }
}

int32_t ScorePagePosition = 1;
double Scale127 = 127.0 / 300.0;
double Scale50 = 50.8 / 300.0;

namespace {

StaveAssemblySettings Settings;
void (*HeadSwapHook)(int index) = nullptr;

const int32_t kGrowthChunk = 16384;
const int32_t kTokenReserve = 1783;  // written between two growth checks of a staff walk
const int kFarRight = 8192;          // objects at or right of it are never chosen
const int kFarRightCandidate = 16384;
const int kMaxChordNotes = 64;
const int kNoMetre = -1;

const int kSymbolTimeDigit9 = kSymbolTimeDigit0 + 9;
const int kSymbolLastBarLine = kSymbolCodaGapBarLine;
const int kSymbolLastRest = kSymbolWholeRest;
const int kSymbolLastClef = kSymbolPercussionClef;
// A hidden time signature of no beats, written after every bar line: two
// bytes kept for the bar's own signature, so that one can be set there without
// moving the rest of the stream. The readers pass hidden signatures over.
const uint8_t kOpenTimeSignature[2] = {0x03, 0x80};

struct StaveMetre {
    int numerator = kNoMetre;
    int code = kNoMetre;
};

// Everything one call works on.
struct Group {
    PageWriterInput records;
    const StaveRecord* staves;
    int staveCount;
    int firstStave;
    int system;
    bool handwrittenBar;
    int staffCount;
    StaveMetre metre;
};

// One staff's walk.
struct Walk {
    int slot = 0;
    int stave = -1;  // its stave record in the group's system, -1 when none
    int32_t barStart = 0;
    int32_t growthMark = 0;
    int barFirstEntry = 0;
    bool noSymbolYet = true;
    bool noEventYet = true;  // no rest or chord yet
    int verdict = 0;         // of the chord just written
    PageWriterStaff writer;
};

// The writers' view of the staff, with the metre in force now.
PageWriterStaff& Writer(const Group& g, Walk& w) {
    w.writer.numerator = g.metre.numerator;
    w.writer.denominatorCode = g.metre.code;
    return w.writer;
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool Put(int slot, const uint8_t* bytes, int32_t n) { return PutPageBytes(slot, bytes, n); }
bool Put(int slot, std::initializer_list<uint8_t> bytes) {
    return Put(slot, bytes.begin(), int32_t(bytes.size()));
}
void AddEntry(int left, int right, int top, int bottom, uint32_t tag) {
    AddReadingEntry(left, right, top, bottom, tag);
}
int LastEntryRight() {
    int count = ReadingScore.entryCount;
    return count > 0 ? ReadingScore.entries[count - 1].right : 0;
}

int StaveTop(const Group& g, const Walk& w) { return w.stave >= 0 ? g.staves[w.stave].top : 0; }
int StaveKindOf(const Group& g, const Walk& w) { return w.stave >= 0 ? g.staves[w.stave].kind : -1; }
int RowY(const Group& g, const Walk& w, int x, int row) {
    return w.stave >= 0 ? StaveStepToY(g.staves, g.staveCount, w.stave, x, row) : 0;
}

// The time signature in force: the last visible one, over the main and the
// page stream of every staff, that follows the most system ends.
StaveMetre MetreInForce(int staffCount) {
    StaveMetre best;
    int bestEnds = -1;
    for (int slot = 1; slot <= staffCount; slot++) {
        int ends = 0;
        for (const ScoreStreamTable* table : {&ScoreStreams, &PageStaffStreams}) {
            const uint8_t* s = table->block[slot];
            int32_t used = table->used[slot];
            if (!s) continue;
            for (int32_t at = 0; at < used && TokenFitsBefore(s, at, used);
                 at = NextTokenOffset(s, at, used)) {
                if (s[at] == kSystemEndByte) ends++;
                if ((s[at] & 7) == kTimeToken && !(s[at + 1] & 0x80) && ends >= bestEnds) {
                    best = {s[at] >> 3, s[at + 1] & 7};
                    bestEnds = ends;
                }
            }
        }
    }
    return best;
}

// Whether the bar closing on w's staff opens the score: nothing in the main
// streams yet and no bar line or system end before it on the page.
bool OpensScore(const Walk& w) {
    for (const ScoreStreamTable* table : {&ScoreStreams, &PageStaffStreams}) {
        const uint8_t* s = table->block[w.slot];
        int32_t end = table == &PageStaffStreams ? w.barStart : table->used[w.slot];
        for (int32_t at = 0; s && at < end && TokenFitsBefore(s, at, end); at = NextTokenOffset(s, at, end))
            if ((s[at] & 7) == kControlToken && s[at] <= kSystemEndByte) return false;
    }
    return true;
}

// A pick-up: the score's opening bar read shorter than the metre in force,
// its voices of one length. Filled to the metre, its notes got dots or a rest
// they do not have, and every later onset of the score moved with them.
bool ReadsAsPickUp(const Walk& w, const StaveMetre& metre, int32_t end) {
    if (metre.numerator <= 0 || metre.code < 0 || !OpensScore(w)) return false;
    std::unique_ptr<StreamEvent[]> events(new (std::nothrow) StreamEvent[kEventGridSize]);
    if (!events) return false;
    uint8_t counts[kEventGridSlots] = {};
    int slots = 0;
    DecodeStreamEvents(PageStaffStreams.block[w.slot], w.barStart, end, w.barFirstEntry, events.get(), counts,
                       &slots);
    // Small chords may be cue notes that fill the bar: rhythm correction gives them their time.
    for (int slot = 0; slot < slots; slot++)
        for (int k = 0; k < counts[slot]; k++)
            if (events[slot * kEventsPerSlot + k].flags & kEventSmallNote) return false;
    int32_t lengths[kStreamEventVoices], longest = 0;
    if (!MeasureVoicesInMetre(events.get(), counts, slots, kNoMetre, kNoMetre, lengths, &longest))
        return false;
    const int32_t common = CommonVoiceLength(lengths, -1);
    return common > 0 && common < int32_t(metre.numerator << (metre.code & 7)) * 8;
}

void CheckBarRhythm(Walk& w, const StaveMetre& metre) {
    int32_t end = PageStaffStreams.used[w.slot];
    if (!PageStaffStreams.block[w.slot] || end <= w.barStart) return;
    const StaveMetre solvedIn = ReadsAsPickUp(w, metre, end) ? StaveMetre{} : metre;
    // The bar ends the stream and is corrected in place: dropped events make it
    // shorter, tuplet marks longer (5 bytes for a group of at least two
    // events, never more than the bar's own length), so room for twice the bar
    // is had first.
    if (!GrowPageStream(w.slot, end - w.barStart)) return;
    uint8_t* stream = PageStaffStreams.block[w.slot];
    // A slur or tie that runs on into the next bar gets its chord count
    // written at its attribute's position when it ends: the rewrite moves
    // that attribute, and written at the old place the count broke the
    // tokens after it into bar lines and keys.
    std::vector<uint8_t> before(stream + w.barStart, stream + end);
    int32_t solved;
    if (Settings.advancedCorrection)
        solved = w.barStart + CorrectBarRhythm(stream + w.barStart, end - w.barStart, w.barFirstEntry,
                                               solvedIn.numerator, solvedIn.code, 0);
    else
        solved = CorrectBarRhythmSimple(stream, w.barStart, end, w.barFirstEntry, solvedIn.numerator,
                                        solvedIn.code, 0);
    if (solved > w.barStart) {
        PageStaffStreams.used[w.slot] = solved;
        FollowRewrittenBar(w.writer, before.data(), int32_t(before.size()), w.barStart, solved);
    }
}

// With "Advanced Correction" two open time signatures also come before a
// staff's first rest or chord.
bool WriteLeadingOpenSignatures(const Group& g, Walk& w) {
    if (!w.noEventYet) return true;
    w.noEventYet = false;
    if (!Settings.advancedCorrection) return true;
    int top = StaveTop(g, w);
    for (int i = 0; i < 2; i++) {
        int x = (i == 0 && w.noSymbolYet && w.stave >= 0) ? g.staves[w.stave].left + 8 : LastEntryRight() + 1;
        if (!Put(w.slot, kOpenTimeSignature, 2)) return false;
        AddEntry(x, x, top, top, 0);
    }
    return true;
}

// ---- Rests --------------------------------------------------------------

int RestMarkValue(const SymbolRecord& s) {
    int mark = 0;
    for (int i = 0; i < std::min<int>(s.itemCount, kMaxNoteItems); i++) {
        switch (s.items[i].code) {
        case 144:
        case 145:
        case 148: mark = 1; break;
        case 146: mark = 2; break;
        case 147: mark = 3; break;
        default: break;
        }
    }
    return mark;
}

bool WriteRest(Group& g, Walk& w, int index) {
    if (!WriteLeadingOpenSignatures(g, w)) return false;
    if (!WriteRestAttributes(g.records, Writer(g, w), index)) return false;
    const SymbolRecord& s = g.records.symbols[index];
    uint8_t token[2];
    int left = s.left;
    if (s.code == kSymbolMultiBarRest) {
        int bars = s.value;
        token[0] = uint8_t((bars & 15) * 16 + 13);
        token[1] = uint8_t(((bars >> 4) & 63) + (s.voice & 3) * 64);
        left = (s.left + s.right) / 2;
    } else {
        token[0] = uint8_t((s.code - kSymbolRest128th) * 16 + 5 + (s.altForm == 1 ? 0x80 : 0));
        token[1] =
            uint8_t((s.value & 3) | RestMarkValue(s) << 2 | (s.weight >= kWeightRecognised ? 0x10 : 0) |
                    (s.derived ? 0x20 : 0) | (s.voice & 3) << 6);
    }
    if (!Put(w.slot, token, 2)) return false;
    AddEntry(left, s.right, RowY(g, w, s.left, s.topRow), RowY(g, w, s.left, s.bottomRow),
             FloatBits(s.layoutValue));
    return WriteRestTexts(g.records, Writer(g, w), index);
}

// ---- Chords -------------------------------------------------------------

struct ChordBox {
    int left, right, top, bottom;
};

void GrowOverMarks(const NoteRecord& n, ChordBox* box) {
    for (int i = 0; i < std::min<int>(n.itemCount, kMaxNoteItems); i++) {
        const NoteItem& item = n.items[i];
        if (item.code < kItemNatural || item.code > kItemLastMark) continue;
        box->right = std::max<int>(box->right, item.right);
        box->top = std::min<int>(box->top, item.top);
        box->bottom = std::max<int>(box->bottom, item.bottom);
    }
}

// Mark value and articulation bits from a note's attached items.
void TakeMarks(const NoteRecord& n, int* mark, int* articulation) {
    for (int i = 0; i < std::min<int>(n.itemCount, kMaxNoteItems); i++) {
        int code = n.items[i].code;
        if (code == 144 || code == 145) *mark = 1;
        if (code >= 146 && code <= 149) *mark = code - 144;
        if (code == 150 || code == 151) *mark = 6;
        if (code == 152) *articulation |= 1;
        if (code == 153 || code == 154) *articulation |= 2;
        if (code >= 155 && code <= 159) *articulation |= 1 << (code - 153);
    }
}

struct ChordHeads {
    uint8_t bytes[kMaxChordHeads];
    int count = 0;
};

// Adds the head of note `index` unless the chord already holds it (outside the
// staff: one head per position; inside: two; tablature: one per string) or is
// full.
void AddHead(const Group& g, const Walk& w, int index, ChordHeads* heads) {
    const NoteRecord& n = g.records.notes[index];
    int kind = StaveKindOf(g, w);
    uint8_t byte;
    if (kind == kStaveNormal || kind == kStaveSpacingFromOthers) {
        int position = n.step & 31;
        int same = 0;
        for (int i = 0; i < heads->count; i++)
            if (HeadBiasedStep(heads->bytes[i]) == position) same++;
        bool inside = position >= 11 && position <= 21;
        if (same >= (inside ? 2 : 1)) return;
        byte = PitchedHeadByte(position, GetNoteAccidental(g.records.notes, index));
    } else if (kind == kStaveTablature) {
        int string = n.step & 7;
        for (int i = 0; i < heads->count; i++)
            if (HeadString(heads->bytes[i]) == string) return;
        byte = TabHeadByte(string, n.tabFret);
    } else {
        return;
    }
    if (heads->count >= kMaxChordHeads) return;
    heads->bytes[heads->count++] = byte;
}

// The next note of the walk's staff to join the chord of `first`, or -1.
int NextCandidate(const Group& g, int first, int unit) {
    const NoteRecord* notes = g.records.notes;
    int best = -1, bestKey = kFarRightCandidate;
    for (int i = 0; i < g.records.noteCount; i++) {
        const NoteRecord& n = notes[i];
        if (n.staff != notes[first].staff || !NoteIsLive(n) || n.exclusionMark == kExcludedFromChord)
            continue;
        int key = ((n.left + n.right) / 2 + GetNoteAnchorX(notes, i, unit)) / 2;
        if (n.staffOffset != notes[first].staffOffset) key += 2 * unit;
        if (key < bestKey) {
            best = i;
            bestKey = key;
        }
    }
    return best;
}

bool MayJoin(const Group& g, const Walk& w, int first, int c, int unit, float halfSpace) {
    const NoteRecord* notes = g.records.notes;
    const NoteRecord& f = notes[first];
    const NoteRecord& n = notes[c];
    bool durations = n.duration == f.duration || (n.duration < 6 && f.duration < 6);
    if (!durations || n.staffOffset != f.staffOffset || n.cue != f.cue) return false;
    if (TracksLayoutActive && (n.stemDown != f.stemDown || n.voice != f.voice)) return false;
    if (n.chordIndex != 0) return n.chordIndex == f.chordIndex && n.stemDown == f.stemDown;
    if (StaveKindOf(g, w) == kStaveTablature) return true;
    if (n.duration > kDurationHalf && f.duration > kDurationHalf && n.duration == f.duration) {
        int tolerance = HandwrittenPageFlag ? (f.right - f.left) / 2 : 2 * unit;
        return n.left <= f.right + tolerance;
    }
    bool apart = std::abs(GetNoteAnchorX(notes, c, unit) - GetNoteAnchorX(notes, first, unit)) > 2 * unit ||
                 !HeadExtentsOverlap(notes, first, c, halfSpace) ||
                 !NotesWithinDistance(notes, first, c, halfSpace);
    bool otherSide = n.stemDown != f.stemDown || !(n.left < (f.left + f.right) / 2);
    return !(apart && otherSide);
}

// One chord from note `first`; leaves the verdict on the next chord in w.
bool WriteOneChord(Group& g, Walk& w, int first, int unit, float halfSpace) {
    NoteRecord* notes = g.records.notes;
    NoteRecord& f = notes[first];
    int previousVerdict = w.verdict;
    ChordBox box{f.left, f.right, f.top, f.bottom};
    uint32_t tag = f.tag;
    bool growBoxes = !TracksLayoutActive && !g.handwrittenBar;
    if (growBoxes) GrowOverMarks(f, &box);
    if (!StartChordAttributes(g.records, Writer(g, w), first)) return false;
    if (!WriteNoteAttributes(g.records, Writer(g, w), first)) return false;
    int mark = 0, articulation = 0;
    TakeMarks(f, &mark, &articulation);

    ChordFields header;
    header.startsWithPrevious = previousVerdict != 0;
    header.byte1Flag = f.weight >= kWeightRecognised;
    header.durationCode = f.duration;
    header.dots = f.dots;
    header.byte2Flag = previousVerdict == 1;
    header.crossStaff = f.staffOffset < 0   ? kCrossStaffAbove
                        : f.staffOffset > 0 ? kCrossStaffBelow
                                            : kCrossStaffNone;
    header.smallNote = f.cue != 0;
    header.noteheadStyle = f.twoBit;
    header.grace = f.grace != 0;
    header.voice = f.voice;
    header.beamed = f.beamed != 0;
    header.beamStart = f.beamsRight != 0;
    ChordHeads heads;
    AddHead(g, w, first, &heads);
    w.verdict = 0;
    f.doubt = kDoubtWritten;
    int members[kMaxChordNotes];
    int memberCount = 0;
    members[memberCount++] = first;
    int voters = 1, down = f.stemDown ? 1 : 0;
    int shortest = f.duration;
    std::vector<int> otherMoment;  // notes kept out as standing at another moment

    for (;;) {
        int c = NextCandidate(g, first, unit);
        if (c < 0) break;
        NoteRecord& n = notes[c];
        if ((n.chordIndex == 0 || n.chordIndex != f.chordIndex) &&
            JudgeChordOverlap(notes, g.records.noteCount, g.records.symbols, g.records.symbolCount, first, c,
                              unit, false, StaveKindOf(g, w)) == kNotesSeparate)
            break;
        if (!MayJoin(g, w, first, c, unit, halfSpace)) {
            int verdict = JudgeChordOverlap(notes, g.records.noteCount, g.records.symbols,
                                            g.records.symbolCount, first, c, unit, true, StaveKindOf(g, w));
            if (verdict == kNotesSeparate) {
                w.verdict = verdict;
                break;
            }
            n.exclusionMark = kExcludedFromChord;
            // A grace note takes no time and leads into a later note of its
            // own voice: a timed note its head overlaps stands at another
            // moment. Given the grace's moment, a triplet's second note read
            // under a grace of the voice below started a 48th late, and every
            // later onset of the page moved with it.
            if ((n.grace != 0) == (f.grace != 0))
                w.verdict = verdict;
            else
                otherMoment.push_back(c);
            continue;
        }
        if (n.duration < shortest) {
            shortest = n.duration;
            header.durationCode = n.duration;
        }
        box.top = std::min<int>(box.top, n.top);
        box.bottom = std::max<int>(box.bottom, n.bottom);
        box.right = std::max<int>(box.right, n.right);
        if (!n.stemDown || !NoteOnNormalSide(n)) box.left = std::min<int>(box.left, n.left);
        if (growBoxes) GrowOverMarks(n, &box);
        tag = n.tag;
        AddHead(g, w, c, &heads);
        n.doubt = kDoubtWritten;
        if (n.weight >= kWeightRecognised) header.byte1Flag = 1;
        voters++;
        if (n.stemDown) down++;
        if (!WriteNoteAttributes(g.records, Writer(g, w), c)) return false;
        TakeMarks(n, &mark, &articulation);
        if (memberCount < kMaxChordNotes) members[memberCount++] = c;
    }
    // The chord that follows at another moment is found by the staff walk:
    // still marked, its notes could not join it (a chord of two heads would
    // be written as two). Notes kept out for other reasons stay marked.
    if (w.verdict == kNotesSeparate)
        for (int c : otherMoment) notes[c].exclusionMark = 0;
    if (2 * down >= voters) header.stemDown = 1;
    header.articulationCode = mark;
    header.articulationBits = articulation;
    header.noteheadCount = heads.count;

    uint8_t token[ChordToken::kHeaderBytes + kMaxChordHeads];
    NewChordHeader(token, header);
    std::memcpy(ChordNotehead(token, 0), heads.bytes, size_t(heads.count));
    if (heads.count > 1) SortChordHeads(token, 4 + heads.count, StaveKindOf(g, w));
    if (!WriteChordFingering(g.records, Writer(g, w), members, memberCount)) return false;
    if (!Put(w.slot, token, 5 + heads.count)) return false;
    AddEntry(box.left, box.right, box.top, box.bottom, tag);
    for (int i = 0; i < memberCount; i++)
        if (!WriteNoteTexts(g.records, Writer(g, w), members[i])) return false;
    return true;
}

bool WriteChords(Group& g, Walk& w, int first) {
    if (w.stave >= 0) SetStaveDrawingUnits(g.staves, w.stave);
    int unit = StaveLineUnit;
    float halfSpace = w.stave >= 0 ? float(GetStaveLineSpacing(g.staves, g.staveCount, w.stave) / 2) : 1.0f;
    if (!WriteLeadingOpenSignatures(g, w)) return false;
    NoteRecord* notes = g.records.notes;
    for (;;) {
        if (!WriteOneChord(g, w, first, unit, halfSpace)) return false;
        if (w.verdict == kNotesSeparate) return true;
        for (int i = 0; i < g.records.noteCount; i++) notes[i].exclusionMark = 0;
        int next = -1;
        for (int i = 0; i < g.records.noteCount; i++) {
            const NoteRecord& n = notes[i];
            if (n.staff != w.slot - 1 || !NoteIsLive(n) || n.left >= kFarRight) continue;
            if (next < 0 || n.left < notes[next].left) next = i;
        }
        if (next < 0) {
            w.verdict = 0;
            return true;
        }
        first = next;
    }
}

// ---- Staff-level symbols --------------------------------------------------

bool IsTimeDigit(int code) { return code >= kSymbolTimeDigit0 && code <= kSymbolTimeDigit9; }

// The first value of the digits read as decimal text, longest run first and
// leftmost first within a length, that `accept` takes; -1 when none.
template <typename Accept>
int ReadDigitRuns(const int* digits, int count, Accept accept) {
    for (int length = count; length >= 1; length--) {
        for (int start = 0; start + length <= count; start++) {
            int value = 0;
            for (int i = start; i < start + length; i++) value = value * 10 + digits[i];
            if (accept(value)) return value;
        }
    }
    return -1;
}

bool WriteTimeFromDigits(Group& g, Walk& w, int first) {
    SymbolRecord* symbols = g.records.symbols;
    int staff = symbols[first].staff;
    int upper[2], lower[2], upperCount = 0, lowerCount = 0;
    int upperLeft = -1, lowerLeft = -1;
    int left = symbols[first].left, right = symbols[first].right;
    int previousLeft = symbols[first].left;
    for (int j = first; j < g.records.symbolCount; j++) {
        SymbolRecord& s = symbols[j];
        if (s.staff != staff) continue;
        if (!IsTimeDigit(s.code)) break;
        int width = s.right - s.left;
        if (std::abs(s.left - previousLeft) > 1.5 * width) break;
        s.doubt = kDoubtWritten;
        previousLeft = s.left;
        left = std::min<int>(left, s.left);
        right = std::max<int>(right, s.right);
        int digit = s.code - kSymbolTimeDigit0;
        if (s.topRow == 4 && s.left >= upperLeft) {
            if (upperCount == 2) break;
            upper[upperCount++] = digit;
            upperLeft = s.left;
        } else if (s.topRow == 8 && s.left >= lowerLeft) {
            if (lowerCount == 2) break;
            lower[lowerCount++] = digit;
            lowerLeft = s.left;
        }
    }
    int numerator = ReadDigitRuns(upper, upperCount, [](int v) { return v >= 1 && v <= 31; });
    int denominator =
        ReadDigitRuns(lower, lowerCount, [](int v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; });
    if (numerator < 0 || denominator < 0) return true;
    int code = DenominatorCode(denominator);
    if (!Put(w.slot, {uint8_t(numerator * 8 + 3), uint8_t(code + (symbols[first].derived ? 8 : 0))}))
        return false;
    g.metre = {numerator, code};
    int lines = w.stave >= 0 ? g.staves[w.stave].lineCount : 5;
    AddEntry(left, right, RowY(g, w, left, 4), RowY(g, w, left, 4 + 2 * (lines - 1)),
             FloatBits(symbols[first].layoutValue));
    return true;
}

bool WriteBarLine(Group& g, Walk& w, const SymbolRecord& s) {
    if (!WritePendingTuplets(g.records, Writer(g, w))) return false;
    if (!TracksLayoutActive) CheckBarRhythm(w, g.metre);
    if (!Put(w.slot, {uint8_t((s.code - kSymbolBarLine) * 8)})) return false;
    w.barStart = PageStaffStreams.used[w.slot];
    AddEntry(s.left, s.right, RowY(g, w, s.left, s.topRow), RowY(g, w, s.left, s.bottomRow),
             FloatBits(s.layoutValue));
    w.barFirstEntry = ReadingScore.entryCount;
    int x = LastEntryRight() + 1, top = StaveTop(g, w);
    if (!Put(w.slot, kOpenTimeSignature, 2)) return false;
    AddEntry(x, x, top, top, 0);
    return true;
}

bool WriteSymbol(Group& g, Walk& w, int index) {
    SymbolRecord& s = g.records.symbols[index];
    if (w.stave >= 0) SetStaveDrawingUnits(g.staves, w.stave);
    uint32_t tag = FloatBits(s.layoutValue);
    int code = s.code;
    bool ok = true;
    if ((code >= 1 && code <= kSymbolLastClef) || code == kSymbolClefAgain) {
        int clef = code, octave = s.value & 0xFF;
        if (code == kSymbolClefAgain) {
            clef = StaffClefState.code[w.slot];
            octave = StaffClefState.octave[w.slot];
        }
        ok = Put(w.slot, {uint8_t(clef * 8 - 7), uint8_t(octave)});
        StaffClefState.code[w.slot] = clef;
        StaffClefState.octave[w.slot] = octave;
        if (ok) AddEntry(s.left, s.right, RowY(g, w, s.left, s.topRow), RowY(g, w, s.left, s.bottomRow), tag);
    } else if (code == kSymbolKeyFlats || code == kSymbolKeySharps || code == kSymbolKeyNone) {
        int count = s.value & 15;
        uint8_t byte = code == kSymbolKeyNone ? 2 : uint8_t(count * 16 + (code == kSymbolKeySharps ? 10 : 2));
        ok = Put(w.slot, {byte});
        if (ok) AddEntry(s.left, s.right, RowY(g, w, s.left, 0), RowY(g, w, s.left, 16), tag);
    } else if (IsTimeDigit(code)) {
        ok = WriteTimeFromDigits(g, w, index);
    } else if (code == kSymbolCommonTime || code == kSymbolCutTime) {
        bool common = code == kSymbolCommonTime;
        ok = common ? Put(w.slot, {0x23, uint8_t(0x25 + (s.derived ? 8 : 0))}) : Put(w.slot, {0x13, 0x26});
        g.metre = common ? StaveMetre{4, 5} : StaveMetre{2, 6};
        int lines = w.stave >= 0 ? g.staves[w.stave].lineCount : 5;
        if (ok)
            AddEntry(s.left, s.right, RowY(g, w, s.left, 4), RowY(g, w, s.left, 4 + 2 * (lines - 1)), tag);
    } else if (code >= kSymbolBarLine && code <= kSymbolLastBarLine) {
        ok = WriteBarLine(g, w, s);
    } else if ((code >= kSymbolRest128th && code <= kSymbolLastRest) || code == kSymbolMultiBarRest) {
        ok = WriteRest(g, w, index);
    }
    s.doubt = kDoubtWritten;
    w.noSymbolYet = false;
    return ok;
}

// ---- The walk -------------------------------------------------------------

int NextNote(const Group& g, int staff, int unit) {
    const NoteRecord* notes = g.records.notes;
    int best = -1, bestKey = kFarRight;
    for (int i = 0; i < g.records.noteCount; i++) {
        const NoteRecord& n = notes[i];
        if (n.staff != staff || !NoteIsLive(n)) continue;
        int key = ((n.left + n.right) / 2 + GetNoteAnchorX(notes, i, unit)) / 2;
        if (key < bestKey) {
            best = i;
            bestKey = key;
        }
    }
    return best;
}

int NextSymbol(const Group& g, int staff, int note) {
    const SymbolRecord* symbols = g.records.symbols;
    int best = -1;
    for (int i = 0; i < g.records.symbolCount; i++) {
        const SymbolRecord& s = symbols[i];
        if (s.staff != staff || s.doubt > kDoubtAccepted || s.left >= kFarRight) continue;
        if (note >= 0 && g.records.notes[note].left < (s.left + s.right) / 2) continue;
        if (best < 0 || s.left < symbols[best].left) best = i;
    }
    return best;
}

bool IsClefSymbol(int code) { return (code >= 1 && code <= kSymbolLastClef) || code == kSymbolClefAgain; }
bool IsBarLineSymbol(int code) { return code >= kSymbolBarLine && code <= kSymbolLastBarLine; }

// A clef change printed just before a bar line is the next bar's clef: the bar
// line it stands against, when no other symbol lies between them and the next
// note lies beyond the bar line; else -1. A courtesy clef at the line's end,
// with no note after it, stays in the line's last bar.
int BarLineAfterClef(const Group& g, int staff, int clef, int note) {
    const SymbolRecord* symbols = g.records.symbols;
    int bar = -1;
    for (int i = 0; i < g.records.symbolCount; i++) {
        const SymbolRecord& s = symbols[i];
        if (i == clef || s.staff != staff || s.doubt > kDoubtAccepted || s.left < symbols[clef].left)
            continue;
        if (bar < 0 || s.left < symbols[bar].left) bar = i;
    }
    if (bar < 0 || !IsBarLineSymbol(symbols[bar].code)) return -1;
    if (note < 0 || g.records.notes[note].left < symbols[bar].right) return -1;
    return bar;
}

bool WriteStaffStart(const Group& g, Walk& w, int systemLeft) {
    const StaveRecord& st = g.staves[w.stave];
    int top = int(st.top * Scale127);
    uint8_t marker[7];
    int n = 0;
    marker[n++] = 0x87;
    marker[n++] = 4;
    if (ScoreFormatVersion >= kFirstWideTextVersion) marker[n++] = 0;
    marker[n++] = uint8_t(systemLeft & 0xFF);
    marker[n++] = uint8_t((systemLeft >> 8) & 0xFF);
    marker[n++] = uint8_t(top & 0xFF);
    marker[n++] = uint8_t((top >> 8) & 0xFF);
    if (!Put(w.slot, marker, n)) return false;
    AddEntry(kStavePositionEntryLeft, kStavePositionEntryRight, st.top, st.bottom, 0);
    return true;
}

// A record whose duration no chord token can hold is no note of this stave:
// a fret number left behind when its stave stopped being tablature keeps the
// fret numbers' code, which the score's readers and the export refuse, so one
// such record would make the whole read score unexportable.
void DropUnwritableNotes(Group& g, const Walk& w, int staff) {
    if (StaveKindOf(g, w) == kStaveTablature) return;
    for (int i = 0; i < g.records.noteCount; i++) {
        NoteRecord& n = g.records.notes[i];
        if (n.staff == staff && NoteIsLive(n) && (n.duration < 0 || n.duration > kMaxChordDurationCode))
            n.doubt = kDoubtDropped;
    }
}

// Grace notes lead into a note of their own bar: right of the staff's last bar
// line with no note or rest after that line they lead into nothing (a
// courtesy key signature's accidental read small, most often). Written, they
// would open a bar that takes no time: the export, counting the system's bars
// by their time, refuses the whole score.
void DropGraceNotesAfterLastBarLine(Group& g, int staff) {
    int lastBar = -kFarRight;
    for (int i = 0; i < g.records.symbolCount; i++) {
        const SymbolRecord& s = g.records.symbols[i];
        if (s.staff == staff && s.doubt <= kDoubtAccepted && IsBarLineSymbol(s.code))
            lastBar = std::max(lastBar, int(s.left));
    }
    if (lastBar == -kFarRight) return;
    for (int i = 0; i < g.records.symbolCount; i++) {
        const SymbolRecord& s = g.records.symbols[i];
        const bool rest =
            (s.code >= kSymbolRest128th && s.code <= kSymbolLastRest) || s.code == kSymbolMultiBarRest;
        if (s.staff == staff && s.doubt <= kDoubtAccepted && rest && s.left > lastBar) return;
    }
    for (int i = 0; i < g.records.noteCount; i++) {
        const NoteRecord& n = g.records.notes[i];
        if (n.staff == staff && NoteIsLive(n) && !n.grace && n.left > lastBar) return;
    }
    for (int i = 0; i < g.records.noteCount; i++) {
        NoteRecord& n = g.records.notes[i];
        if (n.staff == staff && NoteIsLive(n) && n.grace && n.left > lastBar) n.doubt = kDoubtDropped;
    }
}

bool WalkStaff(Group& g, Walk& w, int systemLeft) {
    w.barFirstEntry = ReadingScore.entryCount;
    int staff = w.slot - 1;
    DropUnwritableNotes(g, w, staff);
    DropGraceNotesAfterLastBarLine(g, staff);
    bool firstStep = true;
    for (;;) {
        int32_t used = PageStaffStreams.used[w.slot];
        if (used - w.growthMark > kTokenReserve) {
            if (!GrowPageStream(w.slot, kGrowthChunk)) return false;
            w.growthMark = PageStaffStreams.used[w.slot];
        }
        if (w.stave >= 0) SetStaveDrawingUnits(g.staves, w.stave);
        int note = NextNote(g, staff, StaveLineUnit);
        int symbol = NextSymbol(g, staff, note);
        if (firstStep) {
            firstStep = false;
            bool hasEvent = note >= 0 || symbol >= 0;
            if (w.stave >= 0 && (hasEvent || !TracksLayoutActive) && !WriteStaffStart(g, w, systemLeft))
                return false;
        }
        if (symbol >= 0) {
            int bar = w.noEventYet || !IsClefSymbol(g.records.symbols[symbol].code)
                          ? -1
                          : BarLineAfterClef(g, staff, symbol, note);
            if (!WriteSymbol(g, w, bar >= 0 ? bar : symbol)) return false;
        } else if (note >= 0) {
            if (!WriteChords(g, w, note)) return false;
        } else {
            return true;
        }
    }
}

}  // namespace

bool PutPageBytes(int slot, const uint8_t* bytes, int32_t n) {
    int32_t used = PageStaffStreams.used[slot];
    if (int64_t(used) + n > ScoreStreamCapacity(PageStaffStreams, slot) &&
        !GrowPageStream(slot, std::max(n, kGrowthChunk)))
        return false;
    std::memcpy(PageStaffStreams.block[slot] + used, bytes, size_t(n));
    PageStaffStreams.used[slot] = used + n;
    return true;
}

void AddReadingEntry(int left, int right, int top, int bottom, uint32_t tag) {
    ScoreRecord& score = ReadingScore;
    int at = std::clamp<int>(score.entryCount, 0, kMaxScoreIndexEntries - 1);
    score.entries[at] = {left, right, top, bottom};
    std::memcpy(&score.entryMarks[at], &tag, sizeof tag);
    score.entryCount = int16_t(at + 1);
}

void SetStaveAssemblySettings(const StaveAssemblySettings& settings) { Settings = settings; }
bool StaveAssemblyAdvancedCorrection() { return Settings.advancedCorrection; }
bool StaveAssemblyBracketTuplets() { return Settings.bracketTuplets; }
void SetChordHeadSwapHook(void (*swapped)(int index)) { HeadSwapHook = swapped; }

int GetNoteAccidental(const NoteRecord* notes, int index) {
    const NoteRecord& n = notes[index];
    for (int i = 0; i < std::min<int>(n.itemCount, kMaxNoteItems); i++)
        if (n.items[i].code >= kItemNatural && n.items[i].code <= kItemNaturalFlat)
            return n.items[i].code - (kItemNatural - 1);
    return 0;
}

void SortChordHeads(uint8_t* chord, int lastHead, int staveKind) {
    if (staveKind != kStaveNormal && staveKind != kStaveSpacingFromOthers && staveKind != kStaveTablature)
        return;
    auto key = [staveKind](uint8_t head) {
        return staveKind == kStaveTablature ? HeadString(head) : HeadBiasedStep(head);
    };
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 5; i < lastHead; i++) {
            if (key(chord[i]) <= key(chord[i + 1])) continue;
            std::swap(chord[i], chord[i + 1]);
            if (HeadSwapHook) HeadSwapHook(i - 1);
            swapped = true;
        }
    }
}

bool AssembleStaveGroupStreams(SymbolRecord* symbols, int32_t symbolCount, NoteRecord* notes,
                               int32_t noteCount, SlurRecord* slurs, HairpinRecord* hairpins,
                               ShortTextItem* shortTexts, int32_t* shortTextCount, TextItem* texts,
                               int32_t* textCount, GuitarFrameRecord* frames, const StaveRecord* staves,
                               int firstStave, int staveCount, bool handwrittenBar) {
    Group g{};
    g.records = {symbols,    symbolCount,    notes, noteCount, slurs, hairpins,
                 shortTexts, shortTextCount, texts, textCount, frames};
    g.staves = staves;
    g.staveCount = staveCount;
    g.firstStave = firstStave;
    g.handwrittenBar = handwrittenBar;
    g.staffCount = std::clamp(ReadingScore.staveCount - 1, 0, kScoreSlotCount - 1);
    bool haveStave = staves && firstStave >= 0 && firstStave < staveCount;
    g.system = haveStave ? staves[firstStave].system : -1;

    Walk walks[kScoreSlotCount];
    for (int slot = 1; slot <= g.staffCount; slot++) {
        if (!GrowPageStream(slot, kGrowthChunk)) return false;
        walks[slot].slot = slot;
        walks[slot].barStart = walks[slot].growthMark = PageStaffStreams.used[slot];
    }
    if (g.system == 0 && ScorePagePosition == 1) {
        ResetStaffClefState();
        if (g.staffCount >= 2) StaffClefState.code[g.staffCount] = kSymbolBassClef;
    }
    int systemLeft = 65536;
    for (int i = firstStave; haveStave && i < staveCount && staves[i].system == g.system; i++)
        systemLeft = std::min(systemLeft, int(staves[i].left * Scale127));
    g.metre = MetreInForce(g.staffCount);

    for (int slot = 1; slot <= g.staffCount; slot++) {
        Walk& w = walks[slot];
        w.stave = haveStave ? FindStaveInSystem(staves, staveCount, firstStave, slot - 1) : -1;
        w.writer.slot = slot;
        w.writer.staveMidY = w.stave >= 0 ? (staves[w.stave].top + staves[w.stave].bottom) / 2 : 0;
        w.writer.barStart = &w.barStart;
        w.writer.barFirstEntry = &w.barFirstEntry;
        if (!WalkStaff(g, w, systemLeft)) return false;
    }

    // Slot 0 not growing has been told; the staves go on without the titles.
    WritePageHeaderTexts(shortTexts, shortTextCount, texts, textCount);
    if (!TracksLayoutActive)
        for (int slot = 1; slot <= g.staffCount; slot++) CheckBarRhythm(walks[slot], g.metre);
    for (int slot = 1; slot < kScoreSlotCount; slot++) {
        if (slot > g.staffCount && !GrowPageStream(slot, 32)) continue;
        if (!Put(slot, {kSystemEndByte})) {
            if (slot <= g.staffCount) return false;
        }
    }
    return true;
}
