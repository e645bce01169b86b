// tupletapply.cpp: the tuplet appliers of templates.h. A tuplet token goes
// in front of its first note and spans the time its notes are played in; the
// template keeps the normal count in byte 4 until the tuplet is placed, when
// byte 4 becomes the notated value of one note less 1.
#include <algorithm>
#include <cstring>

#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/templates.h"
#include "editing/tokenedits.h"
#include "render/hitboxes.h"
#include "resources/resourceids.h"
#include "score/score.h"
#include "score/streamevents.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/viewwindows.h"
#include "foundation/windowslots.h"
#include "views/hover.h"

namespace {

// Places tuplet tokens in front of a note after checking that they neither nest nor run into each
// other. ApplyTupletValues either goes through ApplyTuplet, which fills the shared attribute
// template, to ApplyTupletAtCursor, or arms the template for a later click. The two range checks
// walk the hit boxes of one staff, add up note values of the voice and stop at a control token.
// Placement turns the template into a finished token for the insertion and then restores it.
const uint8_t kTupletByte = 0x86;

bool (*gBracketGet)() = nullptr;

// Read tuplets lack the editor flag the editor's own carry; both count.
bool IsTupletToken(const uint8_t* t) { return (t[0] & 0x7F) == (kTupletByte & 0x7F); }

// A note of voice 2 counts towards a tuplet of any voice; other notes count only for their own.
bool CountsForVoice(int noteVoice, int voice) { return noteVoice == voice || noteVoice == 2; }

}  // namespace

// On false, value and voice are left unset, so callers must test the result before using them.
bool NoteValueOf(const uint8_t* t, int* value, int* voice) {
    int code, dots;
    if (TokenKindOf(t) == kChordToken) {
        const ChordFields c = DecodeChordFields(t);
        code = c.durationCode, dots = c.dots;
        *voice = c.voice;
    } else if (TokenKindOf(t) == kRestToken && !RestToken::MultiBar::Get(t)) {
        code = RestToken::DurationCode::Get(t), dots = RestToken::Dots::Get(t);
        *voice = RestToken::Voice::Get(t);
    } else {
        return false;
    }
    // Code 7 gives 128, a whole note, and code 5 gives 32, a quarter; the cap keeps the shift in
    // range.
    const int base = 1 << std::min(code, 15);
    *value = base;
    // Each dot adds half of the previous addition: a quarter with two dots is 32 + 16 + 8 = 56.
    for (int i = 1; i <= dots; i++) *value += base >> i;
    return true;
}

// Looks back for the nearest tuplet of the voice, then adds up the notes between it and the
// object. The object is inside as long as that sum falls short of the tuplet's notated length.
bool IsInsideTuplet(int object, int voice) {
    if (object <= 0 || object >= HitBoxCount()) return false;
    const int staff = ObjectHitBoxes[object].staff;
    for (int k = object - 1; k >= 0 && ObjectHitBoxes[k].staff == staff; k--) {
        const uint8_t* t = HitBoxToken(k);
        if (!t) continue;
        if (TokenKindOf(t) == kControlToken) return false;
        if (!IsTupletToken(t) || AttributeToken::Voice::Get(t) != voice) continue;
        // The unit is stored less 1, so a triplet of quarters is 3 * (31 + 1) = 96. After two
        // quarters the sum is 64 and the next note is inside; after three it is 96 and the next is
        // free.
        const int length = AttributeToken::TupletNumber::Get(t) * (AttributeToken::TupletUnit::Get(t) + 1);
        int sum = 0;
        for (int i = k + 1; i < object; i++) {
            if (ObjectHitBoxes[i].staff != staff) return true;
            const uint8_t* n = HitBoxToken(i);
            int value, noteVoice;
            if (n && NoteValueOf(n, &value, &noteVoice) && CountsForVoice(noteVoice, voice)) sum += value;
            if (sum >= length) return false;
        }
        return true;
    }
    return false;
}

bool TupletBlockedAhead(int object, int voice, int n) {
    if (object < 0 || object >= HitBoxCount()) return false;
    const int staff = ObjectHitBoxes[object].staff;
    int sum = 0;
    for (int i = object; i < HitBoxCount() && ObjectHitBoxes[i].staff == staff; i++) {
        const uint8_t* t = HitBoxToken(i);
        if (!t) continue;
        if (TokenKindOf(t) == kControlToken) return false;
        // Tested before the sum reaches n: with n = 96 and quarters, a tuplet before the third
        // note blocks, one after it does not. Reaching a control token or the staff's end early
        // blocks nothing.
        if (IsTupletToken(t) && AttributeToken::Voice::Get(t) == voice) return true;
        int value, noteVoice;
        if (NoteValueOf(t, &value, &noteVoice) && CountsForVoice(noteVoice, voice)) sum += value;
        if (sum >= n) return false;
    }
    return false;
}

void ApplyTuplet(int count, int normalCount, bool bracket) {
    if (count < 2 || count > 127) return;
    uint8_t* t = InsertionTemplates[kAttributeToken];
    // The count takes the low seven bits of byte 3 and the bracket the top one: 3 with a bracket
    // is 131. Bytes 1 and 2 wait for the span and voice.
    const uint8_t bytes[5] = {kTupletByte, 0, 0, uint8_t(count + (bracket ? 128 : 0)), uint8_t(normalCount)};
    std::memcpy(t, bytes, sizeof bytes);
    ApplyTupletAtCursor(t);
}

void ApplyTupletAtCursor(uint8_t* tpl) {
    EditStateRecord& s = EditState;
    if (s.CurrentObject < 0 || s.CurrentObject >= HitBoxCount()) return;
    const uint8_t* note = HitBoxToken(s.CurrentObject);
    int value, voice;
    if (!note || !NoteValueOf(note, &value, &voice)) return;
    const bool quiet = s.SelectionCount > 0;
    if (IsInsideTuplet(s.CurrentObject, voice)) {
        if (!quiet) MessageBoxById(IDS_CANNOT_NEST_TUPLETS);
        return;
    }
    const int unit = std::clamp(value - 1, 0, 255);
    const int count = AttributeToken::TupletNumber::Get(tpl), normal = tpl[4];
    const int n = count * (unit + 1);
    if (TupletBlockedAhead(s.CurrentObject, voice, n)) {
        if (!quiet) MessageBoxById(IDS_TUPLET_WILL_NOT_FIT);
        return;
    }
    // Byte 4 is about to change from normal count to unit. Without this copy the next use of the
    // template would take the unit for a normal count.
    uint8_t kept[5];
    std::memcpy(kept, tpl, sizeof kept);
    // Three quarters in the time of two: 2 * 96 / 3 = 64, a half note.
    const int span = normal != 0 ? normal * n / count : ScaleDurationForTuplet(count, n);
    tpl[1] = uint8_t(span & 0xFF);
    // The span has 14 bits, low byte first, with the voice above them: span 256 in voice 1 gives
    // bytes 0 and 65.
    tpl[2] = uint8_t(((span >> 8) & 0x3F) + 64 * voice);
    tpl[4] = uint8_t(unit);
    InsertBefore = 1;
    const int object = s.CurrentObject;
    if (object < MainScore.entryCount) {
        const ScoreIndexEntry& e = MainScore.entries[object];
        // Voices 0 and 2 take the note's top edge, the other voices its bottom edge, as a box
        // without height.
        const int32_t y = (voice == 0 || voice == 2) ? e.top : e.bottom;
        InsertionBox = {e.left, e.right, y, y};
    }
    s.CurrentTemplate = tpl;
    CurrentTemplateKind = kAttributeToken;
    // Zero because no existing token is being replaced; the template's real length is set again at
    // the end.
    s.TemplateLength = 0;
    InsertTemplateAtCursor(false, false, true, true, false);
    if (s.SelectionCount > 0 && s.SelectionCount < kMaxSelection)
        s.SelectionList[s.SelectionCount++] = int16_t(object);
    std::memcpy(tpl, kept, sizeof kept);
    // The tuplet takes the note's slot, so the note itself is now one further on.
    HoverBox = object + 1;
    SetInsertionPoint(false);
    s.TemplateLength = s.CurrentTemplate ? ScoreTokenLength(s.CurrentTemplate) : 0;
}

void ApplyTupletValues(int count, int normalCount) {
    EditStateRecord& s = EditState;
    // With several objects selected the tuplet is not applied here but armed below.
    if (s.CurrentObject >= 0 && s.SelectionCount <= 1) {
        ApplyTuplet(count, normalCount, TupletBracketOption != 0);
        return;
    }
    if (count < 2 || count > 127 || normalCount < 0 || normalCount > 126) {
        MessageBoxById(IDS_NOT_A_VALID_TUPLET);
        return;
    }
    // Cursor and selection are emptied first, so that ApplyTemplateToSelection finds nothing to
    // write over and waits for a click.
    if (s.SelectionCount > 0 || s.CurrentObject >= 0) {
        s.CurrentObject = -1;
        s.SelectionCount = 0;
        InvalidateIfVisible(ScoreViewWindow);
    }
    uint8_t* t = InsertionTemplates[kAttributeToken];
    const uint8_t bytes[5] = {kTupletByte, 0, 0, uint8_t(count + (TupletBracketOption ? 128 : 0)),
                              uint8_t(normalCount)};
    std::memcpy(t, bytes, sizeof bytes);
    UseInsertionTemplate(kAttributeToken);
    ApplyTemplateToSelection();
}

void ApplyTupletBracketToAll() {
    const bool on = gBracketGet && gBracketGet();
    for (int staff = 0; staff < std::min(int(MainScore.staveCount), int(kScoreSlotCount)); staff++) {
        uint8_t* stream = ScoreStreams.block[staff];
        const int32_t used = ScoreStreams.used[staff];
        // Walks whole streams, not just the current page. Only a bit inside each token changes, so
        // lengths, offsets and page starts stay valid.
        for (int32_t at = 0; stream && at < used && TokenFitsBefore(stream, at, used);
             at = NextTokenOffset(stream, at, used))
            if (IsTupletToken(stream + at)) AttributeToken::TupletBracket::Set(stream + at, on ? 1 : 0);
    }
    InvalidateIfVisible(ScoreViewWindow);
}

void SetTupletBracketSetting(bool (*get)()) { gBracketGet = get; }
