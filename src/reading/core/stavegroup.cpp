// stavegroup.cpp: the stave-group pipeline.
#include "reading/core/stavegroup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "reading/core/appendages.h"
#include "reading/core/articulations.h"
#include "reading/core/barrestlinks.h"
#include "reading/core/barrests.h"
#include "reading/core/notestages.h"
#include "reading/core/notevalues.h"
#include "reading/core/objectconflicts.h"
#include "reading/core/objectqueries.h"
#include "reading/core/readingjob.h"
#include "reading/core/slurs.h"
#include "reading/core/stavepass.h"
#include "reading/core/staves.h"
#include "score/scorehooks.h"
#include "foundation/letterdigits.h"

namespace {

// Runs one stave group of a page through its closing steps: readings that contradict each other
// are dropped, rests and tablature numbers get their place and rhythm, and the group goes on to be
// assembled. FinishStaveGroup drives this in a fixed order, calling the replaceable stages in
// gGroupStages between the steps defined here. The steps edit the arrays of the PageWorkingSet
// behind the pass in place, so an index held across a deletion has to be corrected. A record's
// staff counts within its system, and StaveOf turns it into an index into pass.staves. A stage
// that returns false ends the group's run at that point.
bool GoOn(ReadingPass&, int) { return PollReadingAbort(0) != 0; }
void Nothing(ReadingPass&, int) {}
// Adapts a ReadingPass to the longer argument list of the resolver. The counts go by address, so
// the callee can shorten the arrays and later steps see the new lengths.
void SettleObjectConflicts(ReadingPass& pass, int group) {
    PageWorkingSet& set = *pass.set;
    ResolveObjectConflicts(pass.staves, pass.staveCount, set.notes.get(), &set.noteCount, set.symbols.get(),
                           &set.symbolCount, group);
}
void RestsFromPlaceholders(ReadingPass& pass, int group) {
    PageWorkingSet& set = *pass.set;
    MakeRestSymbolsFromNotes(pass.staves, group, pass.staveCount, set.notes.get(), &set.noteCount,
                             set.symbols.get(), &set.symbolCount);
}
void SettleSymbolNoteConflicts(ReadingPass& pass, int group) {
    PageWorkingSet& set = *pass.set;
    ResolveSymbolNoteConflicts(set.notes.get(), &set.noteCount, set.symbols.get(), &set.symbolCount,
                               pass.staves, pass.staveCount, group);
}
void LinkBarRests(ReadingPass& pass, int) {
    PageWorkingSet& set = *pass.set;
    LinkBarRestSymbols(set.notes.get(), &set.noteCount, set.symbols.get(), &set.symbolCount);
}
// The note count goes by value here, unlike in the wrappers above, so this stage can change the
// number of symbols but not the number of notes.
void CombineBarRests(ReadingPass& pass, int group) {
    PageWorkingSet& set = *pass.set;
    CombineBarRestSymbols(pass.staves, group, pass.staveCount, set.symbols.get(), &set.symbolCount,
                          set.notes.get(), set.noteCount, false);
}
// Default for the assembly stage. Its false makes FinishStaveGroup return false just before the
// group is marked as written, until SetStaveGroupStages installs another stage.
bool NotAssembled(ReadingPass&, int) { return false; }
void NoInterpretation(ReadingPass&, ShortTextItem&) {}
// Returns 0, the page number that AddDefaultMetronomeText requires before it adds its text.
int NoPageYet() { return 0; }

// The stage table shared by all passes. The initialiser only gathers function addresses, so it
// needs no other global to be set up first.
StaveGroupStages gGroupStages = DefaultStaveGroupStages();

// Doubt runs downwards: the lower the value, the surer the reading, and kDoubtAccepted itself
// still counts as accepted.
bool GroupAccepted(int doubt) { return doubt <= kDoubtAccepted; }

// Gives a negative result when the system has no such staff. Callers must test for that before
// they index pass.staves with it.
int StaveOf(const ReadingPass& pass, int group, int staff) {
    return FindStaveInSystem(pass.staves, pass.staveCount, group, staff);
}

// Both ends belong to the range, so 64 to 71 takes in code 71.
bool IsCodeInRange(int code, int first, int last) { return code >= first && code <= last; }

// Chooses by the global HandwritingScoreFlag, not by the handwritten member of a pass.
int GroupResolution() { return HandwritingScoreFlag ? HandwritingResolution : ReadingScore.resolution; }

// Whether a rest symbol meets a note or an earlier rest of its staff. On a
// handwritten page the rest's window widens by half a space, and heads and
// rests that lie clear above or below it, or beside it without covering
// it, are told apart from the ones it really meets.
struct RestPairing {
    // Members are initialised in the order they are declared. The initialiser of box calls BoxOf,
    // which reads pass and g, and m reads rest, so those must stay ahead of them.
    ReadingPass& pass;
    int g;
    int index;
    const SymbolRecord& rest;
    // Taken once at construction. It keeps the old position after PairRestSymbolsWithObjects moves
    // the record, while rest, being a reference, shows the new one.
    ItemBox box;
    // Extra reach on each side of the rest: half its space on a handwritten page, 0 on a printed
    // one.
    int m;
    double space;

    RestPairing(ReadingPass& p, int group, int i)
        : pass(p),
          g(group),
          index(i),
          rest(p.set->symbols[i]),
          box(BoxOf(kItemSymbol, i)),
          m(p.handwritten ? rest.space / 2 : 0),
          space(rest.space) {}

    ItemBox BoxOf(int kind, int i) const {
        const PageWorkingSet& set = *pass.set;
        return GetItemBoundsByKind(set.notes.get(), set.noteCount, set.symbols.get(), pass.staves,
                                   pass.staveCount, g, i, kind);
    }
    // Edges that just touch count as meeting. With a box of 100 to 112 and m of 5, objects that
    // reach into 95 to 117 meet it.
    bool MeetsWindow(int left, int right) const { return left <= box.right + m && box.left - m <= right; }
    // Reaches both left of the rest's first third and right of its last.
    bool Covers(int left, int right) const {
        // For a box of 10 to 40 the third is 10, so an object covers it when it starts left of 20
        // and ends right of 30.
        int w = (box.right - box.left) / 3;
        return left < box.left + w && right > box.right - w;
    }
    // The rows of a note's head and stem; the head alone without a stem.
    void NoteRows(int n, int* top, int* bottom) const {
        ItemBox head = BoxOf(kItemHead, n);
        *top = head.top;
        *bottom = head.bottom;
        // Durations above kDurationHalf have no stem, so the rows of the head stand as they are.
        if (pass.set->notes[n].duration > kDurationHalf) return;
        ItemBox stem = BoxOf(kItemStem, n);
        if (stem.Missing()) return;
        *top = std::min(*top, stem.top);
        *bottom = std::max(*bottom, stem.bottom);
    }
    // On a printed page a horizontal meeting is enough. On a handwritten page the rows decide as
    // well, in two tests: one for notes that meet the window, and one for notes above or below the
    // rest that may lie a little further left.
    bool NoteCollides(int n) const {
        const NoteRecord& note = pass.set->notes[n];
        if (note.staff != rest.staff || !GroupAccepted(note.doubt)) return false;
        bool meets = MeetsWindow(note.left, note.right);
        if (!pass.handwritten) return meets;
        // A head that starts right of the rest's middle, level with it, is
        // the next note written close: its stem does not make it collide.
        ItemBox head = BoxOf(kItemHead, n);
        int middle = (box.left + box.right) / 2;
        if (!head.Missing() && head.left > middle && head.top < box.bottom && head.bottom > box.top)
            return false;
        int low, high;
        NoteRows(n, &low, &high);
        // The middle third of the note's rows tells whether it stands beside the rest. With rows
        // 100 to 160 that is 120 to 140; a rest on rows 110 to 150 reaches it, so the note does
        // not collide by this test unless it also covers the rest sideways.
        int l = (high - low) / 3;
        if (meets && !(low + l < box.bottom && high - l > box.top && !Covers(note.left, note.right)))
            return true;
        // A note that ends less than one and a half spaces left of the rest still counts here,
        // provided their rows overlap by less than a third of a space, so that one lies above or
        // below the other.
        bool nearLeft = note.left < box.right + m && note.right > box.left - 1.5 * space;
        return nearLeft && (box.bottom < low + space / 3 || high - space / 3 < box.top);
    }
    bool RestCollides(int k) const {
        const SymbolRecord& other = pass.set->symbols[k];
        // Two derived rests never collide with each other, and the index test keeps a rest from
        // colliding with itself.
        if (k == index || other.staff != rest.staff || !IsCodeInRange(other.code, 64, 71) ||
            !GroupAccepted(other.doubt) || (other.derived && rest.derived))
            return false;
        // Only the left one of two rests counts as the obstacle, and the lower index decides when
        // both start at the same place. Of a meeting pair just one is therefore moved, not both.
        bool earlier = other.left < rest.left || (other.left == rest.left && k < index);
        if (!earlier || !MeetsWindow(other.left, other.right)) return false;
        if (!pass.handwritten) return true;
        ItemBox o = BoxOf(kItemSymbol, k);
        if (o.Missing()) return false;
        // A third of the other rest's height is allowed as overlap. With rows 100 to 130 the other
        // rest counts as above when this one starts at 120 or lower down the page.
        int h = (o.bottom - o.top) / 3;
        return o.top + h >= box.bottom || box.top >= o.bottom - h || Covers(o.left, o.right);
    }
};

// A number read from a text: letters that look like digits become digits,
// other characters are dropped. -1 when no digit is left.
int ReadCount(const wchar_t* text) {
    // Works on a copy because LettersToDigits rewrites the characters in place. The text must not
    // be null.
    std::wstring digits = text;
    LettersToDigits(digits.data());
    // Stays -1 until the first digit, which tells a text without digits from one that reads 0.
    int value = -1;
    for (wchar_t d : digits) {
        if (d < L'0' || d > L'9') continue;
        // The cap is applied after each digit, so the next multiplication stays near a million and
        // a long run of digits cannot overflow an int.
        value = std::min((value < 0 ? 0 : value) * 10 + (d - L'0'), 100000);
    }
    return value;
}

// Vertical extent of a note: head, and its stem side for stemmed notes.
void NoteRowExtent(const NoteRecord& n, int rounded, int* top, int* bottom) {
    *top = n.top;
    *bottom = n.top + rounded;
    // Durations up to kDurationHalf carry a stem; for longer ones the extent ends with the head.
    if (n.duration > kDurationHalf) return;
    // stemLength holds left up, right up, left down and right down, in that order, measured in
    // spaces. With a spacing of 10, a head at row 200 and a right-hand stem up of length 3, the
    // extent is 170 to 210.
    if (n.stemDown)
        *bottom += rounded * n.stemLength[n.stemRight ? 3 : 2];
    else
        *top -= rounded * n.stemLength[n.stemRight ? 1 : 0];
}

}  // namespace

// Fills each stage that FinishStaveGroup and AddDefaultMetronomeText call, so a caller can start
// from this table and replace single members.
StaveGroupStages DefaultStaveGroupStages() {
    StaveGroupStages s;
    s.makeRestSymbolsFromNotes = RestsFromPlaceholders;
    s.findNoteValues = FindGroupNoteValues;
    s.linkBarRestSymbols = LinkBarRests;
    s.resolveObjectConflicts = SettleObjectConflicts;
    s.scanStaveSymbols = ScanGroupStaveSymbols;
    s.resolveSymbolNoteConflicts = SettleSymbolNoteConflicts;
    s.findArticulation = FindGroupArticulation;
    s.findAppenditures = FindGroupAppenditures;
    s.findSlursTiesHairpins = FindSlursTiesHairpins;
    s.addQHWTupletItems = GoOn;
    s.cleanUpAppenditures = CleanGroupAppenditures;
    s.interpretTextItems = Nothing;
    s.findGuitarFrames = GoOn;
    s.combineBarRestSymbols = CombineBarRests;
    s.assembleStaveGroupStreams = NotAssembled;
    s.interpretTextItem = NoInterpretation;
    s.currentScorePage = NoPageYet;
    return s;
}

// Hands out a copy; a change takes effect only when it is given back through SetStaveGroupStages.
StaveGroupStages GetStaveGroupStages() { return gGroupStages; }
// Replaces the whole table. The stages are called without a check, so each member has to be
// callable.
void SetStaveGroupStages(const StaveGroupStages& stages) { gGroupStages = stages; }

// Returns true only when every stage that can stop the group has let it pass. On an early false
// the tables keep their half-processed contents, since ResetGroupTables is reached only at the
// end.
bool FinishStaveGroup(ReadingPass& pass, int g) {
    // PairRestSymbolsWithObjects reads this flag later: while it is 0, a rest that gets moved also
    // loses its voice.
    LayoutFromTracks = 0;
    int32_t start = ReadingClockTicks();
    PageWorkingSet& set = *pass.set;
    gGroupStages.makeRestSymbolsFromNotes(pass, g);
    int32_t t = ReadingClockTicks();
    if (!gGroupStages.findNoteValues(pass, g)) return false;
    ReadingTiming("Notevalues: %d\n", ReadingClockTicks() - t);
    gGroupStages.linkBarRestSymbols(pass, g);
    ResolveCrossStaffDuplicates(pass, g);
    // Has to come before TakeTabRhythmFromStaves, because it recognises tablature numbers by
    // kDurationTabNumber, which that step overwrites.
    DropBarLinesCrossedByStems(pass, g);
    DropRestsUnderNotes(pass, g);
    DropScannedCueNotesInSymbols(pass, g);
    gGroupStages.resolveObjectConflicts(pass, g);
    gGroupStages.scanStaveSymbols(pass, g);
    gGroupStages.resolveSymbolNoteConflicts(pass, g);
    MarkChordExtremes(set.notes.get(), set.noteCount);
    t = ReadingClockTicks();
    if (!gGroupStages.findArticulation(pass, g)) return false;
    ReadingTiming("Articulation: %d\n", ReadingClockTicks() - t);
    t = ReadingClockTicks();
    if (!gGroupStages.findAppenditures(pass, g)) return false;
    ReadingTiming("Appenditures: %d\n", ReadingClockTicks() - t);
    t = ReadingClockTicks();
    if (!gGroupStages.findSlursTiesHairpins(pass, g)) return false;
    ReadingTiming("Slurs, ties, hairpins: %d\n", ReadingClockTicks() - t);
    if (pass.handwritten && !gGroupStages.addQHWTupletItems(pass, g)) return false;
    // Runs ahead of interpretTextItems, so a text taken as a bar count already has its new type
    // when the texts are interpreted.
    AssignTupletNumbersFromText(pass, g);
    gGroupStages.cleanUpAppenditures(pass, g);
    gGroupStages.interpretTextItems(pass, g);
    t = ReadingClockTicks();
    if (!gGroupStages.findGuitarFrames(pass, g)) return false;
    ReadingTiming("Guitar frames: %d\n", ReadingClockTicks() - t);
    // Must precede the mirroring step. That one may raise a tablature note's beamsRight from 0 to
    // 1, and this one would overwrite the value.
    TakeTabRhythmFromStaves(pass, g);
    MirrorRhythmOnTabStaves(pass, g);
    gGroupStages.combineBarRestSymbols(pass, g);
    DropSlursOutsideMusic(pass);
    PairRestSymbolsWithObjects(pass, g);
    // The group's texts have been interpreted by now, so the added text is passed to
    // interpretTextItem on its own.
    AddDefaultMetronomeText(pass, g);
    if (!gGroupStages.assembleStaveGroupStreams(pass, g)) return false;
    // Set only once assembly has succeeded; the working tables may be emptied after that and not
    // before.
    StaveGroupWritten = 1;
    if (!pass.handwritten) ReportReadingProgress(-1);
    set.ResetGroupTables();
    ReadingTiming("FinishStaveGroup: %d\n", ReadingClockTicks() - start);
    return true;
}

// Takes each value in turn as a centre, gathers all values within the tolerance and returns the
// mean of the largest gathering. For 10, 11, 12, 30 and a tolerance of 1, the centre 11 gathers
// three values and gives 11. An empty list gives 0.
int MeanOfLargestCluster(const int* values, int count, int tolerance) {
    int bestSize = 0, bestMean = 0;
    for (int i = 0; i < count; i++) {
        // Summed in 64 bits, so that many large values do not overflow before the division.
        int64_t sum = 0;
        int size = 0;
        for (int j = 0; j < count; j++)
            if (std::abs(values[i] - values[j]) <= tolerance) {
                sum += values[j];
                size++;
            }
        // The strict comparison lets the first of equally large clusters win. It also keeps the
        // division away from a size of 0, which a negative tolerance would give.
        if (size > bestSize) {
            bestSize = size;
            bestMean = int(sum / size);
        }
    }
    return bestMean;
}

// Finds the limits of the music from marker texts and marks slurs beyond them. The slurs stay in
// the array with kSlurDropped as apexPos, so their indices do not change.
void DropSlursOutsideMusic(ReadingPass& pass) {
    PageWorkingSet& set = *pass.set;
    // Starting values that mean no marker was found: 65536 for the top and 0 for the bottom.
    // Either marker works without the other.
    int top = 65536, bottom = 0;
    // Generic because the short and the long texts are different record types. Several top markers
    // give the smallest middle, several bottom markers the largest.
    auto look = [&](const auto& item) {
        int middle = (item.top + item.bottom) / 2;
        if (item.type == kTextCodeMusicTop) top = std::min(top, middle);
        if (item.type == kTextCodeMusicBottom) bottom = std::max(bottom, middle);
    };
    for (int i = 0; i < set.shortTextCount; i++) look(set.shortTexts[i]);
    for (int i = 0; i < set.textCount; i++) look(set.texts[i]);
    bool topFound = top != 65536;
    if (!topFound && bottom == 0) return;
    for (int i = 0; i < set.slurCount; i++) {
        SlurRecord& s = set.slurs[i];
        // Both ends must lie beyond the limit. With a top of 110, a slur with ends at 90 and 105
        // goes, and one with ends at 90 and 115 stays.
        bool above = topFound && s.leftY <= top && s.rightY <= top;
        bool below = bottom != 0 && s.leftY >= bottom && s.rightY >= bottom;
        if (above || below) s.apexPos = kSlurDropped;
    }
}

void AddDefaultMetronomeText(ReadingPass& pass, int g) {
    PageWorkingSet& set = *pass.set;
    // The count is tested here because the new item is appended without a further check on the
    // room left.
    if (gGroupStages.currentScorePage() != 0 || g != 0 || set.shortTextCount >= kMaxShortTextItems) return;
    for (int i = 0; i < set.shortTextCount; i++)
        if (set.shortTexts[i].type == kTextCodeMetronome) return;
    for (int i = 0; i < set.textCount; i++)
        if (set.texts[i].type == kTextCodeMetronome) return;
    const StaveRecord& s = pass.staves[0];
    // All positions scale with the height of the first stave. For a stave from 200 to 240 with its
    // left at 50, the text runs from row 150 to 170 and from column 90 to 190.
    int d = s.bottom - s.top;
    ShortTextItem& item = set.shortTexts[set.shortTextCount++];
    item = ShortTextItem();
    int top = s.top - d * 5 / 4;
    // Keeps the text on the page when the first stave lies close to the upper edge.
    if (top < 2) top = 1;
    item.top = int16_t(top);
    item.bottom = item.baseline = int16_t(top + d * 2 / 4);
    item.left = int16_t(s.left + d);
    item.right = int16_t(s.left + d * 14 / 4);
    item.type = kTextCodeMetronome;
    // The casts matter: %lc reads a wint_t from the variable arguments.
    std::swprintf(item.text, kShortTextItemChars, L"~%lc%lc = 100", wint_t(8), wint_t(4));
    gGroupStages.interpretTextItem(pass, item);
}

// Removes a rest where an accepted note of the same staff lies over it. The exception is a quarter
// rest that was also read as two small quarter notes: there the two notes go and the rest stays.
void DropRestsUnderNotes(ReadingPass& pass, int g) {
    PageWorkingSet& set = *pass.set;
    NoteRecord* notes = set.notes.get();
    for (int r = 0; r < set.symbolCount;) {
        SymbolRecord& rest = set.symbols[r];
        int stave = StaveOf(pass, g, rest.staff);
        if (!IsCodeInRange(rest.code, 69, 72) || !GroupAccepted(rest.doubt) || rest.derived || stave < 0) {
            r++;
            continue;
        }
        int rounded = RoundHalfAway(GetStaveLineSpacing(pass.staves, pass.staveCount, stave));
        int y0 = StaveStepToY(pass.staves, pass.staveCount, stave, rest.left, rest.topRow);
        int y1 = StaveStepToY(pass.staves, pass.staveCount, stave, rest.left, rest.bottomRow);
        // StaveLineUnit is read below for the note's anchor, so the units are set for this stave
        // first.
        SetStaveDrawingUnits(pass.staves, stave);
        int found = -1;
        for (int j = 0; j < set.noteCount && found < 0; j++) {
            const NoteRecord& n = notes[j];
            if (n.staff != rest.staff || !GroupAccepted(n.doubt) || n.cue) continue;
            int top, bottom;
            NoteRowExtent(n, rounded, &top, &bottom);
            int anchor = GetNoteAnchorX(notes, j, StaveLineUnit);
            // Either the anchor falls inside the rest or the two widths overlap; on a handwritten
            // page the test below replaces this one.
            bool xMeets = (anchor >= rest.left && anchor <= rest.right) ||
                          (n.left <= rest.right && rest.left <= n.right);
            // A writer sets a rest close to the next head, and the recogniser
            // reads the two apart: on a handwritten page a rest goes only when
            // a head's middle lies over it, not when their edges touch.
            if (pass.handwritten) {
                int middle = (n.left + n.right) / 2;
                xMeets = middle >= rest.left && middle <= rest.right;
            }
            if (top <= y1 && y0 <= bottom && xMeets) found = j;
        }
        if (found < 0) {
            r++;
            continue;
        }
        const NoteRecord& j = notes[found];
        if (j.duration == kDurationQuarter && rest.code == kSymbolQuarterRest &&
            j.weight < kWeightRecognised) {
            // The two false notes have opposite stems, and the one with its stem up has the step
            // lower by 2. If the note found is stem down on step 6, its partner is stem up on step
            // 4; starting from the partner leads back to 6.
            int wanted = j.stemDown ? j.step - 2 : j.step + 2;
            int pair = -1;
            for (int k = 0; k < set.noteCount && pair < 0; k++) {
                const NoteRecord& n = notes[k];
                if (k != found && n.staff == j.staff && GroupAccepted(n.doubt) && !n.cue &&
                    n.duration == kDurationQuarter && n.weight < kWeightRecognised &&
                    n.stemDown != j.stemDown && n.step == wanted && n.left <= j.right && j.left <= n.right)
                    pair = k;
            }
            if (pair >= 0) {
                // The higher index goes first, so the lower one still points at its note for the
                // second deletion.
                DeleteNoteRecord(notes, &set.noteCount, std::max(found, pair));
                DeleteNoteRecord(notes, &set.noteCount, std::min(found, pair));
                r++;
                continue;
            }
        }
        // r does not advance, because another record now stands at this index.
        DeleteSymbolRecord(set.symbols.get(), &set.symbolCount, r);
    }
}

// Removes weakly recognised cue notes that overlap a weakly recognised symbol. The notes' staff is
// not compared, so a cue note assigned to a neighbouring staff goes as well.
void DropScannedCueNotesInSymbols(ReadingPass& pass, int g) {
    PageWorkingSet& set = *pass.set;
    for (int i = 0; i < set.symbolCount; i++) {
        const SymbolRecord& s = set.symbols[i];
        if (!GroupAccepted(s.doubt) || s.weight >= kWeightRecognised || s.code == kSymbolBarLine ||
            IsCodeInRange(s.code, 70, 74))
            continue;
        int stave = StaveOf(pass, g, s.staff);
        if (stave < 0) continue;
        int rounded = RoundHalfAway(GetStaveLineSpacing(pass.staves, pass.staveCount, stave));
        int y0 = StaveStepToY(pass.staves, pass.staveCount, stave, s.left, s.topRow);
        int y1 = StaveStepToY(pass.staves, pass.staveCount, stave, s.left, s.bottomRow);
        // A third of a space as vertical slack. With a spacing of 12, a symbol on rows 100 to 130
        // takes in notes that reach into 96 to 134.
        int f = rounded / 3;
        for (int n = 0; n < set.noteCount;) {
            const NoteRecord& note = set.notes[n];
            bool meets =
                note.left <= s.right && s.left <= note.right && note.top <= y1 + f && y0 - f <= note.bottom;
            if (GroupAccepted(note.doubt) && note.weight < kWeightRecognised && note.cue && meets)
                DeleteNoteRecord(set.notes.get(), &set.noteCount, n);
            else
                n++;
        }
    }
}

// Two neighbouring staves can each claim the same head between them. Such pairs are found by
// position, and one is dropped by the first rule that decides: reach of the stem, then ledgerHead,
// then stem direction. If no rule decides, both stay.
void ResolveCrossStaffDuplicates(ReadingPass& pass, int g) {
    PageWorkingSet& set = *pass.set;
    NoteRecord* notes = set.notes.get();
    // Only notes outside the lines of their own normal stave can be such duplicates. The stave
    // index is handed back for the later lookups.
    auto takesPart = [&](const NoteRecord& n, int* stave) {
        *stave = StaveOf(pass, g, n.staff);
        return *stave >= 0 && GroupAccepted(n.doubt) && n.weight < kWeightRecognised &&
               pass.staves[*stave].kind == kStaveNormal &&
               !IsStepInStave(n.step, pass.staves[*stave].lineCount);
    };
    for (int a = 0; a < set.noteCount; a++) {
        int sa;
        if (!takesPart(notes[a], &sa)) continue;
        for (int b = 0; b < set.noteCount; b++) {
            int sb;
            if (b == a || std::abs(notes[b].staff - notes[a].staff) != 1 || !takesPart(notes[b], &sb))
                continue;
            NoteRecord& n = notes[a];
            NoteRecord& q = notes[b];
            bool nStem = n.duration <= kDurationHalf, qStem = q.duration <= kDurationHalf;
            // A stemmed and an unstemmed reading are never taken for the same note.
            if (nStem != qStem) continue;
            double spacing = GetStaveLineSpacing(pass.staves, pass.staveCount, sa);
            double t = spacing / 2;
            // Head tops and left edges may each differ by at most half a space of the stave of
            // note a.
            if (std::abs(q.top - n.top) > t || std::abs(n.left - q.left) > t) continue;
            bool nLower = n.staff > q.staff;
            NoteRecord& lower = nLower ? n : q;
            NoteRecord& upper = nLower ? q : n;
            const StaveRecord& su = pass.staves[nLower ? sb : sa];
            const StaveRecord& sw = pass.staves[nLower ? sa : sb];
            // Works in half spaces, with one more half space added to the stem. With a spacing of
            // 10, a head at 100 and a stem up of length 3, the top is 100 - 5 * 7 = 65 and the
            // bottom 110.
            auto extent = [&](const NoteRecord& x, double* top, double* bottom) {
                *top = x.top;
                *bottom = x.top + spacing;
                if (x.duration > kDurationHalf) return;
                if (x.stemDown)
                    *bottom += t * (2 * x.stemLength[x.stemRight ? 3 : 2] + 1);
                else
                    *top -= t * (2 * x.stemLength[x.stemRight ? 1 : 0] + 1);
            };
            bool dropLower = false, dropUpper = false;
            if (nStem) {
                double lt, lb, ut, ub;
                extent(lower, &lt, &lb);
                extent(upper, &ut, &ub);
                // The stem shows where a note belongs: the lower reading goes if it reaches the
                // upper stave without touching its own, and the upper reading goes in the mirrored
                // case.
                dropLower = lt <= su.bottom && lb < sw.top;
                dropUpper = ub >= sw.top && ut > su.bottom;
            }
            if (!dropLower && !dropUpper) {
                // The reading with the larger ledgerHead is the one dropped.
                if (n.ledgerHead != q.ledgerHead) {
                    bool lowerLarger = lower.ledgerHead > upper.ledgerHead;
                    dropLower = lowerLarger;
                    dropUpper = !lowerLarger;
                } else {
                    auto onlyUp = [](const NoteRecord& x) {
                        return (x.stemLength[0] > 0 || x.stemLength[1] > 0) && x.stemLength[2] <= 0 &&
                               x.stemLength[3] <= 0;
                    };
                    auto onlyDown = [](const NoteRecord& x) {
                        return (x.stemLength[2] > 0 || x.stemLength[3] > 0) && x.stemLength[0] <= 0 &&
                               x.stemLength[1] <= 0;
                    };
                    // A lower reading with stems only upwards and an upper one with stems only
                    // downwards both point at the other stave. If both hold, the test below keeps
                    // the two notes.
                    dropLower = onlyUp(lower);
                    dropUpper = onlyDown(upper);
                }
            }
            if (dropLower == dropUpper) continue;
            // When a is the lower note, dropping the lower means a; when a is the upper note,
            // dropping the upper means a. Both cases make the two flags equal.
            int victim = (dropLower == nLower) ? a : b;
            DeleteNoteRecord(notes, &set.noteCount, victim);
            // The loop's increment brings a back to the same index, where another note now stands,
            // and the search for partners starts afresh.
            if (victim == a) {
                a--;
                break;
            }
            // A deletion in front of a shifts it down by one. b steps back as well, so that the
            // note moved into its place is not skipped.
            if (victim < a) a--;
            b--;
        }
    }
}

// Deletes a bar line when note stems run along at least half of its height, taking the stems of
// several notes together.
void DropBarLinesCrossedByStems(ReadingPass& pass, int g) {
    PageWorkingSet& set = *pass.set;
    for (int i = 0; i < set.symbolCount;) {
        const SymbolRecord& s = set.symbols[i];
        int stave = StaveOf(pass, g, s.staff);
        bool candidate =
            stave >= 0 && (s.code == kSymbolBarLine || (s.lineOnly && pass.staves[stave].lineCount == 1));
        if (!candidate) {
            i++;
            continue;
        }
        const StaveRecord& st = pass.staves[stave];
        int y0 = st.top + RoundStaveLineOffset(pass.staves, stave, 0, s.left);
        int y1 = st.top + RoundStaveLineOffset(pass.staves, stave, std::max(st.lineCount - 1, 0), s.left);
        // On a stave with one line y0 and y1 are equal; the minimum of 1 keeps the divisions below
        // valid.
        int h = std::max(1, y1 - y0);
        SetStaveDrawingUnits(pass.staves, stave);
        int widen = StaveLineUnit;
        // The height is split into 16 parts, so stems that overlap are not counted twice.
        bool mask[16] = {};
        for (int n = 0; n < set.noteCount; n++) {
            const NoteRecord& note = set.notes[n];
            if (note.staff != s.staff || !GroupAccepted(note.doubt) || note.weight >= kWeightRecognised ||
                note.cue)
                continue;
            if (!((note.duration >= 0 && note.duration <= kDurationHalf) ||
                  note.duration == kDurationTabNumber))
                continue;
            // A half note's stem counts only when its doubt is below -2, a stricter demand than
            // for shorter notes.
            if (note.duration == kDurationHalf && note.doubt >= -2) continue;
            ItemBox box = GetItemBoundsByKind(set.notes.get(), set.noteCount, set.symbols.get(), pass.staves,
                                              pass.staveCount, g, n, kItemStem);
            if (box.Missing()) continue;
            if (!(box.top < y1 && box.bottom > y0)) continue;
            if (!(box.left <= s.right + widen && s.left - widen <= box.right)) continue;
            // With y0 at 100 and h at 40, a stem from 110 to 135 marks parts 4 to 14. That is 11
            // parts, enough to delete the line.
            int from = std::clamp((box.top - y0) * 16 / h, 0, 15),
                to = std::clamp((box.bottom - y0) * 16 / h, 0, 15);
            for (int k = from; k <= to; k++) mask[k] = true;
        }
        if (std::count(mask, mask + 16, true) > 7)
            DeleteSymbolRecord(set.symbols.get(), &set.symbolCount, i);
        else
            i++;
    }
}

// Gives multi-bar rests of unknown length a number read from a short text above them. The chosen
// text is retyped as a bar count.
void AssignTupletNumbersFromText(ReadingPass& pass, int g) {
    PageWorkingSet& set = *pass.set;
    for (int i = 0; i < set.symbolCount; i++) {
        SymbolRecord& rest = set.symbols[i];
        if (rest.code != kSymbolMultiBarRest || rest.value != kUnknownBarCount) continue;
        // The value that remains when the stave is not found or no text fits.
        rest.value = 10;
        int stave = StaveOf(pass, g, rest.staff);
        if (stave < 0) continue;
        const StaveRecord& s = pass.staves[stave];
        int reach = GroupResolution() / 4;
        int middle = (rest.left + rest.right) / 2;
        int best = -1, bestDistance = INT_MAX, bestNumber = 0;
        for (int k = 0; k < set.shortTextCount; k++) {
            const ShortTextItem& item = set.shortTexts[k];
            // The text must lie entirely within the width of the rest.
            if (item.left < rest.left || item.right > rest.right) continue;
            // The text must end above the stave, by less than a quarter of the resolution: at 300
            // the gap has to be below 75.
            if (item.bottom >= s.top || s.top - item.bottom >= reach) continue;
            // A text that reaches up to the previous stave is left alone.
            if (stave > 0 && pass.staves[stave - 1].bottom >= item.top) continue;
            int number = ReadCount(item.text);
            // Drops texts without digits too, since ReadCount gives -1 for them.
            if (number < 2) continue;
            int distance = std::abs((item.left + item.right) / 2 - middle);
            if (distance < bestDistance) {
                best = k;
                bestDistance = distance;
                bestNumber = number;
            }
        }
        if (best >= 0) {
            rest.value = bestNumber;
            set.shortTexts[best].type = kTextCodeBarCount;
        }
    }
}

// Moves a rest that shares its place with a note or an earlier rest, and marks it with altForm.
// Records are changed during the loop, so later rests are tested against the new positions of
// those already moved.
void PairRestSymbolsWithObjects(ReadingPass& pass, int g) {
    PageWorkingSet& set = *pass.set;
    for (int i = 0; i < set.symbolCount; i++) {
        SymbolRecord& rest = set.symbols[i];
        if (!IsCodeInRange(rest.code, 64, 71)) continue;
        RestPairing p{pass, g, i};
        if (p.box.Missing()) continue;
        // The rightmost left edge among the colliding objects; INT_MIN means there was none.
        int largestLeft = INT_MIN;
        for (int n = 0; n < set.noteCount; n++)
            if (p.NoteCollides(n)) largestLeft = std::max<int>(largestLeft, set.notes[n].left);
        for (int k = 0; k < set.symbolCount; k++)
            if (p.RestCollides(k)) largestLeft = std::max<int>(largestLeft, set.symbols[k].left);
        if (largestLeft == INT_MIN) {
            rest.altForm = 0;
            continue;
        }
        int width = rest.right - rest.left;
        rest.altForm = 1;
        // The rest starts one column after that edge and keeps its width. A rest at 100 to 112
        // that meets a note starting at 104 moves to 105 to 117; with a note starting at 96 it
        // moves left, to 97 to 109.
        rest.left = int16_t(largestLeft + 1);
        rest.right = int16_t(rest.left + width);
        if (!LayoutFromTracks) rest.voice = 0;
    }
}

// Tablature numbers carry no rhythm of their own. Each takes it from a note in the same column on
// the nearest staff that is not tablature.
void TakeTabRhythmFromStaves(ReadingPass& pass, int g) {
    PageWorkingSet& set = *pass.set;
    NoteRecord* notes = set.notes.get();
    for (int i = 0; i < set.noteCount; i++) {
        NoteRecord& number = notes[i];
        int stave = StaveOf(pass, g, number.staff);
        if (!GroupAccepted(number.doubt) || stave < 0 || pass.staves[stave].kind != kStaveTablature ||
            number.duration != kDurationTabNumber)
            continue;
        // Defaults for a number with no note above or below it; they also replace the
        // kDurationTabNumber mark.
        number.duration = 4;
        number.beamed = 0;
        number.beamsRight = 1;
        number.stemDown = 0;
        int best = -1, bestDistance = INT_MAX, bestMiddle = 0;
        int middle = (number.left + number.right) / 2;
        for (int j = 0; j < set.noteCount; j++) {
            const NoteRecord& n = notes[j];
            int other = StaveOf(pass, g, n.staff);
            if (j == i || !GroupAccepted(n.doubt) || n.duration == kDurationTabNumber ||
                n.staff == number.staff || other < 0 || pass.staves[other].kind == kStaveTablature)
                continue;
            // Same column means that the widths overlap or touch.
            if (!(n.left <= number.right && number.left <= n.right)) continue;
            int distance = std::abs(n.staff - number.staff);
            int nMiddle = std::abs((n.left + n.right) / 2 - middle);
            // The nearer staff wins. At equal distance only a note on the staff above can displace
            // the current choice, and only if its middle lies closer to the number's middle.
            bool better = distance < bestDistance ||
                          (distance == bestDistance && n.staff < number.staff && nMiddle < bestMiddle);
            if (better) {
                best = j;
                bestDistance = distance;
                bestMiddle = nMiddle;
            }
        }
        if (best >= 0) {
            const NoteRecord& b = notes[best];
            number.duration = b.duration;
            number.beamed = b.beamed;
            number.stemRight = b.stemRight;
            number.beamsRight = b.beamsRight;
            number.dots = b.dots;
            number.stemDown = 0;
        }
    }
}

// Fills the gaps on tablature staves with rests taken from the stave directly above: its rests are
// copied, and its notes without a number below become rests of the same length. With two tablature
// staves in a row, the second takes over what the first received.
void MirrorRhythmOnTabStaves(ReadingPass& pass, int g) {
    PageWorkingSet& set = *pass.set;
    for (int i = g + 1; i < pass.staveCount && pass.staves[i].system == pass.staves[g].system; i++) {
        const StaveRecord& tab = pass.staves[i];
        if (tab.kind != kStaveTablature) continue;
        // staffInSystem counts from 1, the staff member of the records from 0.
        int tabStaff = tab.staffInSystem - 1, aboveStaff = pass.staves[i - 1].staffInSystem - 1;
        bool hasRest = false;
        for (int k = 0; k < set.symbolCount; k++)
            if (set.symbols[k].staff == tabStaff && IsCodeInRange(set.symbols[k].code, 64, 74) &&
                GroupAccepted(set.symbols[k].doubt))
                hasRest = true;
        // A tablature staff with an accepted rest of its own is left as it was read.
        if (hasRest) continue;
        SetStaveDrawingUnits(pass.staves, i);
        int u = StaveLineUnit;
        int space = RoundHalfAway(GetStaveLineSpacing(pass.staves, pass.staveCount, i));
        auto noteOnTabMeets = [&](int left, int right) {
            for (int n = 0; n < set.noteCount; n++)
                if (set.notes[n].staff == tabStaff && set.notes[n].left <= right &&
                    left <= set.notes[n].right)
                    return true;
            return false;
        };
        // The bound is fixed before the loop, so the copies appended in it are not visited.
        int before = set.symbolCount;
        for (int k = 0; k < before && set.symbolCount < kMaxPageSymbols; k++) {
            const SymbolRecord& r = set.symbols[k];
            if (r.staff != aboveStaff || !IsCodeInRange(r.code, 64, 74) || !GroupAccepted(r.doubt)) continue;
            if (noteOnTabMeets(r.left - u, r.right + u)) continue;
            SymbolRecord copy = r;
            copy.staff = int16_t(tabStaff);
            copy.staveTopY = int16_t(tab.top + u);
            copy.space = int16_t(space);
            set.symbols[set.symbolCount++] = copy;
        }
        int notesAbove = set.noteCount;
        for (int n = 0; n < notesAbove && set.symbolCount < kMaxPageSymbols; n++) {
            const NoteRecord& note = set.notes[n];
            if (note.staff != aboveStaff || !GroupAccepted(note.doubt) || note.cue) continue;
            int left = note.left, right = note.right, width = note.right - note.left;
            // The window grows by one head width on the side where a displaced stem stands, and
            // again to the left for stems on the left. A head from 100 to 112 with a stem down on
            // the right gives a window up to 124.
            if (note.stemDown && note.stemRight) right = 2 * note.right - note.left;
            if (!note.stemDown && !note.stemRight) left = 2 * note.left - note.right;
            if (note.stemLength[0] > 0 || note.stemLength[2] > 0) left -= width;
            bool taken = noteOnTabMeets(left, right);
            // Also finds the rests added in this loop, so the notes of a chord give one rest and
            // not one each.
            for (int k = 0; k < set.symbolCount && !taken; k++)
                if (set.symbols[k].staff == tabStaff && IsCodeInRange(set.symbols[k].code, 64, 74) &&
                    set.symbols[k].left <= right && left <= set.symbols[k].right)
                    taken = true;
            if (taken) continue;
            SymbolRecord& r = set.symbols[set.symbolCount++];
            r = SymbolRecord();
            // The rest codes follow the durations in order, so the duration is the offset; the
            // clamp keeps it from 0 to 8.
            r.code = int16_t(kSymbolRest128th + std::clamp(note.duration, 0, 8));
            r.value = note.dots;
            r.left = note.left;
            r.right = note.right;
            r.topRow = 6;
            r.bottomRow = 10;
            r.doubt = -5;
            r.confidence = 100;
            r.staff = int16_t(tabStaff);
            r.staveTopY = int16_t(tab.top + u);
            r.space = int16_t(space);
            // Looks for the first tablature note that starts at or after the window's right edge,
            // and raises its beamsRight to 1 if it was 0.
            int nearest = -1;
            for (int k = 0; k < set.noteCount; k++) {
                const NoteRecord& t = set.notes[k];
                if (t.staff != tabStaff || !GroupAccepted(t.doubt) || t.cue || t.left < right) continue;
                if (nearest < 0 || t.left < set.notes[nearest].left) nearest = k;
            }
            if (nearest >= 0 && set.notes[nearest].beamsRight == 0) set.notes[nearest].beamsRight = 1;
        }
        // The new rests were appended at the end, so the order is restored before the next stave
        // is handled.
        SortSymbolRecords(set.symbols.get(), set.symbolCount);
    }
}
