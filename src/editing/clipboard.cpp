// clipboard.cpp: see clipboard.h.
#include "editing/clipboard.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "editing/cursorchord.h"
#include "editing/editorhooks.h"
#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/standins.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "render/hitboxes.h"
#include "score/tokens.h"
#include "views/hover.h"

namespace {

// Fills the clipboard arrays in EditState with heap copies of tokens and puts them back into the
// score. A copy comes from the selection list or, failing that, from the cursor token, and keeps
// its source hit box and its offset. A paste with one copy and a target other than its source
// first tries to attach to a chord or rest and then to replace the object; other pastes arm the
// next click. CopyAttachmentTo runs the same copy and paste with the user's clipboard set aside.
// Hit boxes, HoverBox and the insertion templates are shared with the click code, and
// SetInsertionPoint is what moves the cursor object to the hovered box.
const uint8_t kTupletByte = 134;

bool IsChordOrRest(const uint8_t* t) { return TokenKindOf(t) == kChordToken || TokenKindOf(t) == kRestToken; }

// The three clipboard arrays run in parallel and the count goes up last, so a full clipboard or a
// failed malloc returns false with the clipboard as it was. The clipboard owns the new block until
// ClearScoreClipboard frees it.
bool AddCopy(const uint8_t* token, int32_t length, int source, int dx, int dy) {
    EditStateRecord& s = EditState;
    if (s.ClipboardCount >= kMaxClipboardTokens) return false;
    auto* copy = static_cast<uint8_t*>(malloc(size_t(length)));
    if (!copy) return false;
    std::memcpy(copy, token, size_t(length));
    s.ClipboardTokens[s.ClipboardCount] = copy;
    s.ClipboardSources[s.ClipboardCount] = int16_t(source);
    s.ClipboardOffsets[s.ClipboardCount][0] = dx;
    s.ClipboardOffsets[s.ClipboardCount][1] = dy;
    s.ClipboardCount++;
    return true;
}

// The chords and rests of the first listed object's row, placed relative to
// the top left of the selection.
void CopyListed() {
    // The corner is taken over the whole valid list, including objects that are not copied
    // afterwards. Boxes at (100, 40) and (130, 30) give the corner (100, 30), so their offsets
    // become (0, 10) and (30, 0).
    const EditStateRecord& s = EditState;
    int x0 = INT_MAX, y0 = INT_MAX, row = INT_MIN;
    for (int i = 0; i < s.SelectionCount; i++) {
        int e = s.SelectionList[i];
        if (e < 0 || e >= HitBoxCount()) continue;
        x0 = std::min(x0, int(ObjectHitBoxes[e].x0));
        y0 = std::min(y0, int(ObjectHitBoxes[e].y0));
        // The first valid entry in list order fixes the row, whatever its place on the page;
        // chords and rests of other rows are left out below.
        if (row == INT_MIN) row = ObjectHitBoxes[e].row;
    }
    for (int i = 0; i < s.SelectionCount; i++) {
        int e = s.SelectionList[i];
        const uint8_t* t = HitBoxToken(e);
        // The null test stands first, so a box is read only for an entry that has a token.
        if (!t || ObjectHitBoxes[e].row != row || !IsChordOrRest(t)) continue;
        // A copy that finds no room ends the loop; those already made stay in the clipboard.
        if (!AddCopy(t, ScoreTokenLength(t), e, ObjectHitBoxes[e].x0 - x0, ObjectHitBoxes[e].y0 - y0)) break;
    }
}

// The cursor token; of a chord only its flagged heads.
void CopyCursorToken() {
    const uint8_t* t = CursorToken();
    if (!t) return;
    int32_t length = ScoreTokenLength(t);
    uint8_t copy[ChordToken::kHeaderBytes + kNoteheadFlagCount];
    if (TokenKindOf(t) == kChordToken) {
        // A head without an entry in NoteheadFlags cannot be tested, and `copy` has room for no
        // more heads than there are flags, so the count is capped.
        const int n = std::min(int(DecodeChordFields(t).noteheadCount), kNoteheadFlagCount);
        std::memcpy(copy, t, ChordToken::kHeaderBytes);
        int kept = 0;
        // Kept heads close up behind the header: flags 1, 0, 1 on three heads keep the first and
        // third, and the header's head count then becomes 2.
        for (int i = 0; i < n; i++)
            if (EditState.NoteheadFlags[i])
                copy[ChordToken::kHeaderBytes + kept++] = t[ChordToken::kHeaderBytes + i];
        EditChordFields(copy, [&](ChordFields& c) { c.noteheadCount = kept; });
        AddCopy(copy, ChordToken::kHeaderBytes + kept, EditState.CurrentObject, 0, 0);
        return;
    }
    if (t[0] == kTupletByte) {
        std::memcpy(copy, t, AttributeToken::kBytes);
        // Byte 4 of the copy is recalculated from the span: a span of 480 with 2 in the token's
        // byte 4 gives 480 / 3 = 160.
        copy[4] = uint8_t(AttributeSpan(t) / (t[4] + 1));
        AddCopy(copy, AttributeToken::kBytes, EditState.CurrentObject, 0, 0);
        return;
    }
    AddCopy(t, length, EditState.CurrentObject, 0, 0);
}

// Makes `copy` the current template of its kind.
uint8_t* LoadTemplate(const uint8_t* copy) {
    const int kind = TokenKindOf(copy);
    // The length is capped at the buffer size, so a longer token would be cut and not overrun its
    // template. TemplateLength is left alone here; ReplaceTarget sets it itself. Callers may
    // change the returned bytes, since the clipboard keeps its own copy.
    const int32_t length = std::min(ScoreTokenLength(copy), int32_t(kInsertionTemplateBytes));
    std::memcpy(InsertionTemplates[kind], copy, size_t(length));
    CurrentTemplateKind = kind;
    EditState.CurrentTemplate = InsertionTemplates[kind];
    return EditState.CurrentTemplate;
}

// Attaches a copied text, tuplet or slur to the cursor note; false when the
// copy is no attachment of that note.
bool Attach(const uint8_t* copy, bool ontoChord) {
    // Texts are told apart by their first byte and attributes by their sub-code, the latter only
    // when the target is a chord. `attaches` is kept apart from `place`: with a hook that is not
    // set the function still returns true, so the caller does not go on to replace the note.
    const EditorHooks& h = GetEditorHooks();
    void (*place)() = nullptr;
    bool attaches = true;
    if (TokenKindOf(copy) == kTextToken) {
        switch (copy[0]) {
        case 7:
        case 15:
        case 39:
        case 175:
        case 183:
        case 191:
        case 199: place = h.placeStaffText; break;
        case 119: place = h.placeChordSymbol; break;
        case 127: place = h.placeFingering; break;
        case 151:
        case 159: place = h.placeLineText; break;
        default: attaches = false;
        }
    } else if (TokenKindOf(copy) == kAttributeToken && ontoChord) {
        const int sub = AttributeToken::SubCode::Get(copy);
        // Any sub-code but the tuplet picks the slur hook here; the next line turns away those
        // that are neither, before the hook could be called.
        place = sub == kAttributeTuplet ? h.applyTupletAtCursor : h.insertSlurOverSelection;
        attaches = sub == kAttributeTuplet || sub == kAttributeSlur;
    } else {
        attaches = false;
    }
    if (!attaches) return false;
    // The hooks take no arguments, so the copy has to be the current template before the call.
    LoadTemplate(copy);
    if (place) place();
    return true;
}

// The copy written over the cursor object when it may replace it.
void ReplaceTarget(const uint8_t* copy, const uint8_t* target) {
    TakeUndoSnapshot();
    // A tuplet goes onto a chord through Attach and is not written over another token.
    if (copy[0] == kTupletByte) return;
    const EditorHooks& h = GetEditorHooks();
    if (!h.canReplaceWith || !h.canReplaceWith(copy, target)) return;
    EditStateRecord& s = EditState;
    const ObjectHitBox& box = ObjectHitBoxes[s.CurrentObject];
    // The cursor rectangle and row are taken from the target's box before the insertion, which can
    // change the hit boxes.
    s.CursorBox = {box.x0 - kCursorBoxMargin, box.y0 - kCursorBoxMargin, box.x1 + kCursorBoxMargin,
                   box.y1 + kCursorBoxMargin};
    s.CurrentObjectRow = box.row;
    uint8_t* tpl = LoadTemplate(copy);
    const int version = ScoreFormatVersion;
    if (TokenKindOf(copy) == kTextToken && TextPlacementOf(TextToken::SubCode::Get(copy)) == kPlacementPage &&
        TokenKindOf(target) == kTextToken)
        std::memcpy(TextPayload(tpl, version), TextPayload(target, version), 4);
    // This is the length of the token about to be overwritten, not of the copy, and it must be
    // read while `target` still stands in the stream.
    s.TemplateLength = ScoreTokenLength(target);
    // The third argument asks for no undo snapshot, as one was taken at the top.
    InsertTemplateAtCursor(true, false, false, true, true);
    UndoStateSaved = 0;
}

// Arms the next click to paste the whole clipboard.
void ArmGroupPaste() {
    EditStateRecord& s = EditState;
    // The caller has checked that the clipboard is not empty, so entry 0 exists. With a single
    // copy PlaceTemplateAtClick places this template as it stands; from two copies on it loads
    // them one by one.
    LoadTemplate(s.ClipboardTokens[0]);
    if (GetEditorHooks().enterInsertMode) GetEditorHooks().enterInsertMode();
    s.PasteArmed = 1;
    // With PaletteInsert left on, PlaceTemplateAtClick would hand the click to the keypad hook and
    // return before placing anything.
    s.PaletteInsert = 0;
    s.PlaceNewNote = 0;
}

}  // namespace

void ClearScoreClipboard() {
    EditStateRecord& s = EditState;
    // Freed entries are set to null and the count to 0, so a second call frees nothing twice.
    // Offsets and sources keep old values, which mean nothing while the count is 0.
    for (int i = 0; i < s.ClipboardCount && i < kMaxClipboardTokens; i++) {
        free(s.ClipboardTokens[i]);
        s.ClipboardTokens[i] = nullptr;
    }
    s.ClipboardCount = 0;
}

void CopyAttachmentTo(int target) {
    EditStateRecord& s = EditState;
    if (target < 0 || !HitBoxToken(s.CurrentObject)) return;
    // The user's clipboard is set aside whole and put back afterwards.
    struct KeptClipboard {
        int32_t count;
        uint8_t* tokens[kMaxClipboardTokens];
        int32_t offsets[kMaxClipboardTokens][2];
        int16_t sources[kMaxClipboardTokens];
    };
    // Static because the arrays are large for the stack; the function must therefore not be
    // entered again before it has returned.
    static KeptClipboard kept;
    kept.count = s.ClipboardCount;
    std::memcpy(kept.tokens, s.ClipboardTokens, sizeof kept.tokens);
    std::memcpy(kept.offsets, s.ClipboardOffsets, sizeof kept.offsets);
    std::memcpy(kept.sources, s.ClipboardSources, sizeof kept.sources);
    // With the count at 0, the ClearScoreClipboard inside CopySelection finds nothing to free;
    // otherwise it would free the user's copies, whose pointers are held in `kept`.
    s.ClipboardCount = 0;
    std::fill(std::begin(s.ClipboardTokens), std::end(s.ClipboardTokens), nullptr);
    // The copy must be made before SetInsertionPoint moves the cursor object from the source to
    // `target`.
    CopySelection();
    const int keptHover = HoverBox;
    HoverBox = target;
    if (SetInsertionPoint(false)) {
        s.CurrentObjectRow = CurrentRow;
        PasteClipboard();
    }
    HoverBox = keptHover;
    // Frees the temporary copy. After the restore below it would free the user's tokens instead.
    ClearScoreClipboard();
    s.ClipboardCount = kept.count;
    std::memcpy(s.ClipboardTokens, kept.tokens, sizeof kept.tokens);
    std::memcpy(s.ClipboardOffsets, kept.offsets, sizeof kept.offsets);
    std::memcpy(s.ClipboardSources, kept.sources, sizeof kept.sources);
}

void CopySelection() {
    const EditStateRecord& s = EditState;
    // The test comes before the clearing, so a copy with nothing to take leaves the previous
    // clipboard in place.
    if (s.CurrentObject < 0 && s.SelectionCount <= 0) return;
    ClearScoreClipboard();
    if (s.SelectionCount > 0)
        CopyListed();
    else
        CopyCursorToken();
}

void PasteClipboard() {
    EditStateRecord& s = EditState;
    if (s.ClipboardCount <= 0) return;
    const int source = s.ClipboardSources[0];
    int target = -1;
    // A copy is not pasted onto its own source. With one copy from hit box 7, a selection of just
    // 12 makes 12 the target, while a selection of just 7, or the cursor on 7 without a selection,
    // gives no target and arms the next click.
    const bool viaSelection = s.SelectionCount == 1 && s.SelectionList[0] != source;
    if (viaSelection)
        target = s.SelectionList[0];
    else if (s.SelectionCount <= 0 && s.CurrentObject >= 0 && s.CurrentObject != source)
        target = s.CurrentObject;
    if (s.ClipboardCount != 1 || target < 0) return ArmGroupPaste();
    const int16_t keptCount = s.SelectionCount;
    if (viaSelection) {
        const int kept = HoverBox;
        // SetInsertionPoint works from HoverBox, so the selected object is lent to it for one
        // call. The selection count is then 0 during the edit, which works on the cursor object,
        // and is put back at the end.
        HoverBox = target;
        SetInsertionPoint(false);
        HoverBox = kept;
        s.SelectionCount = 0;
    }
    const uint8_t* copy = s.ClipboardTokens[0];
    // Fetched after SetInsertionPoint, which may have changed the cursor object.
    const uint8_t* t = HitBoxToken(s.CurrentObject);
    if (t) {
        bool attached = false;
        if (IsChordOrRest(t)) {
            s.PasteArmed = 1;
            attached = Attach(copy, TokenKindOf(t) == kChordToken);
        }
        // Reached for targets that are no note or rest, and for copies that do not attach: a slur
        // on a rest, for instance, is refused by Attach and tried as a replacement.
        if (!attached) ReplaceTarget(copy, t);
    }
    if (viaSelection) s.SelectionCount = keptCount;
}
