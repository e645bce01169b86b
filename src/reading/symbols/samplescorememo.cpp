// samplescorememo.cpp: packed candidates and their group scores in an open
// addressing table.
// After Scores(): the candidate's scores are kept until the table is full or
// Use() finds the class's records changed.
#include "reading/symbols/samplescorememo.h"

#include <cstring>

#include "reading/symbols/classifierfeatures.h"

namespace {

// The table starts small for a light page and stops growing at a size a
// dense page's distinct windows of one class fit in at half load (2 MB of
// slots, 6 MB of entries); when that fills, it starts again empty. Fresh
// memory costs a page fault a page: the slots stay small.
const size_t kFirstSlots = size_t(1) << 12;
const size_t kMostSlots = size_t(1) << 18;

// Every bit of the input reaches every bit of the output: candidates differ
// in a few nibbles anywhere, and the slot takes the low bits.
uint64_t MixBits(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
}

uint64_t HashKey(const uint8_t* key) {
    uint64_t h = 0x243F6A8885A308D3ull;
    for (int i = 0; i < 4; i++) {
        uint64_t word;
        std::memcpy(&word, key + 8 * i, sizeof word);
        h = MixBits(h ^ word);
    }
    return h;
}

void AppendBytes(std::vector<uint8_t>* out, const void* p, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    out->insert(out->end(), bytes, bytes + n);
}

}  // namespace

// The stop score, then each group's index and its eight records: everything
// BestSampleScore8x8 reads of the set for the class.
std::vector<uint8_t> SampleScoreMemo::Fingerprint(const ClassifierSampleSet& set, int code,
                                                  int stopScore) const {
    const size_t recordBytes = size_t(SampleRecordBytes(kGrid8x8));
    std::vector<uint8_t> print;
    print.reserve(fingerprint_.size());
    AppendBytes(&print, &stopScore, sizeof stopScore);
    for (int i = 0; i + kSampleVariants <= set.count; i += kSampleVariants) {
        const uint8_t* record = set.data.data() + size_t(i) * recordBytes;
        if (record[kSampleTypeCode] != code) continue;
        AppendBytes(&print, &i, sizeof i);
        AppendBytes(&print, record, kSampleVariants * recordBytes);
    }
    return print;
}

void SampleScoreMemo::Use(const ClassifierSampleSet& set, int code, int stopScore) {
    std::vector<uint8_t> print = Fingerprint(set, code, stopScore);
    if (print == fingerprint_) return;
    fingerprint_ = std::move(print);
    stopScore_ = stopScore;
    groups_.clear();
    prepared_.clear();
    const size_t recordBytes = size_t(SampleRecordBytes(kGrid8x8));
    for (int i = 0; i + kSampleVariants <= set.count; i += kSampleVariants) {
        const uint8_t* record = set.data.data() + size_t(i) * recordBytes;
        if (record[kSampleTypeCode] != code) continue;
        groups_.push_back(i);
        prepared_.emplace_back();
        PrepareSampleGroup8x8(record, set.count - i, &prepared_.back());
    }
    Forget();
}

void SampleScoreMemo::Forget() {
    slots_.assign(slots_.empty() ? kFirstSlots : slots_.size(), Slot{0, 0});
    entries_.clear();
    // Room for all the entries a full table keeps, asked for once: growing
    // by copies touched every page of the entries again (only the pages
    // written are ever touched).
    entries_.reserve(kMostSlots / 2 * EntryBytes());
    kept_ = 0;
}

void SampleScoreMemo::Release() { *this = SampleScoreMemo{}; }

SampleScoreMemo::Slot* SampleScoreMemo::Find(const uint8_t* key, uint64_t hash) {
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = uint32_t(hash >> 32);
    for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.entry == 0) return &slot;
        if (slot.tag == tag && std::memcmp(&entries_[(slot.entry - 1) * EntryBytes()], key, kKeyBytes) == 0)
            return &slot;
    }
}

// Twice the slots, every kept candidate filed again; or, at the most slots,
// an empty table.
void SampleScoreMemo::Grow() {
    if (slots_.size() >= kMostSlots) {
        Forget();
        return;
    }
    slots_.assign(slots_.size() * 2, Slot{0, 0});
    for (int32_t e = 0; e < kept_; e++) {
        const uint8_t* key = &entries_[size_t(e) * EntryBytes()];
        const uint64_t hash = HashKey(key);
        *Find(key, hash) = Slot{uint32_t(hash >> 32), uint32_t(e + 1)};
    }
}

const uint8_t* SampleScoreMemo::Scores(const uint8_t* candidate) {
    if (slots_.empty()) Forget();
    const uint8_t* key = candidate + kCandidateLead;
    const uint64_t hash = HashKey(key);
    Slot* slot = Find(key, hash);
    if (slot->entry != 0) return entries_.data() + (slot->entry - 1) * EntryBytes() + kKeyBytes;
    if (2 * (size_t(kept_) + 1) > slots_.size()) {
        Grow();
        slot = Find(key, hash);
    }
    const size_t at = entries_.size();
    entries_.insert(entries_.end(), key, key + kKeyBytes);
    // A new candidate meets every group: its counts are unpacked once.
    Candidate8x8 lanes;
    PrepareCandidate8x8(candidate, &lanes);
    for (const SampleGroup8x8& group : prepared_)
        entries_.push_back(uint8_t(BestSampleScore8x8(lanes, group, stopScore_)));
    *slot = Slot{uint32_t(hash >> 32), uint32_t(++kept_)};
    return entries_.data() + at + kKeyBytes;
}
