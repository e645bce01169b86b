// textsymbols.cpp: texts as ink (see textsymbols.h).
#include "handwriting/symbols/textsymbols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "foundation/windowslots.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/itemoperations.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/textwords.h"
#include "midi/midiutils.h"
#include "platform/qhw/qhwrecords.h"
#include "render/fonts.h"
#include "render/textstyles.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "text/chordsymbols.h"
#include "text/interpretation.h"

namespace {

// Each text becomes a rectangle stroke whose link carries the words or, for a chord symbol, three
// indexes. Adding one follows a common route under the store's lock: pick the bar, measure the
// text, place it, append the rectangle, then attach and fill the link. Typed texts are classified
// and split before they take that route, and score tokens are unpacked first.
// BarTextsToPageRecords later walks a bar's committed strokes and turns their links into page
// records. The hooks kept here join typing to the shell and are read without a lock, so they
// belong to the UI thread.
TextEntryHooks gTextEntry;

const int32_t kChordPayloadBytes = 36;
const int32_t kChordBoxAt = 16;
// One character of a TextItem is kept back for the terminating zero; Cut and CopyText both depend
// on it.
const int32_t kMaxTypedChars = kTextItemChars - 1;
const wchar_t kEnterTextPrompt[] = L"Enter Lyrics/Dynamics/=Tempo/.Technique/Tuplet";
const wchar_t kEditTextPrompt[] = L"Edit Lyric/Dynamic/\n=Tempo/.Technique/Tuplet";
const wchar_t kTupletHint[] =
    L"Important: Scrivlet adds tuplets automatically once a bar is complete.\n\nTuplet numbers need adding "
    L"only when there are multiple possible interpretations of the rhythm.";

bool IsTextKind(int32_t kind) { return kind >= kFirstTextLink && kind <= kLastTextLink; }

// Null stands for the current part's current bar. The answer is still null when that part has no
// track or the track no current bar, so callers test it again.
InkBar* TextBarOrCurrent(InkBar* bar) {
    if (bar) return bar;
    NoteTrack* track = InkPartAt(kCurrentInkPart);
    return track ? track->currentBar : nullptr;
}

// A bar that FindPartOfBar cannot place (a negative answer) is treated as one of the current part,
// so the result can go straight to PartStaffSpace.
int32_t PartOf(const InkBar* bar) {
    const int32_t part = FindPartOfBar(bar);
    return part >= 0 ? part : kCurrentInkPart;
}

const PartStaffGeometry& BarGeometry(const InkBar& bar) { return StaffGeometryForCount(bar.staffCount); }

// The style decides the measured size and so the rectangle. For a chord symbol it also depends on
// where the panel sits at the moment of measuring: top and bottom placements use the plain style.
int TextStyleOfKind(int32_t kind) {
    if (kind == kExpressionTextLink) return kExpressionTextStyle;
    if (kind == kChordSymbolLink)
        return HandwritingPlacement == kPanelAtTop || HandwritingPlacement == kPanelAtBottom
                   ? kPlainTextStyle
                   : kChordSymbolTextStyle;
    return kPlainTextStyle;
}

// Null becomes an empty string, and a longer text loses its end, so what is measured is exactly
// what fits the TextItem.
std::wstring Cut(const wchar_t* text) {
    std::wstring s = text ? text : L"";
    if (s.size() > size_t(kMaxTypedChars)) s.resize(size_t(kMaxTypedChars));
    return s;
}

// A new four-point stroke at the end of the bar's committed strokes, the
// rectangle (x, y) to (x + w, y + h) clockwise from its top left.
InkStroke* AppendRectangle(InkBar* bar, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!AppendStroke(4, bar, true)) return nullptr;
    InkStroke* stroke = bar->lastStroke;
    // BarTextsToPageRecords stops at committedStroke, so a rectangle left behind that mark would
    // not be read as a text.
    bar->committedStroke = stroke;
    stroke->points[0] = {x, y};
    stroke->points[1] = {x + w, y};
    stroke->points[2] = {x + w, y + h};
    stroke->points[3] = {x, y + h};
    return stroke;
}

// A link of `kind` with a zeroed payload of its size; the stroke leaves the
// bar when none can be had.
bool LinkNewText(InkBar* bar, InkStroke* stroke, int32_t kind) {
    // Both blocks are requested before either is tested, which leaves one failure path:
    // free(nullptr) does nothing, so it does not matter which request failed.
    auto* link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
    void* payload = std::calloc(1, size_t(StrokeLinkPayloadSize(kind)));
    if (!link || !payload) {
        std::free(link);
        std::free(payload);
        UnlinkStroke(bar, stroke);
        FreeStroke(stroke);
        return false;
    }
    // The link is filled in before the stroke gets it, and from then on both blocks are reached
    // through the stroke.
    link->kind = kind;
    link->payload = payload;
    stroke->link = link;
    return true;
}

// Chord symbols give null because their payload holds indexes rather than a TextItem; reading one
// as characters would be meaningless. Callers that have already ruled out chords and missing
// payloads may use the result directly.
const TextItem* TextPayload(const InkStroke& stroke) {
    if (!stroke.link || !stroke.link->payload || !IsTextKind(stroke.link->kind) ||
        stroke.link->kind == kChordSymbolLink)
        return nullptr;
    return static_cast<const TextItem*>(stroke.link->payload);
}

void CopyText(TextItem* item, const std::wstring& text) {
    // Clearing first matters when a shorter text replaces a longer one, and it leaves the last
    // character zero, since wcsncpy adds no terminator when the text fills its limit.
    std::memset(item->text, 0, sizeof item->text);
    std::wcsncpy(item->text, text.c_str(), size_t(kMaxTypedChars));
}

// A whole text of one or two digits: its value, else 0.
int32_t TupletNumberOf(const std::wstring& text) {
    // Zero doubles as "no tuplet": "7" gives 7, while "1", "12" and "3a" give 0 and are handled as
    // ordinary text.
    if (text.empty() || text.size() > 2) return 0;
    int32_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        value = value * 10 + (c - L'0');
    }
    return value >= 2 && value <= 10 ? value : 0;
}

// Syllables end at a space (dropped) or after a hyphen (kept).
std::vector<std::wstring> Syllables(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::wstring current;
    for (wchar_t c : text) {
        if (c == L' ') {
            // The test for an empty piece swallows repeated spaces and a space after a hyphen:
            // "glo- ri-a  in" gives "glo-", "ri-", "a" and "in".
            if (!current.empty()) out.push_back(current);
            current.clear();
            continue;
        }
        current += c;
        if (c == L'-') {
            out.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

// ---- Page records ----------------------------------------------------------------

InkTextRecord TextRecordOf(const wchar_t* text, const InkBox& box) {
    // The record starts zeroed and the copy stops one character short, so the text stays
    // terminated even when it is cut.
    InkTextRecord record{};
    std::wcsncpy(record.text, text, size_t(kTextItemChars - 1));
    record.left = box.left;
    record.top = box.top;
    record.right = box.right;
    record.bottom = box.bottom;
    return record;
}

// A bar without a bar line record counts as having neither, so callers may pass the lookup's
// result untested.
bool IsRepeatOrEnding(const uint8_t* line) {
    return line && (RecordWord(line, kQHWBarlineRepeat) != 0 || line[kQHWBarlineEnding] != 0);
}

// The number of the ending that starts in `bar` (its bar before closes with
// an ending or an end repeat) and how many bars it spans.
int32_t EndingNumber(InkBar* bar, InkBar* before, int32_t* barCount) {
    *barCount = 1;
    // The walk forward stops at the first bar closed by a repeat or an ending and counts that bar
    // too. With an end repeat closing the third bar, barCount is 3 and the number is 1. When
    // nothing closes the span, it runs to the last bar.
    int32_t number = 0;
    for (InkBar* b = bar; b; b = b->next) {
        const uint8_t* line = GetBarlineRecord(b);
        if (IsRepeatOrEnding(line)) {
            if (RecordWord(line, kQHWBarlineRepeat) == 1) number = 1;
            break;
        }
        if (b->next) ++*barCount;
    }
    if (number == 1) return 1;
    // Otherwise the number comes from the bar lines behind, starting at 2. An ending value of 2
    // adds one, while a value of 1 or the first ink bar takes one off and ends the walk. Meeting a
    // 2 and then a 1 gives 2, 3, 2.
    number = 2;
    for (InkBar* b = before; b; b = b->previous) {
        if (IsFirstInkBar(b)) {
            number--;
            break;
        }
        const uint8_t* line = GetBarlineRecord(b);
        if (!line) continue;
        if (line[kQHWBarlineEnding] == 2) number++;
        if (line[kQHWBarlineEnding] == 1) {
            number--;
            break;
        }
    }
    // Keeps the printed number at 1 or more whatever the walk subtracted.
    return std::max<int32_t>(number, 1);
}

}  // namespace

void SetTextEntryHooks(const TextEntryHooks& hooks) { gTextEntry = hooks; }
TextEntryHooks GetTextEntryHooks() { return gTextEntry; }

// ---- Measuring and placing ------------------------------------------------------------

int32_t MeasureTextItem(const wchar_t* text, int32_t kind, SIZE* size) {
    // These sizes stand for an empty text and for any failure to get a device context, a font or
    // an extent, so callers need no error path.
    SIZE measured{150, 60};
    const std::wstring s = Cut(text);
    HWND window = HandwritingWindow;
    HDC dc = GetDC(window);
    if (dc && !s.empty()) {
        wchar_t face[kTextStyleFaceChars] = L"Times New Roman";
        int height = 0, width = 0, bits = 0;
        GetTextStyleFont(face, &height, &width, &bits, TextStyleOfKind(kind));
        HFONT font =
            CreateScaledFont(dc, face, height * 36, width == height ? 0 : width * 36, bits, false, false);
        if (font) {
            // GDI wants a font deselected before it is deleted, hence the old object is put back
            // ahead of DeleteObject.
            HGDIOBJ kept = SelectObject(dc, font);
            SIZE extent{};
            if (GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &extent)) measured = extent;
            SelectObject(dc, kept);
            DeleteObject(font);
        }
    }
    if (dc) ReleaseDC(window, dc);
    // The height is cut to two thirds and rounded, the width left alone: 90 becomes 60, and 50
    // becomes 33. The fallback height goes through this as well, 60 becoming 40.
    measured.cy = LONG(std::floor(measured.cy / 1.5 + 0.5));
    if (size) *size = measured;
    return measured.cy;
}

int32_t AddTextInk(InkBar* bar, const wchar_t* text, int32_t kind, int32_t x, int32_t y, bool absoluteX) {
    // Chord symbols are turned away because the payload is written as a TextItem below;
    // AddChordSymbolInk makes those.
    if (!IsTextKind(kind) || kind == kChordSymbolLink) return 0;
    InkStoreLock lock;
    bar = TextBarOrCurrent(bar);
    if (!bar) return 0;
    const std::wstring s = Cut(text);
    SIZE size;
    const int32_t height = MeasureTextItem(s.c_str(), kind, &size);
    // The rectangle's points are bar-local, so a part x is converted once here; callers that
    // already hold a bar-local x must say so or it would be shifted twice.
    if (!absoluteX) x = BarLocalX(bar, x);
    const PartStaffGeometry& geometry = BarGeometry(*bar);
    const int32_t areaHeight = geometry.height;
    if (y < 0) {
        // An expression sits a little above the middle of the gap between the two staves. With the
        // upper staff ending at 120, the lower starting at 200 and a height of 40, y is 160 - 24 =
        // 136.
        if (kind == kExpressionTextLink && geometry.staffCount >= 2)
            y = int32_t(std::lround(
                (GeometryStaff(geometry, 1).top + GeometryStaff(geometry, 0).bottom) / 2.0 - 0.6 * height));
        else if (kind == kTempoTextLink)
            y = 0;
        else
            y = areaHeight - height;
    }
    // Applies to a y given by the caller too: a text of height 40 asked for at 380 in an area of
    // 400 moves up to 360.
    if (y + height > areaHeight) y = areaHeight - height;
    InkStroke* stroke = AppendRectangle(bar, x, y, size.cx, height);
    if (!stroke || !LinkNewText(bar, stroke, kind)) return 0;
    auto* item = static_cast<TextItem*>(stroke->link->payload);
    CopyText(item, s);
    // The geometry is refreshed last, when the rectangle, the link and its text are all in place.
    RefreshLinkGeometry(stroke, bar, false);
    // The width serves two callers: AddTypedTextInk spaces the next syllable with it, and
    // WriteTextTokenInk takes anything above 0 as success.
    return size.cx;
}

bool AddChordSymbolInk(InkBar* bar, int32_t root, int32_t suffix, int32_t bass, int32_t x, int32_t y,
                       bool absoluteX) {
    InkStoreLock lock;
    bar = TextBarOrCurrent(bar);
    if (!bar) return false;
    // The spelled name is needed just for measuring; the link stores the three indexes, and the
    // name is not kept with the ink.
    const wchar_t* text = GetChordSymbolText(root, suffix, bass);
    SIZE size;
    const int32_t height = MeasureTextItem(text, kChordSymbolLink, &size);
    if (!absoluteX) x = BarLocalX(bar, x);
    const int32_t areaHeight = BarGeometry(*bar).height;
    // A negative y means the top here, not a place of the kind's own as in AddTextInk. A symbol
    // taller than the whole area also ends at 0.
    y = std::max(y, 0);
    if (y + height > areaHeight) y = std::max(0, areaHeight - height);
    InkStroke* stroke = AppendRectangle(bar, x, y, size.cx, height);
    if (!stroke || !LinkNewText(bar, stroke, kChordSymbolLink)) return false;
    auto* payload = static_cast<uint8_t*>(stroke->link->payload);
    // BarTextsToPageRecords reads the indexes back from these same offsets, 0, 4 and 8, so both
    // places must change together.
    SetRecordWord(payload, 0, root);
    SetRecordWord(payload, 4, suffix);
    SetRecordWord(payload, 8, bass);
    // Ties the layout to the payload size: a box of 16 bytes at 16 and 4 bytes after it make 36.
    static_assert(kChordBoxAt + 16 + 4 == kChordPayloadBytes);
    RefreshLinkGeometry(stroke, bar, false);
    return true;
}

bool AddTypedTextInk(InkBar* bar, const wchar_t* text, int32_t x) {
    const std::wstring s = Cut(text);
    if (s.empty()) return false;
    {
        InkStoreLock lock;
        // Noted before bar is replaced, because the track's current bar may move on only when the
        // caller named no bar.
        const bool current = !bar;
        bar = TextBarOrCurrent(bar);
        if (bar && IsFirstInkBar(bar)) {
            bar = bar->next;
            NoteTrack* track = InkPartAt(kCurrentInkPart);
            if (bar && current && track) track->currentBar = bar;
        }
        if (!bar) return false;
        const int32_t kind = ClassifyTextKind(s);
        // A digit text has no letters and so classifies as plain; without this separate test, "3"
        // would be set under a note like a lyric instead of staying at x.
        const int32_t tuplet = TupletNumberOf(s);
        const double space = PartStaffSpace(0, PartOf(bar));
        if (kind == kPlainTextLink && !tuplet) {
            // -1 marks that no syllable has been placed yet, which selects the search from the
            // typed position.
            int32_t previousX = -1, previousWidth = 0;
            for (const std::wstring& syllable : Syllables(s)) {
                int32_t at;
                if (previousX < 0) {
                    at = FindNearestNoteX(bar, BarLocalX(bar, x), false);
                    // A negative answer means no note was found, and the syllable stays where the
                    // user typed it.
                    if (at < 0) at = x;
                } else {
                    // Searching from three quarters of a space past the last syllable keeps two
                    // syllables off the same note. With a space of 20 and the last at 100, the
                    // search starts at 115. If no note follows and the last was 50 wide, the next
                    // goes to 100 + 50 + 10 = 160.
                    const int32_t from = previousX + int32_t(std::lround(0.75 * space));
                    at = FindNearestNoteX(bar, BarLocalX(bar, from), true);
                    if (at < 0) at = previousX + previousWidth + int32_t(std::lround(0.5 * space));
                }
                previousWidth = AddTextInk(bar, syllable.c_str(), kPlainTextLink, at, -1, false);
                previousX = at;
            }
        } else if (kind == kExpressionTextLink) {
            SIZE size;
            // Measured ahead of AddTextInk, which measures again, because the width is needed to
            // centre the expression on x.
            MeasureTextItem(s.c_str(), kind, &size);
            AddTextInk(bar, s.c_str(), kind, x - size.cx / 2, -1, false);
        } else {
            AddTextInk(bar, s.c_str(), kind, x, -1, false);
        }
        if (!tuplet) return true;
    }
    // The hint is shown outside the store's lock: its box runs a message loop.
    if (gTextEntry.tupletHintShown && !gTextEntry.tupletHintShown()) {
        if (gTextEntry.showError) gTextEntry.showError(kTupletHint);
        if (gTextEntry.markTupletHintShown) gTextEntry.markTupletHintShown();
    }
    return true;
}

// ---- Texts of a score -------------------------------------------------------------------

bool WriteTextTokenInk(InkBar* bar, const uint8_t* token, const InkBox* inkBox) {
    if (!bar || !token || !inkBox) return false;
    const int32_t x = inkBox->left + 3;
    const int32_t centre = (inkBox->top + inkBox->bottom) / 2;
    // AddTextInk reads a negative y as "choose a place", so a token high above the part is held at
    // 0 to keep its position from being replaced.
    const int32_t y = std::max(centre + 26, 0);
    const bool wide = ScoreFormatVersion >= kFirstWideTextVersion;
    const int sub = TextToken::SubCode::Get(token);
    if (sub == kTextChordSymbol) {
        // A chord symbol carries its name as indexes, not characters.
        const int lead = wide ? 0 : 1;
        // Before the wide format these fields lie one byte earlier: the flag in byte 4 instead of
        // 5, the indexes in 7 and 8 instead of 8 and 9.
        if (!(token[5 - lead] & kChordSymbolHasName)) return false;
        const uint8_t low = token[8 - lead], high = token[9 - lead];
        const int32_t root = low & 0x1f;
        // The three numbers are packed across two bytes, five bits of root, six of suffix and five
        // of bass, with the suffix split over both. For low 0x47 and high 0x1A, root is 7, suffix
        // is 16 | 2 = 18 and bass is 3.
        const int32_t suffix = ((high << 3) & 0x3f) | (low >> 5);
        const int32_t bass = high >> 3;
        return AddChordSymbolInk(bar, root, suffix, bass, x, centre < 2 ? 0 : centre - 1, true);
    }
    wchar_t text[kTextItemChars] = {};
    ReadTextTokenStringExpanded(token, text, kTextItemChars);
    if (!text[0]) return false;
    switch (sub) {
    case kTextLyric: return AddTextInk(bar, text, kPlainTextLink, x, y, true) > 0;
    case kTextExpression: return AddTextInk(bar, text, kExpressionTextLink, x, y, true) > 0;
    case kTextTechnique: {
        // The leading dot is part of the stored text because EditTypedText chooses the kind from
        // the characters alone; ".pizz" stays a technique, "pizz" would become plain.
        const std::wstring marked = L"." + std::wstring(text);
        return AddTextInk(bar, marked.c_str(), kTechniqueTextLink, x, y, true) > 0;
    }
    case kTextTempo: {
        const std::wstring whole = text;
        size_t digits = whole.size();
        while (digits > 0 && whole[digits - 1] >= L'0' && whole[digits - 1] <= L'9') digits--;
        // A tempo ending in digits keeps just those digits, one without them keeps its words:
        // "Quarter = 120" becomes "=120" and "Allegro" becomes "=Allegro".
        const std::wstring marked = L"=" + (digits < whole.size() ? whole.substr(digits) : whole);
        return AddTextInk(bar, marked.c_str(), kTempoTextLink, x, y, true) > 0;
    }
    }
    return false;
}

// ---- A recognised bar's texts ----------------------------------------------------------

void BarTextsToPageRecords(InkBar* bar, ShortTextItem* shortTexts, int32_t* shortCount, TextItem* texts,
                           int32_t* count) {
    if (!bar || !shortTexts || !shortCount || !texts || !count) return;
    InkStoreLock lock;
    InkItemArrays items{shortTexts, *shortCount, texts, *count};
    const PartStaffGeometry& geometry = BarGeometry(*bar);
    const int32_t firstTop = GeometryStaff(geometry, 0).top;
    // The walk includes committedStroke and ends there; strokes after it are not yet part of the
    // bar. Without a committed stroke nothing is read.
    for (InkStroke* s = bar->committedStroke ? bar->firstStroke : nullptr; s;
         s = s == bar->committedStroke ? nullptr : s->next) {
        if (!s->link || !IsTextKind(s->link->kind) || !s->link->payload) continue;
        // Refreshed before the box is read, so the record follows the stroke's present geometry.
        RefreshLinkGeometry(s, bar, false);
        const InkBox box = LinkBox(*s->link);
        int32_t kind = s->link->kind;
        if (kind == kChordSymbolLink) {
            const auto* payload = static_cast<const uint8_t*>(s->link->payload);
            InkChordRecord chord{RecordWord(payload, 0),
                                 RecordWord(payload, 4),
                                 RecordWord(payload, 8),
                                 box.left,
                                 box.top,
                                 box.right,
                                 box.bottom};
            AddInkChordSymbolItem(chord, items);
            continue;
        }
        const wchar_t* text = TextPayload(*s)->text;
        // TextPayload cannot give null here: the tests above have established a text kind with a
        // payload, and chord symbols have already left the loop.
        if (kind == kPlainTextLink && box.top < firstTop) {
            // Words written above the staves are marks, not lyrics.
            const int32_t word = ClassifyTextWord(text);
            // A technique word above the staves is handed on as an expression. Failing a word, a
            // leading number from 20 to 999 makes a tempo, so "96" is one and "12" remains a
            // lyric.
            if (word)
                kind = word == kTechniqueTextLink ? kExpressionTextLink : word;
            else if (const long n = std::wcstol(text, nullptr, 10); n >= 20 && n <= 999)
                kind = kTempoTextLink;
        }
        switch (kind) {
        case kPlainTextLink:
        case kExpressionTextLink:
        // With InkConversionFlag set, the typed "=" is dropped from what is shown, except when it
        // is the whole text, which would leave an empty item.
        case kTechniqueTextLink: {
            const wchar_t* shown =
                kind != kPlainTextLink && InkConversionFlag && text[0] == L'=' && text[1] ? text + 1 : text;
            AddInkTextItem(kind, TextRecordOf(shown, box), items);
            break;
        }
        case kTempoTextLink: {
            InkBarContext context;
            InkBox unused;
            // 4/4 is filled in first so that the metronome reading has a meter to start from.
            int32_t numerator = 4, denominator = 4;
            FindTimeSignatureInForce(bar, &numerator, &denominator, &unused);
            context.numerator = numerator;
            context.denominator = denominator;
            AddInkTempoTextItem(TextRecordOf(text, box), context, items);
            break;
        }
        case kRepeatWordLink: AddInkRepeatSignItem(TextRecordOf(text, box), items); break;
        case kOrnamentWordLink: AddInkOrnamentItem(TextRecordOf(text, box), items); break;
        }
    }
    // The bar line closing the bar before: a gap bar is a coda mark, an end
    // repeat or an ending opens an ending here.
    InkBar* before = bar->previous;
    // The header bar's line closes no music, so nothing is derived from it.
    if (!before || IsFirstInkBar(before)) return;
    const uint8_t* line = GetBarlineRecord(before);
    if (!line) return;
    const double space = GeometryStaffSpace(geometry, 0);
    // Tested first, so a gap bar line gives a coda mark even if it also carries a repeat or an
    // ending. With the first staff's top at 300 and a space of 20, the coda box runs from 260 to
    // 280 and an ending's from 80 to 200.
    if (RecordWord(line, kQHWBarlineStyle) == kGapBarlineStyle) {
        const InkBox box{0, int32_t(firstTop - 2 * space), int32_t(2 * space), int32_t(firstTop - space)};
        const wchar_t coda[] = {kRepeatWordMarker, L'C', L'O', L'D', L'A', 0};
        AddInkRepeatSignItem(TextRecordOf(coda, box), items);
    } else if (RecordWord(line, kQHWBarlineRepeat) == 1 || line[kQHWBarlineEnding] == 1 ||
               line[kQHWBarlineEnding] == 2) {
        int32_t bars = 1;
        const int32_t number = EndingNumber(bar, before, &bars);
        wchar_t label[16];
        std::swprintf(label, 16, L"%d", number);
        const InkBox box{0, int32_t(firstTop - 11 * space), int32_t(2 * space),
                         int32_t(firstTop - 5 * space)};
        AddInkEndingItem(TextRecordOf(label, box), bars, items);
    }
}

// ---- Typing -------------------------------------------------------------------------------

bool EnterTypedText(int32_t x) {
    if (!gTextEntry.prompt) return false;
    const wchar_t* answer = gTextEntry.prompt(kEnterTextPrompt, L"");
    if (!answer || !answer[0]) return false;
    const std::wstring text = answer;  // the prompt's buffer is reused
    if (!AddTypedTextInk(nullptr, text.c_str(), x)) return false;
    // Committed after AddTypedTextInk has returned and released the store's lock, and only when
    // something was accepted.
    if (gTextEntry.commitBarEdit) gTextEntry.commitBarEdit();
    return true;
}

bool EditTypedText(InkStroke* stroke) {
    if (!stroke || !gTextEntry.prompt) return false;
    std::wstring current;
    {
        // The lock covers copying the old words and is released before the prompt opens, so the
        // store is not held while the user types.
        InkStoreLock lock;
        const TextItem* item = TextPayload(*stroke);
        const int32_t kind = stroke->link ? stroke->link->kind : 0;
        // Repeat and ornament words cannot be retyped, and chord symbols drop out through the null
        // item.
        if (!item || kind == kRepeatWordLink || kind == kOrnamentWordLink || stroke->pointCount < 4)
            return false;
        current = item->text;
    }
    const wchar_t* answer = gTextEntry.prompt(kEditTextPrompt, current.c_str());
    if (!answer || !answer[0]) return false;
    const std::wstring text = Cut(answer);
    {
        InkStoreLock lock;
        // Tested again because the lock was given up during the prompt; the four-point test guards
        // the writes to points 1 to 3 below.
        if (!stroke->link || !stroke->link->payload || stroke->pointCount < 4) return false;
        const int32_t kind = ClassifyTextKind(text);
        auto* item = static_cast<TextItem*>(stroke->link->payload);
        // The TextItem is reused in place, so changing the kind afterwards needs no new payload.
        CopyText(item, text);
        stroke->link->kind = kind;
        SIZE size;
        const int32_t height = MeasureTextItem(text.c_str(), kind, &size);
        // The top left corner stays fixed and the other three are laid out from it in
        // AppendRectangle's order. At 10, 20 with a size of 80 by 30, the far corner becomes 90,
        // 50.
        const InkPoint origin = stroke->points[0];
        stroke->points[1] = {origin.x + size.cx, origin.y};
        stroke->points[2] = {origin.x + size.cx, origin.y + height};
        stroke->points[3] = {origin.x, origin.y + height};
        SetLinkBox(stroke->link, InkBox{origin.x, origin.y, origin.x + size.cx, origin.y + height});
    }
    if (gTextEntry.commitBarEdit) gTextEntry.commitBarEdit();
    return true;
}

// ---- The lead ink ---------------------------------------------------------------------------

int32_t DrawPredefinedLeadInk(int32_t x, int32_t y, double scaleX, double scaleY, int32_t width,
                              LeadInkStrokeDrawer draw) {
    // Besides having nothing to draw with, a scale of zero or less is refused because y is divided
    // by it below.
    if (!draw || scaleY <= 0) return 0;
    InkStoreLock lock;
    const InkBar* lead = PredefinedLeadBar();
    InkBox box;
    if (!lead || GetUnlinkedInkBounds(lead, &box) == 0) return 0;
    const int32_t tenth = int32_t(std::lround(PartStaffSpace(0, kCurrentInkPart) / 10));
    // Shifts the ink so that its right edge lands a tenth of a space short of x + width. With x
    // 100, width 40, a tenth of 2 and a right bound of 30, dx is 108 and the edge lies at 138.
    const int32_t dx = x + width - tenth - box.right;
    const int32_t dy = int32_t(116 - y / scaleY);
    for (InkStroke* s = lead->firstStroke; s; s = s->next) {
        // Linked strokes are skipped here just as they are left out of the bounds, so the measured
        // edge belongs to the ink that is drawn.
        if (s->link || s->pointCount == 0) continue;
        s->flags |= kStrokeRecognised;
        draw(s, scaleX, scaleY, dx, dy);
    }
    return dx;
}
