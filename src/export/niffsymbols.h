// niffsymbols.h: a spanner's nodes in a NIFF file. Each object a spanner
// links (a stem, a note, a rest) is followed by a chunk of the spanner's kind
// carrying its ID; the first also carries the number of objects to expect and
// the spanner's description. The open spanner states (score/spanners.h) decide
// which objects belong to them; these routines write what they decide,
// through the NIFF kit's current storage.
#pragma once

#include "score/spanners.h"

// NIFF tag numbers of the spanner chunks.
const int kNiffTagId = 18;
const int kNiffTagNumberOfNodes = 28;
const int kNiffTagLineQuality = 44;  // 1 a slur or hairpin line, 2 a tie
const int kNiffTagTupletDescription = 45;

// Tag 18 with the state's ID; for its first node (nothing counted yet) also
// tag 28 with the number of nodes to expect. 0 when the kit fails.
int WriteNiffIdTags(const CNiffSymbolState& state);
// One node: the chunk of the state's kind ("beam" with the parts to its left
// and right, "tupl", "slur", "tie ", "hrpn" with the hairpin's kind), the
// kind's description tag on the first node, then the ID tags. hairpinKind: 2
// crescendo, 1 diminuendo. 0 when the kit fails.
int WriteNiffSymbolNode(const CNiffSymbolState& state, int hairpinKind = 2);

// ---- The writer's spanner states ----
// While the NIFF writer walks a staff its open spanners are these states: they
// decide from the reader's events which stems, notes and rests belong to them
// and write their node right after that object's own chunk. A state counts a
// node at the token after the object (the pre-read event), so while a node is
// written its count still tells whether it is the first.

// Opened after the stem-read event of its first chord: the first chord writes
// parts (0, n - 1), the last (n - 1, 0); the state leaves at the stem of the
// next chord of its voice. An unbeamed chord inside it is an error.
class CNiffWriterBeam : public CNiffSymbolStateBeam {
public:
    using CNiffSymbolStateBeam::CNiffSymbolStateBeam;
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    void OnOutputStem(const CNiffEventOnOutputStem& e) override;
};

// Each object with a duration is a node; the state leaves once its span is
// used up by the sounding durations, and at the end of the bar.
class CNiffWriterTuplet : public CNiffSymbolStateTuplet {
public:
    using CNiffSymbolStateTuplet::CNiffSymbolStateTuplet;
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) override;
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadRest(const CNiffEventOnReadRest& e) override;
    void OnOutputStem(const CNiffEventOnOutputStem&) override { WritePendingNode(); }
    void OnOutputRest(const CNiffEventOnOutputRest&) override { WritePendingNode(); }

    CBeatCounter pending;  // the sounding duration of the object being written

private:
    bool Hold(const CBeatCounter& written);
    void WritePendingNode() const;
};

// A slur's or hairpin's span, counted down by the durations of its voice: the
// first object with a duration is its first node, the one that uses up the
// span (or, when the first alone does, the next one) its last.
class CNiffSpanCountdown {
public:
    explicit CNiffSpanCountdown(const CBeatCounter& span) : span_(span), remaining_(span) {}
    // Marks the object when it is a node; the measured reach goes to the handler.
    void Read(const CBeatCounter& duration, CNiffSymbolEventHandler& handler);
    bool Marked() const { return marked_ != 0; }
    // At the next token: a marked node is counted and the mark cleared.
    bool TakeMark() {
        bool was = marked_ != 0;
        marked_ = 0;
        return was;
    }

private:
    CBeatCounter span_;
    CBeatCounter remaining_;
    uint8_t marked_ = 0;
};

class CNiffWriterSlur : public CNiffSymbolStateSlur {
public:
    CNiffWriterSlur(int id, const CBeatCounter& span, int voice)
        : CNiffSymbolStateSlur(id, span, voice), countdown(span) {}
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) override;
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadRest(const CNiffEventOnReadRest& e) override;
    void OnOutputStem(const CNiffEventOnOutputStem&) override;
    void OnOutputRest(const CNiffEventOnOutputRest&) override;

    CNiffSpanCountdown countdown;
};

// Opened at its tied notehead (whose end was found ahead): that note writes the
// first node, the same note in the next chord of the voice the second; a rest
// or a further chord without it drops the tie.
class CNiffWriterTie : public CNiffSymbolStateTie {
public:
    using CNiffSymbolStateTie::CNiffSymbolStateTie;
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    bool IsForVoice(int v) const override { return voice == -1 || v == -1 || voice == v; }
    bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) override;
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadNotehead(const CNiffEventOnReadNotehead& e) override;
    bool OnReadRest(const CNiffEventOnReadRest&) override { return false; }
    void OnOutputNotehead(const CNiffEventOnOutputNotehead& e) override;
};

// A hairpin spans a whole note of voice 0's time from the first object after
// its token; kind 2 crescendo, 1 diminuendo.
class CNiffWriterHairpin : public CNiffSymbolState {
public:
    CNiffWriterHairpin(int id, int kind)
        : CNiffSymbolState(id, 2), kind(kind), countdown(CBeatCounter(1, 1)) {}
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    int GetVoice() const override { return 0; }
    int GetKind() const override { return kSymbolHairpin; }
    bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) override;
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadRest(const CNiffEventOnReadRest& e) override;
    void OnOutputStem(const CNiffEventOnOutputStem&) override;
    void OnOutputRest(const CNiffEventOnOutputRest&) override;

    int kind;
    CNiffSpanCountdown countdown;
};
