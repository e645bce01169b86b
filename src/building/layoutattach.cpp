// layoutattach.cpp: what travels with a placed rest or chord in its item's
// tokens (slurs, marks, texts and lyrics, chord symbols, fingering, hairpins),
// as extents and slur slots when measuring and as page records when writing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "building/layoutplace.h"
#include "score/tokens.h"
#include "text/chordsymbols.h"

namespace {

// Walks the tokens of one rest or chord and turns what is attached to it into extents above and
// below the staff, or into page records linked from the note's items. PlaceNoteAttachments does
// both jobs, and a non-null items array selects writing. Page tables have fixed room, and records
// that don't fit are dropped and counted in the page's lost array. Open slurs and the last hairpin
// of a staff live in LayoutState, so they carry over from one call to the next. The return value
// is how far, in millimetres, lyrics and chord names run past the right edge.
const double kTextYLimitStaffHeights = 7.0;  // half millimetres per mm of the source staff height
const double kTextHeightMm = 2.0;
const double kTextCharacterMm = 1.0;
const double kLyricWidthScale = 1.4 / 101.6;
const double kChordFrameMm = 10.0;
const double kMarkWidthMm = 3.6;
const double kFingerDigitMm = 2.4;
const double kFingerGapMm = 2.2;
const double kHairpinClearMm = 1.9;
const double kHairpinCutMm = 1.5;
const double kSlurReachMm = 4.0;
const double kSlurClearMm = 0.3;
const double kSlurXShift = 3.25;
const int kLongTextLink = 4096;  // links of long text items are their index + this

// Rounds halves away from zero. The cast truncates toward zero, so negative values need the
// subtraction: -2.5 becomes -3, where adding 0.5 would give -2.
int Nearest(double v) { return v < 0 ? int(v - 0.5) : int(v + 0.5); }

// A text item of either length; false (counted lost) when both tables are full.
bool AppendText(LayoutPageWork& work, const std::wstring& text, int kind, int16_t left, int16_t top,
                int16_t right, int16_t bottom, int16_t baseline, int16_t number, int32_t* link) {
    // Generic, because the short and long text records are different types with the same field
    // names.
    auto fill = [&](auto& item, size_t chars) {
        item = {};
        // Leaves room for the terminator, so a longer text is cut to chars - 1 characters.
        size_t n = std::min(text.size(), chars - 1);
        wmemcpy(item.text, text.data(), n);
        item.text[n] = 0;
        item.requestedType = kind;
        item.type = kind;
        item.left = left;
        item.top = top;
        item.right = right;
        item.bottom = bottom;
        item.baseline = baseline;
        item.style = number;
    };
    // A short text moves on to the long table once the short one is full, but a long text never
    // goes into the short table. The link is taken before the count advances, so it is the new
    // record's index.
    if (text.size() < size_t(kShortTextItemChars) && work.shortTextCount < kPageShortTextRoom) {
        *link = work.shortTextCount;
        fill(work.shortTexts[size_t(work.shortTextCount++)], kShortTextItemChars);
        return true;
    }
    if (work.textCount < kPageTextRoom) {
        *link = work.textCount + kLongTextLink;
        fill(work.texts[size_t(work.textCount++)], kTextItemChars);
        return true;
    }
    work.lost[kLostTexts]++;
    return false;
}

// Maps a token's subcode to the type stored in the text record and the type of the item that links
// to it.
struct TextKind {
    int subCode, kind, item;
};
const TextKind kPlainTexts[] = {
    {kTextMisc,         9,  24},
    {kTextLyric,        13, 19},
    {kTextRehearsal,    23, 28},
    {kTextCodaSign,     19, 25},
    {kTextSegnoSign,    20, 26},
    {kTextRepeatEnding, 21, 27},
    {kTextExpression,   6,  20},
    {kTextTechnique,    7,  21},
    {kTextTempo,        8,  22},
};

// Null sends the caller on to the branches for chord symbols, fingering and hairpins, which aren't
// in the table.
const TextKind* PlainTextKind(int subCode) {
    for (const TextKind& k : kPlainTexts)
        if (k.subCode == subCode) return &k;
    return nullptr;
}

const LayoutSlurHeights* HandwrittenSlur(const LayoutHandwritingContext* hw, const TrackItem& item,
                                         int offset) {
    if (!hw) return nullptr;
    // Matched by the address of the token buffer and the offset in it, so the context must refer
    // to the same buffer as the item, not to a copy.
    for (int i = 0; i < hw->count; i++)
        if (hw->slurs[i].tokens == item.tokens && hw->slurs[i].offset == offset) return &hw->slurs[i];
    return nullptr;
}

}  // namespace

double PlaceNoteAttachments(const LayoutPassValues& pv, const TrackItem* item, NoteItem* items,
                            int16_t* itemCount, LayoutState& st, int t, int s, int v, int y1, int y2,
                            int left, int right, int startOffset) {
    const bool writing = items != nullptr;
    LayoutPageWork* work = pv.work;
    const StaveRecord* stave = LayoutStaveOf(work, t, s);
    if (!item) return 0;
    if (writing && (!work || !stave || !itemCount)) return 0;
    const LayoutParameters& lp = CurrentLayout;
    const double H = lp.staffHeight;
    const double Href = lp.referenceStaffHeight;
    // Scales vertical offsets from the source staff size to the current one: 60 over 80 gives
    // 0.75. Horizontal offsets are used unscaled.
    const double k = Href != 0 ? H / Href : 1.0;
    const double res = lp.resolution;
    const int o = lp.firstStaveLeft;
    auto mmToPx = [](double m) { return int(LayoutMmToPixels(m)); };
    auto halfMmPx = [&](int hm) { return hm * res / 25.4 * 0.5; };
    const int top = stave ? stave->top : 0, bottom = stave ? stave->bottom : 0;
    const int middle = (top + bottom) / 2;

    // Undoes the staff scaling of the distance from the first stave's left edge and converts to
    // millimetres. With o 100, left 340, staff height 64 and resolution 254, it is 240 / 8 + 100 =
    // 130 pixels, or 13 mm.
    const double xl = ((left - o) / (H * 0.75 / 6.0) + o) / res * 25.4;
    const int bar = std::clamp(st.currentBar, 0, kMaxLayoutBars - 1);
    // Offsets are kept in half millimetres, hence the factor 2. When measuring, the large value
    // stands for no right limit.
    const int R =
        writing ? int(2.0 * (st.barStartX[bar] + pv.lineStart + pv.rightWidening - xl - 2.0) + 0.5) : 65536;
    // Subtracting 0.5 rounds a negative limit to the nearest: a limit of 10 mm for a note at 13 mm
    // gives -6.5, which truncates to -6.
    const int L = int(2.0 * (pv.leftLimitX - xl) - 0.5);
    ExtentEntry* aboveList = st.above[t][s];
    ExtentEntry* belowList = st.below[t][s];
    int16_t* aboveCount = &st.aboveCount[t][s];
    int16_t* belowCount = &st.belowCount[t][s];
    // Null outside the writing pass, so repeated measuring has no page on which to count lost
    // extents.
    LayoutPageWork* lossTo = pv.write ? work : nullptr;
    const int version = ScoreFormatVersion;

    double result = 0;
    const uint8_t* tokens = item->tokens;
    const int32_t end = item->tokenLength;
    if (!tokens || end <= 0) return 0;
    for (int32_t at = std::max(0, startOffset); at < end; at = NextTokenOffset(tokens, at, end)) {
        // A token that would run past the item's end stops the walk, so no bytes beyond it are
        // read.
        if (!TokenFitsBefore(tokens, at, end)) break;
        // A full item array ends the whole walk, so slurs in later tokens aren't opened either.
        if (writing && *itemCount >= kMaxNoteItems) break;
        const uint8_t* tk = tokens + at;
        const int kind = TokenKindField::Get(tk);
        const int tokenLength = ScoreTokenLength(tk);

        if (kind == kTextToken) {
            // Measuring records that the staff carries text; the justifying pass relies on that
            // flag and gives up on a staff still marked empty.
            if (pv.pass == kLayoutMeasuring) st.staffEmpty[t][s] = 0;
            if (pv.pass == kLayoutJustifying && st.staffEmpty[t][s]) return 0;
            const int sub = TextToken::SubCode::Get(tk);
            const int header = TextHeaderBytes(version);
            const uint8_t* payload = tk + header;
            const int payloadLength = tokenLength - header;
            if (payloadLength < 2) continue;
            const int xOffset = SignMagnitude7(payload[0]);
            const int yOffset = SignMagnitude7(payload[1]);

            if (const TextKind* plain = PlainTextKind(sub)) {
                const bool lyric = sub == kTextLyric;
                const bool ending = sub == kTextRepeatEnding;
                // A repeat ending has one more byte, its number, between the offsets and the
                // characters.
                int skip = 2 + (ending ? 1 : 0);
                if (payloadLength < skip) continue;
                const int number = ending ? payload[2] : 0;
                // The size of a character depends on the format version. A payload of 12 bytes
                // with two-byte characters leaves 5 after the two offsets.
                const int chars = (payloadLength - skip) / TextCharacterBytes(version);
                std::wstring text = CopyTextTokenString(payload + skip, chars, false);
                int x = std::max(xOffset, L);
                // A lyric never starts left of its note and has no right limit. For other texts
                // the right limit is applied last, so it wins if the two limits cross.
                x = lyric ? std::max(x, 0) : std::min(x, R);
                const double yLimit = kTextYLimitStaffHeights * (Href != 0 ? Href : H);
                const double y = std::clamp(double(yOffset), -yLimit, yLimit);
                if (lyric) {
                    const int w = MeasureLayoutText(text.c_str(), kLayoutLyricStyle);
                    const int scaled = int(w * res * kLyricWidthScale + 0.5);
                    // Overhang past the right edge in millimetres. With left 200, width 120, right
                    // 230 and resolution 254, it is 90 pixels or 9 mm, plus the offset turned from
                    // half millimetres into millimetres.
                    result = std::max(result, (left + scaled - right) * 25.4 / res + x * 0.5);
                }
                const int textLeft = left + Nearest(halfMmPx(x));
                const int count = int(text.size());
                if (writing) {
                    // Text offsets count upward from the middle of the staff while page y grows
                    // downward, hence the subtraction.
                    const int baseline = middle - Nearest(k * y * res / 25.4 * 0.5);
                    int32_t link = 0;
                    // The item is added only if the text found room, so no item links to a missing
                    // record.
                    if (AppendText(*work, text, plain->kind, int16_t(textLeft),
                                   int16_t(baseline - mmToPx(kTextHeightMm)),
                                   int16_t(textLeft + mmToPx(count * kTextCharacterMm)), int16_t(baseline),
                                   int16_t(baseline), int16_t(number), &link))
                        AddAttachedItem(items, itemCount, int16_t(plain->item), link, work);
                } else {
                    const double ypx = y * res / 25.4 * 0.5;
                    const int textRight = textLeft + mmToPx(count * kTextCharacterMm);
                    // Extents count outward from the staff's edge, so half the staff height comes
                    // off. With height 40, a scaled offset of 50 and resolution 254, that is 50 -
                    // 20 - 5 = 25. An offset of 0 goes to the list below.
                    if (y > 0)
                        AddExtentEntry(aboveList, aboveCount, textLeft, textRight,
                                       Nearest(k * ypx - 0.5 * H - 0.5 * res / 25.4), lossTo);
                    else
                        AddExtentEntry(belowList, belowCount, textLeft, textRight,
                                       Nearest(-k * ypx - 0.5 * H - 2.0 * res / 25.4), lossTo);
                }
            } else if (sub == kTextChordSymbol) {
                if (payloadLength < 5) continue;
                const uint8_t F = payload[2], b1 = payload[3], b2 = payload[4];
                std::wstring chordText;
                if ((F & 2) && payloadLength >= 7) {
                    const uint8_t c1 = payload[5], c2 = payload[6];
                    // Two bytes pack three numbers of 5, 6 and 5 bits, the middle one split across
                    // both. For example, 0x45 and 0x0A give 5, 18 and 1.
                    chordText = GetChordSymbolText(c1 & 31, (c1 >> 5) | ((c2 & 7) << 3), c2 >> 3);
                }
                const int x = std::max(xOffset, L);
                if (!chordText.empty()) {
                    const int w = MeasureLayoutText(chordText.c_str(), kLayoutChordSymbolStyle);
                    const int scaled = int(w * res * kLyricWidthScale + 0.5);
                    result = std::max(result, (left + scaled - right) * 25.4 / res + x * 0.5);
                }
                const int frameLeft = left + Nearest(halfMmPx(x));
                const int frameRight = frameLeft + mmToPx(kChordFrameMm);
                const double ypx = yOffset * res / 25.4 * 0.5;
                if (writing) {
                    // Only the frame is dropped when the table is full; the walk goes on with the
                    // next token.
                    if (work->guitarFrameCount >= kPageFrameRoom) {
                        work->lost[kLostFrames]++;
                        continue;
                    }
                    const int32_t index = work->guitarFrameCount++;
                    GuitarFrameRecord& g = work->guitarFrames[size_t(index)];
                    g = {};
                    // Bit 0 of the flags says that fret data is present. The six strings take 3
                    // bits each, running from the top two bits of the flags through both following
                    // bytes, which makes exactly 18 bits.
                    if (F & 1) {
                        g.firstFret = uint8_t((F >> 2) & 15);
                        g.strings[0] = uint8_t((F >> 6) | ((b1 & 1) << 2));
                        g.strings[1] = uint8_t((b1 >> 1) & 7);
                        g.strings[2] = uint8_t((b1 >> 4) & 7);
                        g.strings[3] = uint8_t((b1 >> 7) | ((b2 & 3) << 1));
                        g.strings[4] = uint8_t((b2 >> 2) & 7);
                        g.strings[5] = uint8_t((b2 >> 5) & 7);
                    } else {
                        // Lies outside the 0 to 15 that four bits can hold, so it can't be
                        // mistaken for a stored fret.
                        g.firstFret = 0xFF;
                    }
                    // The name field holds 16 characters, unterminated when full.
                    size_t n = std::min(chordText.size(), std::size(g.chordName));
                    wmemcpy(g.chordName, chordText.data(), n);
                    g.left = int16_t(frameLeft);
                    g.right = int16_t(frameRight);
                    g.bottom = int16_t(middle - Nearest(k * ypx));
                    // Derived from the bottom edge, which therefore has to be set first.
                    g.top = int16_t(g.bottom - mmToPx(kChordFrameMm));
                    AddAttachedItem(items, itemCount, 176, index, work);
                } else if (yOffset > 0) {
                    AddExtentEntry(aboveList, aboveCount, frameLeft, frameRight, Nearest(k * ypx - 0.5 * H),
                                   lossTo);
                } else {
                    AddExtentEntry(belowList, belowCount, frameLeft, frameRight,
                                   Nearest(-k * ypx - 0.5 * H - 2.0 * res / 25.4), lossTo);
                }
            } else if (sub == kTextFingering) {
                int digits[10], n = 0;
                // Five bytes hold up to ten digits, the low half of each byte first, and a zero
                // half is skipped: 0x31 gives 1, then 3.
                for (int b = 0; b < 5 && 2 + b < payloadLength; b++) {
                    const int low = payload[2 + b] & 15, high = payload[2 + b] >> 4;
                    if (low) digits[n++] = low;
                    if (high) digits[n++] = high;
                }
                if (n == 0) continue;
                // Two digits need 2.4 * 2 + 2.2 = 7 mm.
                const int reach = mmToPx(kFingerDigitMm * n + kFingerGapMm);
                if (writing) {
                    const int W = std::min(top, y1);
                    // One token can add several items, so the room is checked again here for each
                    // digit.
                    for (int d = 0; d < n && *itemCount < kMaxNoteItems; d++) {
                        int32_t link = 0;
                        if (AppendText(*work, std::to_wstring(digits[d]), 16, int16_t(left),
                                       int16_t(W - reach), int16_t(left + mmToPx(kMarkWidthMm)), 0, 0, 0,
                                       &link))
                            AddAttachedItem(items, itemCount, 31, link, work);
                    }
                } else {
                    // Here y1 is a height that grows outward like other extents, while the writing
                    // branch treats it as a page coordinate.
                    AddExtentEntry(aboveList, aboveCount, left, left + mmToPx(kMarkWidthMm), y1 + reach,
                                   lossTo);
                }
            } else if (sub == kTextCrescendo || sub == kTextDiminuendo) {
                if (payloadLength < 2 + 7) continue;
                const uint8_t* h = payload + 2;
                // The low byte is signed and the top bit of the second byte negates the whole:
                // 0x10 and 0x81 give -(16 + 256) = -272.
                int dx = int8_t(h[0]) + (h[1] & 127) * 256;
                if (h[1] & 0x80) dx = -dx;
                const int dy1 = SignMagnitude7(h[2]);
                // The low byte is signed here as well, so 0xF0 followed by 1 gives 256 - 16 = 240.
                const int length = h[4] * 256 + int8_t(h[3]);
                const int dy2 = SignMagnitude7(h[5]);
                const int opening = int8_t(h[6]);
                const int x1 = left + Nearest(halfMmPx(dx));
                const float shifted = float(pv.hairpinEndX + 0.5) * float(res) / 25.4f - float(o);
                // The reverse of the conversion for xl: it takes the end limit from millimetres
                // back to scaled page pixels, so the hairpin can't run beyond it.
                const int endPage = int(float(double(shifted) * (H * 0.75 / 6.0)) + float(o));
                const int x2 = std::min(x1 + Nearest(halfMmPx(length)), endPage);
                if (writing) {
                    if (work->hairpinCount >= kPageHairpinRoom) {
                        work->lost[kLostHairpins]++;
                        continue;
                    }
                    const int32_t index = work->hairpinCount++;
                    HairpinRecord& hp = work->hairpins[size_t(index)];
                    hp = {};
                    hp.x0 = int16_t(x1);
                    hp.y0 = int16_t(middle + Nearest(k * halfMmPx(dy1)));
                    hp.x1 = int16_t(x2);
                    hp.y1 = int16_t(middle + Nearest(k * halfMmPx(dy2)));
                    hp.staveMidY = middle;
                    // A signed opening in the byte (the assembly reads it signed).
                    hp.halfOpening = uint8_t(int8_t(Nearest(k * halfMmPx(opening))));
                    hp.flags = 1;
                    // A hairpin that starts while the previous one on the same
                    // side still runs ends that one just before it.
                    const int32_t previous = st.staffWork[t][s] - 1;
                    // staffWork holds the index plus one, so 0 means that this staff has no
                    // earlier hairpin.
                    if (previous >= 0 && previous < index) {
                        HairpinRecord& old = work->hairpins[size_t(previous)];
                        const int oldSide = old.y1 - middle;
                        if ((dy2 < 0 && oldSide < 0) || (dy2 > 0 && oldSide > 0)) {
                            // Ends the old hairpin 1.5 mm before the new one and only ever
                            // shortens it. For a start at 500 and resolution 254 the cut is 485:
                            // an end at 520 moves there, one at 470 stays.
                            const int cut = int(x1 - res * kHairpinCutMm / 25.4);
                            if (cut <= old.x1) old.x1 = int16_t(cut);
                        }
                    }
                    st.staffWork[t][s] = index + 1;
                    AddAttachedItem(items, itemCount, int16_t(sub == kTextCrescendo ? 160 : 161), index,
                                    work);
                } else {
                    const double dyPx = halfMmPx(dy1);
                    const double clear = res * kHairpinClearMm / 25.4;
                    // Hairpin offsets grow downward, unlike those of texts, so positive ones
                    // belong to the list below.
                    if (dy1 >= 0)
                        AddExtentEntry(belowList, belowCount, x1, x2, Nearest(k * dyPx - 0.5 * H - clear),
                                       lossTo);
                    else
                        AddExtentEntry(aboveList, aboveCount, x1, x2, Nearest(-k * dyPx - 0.5 * H - clear),
                                       lossTo);
                }
            }
            continue;
        }

        // Five bytes are required because the slur branch reads up to tk[4].
        if (kind != kAttributeToken || tokenLength < 5) continue;
        const int sub = AttributeToken::SubCode::Get(tk);
        if (sub == 10 || sub == 12) {
            int code = 0;
            // Values 0 and 1 give items 208 and 209; under subcode 12, values 0 to 4 give 211 to
            // 215.
            if (sub == 10 && tk[3] <= 1) code = 208 + tk[3];
            if (sub == 12 && tk[3] <= 4) code = 211 + tk[3];
            const bool markAbove = sub == 12;
            if (writing) {
                // Page y grows downward, so the smaller value clears both staff and chord above,
                // and the larger one clears them below.
                const int y = markAbove ? std::min(top, y1) : std::max(bottom, y2);
                if (AddAttachedItem(items, itemCount, int16_t(code), -1, work)) {
                    NoteItem& a = items[*itemCount - 1];
                    a.left = int16_t(left);
                    a.right = int16_t(left + mmToPx(kMarkWidthMm));
                    a.top = int16_t(markAbove ? y - mmToPx(2.4) : y + mmToPx(7.0));
                    a.bottom = int16_t(markAbove ? y - mmToPx(1.6) : y + mmToPx(6.2));
                }
            } else {
                AddExtentEntry(aboveList, aboveCount, left, left + mmToPx(kMarkWidthMm), y1 + mmToPx(2.4),
                               lossTo);
            }
        } else if (sub == 1) {
            // Opening the slur in both calls of a writing pass would use up two slots for it.
            if (!writing && pv.write) continue;  // the writing call handles it
            int slot = -1;
            for (int q = 0; q < kSlurSlots && slot < 0; q++)
                if (!st.slurOpen[t][s][v][q]) slot = q;
            if (slot < 0) {
                if (writing) work->lost[kLostSlurSlots]++;
                continue;
            }
            // For example, tk[1] = 4 and tk[2] = 1 give (32 + 4) * 8 = 288. The two top bits of
            // tk[2] are left out.
            const int32_t span = ((tk[2] & 63) * 32 + tk[1]) * 8;
            const int direction = SignMagnitude7(tk[4]);
            st.slurEnd[t][s][v][slot] = span + DottedLength(*item);
            st.slurOpen[t][s][v][slot] = 1;
            // Clears what an earlier slur left in this slot, so its extent entry isn't taken for
            // this one's.
            st.slurExtentEntry[t][s][v][slot] = kNoSlurExtent;
            const int x = Nearest((left + right) / 2 + kSlurXShift);
            // Without handwritten heights a slur adds no extent when measuring, and when writing
            // its left end is set from the chord's edges.
            const LayoutSlurHeights* hand = HandwrittenSlur(pv.handwriting, *item, at);
            if (writing) {
                if (work->slurCount >= kPageSlurRoom) {
                    work->lost[kLostSlurs]++;
                    continue;
                }
                const int32_t index = work->slurCount++;
                SlurRecord& sr = work->slurs[size_t(index)];
                sr = {};
                sr.leftX = int16_t(x);
                sr.rightX = int16_t(Nearest(right + res * kSlurReachMm / 25.4));
                sr.apexPos = tk[3];
                // Stored as a magnitude with the sign in the top bit: -5 becomes 0x85.
                sr.bulge = uint8_t(std::abs(direction) | (direction < 0 ? 0x80 : 0));
                if (hand) {
                    const double mid = (top + bottom) * 0.5;
                    sr.leftY = int16_t(int(k * res * hand->f[2] / 25.4 + mid + 0.5));
                    sr.rightY = int16_t(int(k * res * hand->f[3] / 25.4 + mid + 0.5));
                } else {
                    // A negative direction starts the slur 2 pixels above the chord, any other 2
                    // pixels below it.
                    sr.leftY = int16_t(direction < 0 ? y1 - 2 : y2 + 2);
                    sr.rightY = -1;
                }
                if (AddAttachedItem(items, itemCount, 163, index, work)) {
                    // Together with the item's index, the note count lets the slur's item be
                    // located again after this call.
                    st.slurRecord[t][s][v][slot] = work->noteCount;
                    st.slurAttached[t][s][v][slot] = *itemCount - 1;
                }
            } else if (hand) {
                const double clear = res * kSlurClearMm / 25.4;
                // Handwritten heights are measured from the staff's middle and grow downward, so a
                // negative left end reaches above.
                if (hand->f[2] < 0) {
                    int e = AddExtentEntry(aboveList, aboveCount, x, int(x + kSlurXShift),
                                           Nearest(k * -hand->f[2] * res / 25.4 - 0.5 * H + clear), lossTo);
                    if (e >= 0) {
                        st.slurExtentEntry[t][s][v][slot] = uint16_t(e);
                        st.slurExtentSide[t][s][v][slot] = 1;
                    }
                }
                // If the slur also has an entry above, this one replaces it in the slot, though
                // both extents stay in their lists.
                if (hand->f[3] > 0) {
                    int e = AddExtentEntry(belowList, belowCount, x, int(x + kSlurXShift),
                                           Nearest(k * hand->f[3] * res / 25.4 - 0.5 * H + clear), lossTo);
                    if (e >= 0) {
                        st.slurExtentEntry[t][s][v][slot] = uint16_t(e);
                        st.slurExtentSide[t][s][v][slot] = 0;
                    }
                }
            }
        }
    }
    return std::max(0.0, result);
}
