// chordmerge.cpp: MergeSimultaneousChords and DetachFlaggedNoteheads of
// scoreviewclick.h. Chords that share their time carry byte 1 bit 0 (the
// note tidying sets it); a run of them, with the chord that starts the time,
// is one moment of the staff.
#include <algorithm>
#include <cstring>
#include <vector>

#include "editing/chordheads.h"
#include "editing/deletion.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/scoreviewclick.h"
#include "editing/templates.h"
#include "editing/tokenedits.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/tokens.h"
#include "views/hover.h"

namespace {

// Tokens that take no time keep a run going; so do chords and single rests
// that share the time of the one before.
bool KeepsMomentGoing(const uint8_t* t) {
    switch (TokenKindOf(t)) {
    case kChordToken: return DecodeChordFields(t).startsWithPrevious != 0;
    case kRestToken: return !RestToken::MultiBar::Get(t) && RestToken::SharesTime::Get(t);
    case kControlToken: return false;
    default: return true;
    }
}

// The chords standing at the time of chord `at` on its staff.
std::vector<int> ChordsOfMoment(int at) {
    const int staff = ObjectHitBoxes[at].staff;
    int first = at;
    if (KeepsMomentGoing(HitBoxToken(at))) {
        for (int k = at - 1; k >= 0 && ObjectHitBoxes[k].staff == staff; k--) {
            const uint8_t* t = HitBoxToken(k);
            if (!t) break;
            if (TokenKindOf(t) == kChordToken) first = k;
            if (!KeepsMomentGoing(t)) break;
        }
    }
    std::vector<int> chords;
    for (int k = first; k < HitBoxCount() && ObjectHitBoxes[k].staff == staff; k++) {
        const uint8_t* t = HitBoxToken(k);
        if (!t || (k > at && !KeepsMomentGoing(t))) break;
        if (TokenKindOf(t) == kChordToken) chords.push_back(k);
    }
    return chords;
}

bool SameSound(const uint8_t* a, const uint8_t* b) {
    const ChordFields x = DecodeChordFields(a), y = DecodeChordFields(b);
    return x.voice == y.voice && x.smallNote == y.smallNote && x.crossStaff == y.crossStaff &&
           x.durationCode == y.durationCode;
}

void MakeChordCurrent(int box) {
    HoverBox = box;
    SetInsertionPoint(false);
}

void DropDeletedFromSelection() {
    EditStateRecord& s = EditState;
    int kept = 0;
    for (int i = 0; i < s.SelectionCount; i++)
        if (s.SelectionList[i] >= 0) s.SelectionList[kept++] = s.SelectionList[i];
    s.SelectionCount = int16_t(kept);
}

// Chord `b`'s heads go into chord `a` (a before b), and b goes.
void MergePair(int a, int b) {
    EditStateRecord& s = EditState;
    const bool reattach = s.SelectionCount <= 1;
    uint8_t heads[kNoteheadFlagCount];
    const uint8_t* second = HitBoxToken(b);
    const int added = DecodeChordFields(second).noteheadCount;
    std::memcpy(heads, ChordNotehead(second, 0), size_t(added));
    MakeChordCurrent(a);
    uint8_t* chord = s.CurrentTemplate;
    const int had = DecodeChordFields(chord).noteheadCount;
    std::memcpy(ChordNotehead(chord, had), heads, size_t(added));
    EditChordFields(chord, [&](ChordFields& c) { c.noteheadCount = had + added; });
    SetAllNoteheadFlags();
    SortHeadsKeepingFlags(chord, ObjectHitBoxes[a].staff, s.NoteheadFlags);
    InsertTemplateAtCursor(true, false, false, reattach, false);
    MakeChordCurrent(b);
    DeleteCurrentObject(false, reattach, true);
    DropDeletedFromSelection();
}

// Merges the first pair of the moment of chord `at` that may merge; the
// surviving chord, or -1 when none merged.
int MergeOnePair(int at) {
    const std::vector<int> chords = ChordsOfMoment(at);
    for (size_t i = 0; i < chords.size(); i++)
        for (size_t j = i + 1; j < chords.size(); j++) {
            const uint8_t* a = HitBoxToken(chords[i]);
            const uint8_t* b = HitBoxToken(chords[j]);
            if (!a || !b || !SameSound(a, b)) continue;
            // One token holds 31 heads: chords that would hold more stay apart.
            if (DecodeChordFields(a).noteheadCount + DecodeChordFields(b).noteheadCount > kNoteheadFlagCount)
                continue;
            MergePair(chords[i], chords[j]);
            return chords[i];
        }
    return -1;
}

}  // namespace

void MergeSimultaneousChords() {
    EditStateRecord& s = EditState;
    int at = s.CurrentObject;
    const uint8_t* t = at >= 0 && at < HitBoxCount() ? HitBoxToken(at) : nullptr;
    if (!t || TokenKindOf(t) != kChordToken || StaveAttributes.tablature[ObjectHitBoxes[at].staff]) return;
    const int keptHover = HoverBox;
    for (int survivor; (survivor = MergeOnePair(at)) >= 0;) at = survivor;
    MakeChordCurrent(at);
    s.TemplateLength = s.CurrentTemplate ? ScoreTokenLength(s.CurrentTemplate) : 0;
    HoverBox = keptHover;
}

bool DetachFlaggedNoteheads() {
    EditStateRecord& s = EditState;
    const int at = s.CurrentObject;
    const uint8_t* t = at >= 0 && at < HitBoxCount() ? HitBoxToken(at) : nullptr;
    if (!t || TokenKindOf(t) != kChordToken || StaveAttributes.tablature[ObjectHitBoxes[at].staff])
        return false;
    const int heads = std::min(int(DecodeChordFields(t).noteheadCount), kNoteheadFlagCount);
    int flagged = 0;
    for (int h = 0; h < heads; h++) flagged += s.NoteheadFlags[h] != 0;
    if (flagged == 0 || flagged == heads) return false;
    uint8_t whole[kInsertionTemplateBytes];
    const int32_t length = ScoreTokenLength(t);
    std::memcpy(whole, t, size_t(length));
    // The chord keeps the heads that stay in its voice.
    UseInsertionTemplate(kChordToken);
    uint8_t* chord = s.CurrentTemplate;
    std::memcpy(chord, whole, size_t(length));
    uint8_t* kept = ChordNotehead(chord, 0);
    int remaining = 0;
    for (int h = 0; h < heads; h++)
        if (!s.NoteheadFlags[h]) kept[remaining++] = *ChordNotehead(whole, h);
    EditChordFields(chord, [&](ChordFields& c) { c.noteheadCount = remaining; });
    s.TemplateLength = length;
    if (at < MainScore.entryCount) InsertionBox = MainScore.entries[at];
    const bool snapshot = s.SnapshotPending != 0;
    s.SnapshotPending = 0;
    InsertTemplateAtCursor(true, false, snapshot, false, false);
    // The template becomes a chord of the flagged heads, to go in after it.
    std::memcpy(chord, whole, size_t(length));
    KeepFlaggedHeads(chord);
    const int voice = s.CurrentVoice;
    EditChordFields(chord, [&](ChordFields& c) { c.stemDown = voice == 1 || voice == 3 ? 1 : 0; });
    s.TemplateLength = 0;
    InsertBefore = 0;
    if (s.CurrentObject >= 0 && s.CurrentObject < MainScore.entryCount)
        InsertionBox = MainScore.entries[s.CurrentObject];
    return true;
}
