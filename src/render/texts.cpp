// texts.cpp: words beside notes, page texts, the coda and D.S. signs and
// endings (see texts.h).
#include "render/texts.h"

#include <algorithm>
#include <cstdlib>

#include "render/hitboxes.h"
#include "render/placement.h"
#include "render/scoreunits.h"
#include "render/textstyles.h"
#include "score/scorefile.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "foundation/textconv.h"

namespace {

const int kTextSelectionColour = 56;
const int kTextAttachmentColour = 2;
const int kHoverColour = 7;
const double kThinPen = 0.4;
// A text's box reaches this far above and below its baseline.
const int kTextAbove = 13, kTextBelow = 3;
// The overlay draws a tempo text that starts with a note symbol this far left.
const int kOverlayTempoShift = -16;
const int kSignStyle = 32, kEndingStyle = 0;
const int kCodaWidth = 25, kSegnoWidth = 20;
const int kSignDrop = 18;  // the sign's baseline below the text's
const int kEndingHook = 12, kEndingMinimumWidth = 40;
// An ending before the row's first bar line starts this far right of the row (small staff: 16).
const int kEndingRowInset = 24, kEndingRowInsetSmall = 16;
// A page text's box and the stored one may differ by less than this (page pixels).
const int kPageTextSlack = 4;
// One side must have more than one and a half times the room of the other before the box grows to
// that side alone.
const double kRoomRatio = 1.5;

bool NoHover(int) { return false; }
// Never null, so it can be called without a test.
bool (*gPageTextHovered)(int) = NoHover;

// The characters after `fields` field bytes, cut at kTextBufferChars - 1;
// false when the token is too short for its fields.
bool CopyCharacters(const uint8_t* t, const TextTokenPlace& p, int fields, wchar_t* out) {
    // Set first, so a failed copy still leaves a valid empty string.
    out[0] = 0;
    const int bytes = p.payload - fields;
    if (bytes < 0) return false;
    const int size = TextCharacterBytes(ScoreFormatVersion);
    // An odd last byte of two-byte text is ignored, and one element stays free for the terminator.
    const int n = std::min(bytes / size, kTextBufferChars - 1);
    const uint8_t* c = t + p.h + fields;
    // Two-byte characters are stored low byte first: 0x42, 0x26 gives 0x2642.
    for (int i = 0; i < n; i++) out[i] = wchar_t(size == 2 ? c[2 * i] | c[2 * i + 1] << 8 : c[i]);
    out[n] = 0;
    return true;
}

void TextGlyph(const char* name, double x, double yDown) { DrawGlyphIfVisible(name, 0, -1, x, -yDown); }

// Expressions, lyrics, rehearsal marks, techniques, tempo marks and the like.
void DrawNoteText(Engraver& e, const uint8_t* t, const TextTokenPlace& p, int k, const wchar_t* text) {
    // Offsets are signed steps from the anchor and the staff's middle, with positive dy upward: at
    // a unit of 2.5, a dy of 4 lifts the text by 10.
    const int dx = SignMagnitude7(t[p.h]);
    int dy = SignMagnitude7(t[p.h + 1]);
    if (k == kTextLyric && dy < 0) dy -= 1;  // lyrics below the staff stand one step lower
    const bool overlay = e.options.overlay;
    const int shift =
        overlay && k == kTextTempo && text[0] >= kCodeDemisemiquaver && text[0] <= kCodeSemibreve
            ? kOverlayTempoShift
            : 0;
    const int style =
        k == kTextExpression && ContainsEastAsianText(text) ? 24 : TextStyleForTextKind(k, overlay);
    const int x = e.anchorX + int((dx + shift) * p.unit + 0.5);
    const int textY = p.staffMid - int(dy * p.unit + 0.5);
    // The width comes back in measure passes too, so the hit box below is the same whether or not
    // the text is drawn.
    const int w = StyledTextWidth(text, p.textColour, style, x, textY, p.hitBox, e.Drawing());
    if (k == kTextRehearsal && e.Drawing()) FrameRehearsalBox(x - 6, -(textY - 20), w + 8);
    // Leaves out the overlay shift, so the box stays at the stored offset even when the words are
    // drawn further left.
    const int boxX = e.anchorX + int(dx * p.unit + 0.5);
    AddTokenHitBox(e, boxX, boxX + w, textY - kTextAbove, textY + kTextBelow);
    DrawTextAttachment(e, x, textY);
}

// A page text's stored box follows its drawn width: it grows or shrinks on
// the side with room (both sides when neither has much more), and when its
// left edge moves the token's x follows and the page is engraved again.
void KeepPageTextBox(Engraver& e, const TextTokenPlace& p, int w) {
    ScoreRecord& score = *e.score;
    const int r = score.resolution;
    // The scale and the resolution are divisors below, so zero or negative values must stop here,
    // as must an entry number outside the table.
    if (w == 0 || !e.HasEntryTable() || e.options.printing || p.entry < 0 || p.entry >= score.entryCount ||
        r <= 0 || ScoreWindowMetrics.imageScaleX <= 0)
        return;
    ScoreIndexEntry& entry = score.entries[p.entry];
    // From score units to the pixels of the stored box: at an imageScaleX of 50, a width of 30
    // gives 60.
    const int wide = int(w * 100 / ScoreWindowMetrics.imageScaleX);
    const int d = entry.right - entry.left;
    // Besides ignoring small rounding differences, this ends the repeated passes: once the box has
    // been fitted, the next pass finds it close enough and changes nothing.
    if (std::abs(d - wide) < kPageTextSlack) return;
    const int rightRoom = int(ScorePageWidth254 / (254.0 / r) - entry.right);
    // With 300 free on the right and 100 on the left, 300 exceeds 150 and only the right edge
    // moves. The left edge stays, so the token needs no new x and no further pass.
    if (rightRoom > kRoomRatio * entry.left) {
        entry.right = entry.left + wide;
        return;
    }
    if (entry.left > kRoomRatio * rightRoom) {
        entry.left = entry.right - wide;
    } else {
        // Growing from 50 to 60 moves each edge by 5. An odd difference loses one pixel, which the
        // slack absorbs.
        const int c = (wide - d) / 2;
        entry.left -= c;
        entry.right += c;
    }
    // Converts the left edge to the token's own unit, not below 0: at a resolution of 100, 200
    // becomes 254, stored low byte first.
    const int x = int(std::max(0, int(entry.left)) * 127.0 / r);
    // The caller's token pointer is const, so the write goes through the staff's stream block at
    // the same offset.
    uint8_t* token = e.streams->block[e.units.staff] + e.offset;
    token[p.h] = uint8_t(x);
    token[p.h + 1] = uint8_t(x >> 8);
    // The text was already drawn at its old x in this pass, so another pass has to place it anew.
    if (e.options.passAgain) *e.options.passAgain = true;
}

void DrawPageText(Engraver& e, const uint8_t* t, const TextTokenPlace& p, int k, const wchar_t* text) {
    const double s2 = 2 * ScoreWindowMetrics.scoreUnitScale;
    const int left = std::max(0, int(TextPageX(t, ScoreFormatVersion) * s2 + 0.5));
    // The stored y is the top of the box; adding kTextAbove gives the baseline. The lower limit
    // keeps the top of the box from going above 0.
    const int baseline = std::max(kTextAbove, int(TextPageY(t, ScoreFormatVersion) * s2 + 0.5) + kTextAbove);
    const int colour = gPageTextHovered(p.hitBox) ? kHoverColour : p.textColour;
    const int w = StyledTextWidth(text, colour, TextStyleForTextKind(k, e.options.overlay), left, baseline,
                                  p.hitBox, true);
    AddObjectHitBox(left, left + w, baseline - kTextAbove, baseline + kTextBelow, -1, e.units.staff,
                    e.offset);
    KeepPageTextBox(e, p, w);
}

// "To Coda" (9) and D.S. (10).
void DrawSign(Engraver& e, const uint8_t* t, const TextTokenPlace& p, int k, const wchar_t* text) {
    const int dx = SignMagnitude7(t[p.h]), dy = SignMagnitude7(t[p.h + 1]);
    const bool draw = e.Drawing();
    const int x = int(e.anchorX + dx * p.unit + 0.5);
    const double textBase = p.staffMid - (dy * p.unit + 0.5);
    // Words that replace a sign stand on textY; a sign and the words beside it share the lower
    // baseline.
    const int textY = int(textBase), lowY = textY + kSignDrop;
    int right = x;
    if (k == kTextCodaSign) {
        if (draw) TextGlyph("coda", x, lowY);
        right = x + kCodaWidth;
    } else if (!text[0]) {
        if (draw) TextGlyph("segno", x, lowY);
        right = x + kSegnoWidth;
    }
    int boxLeft, boxRight, boxTop, boxBottom;
    if (k == kTextCodaSign && FindText(text, L"to", false, false, nullptr)) {
        // "To Coda": the words end just before the sign.
        const double scale = MaxDrawScale() * DrawingZoom();
        const int advance =
            draw ? DrawStyledText(text, p.textColour, kSignStyle, true, true, true, p.hitBox, x - 2, -lowY)
                 : MeasureStyledText(text, kSignStyle, true, true);
        const int w = int(advance / scale);
        boxLeft = int(x - w), boxRight = x + kCodaWidth, boxTop = textY, boxBottom = lowY;
    } else if (k == kTextSegnoSign && text[0]) {
        const int w = StyledTextWidth(text, p.textColour, kSignStyle, x + 2, textY, p.hitBox, draw);
        boxLeft = x, boxRight = x + w, boxTop = int(textBase - kTextAbove),
        boxBottom = int(textBase + kTextBelow);
    } else {
        // Words after the sign, or none: an empty text has width 0, and the box then covers just
        // the sign.
        const int w = StyledTextWidth(text, p.textColour, kSignStyle, right + 2, lowY, p.hitBox, draw);
        boxLeft = x, boxRight = right + w, boxTop = textY, boxBottom = lowY;
    }
    AddTokenHitBox(e, boxLeft, boxRight, boxTop, boxBottom);
    DrawTextAttachment(e, e.anchorX + int(dx * p.unit + 0.5), boxBottom);
}

// An ending's hook and label; its line is drawn at the bar lines it spans.
void DrawEnding(Engraver& e, const uint8_t* t, const TextTokenPlace& p, const wchar_t* text) {
    const int dy = SignMagnitude7(t[p.h + 1]);
    // Stored in measure passes as well, because DrawEndingAtBarLine counts the bars down in every
    // pass. A new ending replaces one still in progress.
    e.ending = {e.units.staff, p.textColour, dy, RepeatEndingNumber(t, ScoreFormatVersion)};
    const bool small = StaveAttributes.smallStave[e.units.staff];
    const int x = e.lastBarX == e.rowX ? int(e.lastBarX + (small ? kEndingRowInsetSmall : kEndingRowInset))
                                       : int(e.lastBarX);
    const int y = int(p.staffMid - (dy * p.unit + 0.5));
    if (e.Drawing()) DrawScoreLineTo(x, -y, x, -(y + kEndingHook), kThinPen);
    const int w = StyledTextWidth(text, p.textColour, kEndingStyle, x + 2,
                                  p.staffMid - int(dy * p.unit + 0.5) + 10, p.hitBox, e.Drawing());
    // A short label still leaves a box wide enough to click: with w = 10 the right edge is x + 40,
    // not x + 12.
    const int right = std::max(x + kEndingMinimumWidth, x + 2 + w);
    AddTokenHitBox(e, x, right, y, y + kEndingHook);
}

}  // namespace

// Passing null brings back the default, which reports no hover.
void SetPageTextHoverSource(bool (*hovered)(int hitBox)) { gPageTextHovered = hovered ? hovered : NoHover; }

int StyledTextWidth(const wchar_t* text, int colour, int style, double x, double yDown, int findIdentity,
                    bool draw) {
    if (!text[0]) return 0;
    // Both calls give the advance in scaled units; dividing by draw scale and zoom makes it
    // independent of them. An advance of 300 at scale 2 and zoom 1.5 is 100 units.
    const int advance = draw ? DrawStyledText(text, colour, style, true, false, true, findIdentity, x, -yDown)
                             : MeasureStyledText(text, style, true, true);
    return int(advance / (MaxDrawScale() * DrawingZoom()));
}

void DrawTextAttachment(const Engraver& e, int x, int y) {
    if (!e.Drawing() || !e.selected || !ShowAttachment()) return;
    const int middle = e.staffY + e.units.staffHeight / 2;
    SetOutputDrawColour(kTextAttachmentColour);
    // The last two lengths are relative to the start point, and y counts upward here, hence middle
    // - y.
    DrawDottedScoreLine(e.anchorX, -middle, x - e.anchorX, middle - y, kThinPen);
    SetOutputDrawColour(e.currentColour);
}

void DrawTextToken(Engraver& e, const uint8_t* t) {
    const int k = TextToken::SubCode::Get(t);
    TextTokenPlace p;
    p.h = TextHeaderBytes(ScoreFormatVersion);
    p.payload = TextPayloadLength(t, ScoreFormatVersion);
    p.textColour = TokenMarked(e) ? e.greyColour : e.selected ? kTextSelectionColour : e.currentColour;
    const int before = e.objectIndex;
    // A copy, so that placing the entry does not move the engraver's own x.
    int x = e.x;
    PlaceAtScoreEntry(&e.objectIndex, &x, t, e.rowCounter, *e.score);
    // The index moves on only when the token has an entry, so its entry is the one just before the
    // new index; otherwise -1.
    p.entry = e.objectIndex > before ? e.objectIndex - 1 : -1;
    SelectEngraverColours(e, TokenMarked(e));
    // Read before any box is added: this is the slot the token's own box will take, and the text
    // drawers use it as the text's identity.
    p.hitBox = ObjectHitBoxCount;
    p.unit = kTextOffsetScale * ScoreWindowMetrics.scoreUnitScale;
    p.staffMid = e.staffY + e.units.staffHeight / 2;

    // These kinds have their own layouts and return before the characters are copied.
    switch (k) {
    case kTextChordSymbol: DrawChordSymbolToken(e, t, p); return;
    case kTextFingering: PlaceFingeringToken(e, t, p); return;
    case kTextCrescendo:
    case kTextDiminuendo: PlaceHairpinToken(e, t, p); return;
    default: break;
    }
    const int fields = TextFieldBytes(k);
    wchar_t text[kTextBufferChars];
    const bool drawn = k <= 1 || k == kTextRehearsal || (k >= 5 && k <= 10) || k == kTextRepeatEnding ||
                       k == kTextGeneralPage || (k >= 20 && k <= 25);
    // A kind without a drawer or a token too short for its fields still has to account for its
    // hit-box slot.
    if (!drawn || fields < 0 || !CopyCharacters(t, p, fields, text)) {
        SkipHitBoxSlot(e);
        return;
    }
    switch (k) {
    case kTextCodaSign:
    case kTextSegnoSign: DrawSign(e, t, p, k, text); break;
    case kTextRepeatEnding: DrawEnding(e, t, p, text); break;
    case kTextTitle:
    case kTextComposer:
    case kTextLyricist:
    case kTextCopyright:
    case kTextGeneralPage:
    case kTextPageNumber:
    case kTextSubtitle: DrawPageText(e, t, p, k, text); break;
    default: DrawNoteText(e, t, p, k, text); break;
    }
}

// Runs once per bar line and ends itself: an ending of two bars draws a full line at the first
// call, a shortened one at the second, and then bars is 0 and further calls return at once.
void DrawEndingAtBarLine(Engraver& e, double previousBarX, double barX, uint8_t barByte) {
    Engraver::Ending& ending = e.ending;
    if (ending.bars <= 0 || ending.staff != e.units.staff) return;
    const double unit = kTextOffsetScale * ScoreWindowMetrics.scoreUnitScale;
    // The same formula as in DrawEnding, so the line meets the top of the hook.
    const int y = int(e.staffY + e.units.staffHeight / 2 - (ending.dy * unit + 0.5));
    // In the row's first bar the line starts four spaces in: with the row at 50 and a space of 6,
    // at 74.
    const double from = previousBarX == e.rowX ? e.rowX + 4 * e.units.space : previousBarX;
    const bool last = ending.bars == 1;
    // Stopping one space short on the last bar leaves a gap before an ending that begins at the
    // same bar line.
    const double to = barX - (last ? e.units.space : 0);
    if (e.Drawing()) {
        SetOutputDrawColour(ending.colour);
        DrawScoreLineTo(from, -y, to, -y, kThinPen);
        if (last && barByte >= 8) DrawScoreLineTo(to, -y, to, -(y + kEndingHook), kThinPen);
        SetOutputDrawColour(e.currentColour);
    }
    // Counts in measure passes too, so both kinds of pass agree on which bar is the last.
    ending.bars--;
}
