// guitargrid.cpp: guitar shapes, their refitting and their tokens.
#include "score/guitargrid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "score/niffwritererror.h"
#include "score/streams.h"
#include "score/tokens.h"

namespace {

// The three grid bytes form one 24-bit word: two flag bits, four bits of base fret from bit 2,
// then three bits for each of six strings from bit 6, so 6 + 6 * 3 = 24. Three bits hold 0 to 7,
// and the 7 is given up to mark a string not played.
const int kNotPlayedValue = 7;
const int kGridValueBits = 3;
const int kGridFirstValueBit = 6;
const int kGridBaseShift = 2;
const int kGridBaseMask = 0xF;
const int kGridBytes = 3;
const int kTabNoteTypeSilent = 1;

}  // namespace

int ChordSymbolFlagsOffset(int version) {
    return TextHeaderBytes(version) + TextFieldBytes(kTextChordSymbol);
}

// ---- The shape --------------------------------------------------------------

void CGuitarGrid::Construct(int n) {
    if (n < 1 || n > 6) throw CNiffWriterError();
    stringCount = n;
    frets.assign(n, 0);
    played.assign(n, 0);
    removed.assign(n, 0);
    removedCount = 0;
    valid = 1;
}

void CGuitarGrid::CopyFrom(const CGuitarGrid& other) {
    if (other.stringCount != stringCount || other.removedCount < 0 || other.removedCount > stringCount)
        throw CNiffWriterError();
    frets = other.frets;
    played = other.played;
    removed = other.removed;
    removedCount = other.removedCount;
    valid = other.valid;
}

void CGuitarGrid::CheckString(int i) const {
    if (i < 0 || i >= stringCount) throw CNiffWriterError();
}

int CGuitarGrid::Tuning(int i) const {
    if (i < 0 || i > 5) throw CNiffWriterError();
    return kGuitarStringTuning[i];
}

int CGuitarGrid::AbsolutePitch(int i) const {
    CheckString(i);
    return frets[i] + Tuning(i);
}

void CGuitarGrid::PlaceAt(int i, int pitch) {
    CheckString(i);
    // The fret may come out negative: pitch 3 on string 1, tuned to 5, gives -2. Callers look for
    // that afterwards.
    frets[i] = pitch - Tuning(i);
    played[i] = 1;
}

void CGuitarGrid::RemoveString(int i) {
    CheckString(i);
    if (!played[i]) return;
    if (removedCount >= stringCount) throw CNiffWriterError();
    removed[removedCount++] = AbsolutePitch(i);
    played[i] = 0;
}

void CGuitarGrid::AddToFrets(int d) {
    for (int i = 0; i < stringCount; i++)
        if (played[i] && frets[i] != 0) frets[i] += d;
}

int CGuitarGrid::PlayedCount() const { return int(std::count(played.begin(), played.end(), 1)); }

bool CGuitarGrid::HasNegativeFret() const {
    for (int i = 0; i < stringCount; i++)
        if (played[i] && frets[i] < 0) return true;
    return false;
}

int CGuitarGrid::InnerGaps() const {
    int first = -1, last = -1;
    for (int i = 0; i < stringCount; i++)
        if (played[i]) {
            if (first < 0) first = i;
            last = i;
        }
    int gaps = 0;
    for (int i = first + 1; first >= 0 && i < last; i++)
        if (!played[i]) gaps++;
    return gaps;
}

int CGuitarGrid::LowestPosition() const {
    int lo = 0, hi = 0;
    bool any = false;
    for (int i = 0; i < stringCount; i++) {
        if (!played[i] || frets[i] == 0) continue;
        lo = any ? std::min(lo, frets[i]) : frets[i];
        hi = any ? std::max(hi, frets[i]) : frets[i];
        any = true;
    }
    if (!any) return 0;
    // The base stays at least one below the lowest fret, so no fretted string becomes 0, which
    // means open, when written relative to it. Frets 7 and 9 give min(6, 4) = 4; frets 3 and 10
    // give min(2, 5) = 2, and the 10 is then out of reach for DropStretch.
    return std::clamp(std::min(lo - 1, hi - kGuitarFretSpan), 0, kGuitarMaxBaseFret);
}

void CGuitarGrid::DropStretch(int base) {
    for (int i = 0; i < stringCount; i++) {
        if (!played[i]) continue;
        if (frets[i] < 0) throw CNiffWriterError();
        if (frets[i] > base + kGuitarFretSpan) RemoveString(i);
    }
}

void CGuitarGrid::ClipToNeck() {
    for (int i = 0; i < stringCount; i++) {
        if (!played[i]) continue;
        int pitch = AbsolutePitch(i);
        // A pitch from 0 to 48 passes even when its fret is negative; that case is left to
        // ShiftAcrossStrings. Notes silenced here are not in the removed list, so FillGaps cannot
        // bring them back.
        if (pitch > kGuitarHighestPitch || pitch < 0) played[i] = 0;
    }
}

double CGuitarGrid::Spread() const {
    int k = 0;
    double sum = 0;
    for (int i = 0; i < stringCount; i++)
        if (played[i] && frets[i] != 0) {
            k++;
            sum += frets[i];
        }
    double mean = k ? sum / k : 0;
    double variance = 0;
    for (int i = 0; i < stringCount; i++)
        if (played[i] && frets[i] != 0) variance += (frets[i] - mean) * (frets[i] - mean);
    // Open strings cost nothing, and the variance is a plain sum of squares. Frets 3 and 5 give 20
    // * 2 + 2 * 2 + 5 * 4 = 64.
    return 20.0 * k + 2.0 * variance + 5.0 * mean;
}

double CGuitarGrid::Score() const {
    // The + 1 in the divisor keeps it from being zero when nothing is played. Two strings with a
    // spread of 64, no gaps and nothing removed score 64 + 60 / 3 = 84.
    return 100.0 * InnerGaps() + Spread() + 20.0 * removedCount +
           60.0 * (removedCount + 1) / (PlayedCount() + 1);
}

void CGuitarGrid::Shift(int offset) {
    // Pitches are gathered and the strings cleared before anything is placed, because moving in
    // place would overwrite strings not yet read. Fret 5 on string 0 moved by 1 becomes open
    // string 1, the same pitch.
    std::vector<int> pitchAt(stringCount, 0);
    std::vector<uint8_t> moved(stringCount, 0);
    for (int i = 0; i < stringCount; i++) {
        if (!played[i]) continue;
        int j = i + offset;
        if (j < 0 || j >= stringCount) {
            RemoveString(i);
            continue;
        }
        pitchAt[j] = AbsolutePitch(i);
        moved[j] = 1;
    }
    for (int i = 0; i < stringCount; i++) {
        played[i] = 0;
        frets[i] = 0;
    }
    for (int j = 0; j < stringCount; j++)
        if (moved[j]) PlaceAt(j, pitchAt[j]);
}

CGuitarGrid CGuitarGrid::ShiftAcrossStrings() const {
    int first = -1, last = -1;
    for (int i = 0; i < stringCount; i++)
        if (played[i]) {
            if (first < 0) first = i;
            last = i;
        }
    CGuitarGrid best(*this);
    if (first < 0) return best;
    double bestScore = best.Score();
    bool bestValid = !best.HasNegativeFret();
    // The range goes one string past each edge, so a shift may also drop the outermost note:
    // strings 1 to 4 of six try offsets -2 to 2.
    for (int offset = -first - 1; offset <= stringCount - last; offset++) {
        if (offset == 0) continue;
        CGuitarGrid candidate(*this);
        candidate.Shift(offset);
        if (candidate.HasNegativeFret()) continue;
        double score = candidate.Score();
        // The first shift without negative frets replaces a shape that has them whatever its
        // score; after that only a strictly lower score wins, so ties keep the earlier shape.
        if (!bestValid || bestScore > score) {
            best = candidate;
            bestScore = score;
            bestValid = true;
        }
    }
    if (best.HasNegativeFret()) throw CNiffWriterError();
    return best;
}

CGuitarGrid CGuitarGrid::FillGaps(const CGuitarGrid& bestIn, int base) const {
    CGuitarGrid best(bestIn);
    int first = -1, last = -1;
    for (int i = 0; i < stringCount; i++)
        if (played[i]) {
            if (first < 0) first = i;
            last = i;
        }
    std::vector<int> gaps;
    for (int i = first + 1; first >= 0 && i < last; i++)
        if (!played[i]) gaps.push_back(i);
    if (int(gaps.size()) != InnerGaps()) throw CNiffWriterError();
    // Every removed pitch is tried in every gap, and the recursion goes on filling the gaps left
    // in the candidate. It ends because each level has one removed note fewer.
    for (int g : gaps)
        for (int k = 0; k < removedCount; k++) {
            CGuitarGrid candidate(*this);
            candidate.PlaceAt(g, removed[k]);
            for (int m = k; m + 1 < candidate.removedCount; m++)
                candidate.removed[m] = candidate.removed[m + 1];
            candidate.removedCount--;
            int f = candidate.frets[g];
            // With base 4 this admits frets 5 to 9 and the open string, the same reach DropStretch
            // leaves; negative frets fail both tests.
            if ((f - base >= 1 && f - base <= kGuitarFretSpan) || f == 0) {
                CGuitarGrid result = candidate.FillGaps(candidate, base);
                if (result.Score() < best.Score()) best = result;
            }
        }
    return best;
}

int CGuitarGrid::Fit(int semitones) {
    double before = Spread();
    // Open strings move too, unlike in AddToFrets, since their pitch must change as well.
    for (int i = 0; i < stringCount; i++)
        if (played[i]) frets[i] += semitones;
    ClipToNeck();
    bool anyFretted = false, allHigh = true;
    for (int i = 0; i < stringCount; i++)
        if (played[i] && frets[i] != 0) {
            anyFretted = true;
            if (frets[i] < kGuitarFretSpan) allHigh = false;
        }
    // The shape moves across the strings when all its fretted notes lie at fret 5 or above, when a
    // note fell below its open string, or when the spread grew.
    if ((anyFretted && allHigh) || HasNegativeFret() || before < Spread()) *this = ShiftAcrossStrings();
    int base = 0;
    // Dropping a far string can lower the base, so it is measured again: frets 3 and 10 give 2,
    // the 10 goes, and the second pass gives 0. FillGaps needs this final base.
    for (int pass = 0; pass < 2; pass++) {
        base = LowestPosition();
        DropStretch(base);
    }
    *this = FillGaps(CGuitarGrid(*this), base);
    return base;
}

// ---- Chord diagrams ---------------------------------------------------------

namespace {

uint32_t ReadGridWord(const uint8_t* token, int at) {
    return uint32_t(token[at]) | uint32_t(token[at + 1]) << 8 | uint32_t(token[at + 2]) << 16;
}

int CheckedGridOffset(const uint8_t* token) {
    int version = ScoreFormatVersion;
    int at = ChordSymbolFlagsOffset(version);
    if (TokenKindOf(token) != kTextToken || TextToken::SubCode::Get(token) != kTextChordSymbol ||
        ScoreTokenLength(token, version) < at + kGridBytes)
        throw CNiffWriterError();
    return at;
}

}  // namespace

void CGuitarGrid::ReadFromToken(const uint8_t* token) {
    if (stringCount != 6) throw CNiffWriterError();
    uint32_t w = ReadGridWord(token, CheckedGridOffset(token));
    int base = int(w >> kGridBaseShift) & kGridBaseMask;
    for (int i = 0; i < 6; i++) {
        int v = int(w >> (kGridFirstValueBit + kGridValueBits * i)) & kNotPlayedValue;
        played[i] = v != kNotPlayedValue;
        frets[i] = played[i] ? v : 0;
    }
    // Stored frets count from the base, except 0 for open: with base 4, a 3 becomes fret 7 and a 0
    // stays 0.
    AddToFrets(base);
}

void CGuitarGrid::WriteToToken(uint8_t* token, int baseFret, int) const {
    int at = CheckedGridOffset(token);
    CGuitarGrid relative(*this);
    relative.AddToFrets(-baseFret);
    uint32_t w = ReadGridWord(token, at);
    if (!(w & kChordSymbolHasGrid)) throw CNiffWriterError();
    if (baseFret < 0 || baseFret > kGridBaseMask) throw CNiffWriterError();
    w &= 3;
    w |= uint32_t(baseFret) << kGridBaseShift;
    // All six values are checked while the word is built, so a throw leaves the token's bytes
    // unchanged.
    for (int i = 0; i < 6; i++) {
        int v = relative.played[i] ? relative.frets[i] : kNotPlayedValue;
        // A played string at value 7 would read back as not played.
        if (v < 0 || v > kNotPlayedValue || (relative.played[i] && v == kNotPlayedValue))
            throw CNiffWriterError();
        w |= uint32_t(v) << (kGridFirstValueBit + kGridValueBits * i);
    }
    token[at] = uint8_t(w);
    token[at + 1] = uint8_t(w >> 8);
    token[at + 2] = uint8_t(w >> 16);
}

// ---- Tablature chords -------------------------------------------------------

void CGuitarTabStaffChord::ReadFromToken(const uint8_t* token) {
    const ChordFields chord = DecodeChordFields(token);
    int heads = chord.noteheadCount;
    if ((stringCount != 4 && stringCount != 6) || heads > stringCount) throw CNiffWriterError();
    if (chord.noteheadStyle == kTabNoteTypeSilent) valid = 0;
    for (int i = 0; i < heads; i++) {
        uint8_t b = *ChordNotehead(token, i);
        int string = HeadString(b);
        if (string >= stringCount) throw CNiffWriterError();
        frets[string] = HeadFret(b);
        played[string] = 1;
    }
}

void CGuitarTabStaffChord::WriteToToken(uint8_t* token, int, int stave) const {
    if (stave < 1 || stave >= kScoreSlotCount || !ScoreStreams.block[stave]) throw CNiffWriterError();
    uint8_t* block = ScoreStreams.block[stave];
    int32_t used = ScoreStreams.used[stave];
    int32_t offset = int32_t(token - block);
    if (token < block || offset >= used || !TokenFitsBefore(block, offset, used) ||
        TokenKindOf(token) != kChordToken)
        throw CNiffWriterError();

    int count = PlayedCount();
    if (count == 0) {
        // With no string left the token keeps its noteheads and length and is only marked silent,
        // which makes a later read clear valid.
        EditChordFields(token, [&](ChordFields& c) { c.noteheadStyle = kTabNoteTypeSilent; });
        return;
    }
    uint8_t heads[6];
    int n = 0;
    for (int i = 0; i < stringCount; i++) {
        if (!played[i]) continue;
        if (frets[i] < 0 || frets[i] > NoteheadByte::Fret::kMax) throw CNiffWriterError();
        heads[n++] = TabHeadByte(i, frets[i]);
    }

    int32_t oldLength = ScoreTokenLength(token);
    int32_t newLength = ChordToken::kHeaderBytes + count;
    int32_t diff = newLength - oldLength;
    if (diff > 0 && used + diff > ScoreStreamCapacity(ScoreStreams, stave)) {
        // The block must hold the longer token before anything moves.
        int32_t size = (used + diff + 128 + 31) / 32 * 32;
        // The size is rounded up to a multiple of 32 with at least 128 bytes to spare: 1000 needed
        // gives 1152. If realloc fails, the old block is still in place and unchanged.
        auto* grown = static_cast<uint8_t*>(std::realloc(block, size_t(size)));
        if (!grown) throw CNiffWriterError();
        ScoreStreams.block[stave] = block = grown;
        token = block + offset;
    }
    int32_t tail = offset + oldLength;
    // The rest of the stream moves before the noteheads are written, or a longer token would
    // overwrite the one after it. The ranges can overlap, hence memmove.
    std::memmove(block + tail + diff, block + tail, size_t(used - tail));
    EditChordFields(token, [&](ChordFields& c) { c.noteheadCount = count; });
    std::memcpy(token + ChordToken::kHeaderBytes, heads, size_t(count));
    ScoreStreams.used[stave] = used + diff;
    // Only page starts beyond this token shift; one at or before it still points to the right
    // byte.
    if (diff != 0)
        for (int p = 1; p <= std::min(ScorePages.pageCount, kMaxScorePages); p++)
            if (ScorePages.pageStarts[p][stave] > offset) ScorePages.pageStarts[p][stave] += diff;
}

void TransposeGrid(uint8_t* token, int semitones, const CGuitarGrid& prototype, int stave) {
    // The clone starts from the prototype's state, and the tablature reader sets only strings with
    // noteheads, so the prototype must have nothing played.
    std::unique_ptr<CGuitarGrid> grid = prototype.Clone();
    grid->ReadFromToken(token);
    if (!grid->valid) return;
    int base = grid->Fit(semitones);
    grid->WriteToToken(token, base, stave);
}
