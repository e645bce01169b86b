// interpretation.cpp: the driver that decides what every text of a stave
// group means (see interpretation.h): the chains of recognisers over the long
// and the short items, then the page-wide passes: footers, lyric lines, joined
// words, subtitles and the texts that are really parts of the music.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "reading/core/pagereading.h"
#include "reading/core/symbolrecords.h"
#include "text/interpretitems.h"
#include "text/interpretation.h"
#include "text/textfold.h"
#include "text/textitems.h"
#include "text/wordmatch.h"

// Gives each text item of a stave group its meaning by setting its type. InterpretTextItems first
// runs Chain over the items, where the first recogniser that accepts a text settles it, then makes
// page-wide passes that compare items with one another and with the music. The type field links
// the steps: later passes read what earlier ones wrote, and kTextDiscarded takes an item out.
// Sizes are judged against the resolution, so limits are fractions of an inch. The music check
// works both ways, since it may delete notes, marks and symbols that a text proves wrong.
uint8_t InkConversionFlag = 0;
InkConversionValues InkConversion;

// Each setting is the number of a bit in textTypes: setting 3 tests the bit of value 8.
bool TextReadingOn(TextReadingSetting setting) {
    return (PageReadingSettings.textTypes >> unsigned(setting)) & 1u;
}

// Used as the measure for size limits here, so the result must be above zero in handwriting mode,
// where an unset value gives 300. For a read page a stored value below 198 is replaced by 300,
// while 198 itself is kept.
int InterpretationResolution() {
    const int kAssumedDpi = 300, kLowestStoredDpi = 198;
    if (InkConversionFlag) return InkConversion.resolution > 0 ? InkConversion.resolution : kAssumedDpi;
    return ReadingScore.resolution < kLowestStoredDpi ? kAssumedDpi : ReadingScore.resolution;
}

namespace interpretdriver {

using interpret::ItemView;

const int kLastSymbolType = 99;
const int kLongJoinLimit = 157;
const int kShortJoinLimit = 14;
const int kSubtitleShare = 80;  // percent of the tallest title

// Relies on the order of the type numbers: repeat signs and endings are one run, named symbols
// another that ends at 99.
bool IsMarkType(int type) {
    return (type >= kTextCoda && type <= kTextEnding) ||
           (type >= kTextFirstNamedSymbol && type <= kLastSymbolType);
}

// True when the group's first stave lies in the same system as the page's last one. It indexes the
// staves without checks, so InterpretTextItems tests the indices beforehand.
bool LastGroup(const TextInterpretationPage& page) {
    return page.staves[page.firstStave].system == page.staves[page.staveCount - 1].system;
}

// Tries the recognisers from the more specific to the more general and stops at the first that
// accepts. Moving one changes the result for texts that several would take.
void Chain(TextInterpretationPage& page, TextItemRef ref, bool lastGroup) {
    ItemView v = interpret::ViewOf(page.items, ref);
    // Items typed earlier are left alone, including those typed from another item's turn, as
    // SpreadCopyrightType may do.
    if (v.type != kTextUnread && v.type != kTextPending) return;
    // Marked texts go to their own recogniser and nowhere else: if it refuses, the chain still
    // ends, so a marker word cannot become a title or a lyric.
    if (v.text[0] == kRepeatWordMarker) {
        RecogniseRepeatText(page, ref);
        return;
    }
    if (v.text[0] == kNamedSymbolMarker) {
        RecogniseNamedSymbolItem(page, ref);
        return;
    }
    // A repeat word may also be written as plain text without the marker, so the same recogniser
    // is tried on unmarked items.
    if (RecogniseRepeatText(page, ref)) return;
    if (IsUnderSymbolItem(RECT{v.left, v.top, v.right, v.bottom}, page.items)) {
        v.type = kTextDiscarded;
        return;
    }
    if (RecogniseExpression(page, ref) || RecogniseTempo(page, ref) || RecogniseTechnique(page, ref)) return;
    const int r = InterpretationResolution();
    const StaveRecord& first = page.staves[0];
    // Large text above the page's first stave goes straight to the title test, ahead of chords,
    // lyrics and the rest. At 300 dots per inch it has to be more than 100 dots high.
    if (!InkConversionFlag && v.bottom < first.top && v.Height() * 3 > r) {
        RecogniseTitle(page, ref, lastGroup);
        return;
    }
    if (RecogniseChordSymbolItem(page, ref)) return;
    if (!ref.isLong && RecogniseFingering(page, ref)) return;
    if (RecogniseCopyright(page, ref, lastGroup)) {
        SpreadCopyrightType(page.items);
        return;
    }
    // The order counts here too, as evaluation stops at the first success: lyrics come before
    // numbers, and credits found by their words before those judged by place.
    if (RecogniseLyricSyllable(page, ref, false) || RecogniseBarNumber(page, ref) ||
        RecognisePageNumber(page, ref, lastGroup) || RecogniseCreditWords(page, ref, lastGroup) ||
        RecogniseComposerByPlace(page, ref, lastGroup) || RecogniseLyricistByPlace(page, ref, lastGroup))
        return;
    // Text wholly above the first stave is not tried as note text.
    if (v.bottom > first.top && RecogniseNoteText(page, ref)) return;
    // The last resort; its result is not used, so a text it refuses stays as it was.
    RecogniseTitle(page, ref, lastGroup);
}

template <typename Visit>
void ForEach(TextItemTables& items, bool isLong, Visit visit) {
    // The count is read once, so a visitor may change or discard items but should not count on
    // added ones being visited.
    int count = isLong ? items.longCount : items.shortCount;
    for (int i = 0; i < count; i++) visit(TextItemRef{i, isLong});
}
template <typename Visit>
void ForEachItem(TextItemTables& items, Visit visit) {
    // Short items come before long ones, the reverse of the order in which the chains run.
    ForEach(items, false, visit);
    ForEach(items, true, visit);
}

// Tells whether an item may take in others. The type ranges depend on the order of the type
// numbers. A page number or lyric syllable is refused here, yet JoinPass may still absorb one into
// a neighbour.
bool Joinable(int type) {
    return !(type == kTextUnread || (type >= kTextItemPageNumber && type <= kTextItemTempo) ||
             type == kTextItemChordSymbol || type == kTextTupletNumber ||
             (type >= kTextLyricSyllable && type <= kTextItemFingering) || IsMarkType(type) ||
             type == kTextDiscarded);
}

bool Styled(const wchar_t* text) {
    StyleMarks marks = ReadStyleMarks(text);
    return marks.markA || marks.markB;
}

// One pass over the items of one array; true when two were joined.
bool JoinPass(TextItemTables& items, bool isLong) {
    const int count = isLong ? items.longCount : items.shortCount;
    const size_t limit = isLong ? kLongJoinLimit : kShortJoinLimit;
    bool joined = false;
    for (int a = 0; a < count; a++) {
        ItemView A = interpret::ViewOf(items, TextItemRef{a, isLong});
        if (!Joinable(A.type)) continue;
        for (int b = 0; b < count; b++) {
            if (b == a || !Joinable(A.type)) continue;
            ItemView B = interpret::ViewOf(items, TextItemRef{b, isLong});
            bool loose =
                B.type == kTextItemPageNumber || B.type == kTextStaffMisc || B.type == kTextLyricSyllable;
            // The absorbed item must have the same type or one of the three loose types. A
            // discarded item fails both tests, so it is not joined twice.
            if (B.type != A.type && !loose) continue;
            // A loose item is only a guess at a neighbour's missing word, so both must agree on
            // whether they carry style marks.
            if (loose && Styled(A.text) != Styled(B.text)) continue;
            // Taken anew for each candidate, because A's box grows with each join.
            const int h = A.Height(), middle = A.MiddleY();
            if (!(B.top <= middle && B.bottom >= middle)) continue;
            // B may reach past A's top or bottom by at most half A's height, which keeps words of
            // a taller line out.
            if (B.top < A.top - h / 2 || B.bottom > A.bottom + h / 2) continue;
            // The one added is the blank between the words; for short items 6 and 7 letters make
            // 14 and still fit.
            if (std::wcslen(A.text) + 1 + std::wcslen(B.text) > limit) continue;
            // The gap must be smaller than A's height: if A is 40 high and ends at column 200, B
            // has to start before 240.
            if (!(B.right > A.left - h && B.left < A.right + h)) continue;
            wchar_t joinedText[kTextItemChars] = {};
            // The item further left comes first in the text, whichever of the two is kept.
            const bool aFirst = A.left <= B.left;
            std::swprintf(joinedText, kTextItemChars, L"%ls %ls", aFirst ? A.text : B.text,
                          aFirst ? B.text : A.text);
            CopyItemText(joinedText, A.text, A.capacity);
            // A takes over the joint box, which lets it reach the next word in this pass or the
            // following one.
            A.left = std::min(A.left, B.left);
            A.top = std::min(A.top, B.top);
            A.right = std::max(A.right, B.right);
            A.bottom = std::max(A.bottom, B.bottom);
            B.type = kTextDiscarded;
            joined = true;
        }
    }
    return joined;
}

void MakeSubtitles(TextItemTables& items) {
    // The tallest title has to be known before any is demoted, hence two walks. With a tallest of
    // 100, a title 79 high becomes a subtitle and one 80 high stays.
    int tallest = 1;
    ForEachItem(items, [&](TextItemRef ref) {
        ItemView v = interpret::ViewOf(items, ref);
        if (v.type == kTextItemTitle) tallest = std::max(tallest, v.Height());
    });
    ForEachItem(items, [&](TextItemRef ref) {
        ItemView v = interpret::ViewOf(items, ref);
        if (v.type == kTextItemTitle && v.Height() * 100 < tallest * kSubtitleShare)
            v.type = kTextItemSubtitle;
    });
}

void DropOutsizedAndTiny(TextInterpretationPage& page, bool lastGroup) {
    const int r = InterpretationResolution();
    ForEachItem(page.items, [&](TextItemRef ref) {
        ItemView v = interpret::ViewOf(page.items, ref);
        // The type is copied because the item may be discarded part way, and the lyric test below
        // still has to see the original.
        const int type = v.type;
        if (type == kTextUnread || IsMarkType(type) || type == kTextDiscarded) return;
        // Only with the last group: anything but titles is dropped when higher than a third of an
        // inch or when its box has no height.
        if (lastGroup && type != kTextItemTitle && type != kTextItemSubtitle &&
            (v.Height() * 3 > r || v.bottom <= v.top)) {
            v.type = kTextDiscarded;
            return;
        }
        // Specks are dropped if both sides are at most a fortieth of an inch, 7 dots at 300 per
        // inch.
        if (v.Width() * 40 <= r && v.Height() * 40 <= r) v.type = kTextDiscarded;
        // Lyrics are held to a stricter rule, as one small side is enough: up to 3 dots wide or 7
        // high at 300 per inch.
        if (type == kTextLyricSyllable && (v.Width() * 100 <= r || v.Height() * 40 <= r))
            v.type = kTextDiscarded;
    });
}

void DropTupletDuplicates(TextItemTables& items) {
    const int r = InterpretationResolution();
    for (int t = 0; t < items.shortCount; t++) {
        // A reference, not a copy: a tuplet number discarded in an earlier round is seen as such
        // and no longer removes others.
        const ShortTextItem& tuplet = items.shortItems[t];
        if (tuplet.type != kTextTupletNumber) continue;
        ForEachItem(items, [&](TextItemRef ref) {
            if (!ref.isLong && ref.index == t) return;
            ItemView v = interpret::ViewOf(items, ref);
            int type = v.type;
            if (type == kTextUnread || type == kTextDiscarded) return;
            // Long expressions, techniques and tempo texts may run past a tuplet number and are
            // kept.
            if (ref.isLong && type >= kTextItemExpression && type <= kTextItemTempo) return;
            if (!(v.left < tuplet.right && tuplet.left < v.right)) return;
            int middle = v.MiddleY();
            // The text counts as a second reading when its middle lies within a sixteenth of an
            // inch of the number's top or bottom edge, 18 dots at 300 per inch.
            if (std::abs(middle - tuplet.top) * 16 <= r || std::abs(middle - tuplet.bottom) * 16 <= r)
                v.type = kTextDiscarded;
        });
    }
}

void KeepOnePageNumber(TextItemTables& items) {
    // The lowest style wins, and the first item on a tie. Without a page number best stays -1 and
    // the second loop discards nothing.
    int best = -1;
    for (int i = 0; i < items.shortCount; i++)
        if (items.shortItems[i].type == kTextItemPageNumber &&
            (best < 0 || items.shortItems[i].style < items.shortItems[best].style))
            best = i;
    for (int i = 0; i < items.shortCount; i++)
        if (i != best && items.shortItems[i].type == kTextItemPageNumber)
            items.shortItems[i].type = kTextDiscarded;
}

// A marcato is a roof without a bar, the letter A less its crossbar: read
// as a chord name of one letter, its box is the mark's own. A chord name
// printed over a marcato stands clear of it or just touches it, so the mark
// covers little of the name's height. The mark was told from the letter by
// its shape (the bar is missing), so the mark keeps the ink.
const int kMarcatoUp = 153, kMarcatoDown = 154;
const int kMarcatoInkWidthPct = 75;   // of the text's width the mark covers
const int kMarcatoInkHeightPct = 50;  // of the text's height

// For a 40 by 40 text the shared area must be at least 30 wide and 20 high. A mark overlapping it
// by 30 by 12 fails on height, and the chord name survives. Boxes that lie apart give a negative
// overlap and fail too.
bool IsMarcatoInk(const NoteItem& a, const ItemView& v) {
    if (a.code != kMarcatoUp && a.code != kMarcatoDown) return false;
    const int across = std::min<int>(a.right, v.right) - std::max<int>(a.left, v.left);
    const int down = std::min<int>(a.bottom, v.bottom) - std::max<int>(a.top, v.top);
    return across * 100 >= kMarcatoInkWidthPct * v.Width() && down * 100 >= kMarcatoInkHeightPct * v.Height();
}

// Texts that stand on notes, marks, symbols, slurs, hairpins or stems are
// parts of the music misread as words, or the other way about.
struct InsideMusic {
    TextInterpretationPage& page;

    // The callers treat a negative result as a staff that has no stave in this system.
    int StaveOfStaff(int staff) const {
        return FindStaveInSystem(page.staves, page.staveCount, page.firstStave, staff);
    }

    // True when the item is to be discarded.
    bool Examine(ItemView& v) {
        // Works through notes, marks on notes, symbols, slurs, hairpins and stems, and returns at
        // the first that outweighs the text. Where the text outweighs the music, the record is
        // deleted at once, so what one item removes is gone for the items after it.
        const int type = v.type;
        const bool chordLike = type == kTextItemChordSymbol || IsMarkType(type);
        // Chord names and mark words are not judged by word shape; they count as 0, the value that
        // lets a text win most easily below.
        const int w = chordLike ? 0 : ClassifyWordShape(v.text);
        const bool mark = (type == kTextItemExpression || type == kTextItemTechnique ||
                           type == kTextItemTempo || type == kTextItemChordSymbol || IsMarkType(type)) &&
                          w <= 1;
        int printable = 0;
        for (const wchar_t* p = v.text; *p; p++)
            if (!IsControlCode(*p)) printable++;
        const int readable = interpret::LettersOrDigits(v.text);
        // Plain texts with few letters or digits are left alone: with 10 printable characters 3
        // readable ones are too few, while 4 go on. An empty text is kept as well.
        if (!mark && readable * 100 <= printable * 32) return false;
        const int h = v.Height();
        // Only the core of the box is compared, so light contact at the edges does not count: rows
        // 100 to 140 give a band from 110 to 135.
        const int bandTop = v.top + h / 4, bandBottom = v.bottom - h / 8;
        auto meetsBand = [&](int left, int top, int right, int bottom) {
            return left < v.right && v.left < right && top < bandBottom && bandTop < bottom;
        };

        // The index moves on only when a note is kept; after a deletion the same index is looked
        // at again.
        for (int i = 0; i < *page.noteCount;) {
            const NoteRecord& n = page.notes[i];
            int stave = StaveOfStaff(n.staff);
            // A note whose stave is not found is treated as standing on five lines; staves of four
            // or six lines are passed over.
            int lines = stave >= 0 ? page.staves[stave].lineCount : 5;
            if (!interpret::IsLiveNote(n) || lines == 4 || lines == 6 ||
                !meetsBand(n.left, n.top, n.right, n.bottom)) {
                i++;
                continue;
            }
            // A note of recognised weight beats any text. Below that the word shape, the text's
            // kind and the note's own doubt decide.
            const bool sure = n.weight >= kWeightRecognised;
            const bool marked = n.ledgerHead != 0;
            const bool weak = n.weight > kDoubtAccepted;
            if (sure || (w == 2 && !marked) ||
                (!mark && lines > 3 && !weak && n.doubt != kDoubtAccepted && !marked))
                return true;
            // The text won: the note goes if the shape is 0 or the note has a ledger head or
            // exceeds the weight limit. Otherwise both stay.
            if (w == 0 || marked || weak)
                DeleteNoteRecord(page.notes, page.noteCount, i);
            else
                i++;
        }

        // Only texts with fewer than two letters or digits can be a misread mark; real words skip
        // this part.
        if (readable < 2) {
            for (int i = 0; i < *page.noteCount; i++) {
                NoteRecord& n = page.notes[i];
                for (int k = 0; k < n.itemCount;) {
                    const NoteItem& a = n.items[k];
                    if (a.code < kItemFirstMark || a.code > kItemLastMark ||
                        !meetsBand(a.left, a.top, a.right, a.bottom)) {
                        k++;
                        continue;
                    }
                    const int kMarkStaccato = 144, kMarkAccent = 145;
                    // In these cases the mark keeps the ink and the text goes. Staccatos and
                    // accents win whatever the text is, a marcato only if it covers enough of it.
                    if (a.code == kMarkStaccato || a.code == kMarkAccent || IsMarcatoInk(a, v) || w > 1 ||
                        (!mark && std::wcslen(v.text) <= 1 && a.value < 1))
                        return true;
                    if (w == 0) {
                        // Closes the gap by moving the later marks down one place; k stays put so
                        // the mark that moved in is examined next.
                        std::copy(n.items + k + 1, n.items + n.itemCount, n.items + k);
                        n.itemCount--;
                    } else {
                        k++;
                    }
                }
            }
        }

        for (int i = 0; i < *page.symbolCount;) {
            const SymbolRecord& s = page.symbols[i];
            int stave = StaveOfStaff(s.staff);
            if (s.doubt > kDoubtAccepted || stave < 0) {
                i++;
                continue;
            }
            // Symbols store stave steps, not page rows, so both edges are converted at the
            // symbol's left end before they can be compared with the text.
            int top = StaveStepToY(page.staves, page.staveCount, stave, s.left, s.topRow);
            int bottom = StaveStepToY(page.staves, page.staveCount, stave, s.left, s.bottomRow);
            bool overlapsBox = s.left < v.right && v.left < s.right && top < v.bottom && v.top < bottom;
            if (!overlapsBox || !meetsBand(s.left, top, s.right, bottom)) {
                i++;
                continue;
            }
            // A plain text loses to any symbol it meets; a mark text loses only to a recognised
            // one, or removes the symbol if its shape is 0.
            if (s.weight >= kWeightRecognised || w > 1 || !mark) return true;
            if (w == 0)
                DeleteSymbolRecord(page.symbols, page.symbolCount, i);
            else
                i++;
        }

        // Mark texts are done here: slurs, hairpins and stems do not count against them.
        if (mark) return false;
        for (int i = 0; i < page.slurCount; i++) {
            const SlurRecord& s = page.slurs[i];
            if (s.apexPos == kSlurDropped) continue;
            int span = std::abs(s.rightX - s.leftX);
            // The low seven bits of the bulge give the arc's height in 127ths of the span, and the
            // high bit its direction: a span of 254 with 32 gives 64 rows. Without this the box
            // would cover only the line between the ends.
            int arc = span * (s.bulge & 0x7F) / 127;
            int top = std::min(s.leftY, s.rightY), bottom = std::max(s.leftY, s.rightY);
            if (s.bulge & 0x80)
                top -= arc;
            else
                bottom += arc;
            if (meetsBand(std::min(s.leftX, s.rightX), top, std::max(s.leftX, s.rightX), bottom)) return true;
        }
        for (int i = 0; i < page.hairpinCount; i++) {
            const HairpinRecord& p = page.hairpins[i];
            if (!(p.flags & 1)) continue;
            // The ends may be stored in either order, so each edge is picked by minimum and
            // maximum.
            if (meetsBand(std::min(p.x0, p.x1), std::min(p.y0, p.y1), std::max(p.x0, p.x1),
                          std::max(p.y0, p.y1)))
                return true;
        }
        for (int i = 0; i < *page.noteCount; i++) {
            const NoteRecord& n = page.notes[i];
            int stave = StaveOfStaff(n.staff);
            if (!interpret::IsLiveNote(n) || stave < 0) continue;
            // The four slots combine direction and side: a downward stem on the right is slot 3.
            // Length and offset must be read from the same slot.
            int slot = (n.stemDown ? 2 : 0) + (n.stemRight ? 1 : 0);
            int length = n.stemLength[slot];
            if (length <= 0) continue;
            // Has to come before StaveLineUnit is read, which then holds the unit of this note's
            // stave.
            SetStaveDrawingUnits(page.staves, stave);
            int offset = (n.stemOffset[slot] & 0xFF) - 4 * StaveLineUnit;
            // The offset is measured inwards from the side of the head on which the stem stands.
            int x = n.stemRight ? n.right - offset : n.left + offset;
            int space = n.space > 0 ? n.space : interpret::StaffSpace(page, stave);
            // The length counts staff spaces: 3 with a space of 20 puts the far end 60 rows beyond
            // the head. The stem is then tested against the whole text box, not the narrower band.
            int y0 = n.stemDown ? n.bottom : n.top - length * space;
            int y1 = n.stemDown ? n.bottom + length * space : n.top;
            if (x >= v.left && x <= v.right && y0 < v.bottom && v.top < y1) return true;
        }
        return false;
    }

    void Run() {
        // Short items go first, so a false note one of them deletes can no longer discard a long
        // text.
        for (bool isLong : {false, true})
            ForEach(page.items, isLong, [&](TextItemRef ref) {
                ItemView v = interpret::ViewOf(page.items, ref);
                if (v.type == kTextUnread || v.type == kTextDiscarded) return;
                if (Examine(v)) v.type = kTextDiscarded;
            });
    }
};

}  // namespace interpretdriver

// Runs the whole interpretation for one stave group. The order of steps matters, since each pass
// builds on types and boxes left by the one before; the last-group steps need the page's final
// system.
void InterpretTextItems(TextInterpretationPage& page) {
    using namespace interpretdriver;
    // Later code indexes the first, last and group staves without checks, so a group that is empty
    // or out of range ends here with the items unchanged.
    if (page.staveCount <= 0 || page.firstStave < 0 || page.firstStave >= page.staveCount) return;
    // Set ahead of the chains so that it is in place when the recognisers run.
    TextReadingResolution = InterpretationResolution();
    const bool lastGroup = LastGroup(page);
    ForEach(page.items, true, [&](TextItemRef ref) { Chain(page, ref, lastGroup); });
    ForEach(page.items, false, [&](TextItemRef ref) { Chain(page, ref, lastGroup); });
    // Footers are judged with the last group only, and from texts the chains left open; protected
    // items are passed over.
    if (lastGroup) {
        ForEachItem(page.items, [&](TextItemRef ref) {
            ItemView v = interpret::ViewOf(page.items, ref);
            if (!v.Protected() && (v.type == kTextUnread || v.type == kTextStaffMisc))
                ClassifyFooterText(page, ref);
        });
        SpreadFooterType(page.items);
    }
    GroupLyricLines(page);
    // A join can bring a further word within reach, so passes repeat until one joins nothing. Each
    // join discards an item, which bounds the number of passes.
    while (JoinPass(page.items, true)) {
    }
    while (JoinPass(page.items, false)) {
    }
    // Comes after joining, because a joined title may be taller than its parts and shift the
    // subtitle limit.
    MakeSubtitles(page.items);
    // Handwritten bars end here: the size, music, tuplet and page number passes are for read
    // pages.
    if (InkConversionFlag) return;
    DropOutsizedAndTiny(page, lastGroup);
    // Follows the size pass so that specks already dropped cannot delete notes or symbols.
    InsideMusic{page}.Run();
    DropTupletDuplicates(page.items);
    // Comes last, so the choice falls among the page numbers that outlived the other checks.
    if (lastGroup) KeepOnePageNumber(page.items);
}
