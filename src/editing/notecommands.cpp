// notecommands.cpp: the Create and Notes menu commands.
#include "editing/notecommands.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "editing/editstate.h"
#include "editing/insertion.h"
#include "editing/noteorder.h"
#include "editing/pitchspelling.h"
#include "editing/standins.h"
#include "editing/templates.h"
#include "editing/tokenedits.h"
#include "editing/undoring.h"
#include "midi/midiutils.h"
#include "render/hitboxes.h"
#include "score/chordtoken.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"
#include "views/hover.h"
#include "views/scorewindowlayout.h"
#include "resources/resourceids.h"

namespace {

// Builds text and attribute tokens for the Create commands and places them beside the note or rest
// at the cursor. A command writes its token into a buffer of InsertionTemplates, makes that the
// current template, moves the cursor to the target through HoverBox and SetInsertionPoint, then
// lets PlaceAtNote set InsertionBox and insert. Without a target the template stays armed, and a
// later click hands it to PlaceArmedTemplateAtCursor. Since the steps talk through EditState,
// InsertionBox and InsertBefore, they must run in that order. The remaining commands change tokens
// in place over the selection, transpose a staff, or read the key and clef in force.
CreateCommandHooks CreateHooks;

// The nine symbol ids are consecutive: two texts, then five and two attribute tokens.
// InsertCreateObject picks the token kind from this range.
const int kLastSymbol = IDM_FIRST_SYMBOL + 8;

// Writes a text token: byte 0, the length field (fields and characters),
// the fields, then the characters (8-bit below the wide-text version).
int WriteTextTemplate(uint8_t* out, int capacity, int version, uint8_t first, const uint8_t* fields,
                      int fieldCount, const std::wstring& text) {
    int header = TextHeaderBytes(version), perChar = TextCharacterBytes(version);
    int payload = fieldCount + perChar * int(text.size());
    // Checked before the first byte is written, so a template that does not fit leaves the buffer
    // as it was.
    if (header + payload > capacity) return 0;
    out[0] = first;
    // The length leaves out the header. "D.S. al coda" has 12 characters and two field bytes, so
    // it stores 14 with 8-bit characters and 26 with two-byte ones.
    SetTextPayloadLength(out, version, payload);
    std::memcpy(out + header, fields, size_t(fieldCount));
    uint8_t* chars = out + header + fieldCount;
    for (size_t i = 0; i < text.size(); i++) {
        if (perChar == 2) {
            chars[2 * i] = uint8_t(text[i] & 0xFF);
            chars[2 * i + 1] = uint8_t(text[i] >> 8);
        } else {
            // One byte per character holds codes up to 255; a higher one becomes a question mark,
            // so the length computed above still fits.
            chars[i] = uint8_t(text[i] < 256 ? text[i] : '?');
        }
    }
    return header + payload;
}

int WriteByteTemplate(uint8_t* out, int capacity, std::initializer_list<uint8_t> bytes) {
    if (int(bytes.size()) > capacity) return 0;
    std::memcpy(out, bytes.begin(), bytes.size());
    return int(bytes.size());
}

bool IsHeadingCommand(int command) { return command >= IDM_TITLE && command <= IDM_COPYRIGHT; }

bool HasCreateTarget() { return EditState.CurrentObject >= 0 || EditState.SelectionCount > 0; }

void ArmInsertMode() {
    // Without a hook only the flag is set, so the template still waits for a click.
    if (CreateHooks.enterInsertMode)
        CreateHooks.enterInsertMode();
    else
        EditState.InsertMode = 1;
}

void OpenPlacedDialog(int id) {
    // An unset suppression hook counts as "not suppressed". The object is already in the score
    // here; only its dialog is skipped.
    if (CreateHooks.textPromptsSuppressed && CreateHooks.textPromptsSuppressed()) return;
    if (CreateHooks.openDialog) CreateHooks.openDialog(id);
}

// The lowest selected hit box, or the cursor object.
int LowestTargetBox() {
    const EditStateRecord& s = EditState;
    if (s.SelectionCount == 0) return s.CurrentObject;
    // Negative entries of the selection are passed over; if there is nothing else, the result is
    // -1.
    int lowest = -1;
    for (int i = 0; i < s.SelectionCount; i++)
        if (s.SelectionList[i] >= 0 && (lowest < 0 || s.SelectionList[i] < lowest))
            lowest = s.SelectionList[i];
    return lowest;
}

// A placed object joins the selection; the insertion has moved the later
// entries on already.
void SelectPlacedObject(int added) {
    EditStateRecord& s = EditState;
    // With no selection the command works on the cursor object alone, and starting a selection
    // here would change what the next command acts on. A full list simply leaves the new object
    // out.
    if (s.SelectionCount == 0 || added < 0) return;
    if (s.SelectionCount < kMaxSelection) s.SelectionList[s.SelectionCount++] = int16_t(added);
}

// n score units of the page (24 to its staff space) in page units.
int PlacementUnits(int n) { return int(n * ScoreUnitScale(ScoreStaffSpace())); }

ScoreIndexEntry EntryOfBox(int box) {
    // A hit box past the score's entries gets a value-initialised entry instead of a read beyond
    // them.
    return box < MainScore.entryCount ? MainScore.entries[box] : ScoreIndexEntry{};
}

bool SelectionHolds(int box) {
    for (int i = 0; i < EditState.SelectionCount; i++)
        if (EditState.SelectionList[i] == box) return true;
    return false;
}

// Walks the notes of the chord's voice after it on its staff: the span of
// the slur from it and the note it ends on (-1 for none).
int SlurEnd(int box, int voice, int* span) {
    // The span adds up the chords after the starting one, the last included. A slur from one
    // quarter over two more quarters spans 32 + 32 = 64.
    int staff = ObjectHitBoxes[box].staff, end = -1;
    *span = 0;
    bool selection = EditState.SelectionCount > 0;
    for (int i = box + 1; i < HitBoxCount() && ObjectHitBoxes[i].staff == staff; i++) {
        // Unselected objects before the first hit are skipped, but once an end is found the first
        // unselected one stops the walk. The slur therefore covers one unbroken stretch of the
        // selection and does not jump a gap.
        if (selection && !SelectionHolds(i)) {
            if (end >= 0) break;
            continue;
        }
        const uint8_t* token = HitBoxToken(i);
        if (!token || TokenKindOf(token) != kChordToken || DecodeChordFields(token).voice != voice) continue;
        *span += ChordSpanTicks(token);
        end = i;
        // Without a selection the slur reaches just the next chord of the voice.
        if (!selection) break;
    }
    return end;
}

void InsertNextToTarget(bool before) {
    InsertBefore = before ? 1 : 0;
    // The insertion's success is read from the number of hit boxes. Only when it grew is
    // CurrentObject taken as the new object and added to the selection.
    const int boxes = HitBoxCount();
    InsertTemplateAtCursor(false, false, true, true, false);
    if (HitBoxCount() > boxes) SelectPlacedObject(EditState.CurrentObject);
}

void InsertSlurOverSelection(uint8_t* slur) {
    int box = EditState.CurrentObject;
    const uint8_t* chord = HitBoxToken(box);
    if (!chord || TokenKindOf(chord) != kChordToken) return;
    int voice = DecodeChordFields(chord).voice, span = 0;
    int end = SlurEnd(box, voice, &span);
    // Every way out up to here comes before the template is patched, so there is nothing to
    // restore.
    if (end < 0) return;
    // Span and voice belong to this one slur. The five bytes are put back at the end so that the
    // template can be used again on other notes.
    uint8_t saved[5];
    std::memcpy(saved, slur, 5);
    slur[1] = uint8_t(span & 0xFF);
    // Byte 2 holds the voice in its top two bits and the high part of the span below them. Voice 1
    // with span 300 gives byte 1 = 44 and byte 2 = 64 + 1 = 65.
    slur[2] = uint8_t(64 * voice + (span >> 8));
    ScoreIndexEntry from = EntryOfBox(box), to = EntryOfBox(end);
    int d = MainScore.resolution / 50;
    // The same bit that BuildCreateTemplate sets for a slur above: 0x88 against 0x08.
    bool above = slur[4] & 0x80;
    InsertionBox.left = (from.left + from.right) / 2;
    InsertionBox.right = (to.left + to.right) / 2;
    // Top and bottom are not the edges of a rectangle here: top is the height of the slur's start
    // and bottom that of its end, each d away from its own note. A slur between notes of different
    // height thus comes out slanted.
    InsertionBox.top = above ? from.top - d : from.bottom + d;
    InsertionBox.bottom = above ? to.top - d : to.bottom + d;
    InsertBefore = 0;
    const int boxes = HitBoxCount();
    InsertTemplateAtCursor(false, false, true, true, false);
    if (HitBoxCount() > boxes) SelectPlacedObject(EditState.CurrentObject);
    std::memcpy(slur, saved, 5);
}

void PlaceAtNote(int command, uint8_t* t) {
    int box = EditState.CurrentObject;
    // Copied before anything is inserted, because the insertion changes the objects around the
    // cursor.
    ScoreIndexEntry e = EntryOfBox(box);
    int version = ScoreFormatVersion;
    uint8_t* fields = TextPayload(t, version);
    if (command == IDM_SLUR_ABOVE || command == IDM_SLUR_BELOW) {
        InsertSlurOverSelection(t);
        return;
    }
    if (command == IDM_FINGERING) {
        // Top and bottom are equal, so the box gives one height, 40 above the note's top. The
        // fingering goes before its note in the stream, while chord symbols and staff texts go
        // after it.
        InsertionBox = {e.left, e.right + PlacementUnits(5), e.top - 40, e.top - 40};
        InsertNextToTarget(true);
        OpenPlacedDialog(IDD_FINGERING);
    } else if (command == IDM_CHORD_SYMBOL || command == IDM_CHORD_DIAGRAM) {
        InsertionBox = {e.left, e.right + PlacementUnits(10), e.top, e.top};
        InsertNextToTarget(false);
        OpenPlacedDialog(IDD_CHORD_SYMBOL);
    } else if ((command >= IDM_EXPRESSION && command <= IDM_MISCELLANEOUS) || command == IDM_REHEARSAL_MARK) {
        // Field 1 is the value BuildCreateTemplate chose: 5 for the second and third staff texts
        // and the rehearsal mark, which start at the note's top; the others carry 135 and start at
        // its bottom.
        int y = fields[1] == 5 ? e.top : e.bottom;
        InsertionBox = {e.left, e.right + PlacementUnits(10), y, y};
        InsertNextToTarget(false);
        OpenPlacedDialog(IDD_TEXT);
    } else if (command == IDM_CRESCENDO || command == IDM_DIMINUENDO || command == IDM_REPEAT_ENDING) {
        // A line put at a note gets other fields than one armed for a click. The ending's table
        // has two bytes, so the third field of its token keeps its value.
        static const uint8_t kHairpin[] = {0, 0, 5, 30, 0, 5, 1}, kEndingFields[] = {0, 5};
        if (command == IDM_REPEAT_ENDING)
            std::memcpy(fields, kEndingFields, sizeof kEndingFields);
        else
            std::memcpy(fields, kHairpin, sizeof kHairpin);
        InsertionBox = {e.left, e.right + PlacementUnits(30), e.bottom, e.bottom + 8};
        InsertNextToTarget(true);
        // Hairpins carry no text, so only the repeat ending opens the dialog.
        if (command == IDM_REPEAT_ENDING) OpenPlacedDialog(IDD_TEXT);
    } else if (TokenKindOf(t) == kAttributeToken) {
        // An armed or pasted slur can arrive without its menu id, so it is recognised by its token
        // kind. Attributes on this path need a chord at the cursor and a later chord of the same
        // voice; otherwise nothing is inserted.
        InsertSlurOverSelection(t);
    } else {
        InsertionBox = e;
        InsertNextToTarget(AttributeToken::SubCode::Get(t) != 10);
        OpenPlacedDialog(IDD_TEXT);
    }
}

// The command whose placement a template armed for a click takes; 0 for the
// symbols and attributes (placed as the symbol popup's), -1 for a template
// that no note takes (the heading texts, page numbers).
int PlacementCommandOf(const uint8_t* t) {
    if (TokenKindOf(t) == kAttributeToken) return 0;
    if (TokenKindOf(t) != kTextToken) return -1;
    // Inverse of the first bytes in BuildCreateTemplate, which are 8 * subtype + 7: 0x7F is
    // subtype 15, 0x67 is subtype 12. A new text command needs its subtype here too, or a click on
    // a note will not place it.
    switch (TextToken::SubCode::Get(t)) {
    case 15: return IDM_FINGERING;
    case 14: return IDM_CHORD_SYMBOL;
    case 21:
    case 22:
    case 23:
    case 1:
    // One id stands for all five staff texts, because PlaceAtNote treats their range alike and
    // takes the height from the token's own field.
    case 0: return IDM_EXPRESSION;
    case 4: return IDM_REHEARSAL_MARK;
    case 18: return IDM_CRESCENDO;
    case 19: return IDM_DIMINUENDO;
    case 12: return IDM_REPEAT_ENDING;
    case 9:
    case 10: return 0;
    default: return -1;
    }
}

// A heading text goes on the page at the click: its position fields are the
// click over twice the score unit (the engraver draws it there), and the
// text dialog opens on it.
bool PlaceHeadingAtClick(const uint8_t* tpl, POINT click) {
    if (TokenKindOf(tpl) != kTextToken) return false;
    const int sub = TextToken::SubCode::Get(tpl);
    // Page numbers are page texts as well but are not placed by a click.
    if (!IsPageTextSubtype(sub) || sub == kTextPageNumber) return false;
    uint8_t* t = InsertionTemplates[kTextToken];
    // The copy is limited to the buffer's size, and memmove allows for a template that overlaps
    // it.
    if (t != tpl)
        std::memmove(t, tpl, size_t(std::min<int32_t>(ScoreTokenLength(tpl), kInsertionTemplateBytes)));
    UseInsertionTemplate(kTextToken);
    const double step = 2 * ScoreUnitScale(ScoreStaffSpace());
    // Each coordinate is stored in two bytes, so it is rounded and held within 0..65535; a click
    // left of or above the origin becomes 0.
    auto field = [step](LONG v) { return std::clamp(int(std::lround(v / step)), 0, 0xFFFF); };
    const int x = field(click.x), y = field(click.y);
    uint8_t* fields = TextPayload(t, ScoreFormatVersion);
    // Low byte first. With a step of 2, a click at x = 700 becomes 350, stored as 94 and 1.
    fields[0] = uint8_t(x), fields[1] = uint8_t(x >> 8);
    fields[2] = uint8_t(y), fields[3] = uint8_t(y >> 8);
    if (!InsertPageTextAt(click.x, click.y, true)) return false;
    OpenPlacedDialog(IDD_TEXT);
    return true;
}

}  // namespace

int BuildCreateTemplate(int command, int version, uint8_t* out, int capacity) {
    if (command == IDM_FINGERING) {
        const uint8_t f[] = {1, 0, 0, 0, 0};
        return WriteTextTemplate(out, capacity, version, 0x7F, f, 5, L"");
    }
    if (command == IDM_CHORD_SYMBOL) {
        const uint8_t f[] = {0, 7, 2, 0, 0, 0, 0};
        return WriteTextTemplate(out, capacity, version, 0x77, f, 7, L"");
    }
    if ((command >= IDM_EXPRESSION && command <= IDM_MISCELLANEOUS) || command == IDM_REHEARSAL_MARK) {
        // Both tables follow the menu order of the five staff texts and must change together.
        // String 504 is missing because it belongs to the rehearsal mark.
        static const int kSubCodes[] = {21, 22, 23, 1, 0}, kWords[] = {500, 501, 502, 503, 505};
        bool rehearsal = command == IDM_REHEARSAL_MARK;
        int k = command - IDM_EXPRESSION;
        int sub = rehearsal ? 4 : kSubCodes[k];
        // PlaceAtNote reads the second byte back to choose between the note's top and bottom, so
        // its 5 is more than a default.
        const uint8_t f[] = {0, uint8_t(rehearsal || sub == 22 || sub == 23 ? 5 : 135)};
        return WriteTextTemplate(out, capacity, version, uint8_t(8 * sub + 7), f, 2,
                                 ResourceString(UINT(rehearsal ? 504 : kWords[k])));
    }
    if (IsHeadingCommand(command)) {
        // First bytes in menu order, again 8 * subtype + 7: 47 is subtype 5 and 207 is subtype 25.
        static const uint8_t kFirst[] = {47, 207, 55, 63, 71};
        const uint8_t f[] = {0, 0, 0, 0};
        int k = command - IDM_TITLE;
        return WriteTextTemplate(out, capacity, version, kFirst[k], f, 4, ResourceString(UINT(550 + k)));
    }
    if (command == IDM_CRESCENDO || command == IDM_DIMINUENDO) {
        const uint8_t f[] = {0x00, 0x14, 0x28, 0x00, 0x14, 0x0A, 0x00};
        return WriteTextTemplate(out, capacity, version, command == IDM_CRESCENDO ? 0x97 : 0x9F, f, 7, L"");
    }
    if (command == IDM_SLUR_ABOVE || command == IDM_SLUR_BELOW)
        return WriteByteTemplate(out, capacity,
                                 {0x8E, 0x00, 0x00, 0x40, uint8_t(command == IDM_SLUR_ABOVE ? 0x88 : 0x08)});
    if (command == IDM_REPEAT_ENDING) {
        const uint8_t f[] = {0, 30, 1};
        return WriteTextTemplate(out, capacity, version, 0x67, f, 3, L"1.");
    }
    if (command == IDM_FIRST_SYMBOL || command == IDM_FIRST_SYMBOL + 1) {
        const uint8_t f[] = {0, 7};
        return WriteTextTemplate(out, capacity, version, command == IDM_FIRST_SYMBOL ? 0x57 : 0x4F, f, 2,
                                 command == IDM_FIRST_SYMBOL ? L"D.S. al coda" : L"To Coda");
    }
    // Byte 3 numbers the five symbols of this group 0..4, so the fourth symbol id gives 1.
    if (command >= IDM_FIRST_SYMBOL + 2 && command <= IDM_FIRST_SYMBOL + 6)
        return WriteByteTemplate(out, capacity, {0xE6, 0, 0, uint8_t(command - (IDM_FIRST_SYMBOL + 2)), 0});
    if (command == IDM_FIRST_SYMBOL + 7 || command == IDM_FIRST_SYMBOL + 8)
        return WriteByteTemplate(out, capacity, {0xD6, 0, 0, uint8_t(command - (IDM_FIRST_SYMBOL + 7)), 0});
    // Zero makes InsertCreateObject stop before it changes the current template.
    return 0;
}

bool MoveCrossStaffField(uint8_t* chord, int direction) {
    if (TokenKindOf(chord) != kChordToken) return false;
    int field = DecodeChordFields(chord).crossStaff;
    // 0 is the chord's own staff, 1 the one above, 2 the one below. A move goes through 0, so a
    // chord shown below needs two moves up to reach the staff above.
    int moved = field;
    if (direction < 0) moved = field == 0 ? 1 : field == 2 ? 0 : field;
    if (direction > 0) moved = field == 0 ? 2 : field == 1 ? 0 : field;
    // False also tells ForEachTarget that there is nothing to undo.
    if (field == 3 || moved == field) return false;
    EditChordFields(chord, [&](ChordFields& c) { c.crossStaff = moved; });
    return true;
}

bool FlipRestHidden(uint8_t* rest) {
    // A multi-bar rest is refused, so its byte 1 is left untouched.
    if (TokenKindOf(rest) != kRestToken || RestToken::MultiBar::Get(rest)) return false;
    rest[1] ^= 0x20;
    return true;
}

int ChordSpanTicks(const uint8_t* chord) {
    const ChordFields c = DecodeChordFields(chord);
    // A quarter has code 5, so it counts 32, dotted 32 + 16 = 48, double-dotted 56. The shift
    // drops fractions: a dot on the shortest value, code 0, adds nothing.
    int value = 1 << c.durationCode, ticks = value;
    for (int k = 1; k <= c.dots; k++) ticks += value >> k;
    return ticks;
}

void SetCreateCommandHooks(const CreateCommandHooks& hooks) { CreateHooks = hooks; }
const CreateCommandHooks& GetCreateCommandHooks() { return CreateHooks; }

bool PlaceArmedTemplateAtCursor(const uint8_t* tpl, bool onObject, POINT click) {
    // Away from an object only a heading text can be placed; PlaceHeadingAtClick refuses all
    // others.
    if (tpl && !onObject) return PlaceHeadingAtClick(tpl, click);
    const int command = tpl && onObject ? PlacementCommandOf(tpl) : -1;
    const uint8_t* target = HitBoxToken(EditState.CurrentObject);
    if (command < 0 || !target || (TokenKindOf(target) != kChordToken && TokenKindOf(target) != kRestToken))
        return false;
    const int kind = TokenKindOf(tpl);
    uint8_t* t = InsertionTemplates[kind];
    // The caller may pass the insertion buffer itself; then there is nothing to copy.
    if (t != tpl)
        std::memmove(t, tpl, size_t(std::min<int32_t>(ScoreTokenLength(tpl), kInsertionTemplateBytes)));
    CurrentTemplateKind = kind;
    EditState.CurrentTemplate = t;
    PlaceAtNote(command, t);
    // True means the template was accepted. A slur that finds no chord to end on has still placed
    // nothing.
    return true;
}

namespace {

// Places the current template, which must be of `kind`, with the placement
// of `command`.
void PlaceCurrentTemplate(int kind, int command) {
    uint8_t* t = EditState.CurrentTemplate;
    const uint8_t* target = HitBoxToken(EditState.CurrentObject);
    if (!t || TokenKindOf(t) != kind || !target) return;
    const int targetKind = TokenKindOf(target);
    // Rests take texts but no attributes.
    if (targetKind != kChordToken && (targetKind != kRestToken || kind == kAttributeToken)) return;
    PlaceAtNote(command, t);
}

}  // namespace

void PlaceLineTextAtCursor() {
    const uint8_t* t = EditState.CurrentTemplate;
    // Both hairpins go as a crescendo: their placement is the same, and the token's first byte
    // keeps the real subtype.
    const bool ending = t && TokenKindOf(t) == kTextToken && TextToken::SubCode::Get(t) == 12;
    PlaceCurrentTemplate(kTextToken, ending ? IDM_REPEAT_ENDING : IDM_CRESCENDO);
}
void PlaceStaffTextAtCursor() { PlaceCurrentTemplate(kTextToken, IDM_EXPRESSION); }
void PlaceChordSymbolAtCursor() { PlaceCurrentTemplate(kTextToken, IDM_CHORD_SYMBOL); }
void PlaceFingeringAtCursor() { PlaceCurrentTemplate(kTextToken, IDM_FINGERING); }
void InsertSlurAtCursor() { PlaceCurrentTemplate(kAttributeToken, IDM_SLUR_ABOVE); }

void InsertCreateObject(int command) {
    // Must agree with the kind of token BuildCreateTemplate writes for the id, since it also
    // selects the buffer.
    int kind = command == IDM_SLUR_ABOVE || command == IDM_SLUR_BELOW ||
                       (command >= IDM_FIRST_SYMBOL + 2 && command <= kLastSymbol)
                   ? kAttributeToken
                   : kTextToken;
    uint8_t* t = InsertionTemplates[kind];
    if (!BuildCreateTemplate(command, ScoreFormatVersion, t, kInsertionTemplateBytes)) return;
    CurrentTemplateKind = kind;
    EditState.CurrentTemplate = t;
    // Headings belong to the page, so they wait for a click even when notes are selected.
    if (!HasCreateTarget() || IsHeadingCommand(command)) {
        ArmInsertMode();
        return;
    }
    // SetInsertionPoint works from HoverBox; the cursor object is read again after it because this
    // call may move it.
    HoverBox = LowestTargetBox();
    if (!SetInsertionPoint(true)) return;
    const uint8_t* target = HitBoxToken(EditState.CurrentObject);
    if (!target || (TokenKindOf(target) != kChordToken && TokenKindOf(target) != kRestToken)) return;
    // Set once more after SetInsertionPoint, so that the placement uses this template whatever
    // that call left current.
    CurrentTemplateKind = kind;
    EditState.CurrentTemplate = t;
    // The insertion takes no snapshot of its own over a selection.
    if (EditState.SelectionCount > 0) TakeUndoSnapshot();
    PlaceAtNote(command, t);
}

void InsertFingering() { InsertCreateObject(IDM_FINGERING); }
void InsertChordSymbol() { InsertCreateObject(IDM_CHORD_SYMBOL); }

// The diagram's grid is written by the chord dialog; the template is a chord
// symbol token (seven field bytes, as the chord readers expect) with its
// diagram flag and an empty grid.
void InsertChordDiagram() {
    uint8_t* t = InsertionTemplates[kTextToken];
    // BuildCreateTemplate has no case for the diagram id, so the token is written here. The grid
    // is encoded into it next and needs the seven field bytes in place.
    const uint8_t f[] = {0, 7, 0, 0, 0, 0, 0};
    const uint8_t emptyGrid[kChordGridValues] = {};
    if (!WriteTextTemplate(t, kInsertionTemplateBytes, ScoreFormatVersion, 0x77, f, 7, L"")) return;
    if (!EncodeChordGrid(t, true, emptyGrid)) return;
    CurrentTemplateKind = kTextToken;
    EditState.CurrentTemplate = t;
    // From here on the order is that of InsertCreateObject: arm without a target, otherwise move
    // the cursor, set the template again, snapshot, place.
    if (!HasCreateTarget()) {
        ArmInsertMode();
        return;
    }
    HoverBox = LowestTargetBox();
    if (!SetInsertionPoint(true)) return;
    const uint8_t* target = HitBoxToken(EditState.CurrentObject);
    if (!target || (TokenKindOf(target) != kChordToken && TokenKindOf(target) != kRestToken)) return;
    CurrentTemplateKind = kTextToken;
    EditState.CurrentTemplate = t;
    if (EditState.SelectionCount > 0) TakeUndoSnapshot();
    PlaceAtNote(IDM_CHORD_DIAGRAM, t);
}

void InsertStaffText(int kind) {
    if (kind == 256) InsertCreateObject(IDM_REHEARSAL_MARK);
    // The upper limit comes from the ids themselves; a kind outside the range does nothing.
    if (kind >= 0 && kind <= IDM_MISCELLANEOUS - IDM_EXPRESSION) InsertCreateObject(IDM_EXPRESSION + kind);
}

void InsertHeadingText(int kind) {
    // Kind 7 gives the title id + 2, the third heading.
    if (kind >= 5 && kind <= 9) InsertCreateObject(IDM_TITLE + kind - 5);
}

void InsertLineObject(int kind) {
    if (kind >= 0 && kind <= 4) InsertCreateObject(IDM_CRESCENDO + kind);
}

void InsertSymbolByCode(int code) {
    // The position in this table is the offset of the menu id. Code 213 is at index 4, so it
    // builds the third ornament. An unknown code matches nothing.
    static const int kCodes[] = {225, 224, 211, 212, 213, 214, 215, 208, 209};
    for (int i = 0; i < 9; i++)
        if (kCodes[i] == code) InsertCreateObject(IDM_FIRST_SYMBOL + i);
}

namespace {

// Runs `change` on the cursor object or every selected object; the first
// change takes the one undo snapshot of the command.
template <typename Change>
void ForEachTarget(Change change) {
    EditStateRecord& s = EditState;
    bool changed = false;
    auto visit = [&](int box) {
        uint8_t* token = HitBoxToken(box);
        if (!token) return;
        uint8_t copy[8];
        // The change is tried on a copy first, so that the snapshot is taken before the score is
        // touched and only if something will change. It therefore runs twice on an object and must
        // depend on nothing but the token's first five bytes.
        std::memcpy(copy, token, 5);
        if (!change(copy)) return;
        if (!changed) TakeUndoSnapshot();  // one step for the whole command
        changed = true;
        change(token);
        // The stems are worked out again only while RewriteNotes is on. The edit was made in
        // place, so the box's offset still points at the chord.
        if (RewriteNotes && TokenKindOf(token) == kChordToken) {
            const ObjectHitBox& hit = ObjectHitBoxes[box];
            SetBeamGroupStems(ScoreStreams.block[hit.staff], ScoreStreams.used[hit.staff], hit.offset);
        }
    };
    if (s.SelectionCount == 0 && s.CurrentObject >= 0) visit(s.CurrentObject);
    for (int i = 0; i < s.SelectionCount; i++)
        if (s.SelectionList[i] >= 0) visit(s.SelectionList[i]);
    // Sets the insertion point again at the same object, now that its token may have changed.
    if (s.CurrentObject >= 0) {
        HoverBox = s.CurrentObject;
        SetInsertionPoint(true);
    }
    if (changed) UndoStateSaved = 0;
    if (ScoreViewWindow) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
}

}  // namespace

void MoveSelectionToOtherStaff(int direction) {
    ForEachTarget([direction](uint8_t* token) { return MoveCrossStaffField(token, direction); });
}

void ToggleHideSelectedRests() {
    ForEachTarget([](uint8_t* token) { return FlipRestHidden(token); });
}

bool TransposeStaffNotes(int staff, int semitones, bool transposeKeys) {
    // Slot 0 is refused together with staves past the score and tablature, before anything is
    // changed.
    if (staff < 1 || staff >= std::min(int(MainScore.staveCount), kScoreSlotCount) ||
        StaveAttributes.tablature[staff])
        return false;
    RespellStaffNotes(staff, 0, transposeKeys, StaffTranspositionTarget(staff, semitones), kSpellingUnchanged,
                      kSpellingUnchanged, transposeKeys ? kSpellingTransposeKeys : kSpellingUnchanged,
                      nullptr);
    if (ScoreViewWindow) InvalidateRect(ScoreViewWindow, nullptr, FALSE);
    return true;
}

void GetStaffStateAtPosition(int staff, int32_t position, int* key, int* clef, int* octaveLine,
                             const ScoreRecord* score) {
    const ScoreRecord& record = score ? *score : MainScore;
    // The record is recognised by its address: only ReadingScore reads the page's streams, any
    // other record those of the main score.
    const ScoreStreamTable& streams = &record == &ReadingScore ? PageStaffStreams : ScoreStreams;
    // A staff out of range leaves this at its defaults, which are then what the caller receives.
    StaffStateAt state;
    int count = std::min(int(record.staveCount), kScoreSlotCount);
    if (staff >= 0 && staff < count) {
        int32_t positions[kScoreSlotCount] = {};
        StaffStateAt states[kScoreSlotCount];
        positions[staff] = position;
        // The function works on staves 0 up to the wanted one. The others get position 0 and their
        // results are ignored.
        ComputeScoreStateAt(streams, staff + 1, positions, states);
        state = states[staff];
    }
    // Three flats come out as -3. Each output pointer may be null.
    if (key) *key = state.sharps ? state.keyCount : -state.keyCount;
    if (clef) *clef = state.clefType;
    if (octaveLine) *octaveLine = state.octaveLine;
}
