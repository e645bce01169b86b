// transposer.cpp: chord symbols, diagrams and tablature chords transposed in place.
#include "score/transposer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "score/guitargrid.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "resources/resourceids.h"

namespace {

// The index of each natural letter among the 17 chord-symbol spellings.
const int kNaturalSpellingIndex[7] = {0, 3, 6, 7, 10, 13, 16};

// Adds the alteration to the natural letter's index, working on a simplified copy: a natural at 3
// lowered by one gives 2. The sum can leave the table (0 lowered gives -1, 16 raised gives 17), so
// the caller must check it before storing it.
int SpellingIndex(const CNoteDef& pitch) {
    CNoteDef simple(pitch);
    simple.Simplify();
    return kNaturalSpellingIndex[simple.Letter()] + simple.alteration;
}

}  // namespace

// Casts away const only for a pointer inside the used part of this stave's block. For any other
// pointer, or when there is no block, it throws, which TransposeStave answers by restoring the
// stave.
uint8_t* CTransposer::MutableToken(const uint8_t* token) const {
    uint8_t* block = ScoreStreams.block[staveIndex];
    if (!block || token < block || token >= block + ScoreStreams.used[staveIndex]) throw CNiffWriterError();
    return const_cast<uint8_t*>(token);
}

// A tablature chord may have changed length, and its stream block may have moved.
void CTransposer::FollowStream() {
    RebindStream(ScoreStreams.block[staveIndex], ScoreStreams.used[staveIndex]);
}

// Rewrites chords on tablature staves only; the reader must be rebound before it goes on, since it
// would otherwise keep walking the old block or length.
void CTransposer::OnChord(const StaveChord& chord) {
    if (!pitchedClef || !StaveAttributes.tablature[staveIndex]) return;
    CGuitarTabStaffChord shape(StaveAttributes.lineCount[staveIndex]);
    TransposeGrid(MutableToken(chord.token), interval.Semitones(), shape, staveIndex);
    FollowStream();
}

void CTransposer::OnGuitarChordText(const uint8_t* token) {
    if (!pitchedClef) return;
    int version = ScoreFormatVersion;
    uint8_t* t = MutableToken(token);
    int at = ChordSymbolNameOffset(version);
    // The name bytes must lie within this token, or the writes below would spill into the next
    // one.
    if (ScoreTokenLength(t, version) < at + kChordSymbolNameBytes) throw CNiffWriterError();
    uint8_t* name = t + at;
    int root = ChordSymbolNameBytes::Root::Get(name);
    int bass = ChordSymbolNameBytes::Bass::Get(name);
    bool markShown = referenceA.step == referenceB.step && referenceA.alteration == referenceB.alteration &&
                     referenceA.shown == referenceB.shown && interval.Semitones() != 0;
    // Turns a table index into a letter and alteration, moves that pitch by the interval and looks
    // up the index of the result.
    auto transpose = [&](int index) {
        if (index < 0 || index >= kSpelledRootCount) throw CNiffWriterError();
        CNoteDef pitch(kSpelledRoots[index].letter, kSpelledRoots[index].alteration, true);
        pitch.Add(interval, markShown);
        return SpellingIndex(pitch);
    };
    int newRoot = transpose(root);
    if (newRoot < 0 || newRoot >= kSpelledRootCount || bass >= kSpelledRootCount) throw CNiffWriterError();
    int newBass = transpose(bass);
    if (newBass < 0 || newBass >= kSpelledRootCount) throw CNiffWriterError();
    // Both are written only once both are known, so a failure leaves the token whole.
    ChordSymbolNameBytes::Root::Set(name, newRoot);
    ChordSymbolNameBytes::Bass::Set(name, newBass);
}

// The diagram is built with 6, not with the stave's line count as in OnChord.
void CTransposer::OnGuitarGridText(const uint8_t* token) {
    if (!pitchedClef) return;
    CGuitarGrid diagram(6);
    TransposeGrid(MutableToken(token), interval.Semitones(), diagram, staveIndex);
}

bool TransposeStave(int stave, const CInterval& interval) {
    if (stave < 1 || stave >= kScoreSlotCount) return false;
    int32_t used = ScoreStreams.used[stave];
    const uint8_t* block = ScoreStreams.block[stave];
    // Everything the run may change is copied before it starts, as the tokens are rewritten in
    // place.
    std::vector<uint8_t> bytes(block ? block : nullptr, block ? block + used : nullptr);
    std::vector<int32_t> pageStarts(kMaxScorePages + 1);
    for (int p = 0; p <= kMaxScorePages; p++) pageStarts[p] = ScorePages.pageStarts[p][stave];

    try {
        CTransposer transposer(interval);
        transposer.SetStave(stave, 0);
        transposer.Begin({});
        transposer.Run(0);
        return true;
    } catch (const CNiffWriterError&) {
    } catch (const std::bad_alloc&) {
    }

    // The block only ever grows while transposing, so the old bytes fit back.
    if (ScoreStreams.block[stave] && used > 0)
        std::memcpy(ScoreStreams.block[stave], bytes.data(), size_t(used));
    // Length and page starts go back together with the bytes: a chord that changed length before
    // the failure may have shifted all that follows it.
    ScoreStreams.used[stave] = used;
    for (int p = 0; p <= kMaxScorePages; p++) ScorePages.pageStarts[p][stave] = pageStarts[p];
    return false;
}

// Slots start at 1, so a staveCount of 4 covers staves 1 to 3. The first failure ends the loop:
// staves before it stay transposed and later ones are not touched.
bool TransposeScoreStaves(const CInterval& interval) {
    for (int stave = 1; stave < MainScore.staveCount && stave < kScoreSlotCount; stave++)
        if (!TransposeStave(stave, interval)) {
            MessageBoxById(IDS_TRANSPOSE_FAILED, SupportAddress);
            return false;
        }
    return true;
}
