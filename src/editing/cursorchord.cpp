// cursorchord.cpp: see cursorchord.h.
#include "editing/cursorchord.h"

#include <algorithm>
#include <cstring>

#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/standins.h"
#include "editing/tokenedits.h"
#include "render/hitboxes.h"
#include "score/score.h"
#include "score/tokens.h"

// Gives access to the token of the cursor object and to its staff, and carries it through an edit:
// LoadCursorTemplate copies it into a template, the caller changes that, and
// WriteBackCursorTemplate puts it over the token. The cursor object must stay the same between the
// two, since the write goes to wherever it then stands.
uint8_t* CursorToken() { return HitBoxToken(EditState.CurrentObject); }

uint8_t* LoadCursorTemplate() {
    const uint8_t* token = CursorToken();
    if (!token) return nullptr;
    const int32_t length = ScoreTokenLength(token);
    // Tested before anything is written, so a token that is too long leaves the previous template
    // current.
    if (length > kInsertionTemplateBytes) return nullptr;
    const int kind = TokenKindOf(token);
    std::memcpy(InsertionTemplates[kind], token, size_t(length));
    CurrentTemplateKind = kind;
    EditState.CurrentTemplate = InsertionTemplates[kind];
    EditState.TemplateLength = length;
    return EditState.CurrentTemplate;
}

int CursorStaff() {
    int i = EditState.CurrentObject;
    return i >= 0 && i < HitBoxCount() ? ObjectHitBoxes[i].staff : -1;
}

bool IsTablatureStaff(int staff) {
    return staff >= 0 && staff < kScoreSlotCount && StaveAttributes.tablature[staff] != 0;
}

int StaffStringCount(int staff) {
    if (staff < 0 || staff >= kScoreSlotCount) return 1;
    // The stored line count is limited to 1 to 8: 0 gives 1, 12 gives 8. A staff out of range has
    // already returned 1.
    return std::clamp(int(StaveAttributes.lineCount[staff]), 1, 8);
}

void SortHeadsWithFlags(uint8_t* chord, bool tablature) {
    // Heads beyond the flag array have no flag to move along, so they stay unsorted at the end.
    const int n = std::min(int(DecodeChordFields(chord).noteheadCount), kNoteheadFlagCount);
    uint8_t* heads = chord + ChordToken::kHeaderBytes;
    uint8_t* flags = EditState.NoteheadFlags;
    auto key = [tablature](uint8_t head) { return tablature ? HeadString(head) : HeadBiasedStep(head); };
    // Insertion sort: stable, and the chords are short.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && key(heads[j - 1]) > key(heads[j]); j--) {
            std::swap(heads[j - 1], heads[j]);
            std::swap(flags[j - 1], flags[j]);
        }
}

void WriteBackCursorTemplate(bool takeSnapshot) {
    InsertTemplateAtCursor(true, false, takeSnapshot, true, false);
}
