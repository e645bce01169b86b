// scoreindex.cpp: the system index and its agreement across staves (see
// scoreindex.h).
#include "export/scoreindex.h"

#include <algorithm>

#include "score/score.h"
#include "score/streamevents.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

bool IsNoChange(const FileExporting::CTimeSig& sig) { return sig.numerator == 0; }

// A multi-bar rest is one bar to the indexer's clock; the bars it stands for
// beyond that are added to its system right after its own bar, as bars
// without a time signature of their own, so the measures that follow it keep
// their numbers and every stave agrees on the system's bars.
void AddMultiBarRestBars(int stave, std::vector<IndexBarRecord>& systems) {
    const uint8_t* stream = ScoreStreams.block[stave];
    int32_t used = ScoreStreams.used[stave];
    size_t system = 0;
    size_t bar = 0;
    bool eventInSystem = false;
    int barTicks = kWholeNoteTicks;  // 4/4 until the stave says otherwise
    int added = 0;                   // so far
    for (int32_t at = 0; stream && at < used && TokenFitsBefore(stream, at, used);
         at = NextTokenOffset(stream, at, used)) {
        const uint8_t* token = stream + at;
        switch (TokenKindOf(token)) {
        case kControlToken: {
            if (token[0] == kSystemEndByte) {
                system++;
                if (system < systems.size()) systems[system].barNumber += added;
                bar = 0;
                eventInSystem = false;
                break;
            }
            int code = ControlCodeOf(token[0]);
            // A start repeat before the system's first event opens a bar, it ends none.
            if (code <= kCodeBarEndLightLight && (code != kCodeStartRepeat || eventInSystem)) bar++;
            break;
        }
        case kTimeToken:
            if (!TimeToken::Hidden::Get(token) && !TimeToken::Marker::Get(token))
                barTicks = TimeBarTicks(token);
            break;
        case kChordToken: eventInSystem = true; break;
        case kRestToken: {
            eventInSystem = true;
            if (!RestToken::MultiBar::Get(token) || system >= systems.size()) break;
            int extra = RestBarCount(token) - 1;
            if (extra <= 0) break;
            IndexBarRecord& node = systems[system];
            auto& signatures = node.signatures;
            size_t where = std::min(bar + 1, signatures.size());
            signatures.insert(signatures.begin() + long(where), size_t(extra), FileExporting::CTimeSig(0, 1));
            node.barSpan += extra;
            node.timeRead = node.timeRead.Sum(CBeatCounter(extra * barTicks, kWholeNoteTicks));
            added += extra;
            break;
        }
        default: break;
        }
    }
}

}  // namespace

void CExportScoreIndex::IndexScore() {
    std::vector<std::vector<IndexBarRecord>> staves;
    for (int s = 1; s < MainScore.staveCount; s++) {
        // A bar without a time signature of its own must say "no change", the
        // first bar too: a stave without any time signature would otherwise
        // impose 4/4 on the staves above it when the systems are merged.
        CMRWReaderIndexer indexer;
        indexer.keptSignature = FileExporting::CTimeSig(0, 1);
        indexer.SetStave(s, 0);
        indexer.Begin({});
        indexer.Run(0);
        staves.emplace_back(indexer.bars.begin(), indexer.bars.end());
        AddMultiBarRestBars(s, staves.back());
    }
    SetStaveRecords(staves);
}

void CExportScoreIndex::IndexPageStarts() {
    pageStarts_.clear();
    pageStarts_.push_back(0);  // the first page starts with the stream
    // A score without page texts may have nothing at all in its page stream.
    if (MainScore.staveCount > 0 && ScoreStreams.used[0] == 0) return;
    for (int32_t at : IndexPageStreamStarts()) pageStarts_.push_back(at);
}

void CExportScoreIndex::SetStaveRecords(const std::vector<std::vector<IndexBarRecord>>& staves) {
    staves_ = staves;
    FinishIndex();
}

IndexBarRecord& CExportScoreIndex::Node(int stave, int system) {
    if (stave < 1 || stave > int(staves_.size()) || system < 0 || system >= int(staves_[stave - 1].size()))
        throw CNiffWriterError();
    return staves_[stave - 1][system];
}

const IndexBarRecord* CExportScoreIndex::FindNode(int system, int stave, int page) const {
    if (stave < 1 || stave > int(staves_.size()) || system < 0) return nullptr;
    const auto& nodes = staves_[stave - 1];
    if (system >= int(nodes.size())) return nullptr;
    const IndexBarRecord& node = nodes[system];
    return page < 0 || node.pageStartsBefore == page ? &node : nullptr;
}

int CExportScoreIndex::CountSystemsOnPage(int page) const {
    if (staves_.empty()) return 0;
    int count = 0;
    for (const IndexBarRecord& node : staves_[0])
        if (page < 0 || node.pageStartsBefore == page) count++;
    return count;
}

CBeatCounter CExportScoreIndex::GetSystemDuration(int stave, int system) const {
    const IndexBarRecord* node = FindNode(system, stave);
    if (!node) throw CNiffWriterError();
    return node->timeRead;
}

const IndexBarRecord* CExportScoreIndex::FindFirstFilledNode(int system) const {
    for (int s = 1; s <= int(staves_.size()); s++) {
        const IndexBarRecord* node = FindNode(system, s);
        if (node && node->timeRead.IsNonZero()) return node;
    }
    return nullptr;
}

void CExportScoreIndex::GetLongestSystem(int system, CBeatCounter* duration, int* bars) const {
    CBeatCounter longest;
    int longestBars = 0;
    for (int s = 1; s <= int(staves_.size()); s++) {
        CBeatCounter d = GetSystemDuration(s, system);
        int b = FindNode(system, s)->barSpan;
        if (d > longest) {
            if (b < longestBars) throw CNiffWriterError();
            longest = d;
            longestBars = b;
        }
    }
    if (duration) *duration = longest;
    if (bars) *bars = longestBars;
}

int CExportScoreIndex::PageCount() const {
    int count = std::max(1, int(pageStarts_.size()));
    if (!staves_.empty())
        for (const IndexBarRecord& node : staves_[0]) count = std::max(count, node.pageStartsBefore + 1);
    return count;
}

int32_t CExportScoreIndex::GetPageStart(int page) const {
    return page >= 0 && page < int(pageStarts_.size()) ? pageStarts_[page] : 0;
}

// Bar j of the system takes the time signature that a stave has in its bar j;
// when several have one, the highest stave wins.
std::vector<FileExporting::CTimeSig> CExportScoreIndex::MergeSystemTimeSignatures(int system) {
    size_t length = 0;
    for (int s = 1; s <= int(staves_.size()); s++)
        length = std::max(length, Node(s, system).signatures.size());
    std::vector<FileExporting::CTimeSig> merged(length, FileExporting::CTimeSig(0, 1));
    for (int s = 1; s <= int(staves_.size()); s++) {
        const auto& own = Node(s, system).signatures;
        for (size_t j = 0; j < own.size(); j++)
            if (!IsNoChange(own[j])) merged[j] = own[j];
    }
    return merged;
}

void CExportScoreIndex::FinishIndex() {
    totalBars_ = 0;
    systemCount_ = staves_.empty() ? 0 : int(staves_.back().size());
    for (int system = 0; system < systemCount_; system++) {
        int bars = 0;
        GetLongestSystem(system, nullptr, &bars);
        totalBars_ += bars;
    }
    FileExporting::CTimeSig running;  // 4/4
    CBeatCounter start;
    for (int system = 0; system < systemCount_; system++) {
        std::vector<FileExporting::CTimeSig> merged = MergeSystemTimeSignatures(system);
        FileExporting::CTimeSig first = !merged.empty() && !IsNoChange(merged[0]) ? merged[0] : running;
        CBeatCounter length;
        for (const FileExporting::CTimeSig& sig : merged) {
            if (!IsNoChange(sig)) running = sig;
            length = length.Sum(running.Length());
        }
        for (int s = 1; s <= int(staves_.size()); s++) {
            IndexBarRecord& node = Node(s, system);
            node.signatures = merged;
            if (node.timeRead.IsNonZero()) {
                node.timeRead = length;
                node.barSpan = int(merged.size());
            }
            node.signature = first;
            node.startTime = start;
        }
        start = start.Sum(length);
    }
}

void LoadClockFromNode(ReaderTimeState& clock, const IndexBarRecord& node) {
    clock = ReaderTimeState();
    clock.barStart = node.startTime;
    clock.timeSignature = node.signature;
    clock.barNumber = node.barNumber;
    clock.SetQueue(node.signatures);
}
