// templates.cpp: see templates.h. The tuplet appliers are in tupletapply.cpp.
#include "editing/templates.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/clickparts.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "score/tokens.h"
#include "views/hover.h"

// Keeps one token buffer per kind and puts it into the score. The Apply functions for bar lines,
// clefs, keys, times and rests encode a choice into their buffer, make that buffer current and end
// in ApplyTemplateToSelection. That function tests the template against its target, then replaces
// the current object, goes over the selection, or falls back to insert mode. EditState and
// HoverBox are shared with the insertion code, so the helpers here save and restore the parts they
// borrow.
uint8_t InsertionTemplates[8][kInsertionTemplateBytes] = {};
int CurrentTemplateKind = -1;
// Stays 1 after a passed check until a replacement clears it; while it is set,
// ApplyTemplateToSelection skips the check.
uint8_t TemplateChecked = 0;
uint8_t TupletBracketOption = 0;
uint8_t HideTimeSignatureOption = 0;

namespace {

// By kind: a normal bar line, a treble clef, one flat, 4/4 as common time, a
// quarter chord without heads, a quarter rest, 3 in the time of 2 without a
// bracket, an empty text.
const uint8_t kBarLineDefault[] = {0x00}, kClefDefault[] = {0x09, 0x00}, kKeyDefault[] = {0x12};
const uint8_t kTimeDefault[] = {0x23, 0x25}, kChordDefault[] = {0x04, 0x14, 0x00, 0x00, 0x00};
const uint8_t kRestDefault[] = {0x55, 0x00}, kTupletDefault[] = {0x86, 0x60, 0x00, 0x03, 0x02};
const uint8_t kTextDefault[] = {0x07, 0x00, 0x00, 0x00};
struct TemplateDefault {
    const uint8_t* bytes;
    size_t length;
};
// Indexed by token kind, like InsertionTemplates, so the order of the entries must not change.
const TemplateDefault kTemplateDefaults[8] = {
    {kBarLineDefault, sizeof kBarLineDefault},
    {kClefDefault,    sizeof kClefDefault   },
    {kKeyDefault,     sizeof kKeyDefault    },
    {kTimeDefault,    sizeof kTimeDefault   },
    {kChordDefault,   sizeof kChordDefault  },
    {kRestDefault,    sizeof kRestDefault   },
    {kTupletDefault,  sizeof kTupletDefault },
    {kTextDefault,    sizeof kTextDefault   },
};

const uint8_t kBarLineBytes[7] = {kStyleNormalByte,      kStyleDoubleByte,      kStyleFinalByte,
                                  kStyleCodaGapByte,     kStyleStartRepeatByte, kStyleEndRepeatByte,
                                  kStyleDoubleRepeatByte};

// The low byte becomes the token's first byte and the high byte its second, which FindClefChoice
// reads as the octave: choice 4 is 0x0409, stored as 09 04.
const uint16_t kClefWords[17] = {0x0009, 0x0021, 0x0029, 0x0039, 0x0409, 0x0209, 0x0109, 0x0001, 0x0011,
                                 0x0019, 0x0129, 0x0239, 0x0139, 0x0031, 0x0049, 0x0041, 0x0051};

// p is the template and q the target. Page texts replace only page texts, and crescendo and
// diminuendo only each other; the closing list of target sub-codes is reached only by the
// remaining templates.
bool CanReplaceText(const uint8_t* p, const uint8_t* q) {
    if (TokenKindOf(q) != kTextToken) return false;
    const int ps = TextToken::SubCode::Get(p), qs = TextToken::SubCode::Get(q);
    if (p[0] >= 208) return false;  // sub-codes 26 and up have layouts of their own
    switch (ps) {
    case 2:
    case 3:
    case 11:
    case 13:
    case 15:
    case 16: return false;
    }
    if (IsPageTextSubtype(ps)) return IsPageTextSubtype(qs);
    if (ps == kTextCrescendo || ps == kTextDiminuendo) return qs == kTextCrescendo || qs == kTextDiminuendo;
    switch (qs) {
    case 0:
    case 1:
    case 4:
    case 9:
    case 10:
    case 14:
    case 21:
    case 22:
    case 23:
    case 24: return true;
    }
    return false;
}

bool IsNoteLike(int kind) {
    return kind == kClefToken || kind == kKeyToken || kind == kChordToken || kind == kRestToken;
}

// Step 1 of the applier: whether the template fits the object it would land on.
bool CheckTemplateAgainstTarget() {
    EditStateRecord& s = EditState;
    SavedTemplate saved;
    SaveTemplate(&saved);
    const int keptHover = HoverBox;
    HoverBox = s.SelectionCount > 0 ? SelectionMinIndex() : s.CurrentObject;
    bool fits = false;
    if (SetInsertionPoint(false)) {
        s.CurrentObjectRow = RowOfHitBox(s.CurrentObject);
        const uint8_t* target = HitBoxToken(s.CurrentObject);
        fits = target && saved.kind >= 0 && CanReplaceWith(saved.bytes, target);
    }
    HoverBox = keptHover;
    RestoreTemplate(saved);
    return fits;
}

void RefreshTemplateLength() {
    const uint8_t* t = EditState.CurrentTemplate;
    EditState.TemplateLength = t ? ScoreTokenLength(t) : 0;
}

// Step 4: the template over every selected object of its kind, one undo step.
void ApplyOverSelection() {
    EditStateRecord& s = EditState;
    SavedTemplate saved;
    SaveTemplate(&saved);
    const int keptCurrent = s.CurrentObject, keptHover = HoverBox, keptRow = s.CurrentObjectRow;
    const int count = s.SelectionCount;
    // Works from a copy with the selection count at zero, so each pass handles a single object;
    // list and count are put back after the loop.
    std::vector<int16_t> list(s.SelectionList, s.SelectionList + count);
    s.SelectionCount = 0;
    bool first = true;
    for (int index : list) {
        // The hit box count is read anew on each pass, because a replacement may have changed it
        // since the list was copied.
        if (index < 0 || index >= HitBoxCount()) continue;
        s.CurrentObject = HoverBox = index;
        if (!SetInsertionPoint(false)) continue;
        s.CurrentObjectRow = RowOfHitBox(index);
        const uint8_t* target = HitBoxToken(index);
        // Stricter than CanReplaceWith: the low three bits, the token kind, must match too. A rest
        // template 0x55 (5) may replace a single clef 0x09 (1), but in a selection that clef is
        // skipped.
        if (!target || !CanReplaceWith(saved.bytes, target) || (target[0] & 7) != (saved.bytes[0] & 7))
            continue;
        RestoreTemplate(saved);
        // first stays true past skipped objects, so the first real replacement is the one that
        // opens the undo step.
        InsertTemplateAtCursor(true, false, first, true, false);
        first = false;
        RefreshTemplateLength();
    }
    s.CurrentObject = keptCurrent;
    std::copy(list.begin(), list.end(), s.SelectionList);
    s.SelectionCount = int16_t(count);
    HoverBox = keptHover;
    TemplateChecked = 0;
    if (HoverBox >= 0) SetInsertionPoint(false);
    RefreshTemplateLength();
    RestoreTemplate(saved);
    s.CurrentObjectRow = keptRow;
}

}  // namespace

// CurrentTemplate points into the buffer itself, so bytes written before or after this call both
// take effect. A kind out of range leaves the current template as it was.
void UseInsertionTemplate(int kind) {
    if (kind < 0 || kind > 7) return;
    CurrentTemplateKind = kind;
    EditState.CurrentTemplate = InsertionTemplates[kind];
}

void ResetInsertionTemplates() {
    // A default fills only the first bytes of its buffer, so zeroing first removes the tail of a
    // longer earlier template.
    for (auto& buffer : InsertionTemplates) std::fill(std::begin(buffer), std::end(buffer), uint8_t(0));
    for (int kind = 0; kind < 8; kind++)
        std::memcpy(InsertionTemplates[kind], kTemplateDefaults[kind].bytes, kTemplateDefaults[kind].length);
    ClearUndoRing();
}

// p is the template, q the target. Clefs, keys, chords and rests replace one another freely; an
// attribute fits only when both are slurs.
bool CanReplaceWith(const uint8_t* p, const uint8_t* q) {
    if (!p || !q) return false;
    const int pk = TokenKindOf(p), qk = TokenKindOf(q);
    switch (pk) {
    case kControlToken: return qk == kControlToken;
    case kTimeToken: return qk == kTimeToken;
    case kAttributeToken:
        return AttributeToken::SubCode::Get(p) == kAttributeSlur && qk == kAttributeToken &&
               AttributeToken::SubCode::Get(q) == kAttributeSlur;
    case kTextToken: return CanReplaceText(p, q);
    default: return IsNoteLike(pk) && IsNoteLike(qk);
    }
}

void ApplyTemplateToSelection() {
    EditStateRecord& s = EditState;
    UseInsertionTemplate(CurrentTemplateKind);  // a dialog may have set only the kind
    if (!TemplateChecked) {
        if (s.CurrentObject < 0 && s.SelectionCount == 0) return EnterInsertMode();
        TemplateChecked = CheckTemplateAgainstTarget() ? 1 : 0;
        if (!TemplateChecked) return EnterInsertMode();
    }
    if (s.CurrentObject >= 0 && s.SelectionCount == 0) {
        InsertTemplateAtCursor(true, false, true, true, false);
        RefreshTemplateLength();
        TemplateChecked = 0;
        return;
    }
    // Reached with a selection, or with nothing current when an earlier check let the first block
    // be skipped. A selection without a current object also ends in insert mode.
    if (!TemplateChecked || s.SelectionCount == 0 || s.CurrentObject < 0) return EnterInsertMode();
    ApplyOverSelection();
}

void ApplyBarlineStyle(int choice) {
    UseInsertionTemplate(kControlToken);
    // A choice out of range keeps the style already in the buffer and still applies it.
    if (choice >= 0 && choice <= 6) InsertionTemplates[kControlToken][0] = kBarLineBytes[choice];
    ApplyTemplateToSelection();
}

void ApplyClef(int choice) {
    UseInsertionTemplate(kClefToken);
    if (choice >= 0 && choice <= 16) {
        InsertionTemplates[kClefToken][0] = uint8_t(kClefWords[choice] & 0xFF);
        InsertionTemplates[kClefToken][1] = uint8_t(kClefWords[choice] >> 8);
    }
    ApplyTemplateToSelection();
}

// Returns the caller's choice unchanged when no clef is current. Only treble and bass look at the
// octave byte; types not listed give 0.
int FindClefChoice(int choice) {
    const uint8_t* t = EditState.CurrentObject >= 0 ? HitBoxToken(EditState.CurrentObject) : nullptr;
    if (!t || TokenKindOf(t) != kClefToken) return choice;
    const int type = ClefToken::Type::Get(t), octave = t[1];
    switch (type) {
    case kClefFrenchViolin: return 7;
    case kClefTreble: return octave == 1 ? 6 : octave == 2 ? 5 : octave == 4 ? 4 : 0;
    case kClefSoprano: return 8;
    case kClefMezzoSoprano: return 9;
    case kClefAlto: return 1;
    case kClefTenor: return 2;
    case kClefBaritone: return 13;
    case kClefBass: return octave == 1 ? 12 : octave == 2 ? 11 : octave == 0 ? 3 : 0;
    case kClefBassTablature: return 15;
    case kClefTablature: return 14;
    case kClefPercussion: return 16;
    }
    return 0;
}

void ApplyKeySignature(int choice) {
    if (choice < 0) return;
    // The upper four bits fall from 7 to 1 for choices 0 to 6, are 0 for choice 7, then rise from
    // 1 with bit 3 set. Choice 6 gives 18 (0x12, one flat), choice 8 gives 26 (0x1A).
    int byte = choice <= 6 ? 114 - 16 * choice : choice == 7 ? 2 : 16 * choice - 102;
    InsertionTemplates[kKeyToken][0] = uint8_t(byte & 0xFF);
    UseInsertionTemplate(kKeyToken);
    ApplyTemplateToSelection();
}

void ApplyTimeSignature(int numerator, int denominatorCode, bool symbol) {
    uint8_t* t = InsertionTemplates[kTimeToken];
    // The numerator sits above the three kind bits, so 31 is the largest that fits. Numerator 4,
    // code 5 and symbol, with the hide option off, give 0x23 0x25, the same bytes as kTimeDefault.
    t[0] = uint8_t((8 * numerator + 3) & 0xFF);
    t[1] = uint8_t((denominatorCode + (HideTimeSignatureOption ? 8 : 0) + (symbol ? 32 : 0)) & 0xFF);
    UseInsertionTemplate(kTimeToken);
    ApplyTemplateToSelection();
}

void ApplyMultirest(int bars) {
    if (bars < 1 || bars > kMaxRestBarCount) return;  // more would spill into the voice bits
    uint8_t* t = InsertionTemplates[kRestToken];
    const int voice = std::max(EditState.CurrentVoice, 0);
    // The bar count is split: its low four bits go to the top of the first byte, the rest to the
    // bottom of the second, below the voice at bit 6. 20 bars in voice 2 give 333 & 0xFF = 77,
    // then 1 + 128 = 129.
    t[0] = uint8_t((16 * bars + 13) & 0xFF);
    t[1] = uint8_t(((bars >> 4) + 64 * voice) & 0xFF);
    UseInsertionTemplate(kRestToken);
    ApplyTemplateToSelection();
}
