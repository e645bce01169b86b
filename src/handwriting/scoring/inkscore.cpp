// inkscore.cpp: see inkscore.h.
#include "handwriting/scoring/inkscore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "building/layoutdriver.h"
#include "building/trackfile.h"
#include "building/tracktiming.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/scoring/barnotes.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "text/interpretation.h"

namespace {

// Holds a copy of the shell's table. An entry may stay null, so each use in this file tests its
// pointer before calling through it; a new call needs the same test.
InkScoreHooks gHooks;

const int32_t kInkUnitsPerInch = 300;
const int32_t kExportWaitMs = 5000;
const int32_t kFullBarTicks = 1024;
// Layer numbers are cut out of a note's voice with `& (kLayers - 1)`, so this has to stay a power
// of two.
const int kLayers = kMaxTrackVoices;

// The records are plain bytes with fields at fixed offsets, so values go through memcpy. A cast to
// int32_t* would break the aliasing rules and could read a misaligned address.
int32_t ReadInt(const uint8_t* record, int at) {
    int32_t v;
    std::memcpy(&v, record + at, sizeof v);
    return v;
}

void WriteInt(uint8_t* record, int at, int32_t v) { std::memcpy(record + at, &v, sizeof v); }

// A bar without a barline record counts as style 0, the same as a plain barline.
int32_t StyleOf(InkBar* bar) {
    const uint8_t* record = FindBarlinePayload(bar);
    return record ? ReadInt(record, kBarlineStyleAt) : 0;
}

// The metre a staff's bar is read in while its notes are copied.
struct BarMetre {
    // `code` is the low three bits of a time token's second byte, not the denominator itself.
    int numerator = 4, code = 5;
    // `nominal` is the length the metre calls for, `actual` what this bar lasts. They differ when
    // a bar-length marker shortens the bar, as in a pick-up of 256 ticks under a metre of 1024.
    int32_t nominal = kFullBarTicks, actual = kFullBarTicks;
    // The tick where each layer's music ends. Zero means nothing has told it, and FillLayer then
    // leaves the layer alone.
    int32_t layerEnd[kLayers] = {};
};

// Clears the pointers without freeing them, because a struct copy still points at the source's
// blocks. The boxes are not copied later: ScanTokens reads them from the source item.
void DropBlocks(TrackItem& item) {
    item.tokens = nullptr;
    item.tokenLength = 0;
    item.boxes = nullptr;
    item.boxCount = 0;
}

// A metre waiting to be written on a staff. Run sets it after a pick-up and ProcessItem spends it
// on the staff's next item; numerator 0 means none is waiting.
struct StaffTimeRecord {
    int16_t numerator = 0;
    uint16_t denominator = 0;
};

// Joins one part. A fresh object is made for each part, so the empty-bar counters and the pending
// metre start clean, while the lists and the sequence number are references that carry on from
// part to part.
class PartJoin {
public:
    PartJoin(int32_t part, InkScoreLists& lists, float& sequence)
        : part_(part), lists_(lists), sequence_(sequence) {}
    bool Run();

private:
    void JoinStaff(InkBar* bar, int s, bool codaGapBar, int32_t barPosition);
    void ProcessItem(TrackItem& item, const TrackItem& source, const TrackNote& note, int s, BarMetre& metre,
                     bool pickup, int32_t barPosition);
    void FillLayer(int s, int layer, BarMetre& metre, int32_t barPosition);
    void ScanTokens(TrackItem& item, const TrackItem& source, int32_t prefix, int32_t start, int s,
                    BarMetre& metre);

    int32_t part_;
    InkScoreLists& lists_;
    float& sequence_;
    // Empty music bars since the layer last had notes. They become one multi-bar rest when the
    // layer's next note arrives.
    int32_t emptyBars_[kMaxTrackStaves][kLayers] = {};
    // Coda gap bars passed since the last empty music bar. They are not part of the rest's count,
    // but its starting position has to step back over them.
    int32_t codaGapBars_[kMaxTrackStaves][kLayers] = {};
    StaffTimeRecord time_[kMaxTrackStaves];
};

// Works in two passes: the note lists are allocated from the stored counts, then the bars are
// walked once to fill them. False means an allocation failed; the lists made so far are left for
// the caller to free.
bool PartJoin::Run() {
    NoteTrack& track = NoteTracks[part_];
    BLWFreeTrackNotes(track);
    track.pairCount = 0;
    const int voices = std::min<int>(track.voiceCount, kMaxTrackStaves);
    for (int s = 0; s < voices; s++) {
        TrackVoice& list = track.voices[s];
        list.count = 0;
        const uint32_t n = uint32_t(CountPartStaffNotes(s, part_, nullptr));
        if (n == 0) continue;
        // Room for every stored note and for the rests the join adds.
        const uint32_t capacity = n + 256;
        list.notes = static_cast<TrackNote*>(std::calloc(capacity, sizeof(TrackNote)));
        if (!list.notes) {
            list.capacity = 0;
            return false;
        }
        list.capacity = capacity;
    }

    // Counts bars that have a predecessor. The first bar does not advance it, so with bars A, B
    // and C the notes get positions 0, 0 and 1, and the first barline code comes from B.
    int32_t barPosition = 0;
    for (InkBar* bar = track.firstBar; bar; bar = bar->next) {
        bool codaGapBar;
        {
            InkStoreLock lock;
            codaGapBar = StyleOf(bar) == kCodaGapStyle;
        }
        const int staves = std::min(voices, kMaxTrackStaves);
        for (int s = 0; s < staves; s++) {
            InkStoreLock lock;
            JoinStaff(bar, s, codaGapBar, barPosition);
        }
        if (bar->previous) {
            InkStoreLock lock;
            const int32_t k = track.pairCount;
            if (k < kMaxTrackPairs) {
                // Each entry is the running sum of bar widths: widths 300 and 200 are stored as
                // 300 and 500. Bars beyond kMaxTrackPairs add no entry.
                track.pairFloats[k] = float(bar->width) + (k > 0 ? track.pairFloats[k - 1] : 0.0f);
                track.pairCount = k + 1;
            }
            // A plain barline before a coda gap is drawn double.
            uint8_t* record = FindBarlinePayload(bar);
            // The new style goes into the ink's own record, so it outlasts this join. It has to be
            // written before GetInkBarlineCode reads the record below. A barline with a repeat or
            // an ending keeps its style.
            if (record && bar->next && StyleOf(bar->next) == kCodaGapStyle &&
                ReadInt(record, kBarlineStyleAt) == 0 && ReadInt(record, kBarlineRepeatAt) == 0 &&
                record[kBarlineEndingAt] == 0)
                WriteInt(record, kBarlineStyleAt, kDoubleBarlineStyle);
            // Each part writes over the codes of the part before it. If part 0 has ten music bars
            // and part 1 has eight, the last two codes remain those of part 0.
            if (size_t(barPosition) < lists_.barCodes.size())
                lists_.barCodes[size_t(barPosition)] = GetInkBarlineCode(bar);
            barPosition++;
        }
        {
            InkStoreLock lock;
            // JoinInkBarsIntoTracks sized the stream by summing these same lengths, so both walks
            // must count the same bars by the same test.
            if (bar->extra.bytes && bar->extra.length > 0) {
                PreviousPageLayout& extra = lists_.extra;
                std::memcpy(extra.stream + extra.length, bar->extra.bytes, size_t(bar->extra.length));
                extra.length += bar->extra.length;
            }
        }
        // Done after the bar's staves are joined, so the metre lands on the first item after the
        // pick-up and not inside it.
        if (bar->flags & kBarPickUp) {
            int32_t numerator = 4, denominator = 4;
            InkBox box{};
            FindTimeSignatureInForce(bar, &numerator, &denominator, &box);
            time_[0] = {int16_t(numerator), uint16_t(denominator)};
            if (voices > 1) time_[1] = time_[0];
        }
    }
    return true;
}

// Copies one staff of one bar into the track. Rests are processed before the note's own event,
// which keeps the items in playing order and lets the first of them take a waiting metre.
void PartJoin::JoinStaff(InkBar* bar, int s, bool codaGapBar, int32_t barPosition) {
    TrackVoice& list = NoteTracks[part_].voices[s];
    const InkBarNotes& stored = bar->notes[s];
    BarMetre metre;
    bool seen[kLayers] = {};
    bool hasNotes[kLayers] = {};
    const bool pickup = (bar->flags & kBarPickUp) != 0;
    const uint32_t first = list.count;
    uint32_t kept = first;
    for (int32_t i = 0; i < stored.count && kept < list.capacity; i++) {
        const TrackNote& source = stored.notes[i];
        TrackNote& note = list.notes[kept];
        note = source;
        // The bar keeps its blocks: the track's items get blocks of their own below.
        DropBlocks(note.eventItem);
        for (TrackItem& item : note.restItems) DropBlocks(item);
        // A restCount of -1 marks a note that shares the previous note's number. Starting from 0,
        // restCounts of 0, -1, -1 and 2 give links 1, 1, 1 and 2.
        if (source.restCount != -1) sequence_ += 1.0f;
        note.chordLink = sequence_;
        const int32_t listed = std::clamp(source.restCount, 0, int32_t(kMaxRestItems));
        for (int32_t r = 0; r < listed; r++)
            ProcessItem(note.restItems[r], source.restItems[r], source, s, metre, pickup, barPosition);
        if (source.eventCount > 0)
            ProcessItem(note.eventItem, source.eventItem, source, s, metre, pickup, barPosition);
        // A note with neither event nor rests is skipped without advancing `kept`, so the next one
        // overwrites its slot. No token block was made for it.
        if (note.eventCount <= 0 && note.restCount == 0) continue;
        const int layer = note.voice & (kLayers - 1);
        hasNotes[layer] = true;
        // Only the layer's first kept note in a music bar can take the multi-bar rest. The first
        // bar and coda gaps leave `seen` unset, so notes there do not end a run of empty bars.
        if (bar->previous && !codaGapBar && !seen[layer]) {
            seen[layer] = true;
            const int32_t empty = emptyBars_[s][layer];
            // The rest needs a free slot, as the shift below would otherwise run past the array. A
            // restCount of -1 is left out because counting it up would lose the chord mark.
            if (empty > 0 && note.restCount >= 0 && note.restCount < kMaxRestItems) {
                std::memmove(&note.restItems[1], &note.restItems[0],
                             size_t(note.restCount) * sizeof(TrackItem));
                TrackItem& rest = note.restItems[0];
                // Slot 0 may still hold pointers that moved to slot 1 with the shift, so it is
                // overwritten and not freed. Slur entries already recorded stay valid, since they
                // point at the token blocks and not at the items.
                rest = TrackItem{};
                rest.durationCode = 7;
                rest.barCount = empty;
                // With bars 3 and 4 empty, a coda gap at 5 and notes at 6, this gives 6 - 1 - 2 =
                // 3, the first empty bar.
                rest.bar = std::max(0, barPosition - codaGapBars_[s][layer] - empty);
                rest.restKind = 2;
                rest.tupletNumerator = rest.tupletDenominator = 1;
                note.restCount++;
            }
        }
        kept++;
    }
    // Set before the filler rests, because FillLayer adds notes to this same list.
    list.count = kept;
    // A content-length marker speaks for the whole staff; only layers with
    // music in the bar are brought up to its length.
    for (int layer = 0; layer < kLayers; layer++)
        if (hasNotes[layer]) FillLayer(s, layer, metre, barPosition);
    // The bar without a predecessor has no position of its own and must not count as an empty bar.
    if (!bar->previous) return;
    for (int layer = 0; layer < kLayers; layer++) {
        if (seen[layer]) {
            emptyBars_[s][layer] = codaGapBars_[s][layer] = 0;
        } else if (codaGapBar) {
            codaGapBars_[s][layer]++;
        } else {
            // Empty bars after a layer's last note only raise this counter; the join writes no
            // rest for them.
            emptyBars_[s][layer]++;
            codaGapBars_[s][layer] = 0;
        }
    }
}

// Gives a copied item its own token block, headed by a waiting metre if there is one, and reads
// the metre from the tokens. `note` must be the stored note that holds `source`, because the
// address test further down tells a rest from the event.
void PartJoin::ProcessItem(TrackItem& item, const TrackItem& source, const TrackNote& note, int s,
                           BarMetre& metre, bool pickup, int32_t barPosition) {
    item.bar = barPosition;
    uint8_t prefix[2] = {};
    int32_t prefixLength = 0;
    if (time_[s].numerator > 0) {
        // The numerator sits above the three kind bits: for 3 the byte is 24 + kTimeToken, and
        // shifting right by three gives 3 back.
        prefix[0] = uint8_t(time_[s].numerator * 8 + kTimeToken);
        prefix[1] = uint8_t(kBarLengthMarkerBit + InkDenominatorCode(time_[s].denominator));
        prefixLength = 2;
        // Cleared at once so that one item per staff carries the metre.
        time_[s] = StaffTimeRecord{};
    }
    const int32_t own = source.tokens ? std::max(0, source.tokenLength) : 0;
    if (own + prefixLength > 0) {
        item.tokens = static_cast<uint8_t*>(std::malloc(size_t(own + prefixLength)));
        // When memory runs out the item stays in the track without tokens and the join goes on.
        if (item.tokens) {
            std::memcpy(item.tokens, prefix, size_t(prefixLength));
            if (own > 0) std::memcpy(item.tokens + prefixLength, source.tokens, size_t(own));
            item.tokenLength = own + prefixLength;
            // Scanning starts behind the added prefix. The source has no box for those two bytes,
            // and counting them would pair every later token with the wrong box.
            ScanTokens(item, source, prefixLength, note.restCount == -1 ? 1 : 0, s, metre);
        }
    }
    // A measure rest of a pick-up lasts what the pick-up lasts.
    if (pickup && &source != &note.eventItem && source.barCount != 0) {
        // The rest is placed at the end of the full metre: a pick-up of 256 ticks in 1024 starts
        // at 768 and lasts 256.
        const uint32_t ticks =
            FitRestToMeter(item, uint32_t(std::max(0, metre.nominal - metre.actual)),
                           uint32_t(std::max(0, metre.actual)), metre.numerator, metre.code);
        const int layer = note.voice & (kLayers - 1);
        // Tells FillLayer how far the rest reaches, so it fills only what is left of the pick-up.
        metre.layerEnd[layer] = int32_t(ticks);
        item.restKind = layer > 0 ? 1 : 0;
    }
}

// Walks the tokens in step with the source's boxes to record slur heights and follow the metre.
// The offsets refer to the new block, prefix included, and the walk ends when the boxes run out.
void PartJoin::ScanTokens(TrackItem& item, const TrackItem& source, int32_t prefix, int32_t start, int s,
                          BarMetre& metre) {
    const uint8_t* tokens = item.tokens;
    const int32_t end = item.tokenLength;
    int32_t box = 0;
    for (int32_t p = prefix + start; p < end && box < source.boxCount && TokenFitsBefore(tokens, p, end);
         p = NextTokenOffset(tokens, p, end)) {
        if (lists_.placements.size() >= size_t(kMaxPlacements)) return;
        const uint8_t* t = tokens + p;
        // These control tokens have no box, so they are passed over before `box` moves on.
        if (TokenKindOf(t) == kControlToken && t[0] >= 0x80) continue;
        const TokenBox& place = source.boxes[box++];
        if (TokenKindOf(t) == kAttributeToken && AttributeToken::SubCode::Get(t) == kAttributeSlur) {
            // Slur heights are measured from the middle of the staff and turned from ink units
            // into millimetres: 60 units at 300 to the inch are 5.08 mm.
            const double middle = PartStaffMiddle(s, part_);
            const double mm = 25.4 / kInkUnitsPerInch;
            LayoutSlurHeights entry{};
            // Points into the track item's own block, so the list can be used only while the track
            // keeps its notes.
            entry.tokens = tokens;
            entry.offset = p;
            entry.f[2] = float((place.top - middle) * mm);
            entry.f[3] = float((place.bottom - middle) * mm);
            lists_.placements.push_back(entry);
        } else if (TokenKindOf(t) == kTimeToken) {
            const uint8_t flags = t[1];
            if ((flags & kContentLengthMarkerBits) == kContentLengthMarkerBits) {
                std::fill(metre.layerEnd, metre.layerEnd + kLayers, TimeTokenTicks(t));
            } else if (!(flags & kHiddenTimeBit)) {
                metre.actual = TimeTokenTicks(t);
                // A bar-length marker changes only `actual`. A metre of 1024 ticks followed by a
                // marker of 256 leaves nominal 1024 and actual 256.
                if (!(flags & kBarLengthMarkerBit)) {
                    metre.numerator = t[0] >> 3;
                    metre.code = t[1] & 7;
                    metre.nominal = metre.actual;
                }
            }
        }
    }
}

// Rests from where the layer's music ends to the bar's end; a note takes at
// most kMaxRestItems of them, the rest go into a further note of the layer.
void PartJoin::FillLayer(int s, int layer, BarMetre& metre, int32_t barPosition) {
    int32_t t = metre.layerEnd[layer];
    // Nothing to do when the layer's end is unknown or the bar is already full.
    if (t <= 0 || t >= metre.actual) return;
    int32_t index = -1;
    while (t < metre.actual) {
        TrackVoice& list = NoteTracks[part_].voices[s];
        if (index < 0 || list.notes[index].restCount >= kMaxRestItems) {
            index = AddLayerNote(part_, s, layer, false);
            // Without a further note the rests placed so far stay and the layer ends short.
            if (index < 0) return;
            // Sequence numbers start at 0 and only grow, so -1 never links a filler note to a real
            // one.
            list.notes[index].chordLink = -1.0f;
        }
        TrackNote& note = list.notes[index];
        TrackItem& rest = note.restItems[note.restCount];
        rest = TrackItem{};
        // The start is counted so that the bar's end falls on the metre's end. In a 256-tick
        // pick-up under 1024, music ending at 128 gives start 896 and length 128; in a full bar
        // the start is simply t.
        const uint32_t ticks =
            FitRestToMeter(rest, uint32_t(t - metre.actual + metre.nominal),
                           uint32_t(std::max(0, metre.actual - t)), metre.numerator, metre.code);
        rest.bar = barPosition;
        rest.tupletPlace = 1;
        rest.restKind = layer > 0 ? 1 : 0;
        note.restCount++;
        // Moves on by at least one tick, so the loop ends even if a rest of no length comes back.
        t += int32_t(std::max<uint32_t>(ticks, 1));
    }
    metre.layerEnd[layer] = t;
}

// The handwritten score's title, composer and copyright head its first
// page: written as page texts before the bars' own header texts, where the
// layout takes page 1's title texts from. Positions in fifths of a
// millimetre; a text's width, for centring and right alignment, is measured
// as the engraver draws it (in score units, 24 to a staff's height, so its
// width on the page follows the staff height) and turned into millimetres
// at the staff height the layout gives the page. The layout tries smaller
// staves when the score's do not fit, so the texts are placed again at each
// height it tries. Unmeasured, a text is estimated a character at a time.
const int kFifthsOfMm = 5;
const double kStaffHeightUnits = 24;
const double kTitleCharUnits = 10.3, kComposerCharUnits = 6.4, kCopyrightCharUnits = 5.1;
const double kTitleBelowMarginMm = 12, kComposerBelowMarginMm = 24, kCopyrightAboveEdgeMm = 6;

// A page text's width in millimetres as drawn with staves of `staffMm`.
double PageTextWidthMm(int subCode, const wchar_t* text, double charUnits, double staffMm) {
    // Zero or less means not measured. A ten-character title then counts as 103 units, which is
    // 30.9 mm with staves of 7.2 mm.
    double units = gHooks.pageTextUnits ? gHooks.pageTextUnits(subCode, text) : 0;
    if (units <= 0) units = double(std::wcslen(text)) * charUnits;
    return units * staffMm / kStaffHeightUnits;
}

// Appends one text token: a header whose size depends on the format version, four bytes, then the
// characters. An empty text adds nothing.
void PutPageText(std::vector<uint8_t>& out, int subCode, const wchar_t* text, double xMm, double yMm) {
    const size_t count = std::wcslen(text);
    if (count == 0) return;
    const int version = ScoreFormatVersion;
    const int header = TextHeaderBytes(version), unit = TextCharacterBytes(version);
    std::vector<uint8_t> t(size_t(header + 4) + count * size_t(unit));
    t[0] = uint8_t(subCode * 8 + kTextToken);
    SetTextPayloadLength(t.data(), version, int(t.size()) - header);
    // Rounds to the nearest fifth: 12.34 mm becomes 62. Positions off the top or left edge become
    // 0.
    auto fifths = [](double mm) { return std::clamp(int(mm * kFifthsOfMm + 0.5), 0, 32767); };
    SetTextPagePosition(t.data(), version, fifths(xMm), fifths(yMm));
    for (size_t i = 0; i < count; i++) {
        t[size_t(header + 4) + i * size_t(unit)] = uint8_t(text[i]);
        // Two-byte characters are stored low byte first; in the one-byte format only the low byte
        // is written.
        if (unit == 2) t[size_t(header + 4) + i * 2 + 1] = uint8_t(text[i] >> 8);
    }
    out.insert(out.end(), t.begin(), t.end());
}

// The score's texts as page text tokens for staves of `staffMm`; their
// length does not depend on it.
std::vector<uint8_t> ScoreTextTokens(const PreviousPageLayout& extra, double staffMm) {
    const double width = extra.pageWidth / 10.0, height = extra.pageHeight / 10.0;
    // Takes back the 30 mm that ConvertHandwritingToScore adds to the top margin. With the initial
    // margin of 185 tenths, `top` is 18.5 mm, the title stands at 30.5 mm and the composer at 42.5
    // mm.
    const double top = extra.topMargin / 10.0 - 30.0, right = width - extra.rightMargin / 10.0;
    const double titleMm = PageTextWidthMm(kTextTitle, ScoreTitleText, kTitleCharUnits, staffMm);
    const double composerMm = PageTextWidthMm(kTextComposer, ScoreComposerText, kComposerCharUnits, staffMm);
    const double copyrightMm =
        PageTextWidthMm(kTextCopyright, ScoreCopyrightText, kCopyrightCharUnits, staffMm);
    std::vector<uint8_t> texts;
    // A text wider than the page starts at the left edge.
    PutPageText(texts, kTextTitle, ScoreTitleText, std::max(0.0, (width - titleMm) / 2),
                top + kTitleBelowMarginMm);
    PutPageText(texts, kTextComposer, ScoreComposerText, std::max(0.0, right - composerMm),
                top + kComposerBelowMarginMm);
    PutPageText(texts, kTextCopyright, ScoreCopyrightText, std::max(0.0, (width - copyrightMm) / 2),
                height - kCopyrightAboveEdgeMm);
    return texts;
}

// The layout's call at each staff height it tries: the texts at the head of
// the stream written again for that height.
void PlaceScoreTextsForStaffHeight(PreviousPageLayout& extra, double staffMm) {
    // The page keeps its stave size in whole tenths of a millimetre, and is
    // drawn at that size.
    const std::vector<uint8_t> texts = ScoreTextTokens(extra, std::floor(staffMm * 10) / 10);
    if (!extra.stream || texts.size() > size_t(std::max(0, extra.length))) return;
    std::memcpy(extra.stream, texts.data(), texts.size());
}

// Needs the page size, margins and title already set. The old stream is freed only after its copy
// is made, so when memory runs out `extra` is unchanged. The callback is installed only when there
// are texts at the head to rewrite.
bool PrependScoreTexts(PreviousPageLayout& extra) {
    const std::vector<uint8_t> texts = ScoreTextTokens(extra, LayoutTryStaffHeight(0));
    if (texts.empty()) return true;
    auto* stream = static_cast<uint8_t*>(std::malloc(texts.size() + size_t(std::max(0, extra.length))));
    if (!stream) return false;
    std::memcpy(stream, texts.data(), texts.size());
    if (extra.stream && extra.length > 0)
        std::memcpy(stream + texts.size(), extra.stream, size_t(extra.length));
    std::free(extra.stream);
    extra.stream = stream;
    extra.length += int32_t(texts.size());
    extra.placeTextsForStaffHeight = PlaceScoreTextsForStaffHeight;
    return true;
}

}  // namespace

InkScoreLists::InkScoreLists() : attributes(new TrackLayoutAttributes{}) {}
// Frees the stream and the attributes, which is why the lists cannot be copied: two copies would
// free the same blocks.
InkScoreLists::~InkScoreLists() {
    FreePreviousPageLayout(extra);
    delete attributes;
}

void SetInkScoreHooks(const InkScoreHooks& hooks) { gHooks = hooks; }
const InkScoreHooks& GetInkScoreHooks() { return gHooks; }

// Takes no lock. The pointer leads into the ink itself, and the join writes through it, so callers
// hold the store lock while they use it.
uint8_t* FindBarlinePayload(InkBar* bar) {
    if (!bar) return nullptr;
    for (InkStroke* s = bar->committedStroke; s; s = s->previous)
        if (s->link && s->link->kind == kBarlineLink && s->link->payload)
            return static_cast<uint8_t*>(s->link->payload);
    return nullptr;
}

int32_t GetInkBarlineCode(InkBar* bar) {
    const uint8_t* record = FindBarlinePayload(bar);
    if (!record) return kInkPlainBarline;
    // A repeat decides the code before style or ending is looked at.
    switch (ReadInt(record, kBarlineRepeatAt)) {
    case 1: return kInkEndRepeat;
    case 2: return kInkStartRepeat;
    case 3: return kInkEndStartRepeat;
    default: break;
    }
    const int32_t style = ReadInt(record, kBarlineStyleAt);
    int32_t code = style == 2   ? kInkDoubleBarline
                   : style == 4 ? kInkFinalBarline
                   : style == 5 ? kInkCodaGap
                                : kInkPlainBarline;
    // Later barlines are searched until one has a repeat, a style other than 0 or ending 1. With
    // ending 2 on bars 5 and 7 and a plain bar 6, bar 5 closes a repeat; a double barline on bar 6
    // would stop the search and leave the code from the style.
    if (record[kBarlineEndingAt] == 2) {
        for (InkBar* next = bar->next; next; next = next->next) {
            const uint8_t* later = FindBarlinePayload(next);
            if (!later) continue;
            if (later[kBarlineEndingAt] == 2) return kInkEndRepeat;
            if (ReadInt(later, kBarlineRepeatAt) != 0 || ReadInt(later, kBarlineStyleAt) != 0 ||
                later[kBarlineEndingAt] == 1)
                break;
        }
    }
    return code;
}

// The extra length belongs to the bars and not to a staff, so it is the same whichever staff is
// asked for; adding it up over both staves would count it twice.
int32_t CountPartStaffNotes(int32_t staff, int32_t part, int32_t* extraLength) {
    if (extraLength) *extraLength = 0;
    if (part < 0 || part >= TrackCount || staff < 0 || staff >= kMaxTrackStaves) return 0;
    InkStoreLock lock;
    int32_t notes = 0;
    for (InkBar* bar = NoteTracks[part].firstBar; bar; bar = bar->next) {
        notes += std::max(0, bar->notes[staff].count);
        if (extraLength && bar->extra.bytes) *extraLength += std::max(0, bar->extra.length);
    }
    return notes;
}

bool JoinInkBarsIntoTracks(InkScoreLists& lists) {
    // Sized from the longest part, so a long part never writes past the list;
    // the layout reads kMaxLayoutBars codes whatever the parts hold.
    size_t longest = 0;
    int32_t extraBytes = 0;
    for (int32_t p = 0; p < TrackCount; p++) {
        int32_t extra = 0;
        CountPartStaffNotes(0, p, &extra);
        extraBytes += extra;
        InkStoreLock lock;
        size_t bars = 0;
        for (InkBar* bar = NoteTracks[p].firstBar; bar; bar = bar->next) bars++;
        longest = std::max(longest, bars);
    }
    lists.barCodes.assign(std::max<size_t>(kMaxLayoutBars, longest), 0);
    FreePreviousPageLayout(lists.extra);
    if (extraBytes > 0) {
        lists.extra.stream = static_cast<uint8_t*>(std::malloc(size_t(extraBytes)));
        if (!lists.extra.stream) return false;
    }
    lists.placements.clear();
    lists.placements.reserve(kMaxPlacements);
    InkConversionFlag = 1;

    // One sequence runs through all parts, so links do not start again at each track. A float
    // holds whole numbers exactly up to 16777216.
    float sequence = 0;
    for (int32_t p = 0; p < TrackCount; p++) {
        if (!PartJoin(p, lists, sequence).Run()) {
            // Part p may be half filled and is freed with those before it. The slur entries
            // gathered so far point into the freed blocks, so the lists are of no use after false.
            for (int32_t q = 0; q <= p; q++) BLWFreeTrackNotes(NoteTracks[q]);
            return false;
        }
        lists.attributes->lineCount[p] = PartStaffLineCount(0, p);
        std::wcsncpy(lists.attributes->name[p], NoteTracks[p].name, kTrackNameChars - 1);
        // wcsncpy writes no terminator when the name fills the field.
        lists.attributes->name[p][kTrackNameChars - 1] = 0;
    }
    return true;
}

// `lists` has to live until CreateScoreFromTracks returns, since the layout gets pointers into it.
// A failed join leaves before margins or page size are touched, so nothing needs putting back.
void ConvertHandwritingToScore(bool inScoreWindow) {
    InkScoreLists lists;
    if (!JoinInkBarsIntoTracks(lists)) {
        if (gHooks.closeProgress) gHooks.closeProgress();
        ScorePages.currentPage = 0;
        return;
    }
    // The ink's pages keep the margins the conversion gives them (automatic
    // margins would realign them); the user's setting comes back once they
    // are made, so the conversion never changes what is saved.
    const bool userMargins = gHooks.automaticPageMargins && gHooks.automaticPageMargins();
    if (gHooks.setAutomaticPageMargins)
        gHooks.setAutomaticPageMargins(TrackCount == 0 && ScorePages.pageCount > 0);
    ReadingScore = MainScore;
    MainScore.resolution = kInkUnitsPerInch;
    if (gHooks.dropPageImage) gHooks.dropPageImage();

    const InkPageSize page = InkScorePageSize(InkScoreStaffCount());
    // Page sizes come in inches and are kept in tenths of a millimetre: 8.5 inches become 2159.
    const int32_t width = int32_t(page.width * 254), height = int32_t(page.height * 254);
    MainScore.pageWidth254 = ReadingScore.pageWidth254 = width;
    MainScore.pageHeight254 = ReadingScore.pageHeight254 = height;
    // Used as they stand when the shell supplies no margins.
    int32_t margins[4] = {145, 185, 145, 130};
    if (gHooks.pageMargins) gHooks.pageMargins(margins);
    lists.extra.pageWidth = width;
    lists.extra.pageHeight = height;
    lists.extra.leftMargin = margins[0];
    // Leaves 30 mm above the first system for the title and composer; ScoreTextTokens subtracts
    // the same amount, so change both together.
    lists.extra.topMargin = margins[1] + 300;
    lists.extra.rightMargin = margins[2];
    lists.extra.bottomMargin = margins[3];

    // Has to come before PrependScoreTexts, which reads the title. The name stays in
    // ScoreTitleText afterwards.
    if (ScoreTitleText[0] == 0 && gHooks.storedScoreName) {
        const std::wstring name = gHooks.storedScoreName();
        std::wcsncpy(ScoreTitleText, name.c_str(), kScoreTextChars - 1);
        ScoreTitleText[kScoreTextChars - 1] = 0;
    }

    // Without room for them the score is laid out without its texts.
    PrependScoreTexts(lists.extra);

    const LayoutPageSize size{page.width, page.height};
    const LayoutHandwritingContext context{lists.placements.data(), int32_t(lists.placements.size())};
    CreateScoreFromTracks(!inScoreWindow, &size, true, lists.attributes, lists.barCodes.data(), &lists.extra,
                          &context, true);

    for (int32_t p = 1; p <= ScorePages.pageCount; p++) {
        // Emptied before each page so that entries of the previous page do not carry over.
        MainScore.entryCount = 0;
        if (gHooks.tidyPage) gHooks.tidyPage(p);
    }
    if (gHooks.setAutomaticPageMargins) gHooks.setAutomaticPageMargins(userMargins);
    if (ScorePages.pageCount > 0) ScorePages.currentPage = 1;
}

// The order matters: playback stops and barlines are put in order before recognition runs, and the
// conversion waits for the recogniser because it reads the notes recognition stores in the bars.
bool PrepareHandwritingForExport() {
    if (TrackCount == 0 && ScorePages.pageCount == 0) return false;
    if (gHooks.formattedDisplayOn && gHooks.formattedDisplayOn()) return true;
    if (gHooks.stopPlayback) gHooks.stopPlayback();
    EnsureOneBarlinePerBar();
    QHWInteractive_RunQHW(false, true, false);
    // On a timeout the main score is left as it was.
    if (!WaitForRecogniserIdle(kExportWaitMs)) return false;
    ConvertHandwritingToScore();
    return true;
}
