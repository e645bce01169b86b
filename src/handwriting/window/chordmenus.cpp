// chordmenus.cpp: the chord symbol menus (see chordmenus.h).
#include "handwriting/window/chordmenus.h"

#include <algorithm>
#include <cwchar>

#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/inkediting.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/textsymbols.h"
#include "handwriting/window/clipboard.h"
#include "handwriting/window/hookcalls.h"
#include "handwriting/window/peninput.h"
#include "handwriting/window/popupmenus.h"
#include "text/chordsymbols.h"

// Builds a chord symbol step by step through one popup menu that is refilled for root, quality,
// variant and bass. StartChordEntry opens the first menu and stores where the chord goes; each
// chosen row then comes to OnChordMenuItemChosen, which files it under the first index still at -1
// and either reopens the menu or calls FinishChordEntry. ChordEntryState carries the entry between
// these calls, so it must hold the indexes of the menu on screen when a row code arrives. The
// tables turn a quality and variant into the suffix index that GetChordSymbolText and the ink
// record use.
ChordEntryRecord ChordEntryState = {-1, -1, -1, -1, 0, 0, 0, nullptr, nullptr};

namespace {

// The label functions return this text past the end of a list, and OpenChordMenu's loops stop on
// it by comparing the characters, so no real label may be "!".
const wchar_t* const kListEnd = L"!";

struct ChordVariant {
    const wchar_t* label;
    int32_t suffix;
};

// The variants of each quality, with their chord suffixes; a quality without
// a list of its own has its one variant.
const ChordVariant kMajor[] = {
    {L"",        0 },
    {L"maj7",    20},
    {L"maj7#11", 21},
    {L"maj9",    25},
    {L"maj13",   35}
};
const ChordVariant kMinor[] = {
    {L"m",        1 },
    {L"m(maj7)",  2 },
    {L"m(add9)",  3 },
    {L"mb6",      9 },
    {L"m6",       10},
    {L"m6/9",     11},
    {L"m7",       18},
    {L"m7b5",     19},
    {L"m9",       26},
    {L"m9b5",     27},
    {L"m9(maj7)", 28},
    {L"m11",      32},
    {L"m13",      34}
};
const ChordVariant kFifth[] = {
    {L"5", 4}
};
const ChordVariant kSuspended[] = {
    {L"sus2", 5},
    {L"sus4", 6}
};
const ChordVariant kSixth[] = {
    {L"6",   7},
    {L"6/9", 8}
};
const ChordVariant kSeventh[] = {
    {L"7",     12},
    {L"7b5",   13},
    {L"7b9",   14},
    {L"7#9",   15},
    {L"7b5#9", 16},
    {L"7#11",  17},
    {L"7sus4", 22}
};
const ChordVariant kNinth[] = {
    {L"9",     23},
    {L"9sus4", 29}
};
const ChordVariant kAddNine[] = {
    {L"add9", 30}
};
const ChordVariant kEleventh[] = {
    {L"11", 31}
};
const ChordVariant kThirteenth[] = {
    {L"13",     33},
    {L"13sus4", 36},
    {L"13b9",   49}
};
const ChordVariant kAugmented[] = {
    {L"aug",    37},
    {L"aug7",   38},
    {L"aug7b9", 39},
    {L"aug7#9", 40},
    {L"aug9",   41}
};
const ChordVariant kPlus[] = {
    {L"+",    42},
    {L"+7",   43},
    {L"+7b9", 44},
    {L"+7#9", 45},
    {L"+9",   46}
};
const ChordVariant kDiminished[] = {
    {L"dim",  47},
    {L"dim7", 48}
};

// A quality's place in kQualities is its index in the menu codes and in ChordEntryState.
struct ChordQuality {
    const wchar_t* label;
    const ChordVariant* variants;
    int32_t count;
    int32_t unchosen;  // the variant an unchosen one reads as
};

// N comes from the array itself, so the count follows when a row is added to a variant list. The
// unchosen index must lie below N.
template <int32_t N>
constexpr ChordQuality Quality(const wchar_t* label, const ChordVariant (&v)[N], int32_t unchosen = 0) {
    return {label, v, N, unchosen};
}

// HasNoVariantMenu names rows 2, 7 and 8 by number, so moving a row here means changing it too.
// "sus" passes 1 so that a chord ended early reads as sus4, not sus2.
const ChordQuality kQualities[kChordQualityCount] = {
    Quality(L"", kMajor),           Quality(L"m", kMinor),       Quality(L"5", kFifth),
    Quality(L"sus", kSuspended, 1), Quality(L"6", kSixth),       Quality(L"7", kSeventh),
    Quality(L"9", kNinth),          Quality(L"add9", kAddNine),  Quality(L"11", kEleventh),
    Quality(L"13", kThirteenth),    Quality(L"aug", kAugmented), Quality(L"+", kPlus),
    Quality(L"dim", kDiminished),
};

// Qualities whose one variant is taken as soon as the quality is chosen.
bool HasNoVariantMenu(int32_t quality) { return quality == 2 || quality == 7 || quality == 8; }

const wchar_t* RootName(int32_t root) { return GetChordRootText(root); }

// Only the four indexes are cleared; the bar, position and edited stroke keep their values until
// the next StartChordEntry or the end of FinishChordEntry.
void ResetEntry() {
    ChordEntryState.root = ChordEntryState.quality = ChordEntryState.variant = ChordEntryState.bass = -1;
}

}  // namespace

const wchar_t* ChordQualityLabel(int32_t quality) {
    return quality >= 0 && quality < kChordQualityCount ? kQualities[quality].label : kListEnd;
}

const wchar_t* ChordVariantLabel(int32_t quality, int32_t variant) {
    if (quality < 0 || quality >= kChordQualityCount) return kListEnd;
    const ChordQuality& q = kQualities[quality];
    return variant >= 0 && variant < q.count ? q.variants[variant].label : kListEnd;
}

// Example: (3, -1) takes the "sus" row's unchosen index 1 and gives 6, (5, 3) is 7#9 and gives 15,
// and (-1, -1) is plain major and gives 0.
int32_t ChordSuffixIndex(int32_t quality, int32_t variant) {
    if (quality < 0) quality = 0;
    if (quality >= kChordQualityCount) return 0;
    const ChordQuality& q = kQualities[quality];
    if (variant < 0) variant = q.unchosen;
    return variant < q.count ? q.variants[variant].suffix : 0;
}

bool OpenChordMenu(int32_t root, int32_t quality, int32_t variant, int32_t x, int32_t y) {
    // One row per root plus the row for the chord so far. With 13 qualities and at most 13
    // variants, the other steps need 14 rows or fewer, so adding to those lists has to respect
    // this size.
    static wchar_t labels[kChordRootCount + 1][kMenuLabelChars];
    int32_t codes[kChordRootCount + 1];
    int32_t n = 0;
    auto add = [&](int32_t code, const wchar_t* format, const wchar_t* a, const wchar_t* b) {
        std::swprintf(labels[n], kMenuLabelChars, format, a, b);
        codes[n++] = code;
    };
    if (root < 0) {
        for (int32_t i = 0; i < kChordRootCount; i++) add(kChordRowCodeBase + i, L"%ls...", RootName(i), L"");
    } else {
        // The root is passed as its own bass, the same form FinishChordEntry uses when no bass was
        // chosen. Unchosen steps take their defaults through ChordSuffixIndex.
        add(kChordSoFarCode, L"%ls%ls", GetChordSymbolText(root, ChordSuffixIndex(quality, variant), root),
            L"");
        if (quality < 0) {
            for (int32_t q = 0; std::wcscmp(ChordQualityLabel(q), kListEnd) != 0; q++)
                add(kChordRowCodeBase + q, L"%ls%ls...", RootName(root), ChordQualityLabel(q));
        } else if (variant < 0) {
            for (int32_t v = 0; std::wcscmp(ChordVariantLabel(quality, v), kListEnd) != 0; v++)
                add(kChordRowCodeBase + v, L"%ls%ls...", RootName(root), ChordVariantLabel(quality, v));
        } else {
            wchar_t chord[kMenuLabelChars];
            std::swprintf(chord, kMenuLabelChars, L"%ls%ls", RootName(root),
                          ChordVariantLabel(quality, variant));
            // The root is left out because it would be no separate bass. The codes still count
            // from the full root list, so a skipped row leaves a gap and the chosen code minus the
            // base remains the root index.
            for (int32_t i = 0; i < kChordRootCount; i++)
                if (i != root) add(kChordRowCodeBase + i, L"%ls/%ls", chord, RootName(i));
        }
    }
    // The state is written only once the menu exists, so a failed build leaves ChordEntryState as
    // it was on entry.
    if (!BuildTextMenu(labels, kChordMenu, kMenuSetToolbar, x, y, codes, n, true)) return false;
    ChordEntryState.root = root;
    ChordEntryState.quality = quality;
    ChordEntryState.variant = variant;
    ChordEntryState.bass = -1;
    ChordEntryState.menuX = x;
    ChordEntryState.menuY = y;
    return true;
}

void StartChordEntry(InkBar* bar, int32_t x, int32_t y, int32_t inkX, InkStroke* editedStroke) {
    if (!bar) return;
    // A bar without a predecessor is the header bar; the chord moves to its successor, and that
    // bar also becomes current in its part.
    if (!bar->previous) {
        bar = bar->next;
        if (!bar) return;
        const int32_t part = FindPartOfBar(bar);
        if (NoteTrack* track = InkPartAt(part)) track->currentBar = bar;
        // A tap over the header still writes inside the music bar.
        InkPoint start{};
        GetBarX(&start, part, bar);
        inkX = std::max(inkX, start.x);
    }
    // The bar, position and stroke are stored after the menu is built, because OpenChordMenu sets
    // just the indexes and the menu point.
    if (!OpenChordMenu(-1, -1, -1, x, y)) return;
    ChordEntryState.inkX = inkX;
    ChordEntryState.bar = bar;
    ChordEntryState.editedStroke = editedStroke;
    // The first menu has no row to start from, so its anchor is an empty rectangle at the tapped
    // point; later menus use the chosen row.
    MenuAnchorRect = {x, y, x, y};
    OpenPopupMenu(kMenuSetToolbar, kChordMenu, x, y);
}

void StartChordEntryAtPen(InkStroke* editedStroke, int32_t x, int32_t y) {
    NoteTrack* track = InkPartAt(kCurrentInkPart);
    if (!track) return;
    StartChordEntry(track->currentBar, x, y, LastPointToInk().x, editedStroke);
}

void OnChordMenuItemChosen() {
    const int32_t code = ChosenMenuCode;
    RECT row{};
    // The row's rectangle and the code are read before the menus are closed and the pressed menu
    // is forgotten.
    if (GetMenuItemRect(PressedMenu, code, &row)) MenuAnchorRect = row;
    if (PressedMenu) ClearPressedRows(PressedMenu);
    CloseHandwritingMenus(kAnyMenuSet);
    PressedMenu = nullptr;
    ChosenMenuCode = kNothingChosen;
    ChordEntryRecord& s = ChordEntryState;
    if (code == kChordSoFarCode) return FinishChordEntry();
    const int32_t k = code - kChordRowCodeBase;
    // A variant already set means the bass menu was showing, so this test comes first. Example for
    // C sus2/E flat style entries: code 2043 gives root 0, then 2046 gives quality 3, then 2043
    // gives variant 0, and the next row is the bass.
    if (s.variant >= 0) {
        s.bass = k;
        return FinishChordEntry();
    }
    if (s.root < 0) {
        s.root = k;
    } else if (s.quality < 0) {
        s.quality = k;
        // Setting the variant here makes the next menu the bass menu, since a variant menu would
        // have a single row to choose.
        if (HasNoVariantMenu(k)) s.variant = 0;
    } else {
        s.variant = k;
    }
    if (OpenChordMenu(s.root, s.quality, s.variant, s.menuX, s.menuY))
        OpenPopupMenu(kMenuSetToolbar, kChordMenu, s.menuX, s.menuY);
}

void FinishChordEntry() {
    ChordEntryRecord& s = ChordEntryState;
    // Without a root nothing is written, no undo snapshot is taken and the entry stays as it is.
    if (s.root < 0) return;
    const int32_t suffix = ChordSuffixIndex(s.quality, s.variant);
    const int32_t bass = s.bass >= 0 ? s.bass : s.root;
    NoteTrack* track = InkPartAt(kCurrentInkPart);
    InkBar* bar = s.editedStroke ? (track ? track->currentBar : nullptr) : s.bar;
    // The snapshot has to come before the stroke or bar is changed, or undo would keep the new
    // chord.
    CallHook(GetClipboardUndoHooks().snapshotBarForUndo, kCurrentInkPart, bar, true, true);
    if (InkStroke* stroke = s.editedStroke) {
        InkStoreLock lock;
        // The rewrite stores three payload words and the corners 1 to 3, so both the payload and
        // four points must exist.
        if (stroke->link && stroke->link->kind == kChordSymbolLink && stroke->link->payload &&
            stroke->pointCount >= 4) {
            SIZE size{};
            const int32_t h =
                MeasureTextItem(GetChordSymbolText(s.root, suffix, bass), kChordSymbolLink, &size);
            // The top left corner stays put and the box is sized anew for the text. With a corner
            // at (100, 20), width 40 and height 12, the other corners become (140, 20), (140, 32)
            // and (100, 32).
            const InkPoint at = stroke->points[0];
            auto* payload = static_cast<uint8_t*>(stroke->link->payload);
            // The payload holds root, suffix and bass as words at byte offsets 0, 4 and 8.
            SetRecordWord(payload, 0, s.root);
            SetRecordWord(payload, 4, suffix);
            SetRecordWord(payload, 8, bass);
            SetLinkBox(stroke->link, InkBox{at.x, at.y, at.x + size.cx, at.y + h});
            stroke->points[1] = {at.x + size.cx, at.y};
            stroke->points[2] = {at.x + size.cx, at.y + h};
            stroke->points[3] = {at.x, at.y + h};
        }
    } else {
        AddChordSymbolInk(s.bar, s.root, suffix, bass, s.inkX, -1, false);
    }
    ResetEntry();
    s.editedStroke = nullptr;
    CommitCurrentBarEdit();
}
