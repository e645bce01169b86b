// linerecogniser.cpp: text-line image recognition (see linerecogniser.h).
#include "engine/text/linerecogniser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/fixedmath.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/glyphclassifier.h"
#include "engine/text/languagemodel.h"
#include "engine/text/linemetrics.h"
#include "engine/text/segmentcache.h"
#include "engine/text/segmentlattice.h"
#include "engine/text/wordcost.h"
#include "engine/text/wordreread.h"
#include "engine/text/wordsegmentation.h"

namespace engine {

namespace {

// Reads one text line from its blobs: it cuts the line into character cells, classifies them,
// measures the line, groups the cells into words and searches each word for its best text.
// RecogniseTextLineImage runs the steps in order. ReadTextLineCells leaves its results in the
// shared cut pools, the segment cache and the line metrics, and the reading and writing of words
// depend on these until they are released at the end. The output is kept in gRecogniser and the
// caller's result points into it, so it lasts only until the next line or ReleaseLineRecogniser.
const int32_t kStartJoinGapFactor = 2560;
const int32_t kStartCutFactor = 1024;
const int32_t kTuningRatio = 450;
const int32_t kLineBeam = 100;
const int32_t kNoCandidateClassCost = 96000;
const int32_t kMaxWordsPerLine = 100;

// firstCharacter holds running totals with one entry past the last word, so word w owns the
// characters from entry w up to entry w + 1. Words of 3 and 2 characters give 0, 3, 5.
struct RecogniserState {
    RecognisedWord* words;  // the last reading's output
    RecognisedCharacter* characters;
    int32_t wordCount;
    int32_t firstCharacter[kMaxWordsPerLine + 1];
    TextWordReading readings[kMaxWordsPerLine];
    RereadFactors reread;
};
RecogniserState gRecogniser;

struct BeamEntry {
    char text[kRecognisedWordTextBytes];
    int64_t cost;
};
const int32_t kMaxBeam = 100;
// Shared by all calls of ReadWord, so one reading must end before the next begins. The extra slot
// leaves room for the end marker when the beam is full.
BeamEntry gBeams[2][kMaxBeam + 1];  // the previous and the next list, each with its end marker

CutList CutOf(const WorkPoolEntry& entry) { return {entry.count, entry.items}; }

const SegmentResult* CellResult(const WorkPoolEntry& cut, int32_t cell) {
    const SegmentResult* result = SegmentHashLookup(cut.items[cell], cut.items[cell + 1]);
    if (!result) RaiseEngineFatal("a word's cell that is not in the segment cache");
    return result;
}

}  // namespace

void ReleaseLineRecogniser() {
    ArenaFree(&gRecogniser.words);
    ArenaFree(&gRecogniser.characters);
    gRecogniser = {};
}

RereadFactors CurrentRereadFactors() { return gRecogniser.reread; }

// Takes the half-open blob range between two cut positions and needs the blob table of the current
// line.
BlobBox BlobRangeBox(int32_t first, int32_t end) {
    if (first >= end) RaiseEngineFatal("the box of an empty blob range");
    const TextBlob& a = TextBlobAt(first);
    BlobBox box = {a.top, a.bottom, a.left, a.right};
    for (int32_t i = first + 1; i < end; i++) {
        const TextBlob& b = TextBlobAt(i);
        box.top = std::min(box.top, b.top);
        box.bottom = std::max(box.bottom, b.bottom);
        box.left = std::min(box.left, b.left);
        box.right = std::max(box.right, b.right);
    }
    return box;
}

bool IsPlausibleWordForm(const char* text) {
    enum { kStart, kCapital, kNumber, kLower, kAfterNumber, kAfterCapital, kAfterWord, kRejected };
    // A state machine over character classes. Characters that are neither word nor number leave it
    // in kStart; capitals may turn into lower case, but in kLower a number or upper case character
    // of the middle class rejects. A character outside the middle class ends the body, and the
    // tail states accept little more than number characters. kRejected is final, so no
    // continuation can rescue a rejected beginning, which lets ExtendBeam drop it early. An empty
    // text passes.
    int state = kStart;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && state != kRejected;
         p++) {
        const unsigned char c = *p;
        const bool middle = HasCharacterClass(c, kWordMiddleClass);
        const bool numberMiddle = HasCharacterClass(c, kNumberMiddleClass);
        const bool word = HasCharacterClass(c, kMustBeWordClass);
        const bool number = HasCharacterClass(c, kMustBeNumberClass);
        const bool upper = HasCharacterClass(c, kUpperCaseClass);
        const bool lower = HasCharacterClass(c, kLowerCaseClass);
        switch (state) {
        case kStart:
            if (c == '~')
                state = kRejected;
            else if (number)
                state = kNumber;
            else if (word)
                state = lower ? kLower : kCapital;
            break;
        case kCapital:
            if (!middle)
                state = kAfterCapital;
            else if (lower)
                state = kLower;
            else if (number)
                state = kRejected;
            break;
        case kNumber:
            if (!numberMiddle)
                state = kAfterNumber;
            else if (word)
                state = kRejected;
            break;
        case kLower:
            if (!middle)
                state = kAfterWord;
            else if (number || upper)
                state = kRejected;
            break;
        case kAfterNumber: state = number && !word ? kAfterNumber : kRejected; break;
        // Unlike the other two tails, this one accepts a lower case character, which then leads to
        // the rules of kAfterWord.
        case kAfterCapital:
            if (lower)
                state = kAfterWord;
            else if (number && !word)
                state = kAfterCapital;
            else
                state = kRejected;
            break;
        case kAfterWord: state = number && !word && !upper ? kAfterWord : kRejected; break;
        }
    }
    return state != kRejected;
}

int32_t CombinedWordCost(int32_t glyphCurveSum, int32_t languageCost, int32_t length, int32_t mode) {
    const double pe0 = std::exp(-double(glyphCurveSum) / 1024.0);
    double pl = length <= kMaxWordCharacters ? std::pow(0.9, length + 2) : 0.0;
    if (mode == 0 && length > 0) {
        // Each full 1000 of language cost per character above 3000 quarters pl. A cost of 25000
        // over 5 characters is 5000 each, an excess of 2 and a factor of 1/16; 3999 each is still
        // free, as the division rounds down.
        const int32_t excess = std::max(0, (languageCost / length - 3000) / 1000);
        pl *= std::pow(0.25, excess);
    }
    // Keeps the odds below finite and the logarithm away from 0; with both at the lower bound the
    // cost tops out at 11789.
    const double pe = std::clamp(pe0, 0.00001, 0.99999);
    pl = std::clamp(pl, 0.00001, 0.99999);
    // Combines the two by the geometric mean of their odds: pe = 0.9 and pl = 0.5 give sqrt(1/9) =
    // 1/3, so p = 0.75 and the cost is 295.
    const double p = 1.0 / (1.0 + std::sqrt(((1.0 - pl) * (1.0 - pe)) / (pl * pe)));
    return static_cast<int32_t>(std::lround(-1024.0 * std::log(p)));
}

// Keeps each candidate's place in the previous list and its running cost; the
// candidates stay ordered by running cost, a candidate moved down passing only
// those strictly cheaper.
static int32_t ExtendBeam(const BeamEntry* previous, const SegmentResult& cell, int32_t length, int32_t beam,
                          BeamEntry* next) {
    struct Pointer {
        int32_t candidate, entry;
        int64_t cost;
    };
    // One pointer per candidate walks the previous list, and the cheapest pointer is taken each
    // time, which merges the combinations without building them all. Previous costs of 10 and 14
    // with candidates at 3 and 5 come out as 13, 15, 17, 19. Both inputs must be in rising order
    // of cost for this.
    Pointer order[kMaxGlyphCandidates];
    const int32_t n = cell.count;
    for (int32_t i = 0; i < n; i++) {
        const int64_t own = int64_t{cell.distance[i]} + cell.metricCost[i];
        order[i] = {i, 0, previous[0].cost + own};
    }
    int32_t count = 0;
    while (count < beam) {
        Pointer& top = order[0];
        // A pointer that has reached the end marker carries at least kBeamEndCost and sinks; when
        // one comes to the top, the list ends short of the beam.
        if (previous[top.entry].cost >= kBeamEndCost) break;
        BeamEntry& entry = next[count];
        std::memcpy(entry.text, previous[top.entry].text, sizeof(entry.text));
        entry.text[length] = static_cast<char>(cell.character[top.candidate]);
        entry.text[length + 1] = 0;
        entry.cost = top.cost;
        // A rejected text leaves count alone, so the next one overwrites it. The first is kept
        // whatever its form, so that a word still gets a text when no form is plausible.
        if (count == 0 || IsPlausibleWordForm(entry.text)) count++;
        top.entry++;
        const int64_t own = int64_t{cell.distance[top.candidate]} + cell.metricCost[top.candidate];
        top.cost = previous[top.entry].cost >= kBeamEndCost ? int64_t{kBeamEndCost} + own
                                                            : previous[top.entry].cost + own;
        for (int32_t i = 0; i + 1 < n && order[i + 1].cost < order[i].cost; i++)
            std::swap(order[i], order[i + 1]);
    }
    next[count].text[0] = 0;
    next[count].cost = kBeamEndCost;
    return count;
}

void ReadWord(const WorkPoolEntry& cut, int32_t first, int32_t end, int32_t beam, TextWordReading* word,
              int32_t mode) {
    const int32_t length = end - first;
    if (length <= 0 || length > kMaxWordCharacters || first < 0 || end > cut.count || beam <= 0 ||
        beam > kMaxBeam)
        RaiseEngineFatal("a word reading outside its cut");
    *word = {};
    // The reading keeps its own copy of the positions; local and cuts are views of it, so from
    // here on cells count from 0 at the word's start.
    for (int32_t i = 0; i <= length; i++) word->cuts[i] = cut.items[first + i];
    // The cost of the whole cut, not of this word's share.
    word->pathCost = cut.cost;
    word->length = length;
    const WorkPoolEntry local = {length, word->cuts, cut.cost};
    const CutList cuts = CutOf(local);

    bool unread = false;
    for (int32_t i = 0; i < length; i++) {
        const SegmentResult* result = CellResult(local, i);
        word->text[i] = result->count > 0 ? static_cast<char>(result->character[0]) : '~';
        unread = unread || result->count == 0;
    }
    word->text[length] = 0;

    // A single cell without candidates would leave ExtendBeam nothing to extend with, so the word
    // keeps its first candidates with '~' in the gaps and gets costs set by its length: 3
    // characters give 3 * 5120 + 61440 = 76800.
    if (unread) {
        word->wordCost = kUnreadWordCost;
        word->languageCost = length * 5120 + 61440;
    } else {
        // Beam search, two lists of at most `beam` entries and their end marker.
        BeamEntry* current = gBeams[0];
        BeamEntry* next = gBeams[1];
        const SegmentResult* firstCell = CellResult(local, 0);
        int32_t count = 0;
        for (int32_t i = 0; i < firstCell->count && count < beam; i++, count++) {
            current[count].text[0] = static_cast<char>(firstCell->character[i]);
            current[count].text[1] = 0;
            current[count].cost = int64_t{firstCell->distance[i]} + firstCell->metricCost[i];
        }
        current[count].cost = kBeamEndCost;
        for (int32_t i = 1; i < length; i++) {
            count = ExtendBeam(current, *CellResult(local, i), i, beam, next);
            std::swap(current, next);
        }
        int64_t bestTotal = INT64_MAX;
        for (int32_t e = 0; e < count; e++) {
            const int32_t language = WordCost(current[e].text, mode);
            // The scale brings the summed glyph costs to the level of the language cost. On equal
            // totals the earlier entry stays.
            const int64_t total = int64_t{language} + current[e].cost * SegmentCostScale();
            if (total < bestTotal) {
                bestTotal = total;
                std::memcpy(word->text, current[e].text, sizeof(current[e].text));
                word->languageCost = language;
            }
        }
        // The beam holds only a sum, but each character's cost has to pass through the curve on
        // its own, so the chosen text is costed again cell by cell.
        int64_t curveSum = 0;
        for (int32_t i = 0; i < length; i++) {
            const int32_t b = CachedCharCost(i, cuts, static_cast<uint8_t>(word->text[i]));
            if (b < 0) RaiseEngineFatal("a negative character cost");
            curveSum += RisingCostCurve(b);
        }
        word->wordCost = CombinedWordCost(static_cast<int32_t>(std::min<int64_t>(curveSum, INT32_MAX)),
                                          word->languageCost, length, mode);
    }

    // Wide cells count for more, and unread words get this cost too. Widths of 10 and 30 with
    // costs of 400 and 800 give 28000 / 40 = 700, times 2 characters 1400.
    int64_t weighted = 0, widths = 0;
    for (int32_t i = 0; i < length; i++) {
        const TextBlob& a = TextBlobAt(word->cuts[i]);
        const TextBlob& b = TextBlobAt(word->cuts[i + 1] - 1);
        const int32_t width = std::max(a.right, b.right) - std::min(a.left, b.left);
        weighted += int64_t{width} * CachedCharCost(i, cuts, static_cast<uint8_t>(word->text[i]));
        widths += width;
    }
    word->classCost = widths > 0 ? static_cast<int32_t>(weighted / widths * length) : 0;
}

static int32_t InterpolateFactor(const int32_t* xs, const int32_t* ys, int32_t x) {
    return InterpolateTable(xs, ys, 4, x);
}

RereadFactors TuneRereadFactors() {
    if (!AreLineMetricsReady()) RaiseEngineFatal("re-reading tuned before the line metrics");
    RereadFactors factors = {kStartJoinGapFactor, kStartCutFactor};
    const int32_t sizeX = GetLineSizeX(), sizeY = std::max(1, GetLineSizeY());
    const WorkPoolEntry& probe = ProbeCutPool.entries[0];
    int64_t sum = 0;
    int32_t count = 0;
    // The pool is tested in the loop condition so that the probe entry is not read when there is
    // no cut; the start factors then stay.
    for (int32_t c = 0; ProbeCutPool.used > 0 && c < probe.count; c++) {
        const BlobBox box = BlobRangeBox(probe.items[c], probe.items[c + 1]);
        if (box.bottom - box.top > sizeX / 2) {
            count++;
            sum += box.right - box.left;
        }
    }
    if (count > 0) {
        // 1024 stands for a mean width of 800/1024 of Y. Narrower cells lower only the join
        // factor, wider ones only the cut factor: r = 512 gives 2560 * 100 / 1024 = 250, and r =
        // 1536 gives 1024 * 200 / 1024 = 200.
        const int64_t r = (sum * 1024 / (int64_t{count} * sizeY)) * 1024 / 800;
        static const int32_t kLowX[4] = {0, 512, 896, 1024}, kLowY[4] = {100, 100, 900, 1024};
        static const int32_t kHighX[4] = {1024, 1280, 1536, 1792}, kHighY[4] = {1024, 800, 200, 100};
        const int32_t rc = static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX));
        if (rc < 1024)
            factors.joinGapFactor = kStartJoinGapFactor * InterpolateFactor(kLowX, kLowY, rc) / 1024;
        if (rc > 1024) factors.cutFactor = kStartCutFactor * InterpolateFactor(kHighX, kHighY, rc) / 1024;
    }
    gRecogniser.reread = factors;
    return factors;
}

// Steps 1 to 11 of a line: the cuts, the classification, the metrics and the
// words. Returns the mean glyph distance.
static int32_t ReadTextLineCells(int32_t width, int32_t height) {
    ClearSegmentCacheCount();
    ResetSegmentCostScale();
    const TextLineSegmentation line = SegmentTextLine(width, height);
    const int32_t h = std::max(1, line.heightUnit);
    InitSegmentLatticeBoxes();

    int32_t a = kStartJoinGapFactor, b = kStartCutFactor;
    // This first cut serves to measure how wide the characters run, here for the second lattice
    // and again in TuneRereadFactors.
    BuildSegmentLattice(ProbeShapeCost, a, b);
    FindBestPaths(&ProbeCutPool, CharacterLatticeCells(), CharacterLatticeUnits(), kCharacterLatticeSpans, 1,
                  kLineCutLengthBound);
    if (ProbeCutPool.used > 0) {
        const WorkPoolEntry& probe = ProbeCutPool.entries[0];
        int64_t sum = 0;
        int32_t count = 0;
        for (int32_t c = 0; c < probe.count; c++) {
            const BlobBox box = BlobRangeBox(probe.items[c], probe.items[c + 1]);
            if (box.bottom - box.top > h / 4) {
                count++;
                sum += box.right - box.left;
            }
        }
        if (count > 0) {
            // The mean width in 1/1024 of the height unit, with 450 as neutral. A ratio of 225
            // halves a to 1280, and 675 halves b to 512. From 788 on the floor of 256 holds, which
            // also covers ratios above 900, where the product turns negative.
            const int64_t ratio = sum * 1024 / (int64_t{count} * h);
            if (ratio < kTuningRatio) a = static_cast<int32_t>(a * ratio / kTuningRatio);
            if (ratio > kTuningRatio)
                b = static_cast<int32_t>(std::max<int64_t>(256, (900 - ratio) * b / kTuningRatio));
        }
    }
    BuildSegmentLattice(LineShapeCost, a, b);
    FindBestPaths(&LineCutPool, CharacterLatticeCells(), CharacterLatticeUnits(), kCharacterLatticeSpans, 1,
                  kLineCutLengthBound);
    if (LineCutPool.used == 0) {
        // Leaves no words of an earlier line for the caller, which tests both pools.
        WordCutPool.used = 0;
        return 0;
    }
    const WorkPoolEntry& lineCut = LineCutPool.entries[0];
    const CutList cuts = CutOf(lineCut);
    // Has to come before BuildLineMetrics, which is fatal for a cell missing from the cache.
    for (int32_t c = 0; c < lineCut.count; c++) CacheSegmentResult(cuts, c);

    // A harmonic mean with one prior value near 300; an exact match (distance
    // minus base 0) counts as 1.
    int64_t sum = 333, count = 1;
    // One cell at 100 gives 333 + 1000 = 1333, over 2 values 666, and so a mean of 150. This runs
    // before BuildLineMetrics because that reorders and removes candidates.
    for (int32_t c = 0; c < lineCut.count; c++) {
        const SegmentResult* result = CachedSegmentResult(cuts, c);
        if (!result) RaiseEngineFatal("a line cell that is not in the segment cache");
        if (result->count == 0) continue;
        sum += 100000 / std::max<int64_t>(1, int64_t{result->distance[0]} - result->acceptanceBase[0]);
        count++;
    }
    const int32_t meanDistance = static_cast<int32_t>(100000 / std::max<int64_t>(1, sum / count));

    BuildLineMetrics(cuts, h);
    SegmentLineIntoWords(&WordCutPool, lineCut);
    return meanDistance;
}

// Must run while the blob table and the segment cache still hold the line.
static void WriteCharacters(const TextWordReading& reading, RecognisedCharacter* out) {
    for (int32_t i = 0; i < reading.length; i++) {
        RecognisedCharacter& c = out[i];
        c = {};
        const BlobBox box = BlobRangeBox(reading.cuts[i], reading.cuts[i + 1]);
        c.left = box.left;
        c.top = box.top;
        c.right = box.right;
        c.bottom = box.bottom;
        const SegmentResult* segment = SegmentHashLookup(reading.cuts[i], reading.cuts[i + 1]);
        // Without a cached result the character keeps its box and has no candidates.
        if (!segment) continue;
        c.candidateCount = std::min(segment->count, kRecognisedCandidates);
        for (int32_t j = 0; j < c.candidateCount; j++) {
            c.candidates[j] = segment->character[j];
            const int64_t cost =
                int64_t{segment->metricCost[j]} + segment->distance[j] - segment->acceptanceBase[j];
            c.costs[j] = static_cast<int32_t>(std::clamp<int64_t>(cost, 0, INT32_MAX));
        }
    }
}

// The pointer leads into storage that the next RecogniseTextLineImage frees. A word outside the
// last line gives null and a count of 0.
const RecognisedCharacter* RecognisedWordCharacters(int32_t word, int32_t* count) {
    *count = 0;
    if (word < 0 || word >= gRecogniser.wordCount || !gRecogniser.characters) return nullptr;
    *count = gRecogniser.firstCharacter[word + 1] - gRecogniser.firstCharacter[word];
    return gRecogniser.characters + gRecogniser.firstCharacter[word];
}

static void WriteWord(const TextWordReading& reading, RecognisedWord* out) {
    *out = {};
    const BlobBox box = BlobRangeBox(reading.cuts[0], reading.cuts[reading.length]);
    out->left = box.left;
    out->top = box.top;
    out->right = box.right;
    out->bottom = box.bottom;
    // Fatal once the line metrics are released, so words must be written before that.
    out->baseline = GetLowerLineAt((box.left + box.right) / 2);
    // A cost per character, over 10: 20000 + 4000 for 4 characters gives 600.
    out->cost = (reading.languageCost + reading.classCost) / (10 * std::max(1, reading.length));
    std::strncpy(out->text, reading.text, kRecognisedWordTextBytes - 1);
    WordStyleScores(reading.cuts, reinterpret_cast<const uint8_t*>(reading.text), reading.length,
                    out->styleScores);
}

void RecogniseTextLineImage(int32_t width, int32_t height, int32_t mode, LineRecognitionResult* result) {
    ArenaFree(&gRecogniser.words);
    ArenaFree(&gRecogniser.characters);
    gRecogniser.wordCount = 0;
    result->textSize = 0;
    result->wordCount = 0;
    result->words = nullptr;
    const int32_t meanDistance = ReadTextLineCells(width, height);
    if (LineCutPool.used > 0 && WordCutPool.used > 0) {
        TuneRereadFactors();
        ReleaseSegmentLattice();
        result->textSize = GetLineSizeX();
        const WorkPoolEntry& lineCut = LineCutPool.entries[0];
        const WorkPoolEntry& words = WordCutPool.entries[0];
        const int32_t wordCount = std::min(words.count, kMaxWordsPerLine);
        // Both cuts hold blob positions, so one walk along the line finds each word's cells. Line
        // cuts 0, 2, 5, 7, 9 and word cuts 0, 5, 9 give the first word cells 0 and 1 and the
        // second cells 2 and 3. A word that gets no cell is fatal in ReadWord.
        int32_t cell = 0;
        for (int32_t w = 0; w < wordCount; w++) {
            const int32_t first = cell;
            int32_t end = first;
            while (end < lineCut.count && lineCut.items[end] < words.items[w + 1]) end++;
            cell = end;
            TextWordReading& reading = gRecogniser.readings[w];
            ReadWord(lineCut, first, end, kLineBeam, &reading, mode);
            if (reading.wordCost > kRereadWordCost)
                RereadWord(&reading, SegmentCostScale() * meanDistance, mode);
        }
        if (!ArenaAllocZeroed(&gRecogniser.words, int64_t{wordCount} * int64_t{sizeof(RecognisedWord)}))
            RaiseEngineFatal("no memory for a line's words");
        for (int32_t w = 0; w < wordCount; w++) WriteWord(gRecogniser.readings[w], &gRecogniser.words[w]);
        // Lengths are added up only after any re-reading, which is handed the reading to change.
        int32_t characters = 0;
        for (int32_t w = 0; w < wordCount; w++) {
            gRecogniser.firstCharacter[w] = characters;
            characters += gRecogniser.readings[w].length;
        }
        gRecogniser.firstCharacter[wordCount] = characters;
        if (characters > 0 && !ArenaAllocZeroed(&gRecogniser.characters,
                                                int64_t{characters} * int64_t{sizeof(RecognisedCharacter)}))
            RaiseEngineFatal("no memory for a line's characters");
        for (int32_t w = 0; w < wordCount; w++)
            WriteCharacters(gRecogniser.readings[w], gRecogniser.characters + gRecogniser.firstCharacter[w]);
        gRecogniser.wordCount = wordCount;
        result->wordCount = wordCount;
        result->words = gRecogniser.words;
    }
    // Also reached by a line without words. The words and characters are copies, so the result
    // outlives all that is released here; the lattice may already be gone by now.
    ReleaseSegmentLattice();
    ReleaseTextLineMetrics();
    ReleaseSegmentCache();
}

}  // namespace engine
