// samplescorememo.h: the 8x8 sample scores of one symbol class for packed
// candidates, kept as they are worked out.
//
// The key scans pack hundreds of thousands of windows on a dense page and
// score each against every sample group of the flat or sharp class; most
// windows come out alike (plain paper, the same few strokes seen from the next
// bar line), so a window's scores are looked up by its packed counts before
// they are worked out again. A lookup gives exactly what BestSampleScore8x8
// gives: the memo forgets everything once the class's records or the stop
// score differ from those its scores came from.
#pragma once

#include <cstdint>
#include <vector>

#include "reading/symbols/classifierdata.h"
#include "reading/symbols/classifierfeatures.h"

class SampleScoreMemo {
public:
    // Points the memo at the groups of `code` in the 8x8 set (every whole
    // group of eight records whose first record has the type code), scored
    // with `stopScore`. Cheap when nothing changed since the last call.
    void Use(const ClassifierSampleSet& set, int code, int stopScore);
    int GroupCount() const { return int(groups_.size()); }
    // The set's index of the first record of group g, in set order.
    int GroupRecord(int g) const { return groups_[size_t(g)]; }
    // BestSampleScore8x8 of the candidate (a kCandidate8x8Bytes buffer) with
    // each group, in group order. Valid until the next call.
    const uint8_t* Scores(const uint8_t* candidate);
    // Candidates whose scores are kept.
    int32_t KeptCount() const { return kept_; }
    // Frees what is kept; the memo can be used again.
    void Release();

private:
    // A kept candidate: its hash's high half (to pass most other candidates
    // without comparing them) and 1 + its number in entries_, 0 when free.
    struct Slot {
        uint32_t tag;
        uint32_t entry;
    };

    void Forget();
    void Grow();
    Slot* Find(const uint8_t* key, uint64_t hash);
    size_t EntryBytes() const { return kKeyBytes + groups_.size(); }
    std::vector<uint8_t> Fingerprint(const ClassifierSampleSet& set, int code, int stopScore) const;

    static constexpr size_t kKeyBytes = 32;  // the candidate's packed counts
    int stopScore_ = 0;
    std::vector<int> groups_;
    std::vector<SampleGroup8x8> prepared_;  // groups_'s records, ready to score
    std::vector<uint8_t> fingerprint_;      // what the kept scores were worked out from
    std::vector<Slot> slots_;               // open addressing, a power of two long
    std::vector<uint8_t> entries_;          // per kept candidate its key, then its scores
    int32_t kept_ = 0;
};
