// spanners.h: the spanners (tuplets, slurs, ties, beams, hairpins) that are open
// at a score reader's current point, as symbol states in the reader's
// SymbolStateList. The reader offers every event it builds (readerevents.h) to
// each open state; a state answers false once it has ended and is then removed
// and destroyed. What a state writes into an export file belongs to the export
// writers; the states here only follow the music far enough to know when they
// end, to count their notes through their handler, and (a tuplet) to tell by
// how much a written duration inside it is scaled.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "score/beatcounter.h"

class CNiffEventPreReadNewBlock;
class CNiffEventOnEndOfBar;
class CNiffEventOnReadStem;
class CNiffEventOnReadNotehead;
class CNiffEventOnReadRest;
class CNiffEventOnOutputStem;
class CNiffEventOnOutputNotehead;
class CNiffEventOnOutputRest;

// What a state tells the outside: a count per counted event, its end (Close),
// and for measuring look-aheads the time at which it ends.
class CNiffSymbolEventHandler {
public:
    virtual ~CNiffSymbolEventHandler() = default;
    virtual void Close() { closed = 1; }
    virtual void Fail() { throw CNiffWriterError(); }
    virtual void Count() {}
    virtual void Record(const CBeatCounter&) {}

    uint8_t closed = 0;
};

// Counts events until it is closed.
class CNiffNodeCounter : public CNiffSymbolEventHandler {
public:
    void Count() override {
        if (!closed) count++;
    }
    int count = 0;
};

// Keeps the time a spanner reports at its end; a failure closes it instead of
// throwing, so a look-ahead that cannot find the end simply measures nothing.
class CNiffSymbolMeasure : public CNiffSymbolEventHandler {
public:
    void Fail() override { Close(); }
    void Record(const CBeatCounter& time) override {
        measured = time;
        recorded = 1;
    }
    CBeatCounter measured;
    uint8_t recorded = 0;
};

enum SymbolStateKind : int {
    kSymbolBeam = 0,
    kSymbolTuplet = 1,
    kSymbolSlur = 2,
    kSymbolTie = 3,
    kSymbolHairpin = 4,
};

class CNiffSymbolState {
public:
    // Throws CNiffWriterError when expected is 0: such a state could never end.
    CNiffSymbolState(int id, int expected);
    // A copy reports to its own embedded handler, never to the handler the
    // original was given: deleting a trial copy must not close a look-ahead's
    // measure or counter.
    CNiffSymbolState(const CNiffSymbolState& other);
    CNiffSymbolState& operator=(const CNiffSymbolState&) = delete;
    virtual ~CNiffSymbolState();  // closes the handler

    virtual std::unique_ptr<CNiffSymbolState> Clone() const = 0;
    virtual int GetVoice() const { return -1; }
    virtual bool IsForVoice(int voice) const { return GetVoice() == voice; }
    virtual int GetKind() const = 0;

    // Read events: true keeps the state open.
    virtual bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) { return true; }
    virtual bool OnEndOfBar(const CNiffEventOnEndOfBar&) { return true; }
    virtual bool OnReadStem(const CNiffEventOnReadStem&) { return true; }
    virtual bool OnReadNotehead(const CNiffEventOnReadNotehead&) { return true; }
    virtual bool OnReadRest(const CNiffEventOnReadRest&) { return true; }
    // Output events, sent by the export writers.
    virtual void OnOutputStem(const CNiffEventOnOutputStem&) {}
    virtual void OnOutputNotehead(const CNiffEventOnOutputNotehead&) {}
    virtual void OnOutputRest(const CNiffEventOnOutputRest&) {}

    // Counts one event: the handler's Count, then counted + 1. True while the
    // state still expects events. Counting a complete state is an internal
    // error and throws.
    virtual bool CountEvent();
    virtual bool IsComplete() const { return counted >= expected; }

    // Lets a look-ahead watch the state; the handler must outlive the state.
    void SetHandler(CNiffSymbolEventHandler* h) { handler = h ? h : &embedded; }

    int id = 0;
    uint8_t expected = 0;
    uint8_t counted = 0;
    CNiffSymbolEventHandler* handler;
    CNiffSymbolEventHandler embedded;
};

struct TupletTiming {
    FileExporting::CTimeSig ratio;  // n over the unit note's denominator
    CBeatCounter span;              // the sounding length of the whole tuplet
};

// Ends once its span has been used up by the sounding durations of its voice's
// notes and rests, at the next token: the last note is still scaled. It ends at
// the end of a bar as well, so that an unfinished tuplet never scales the rests
// that fill the bar, nor the next bar's notes.
class CNiffSymbolStateTuplet : public CNiffSymbolState {
public:
    CNiffSymbolStateTuplet(int id, int expected, const TupletTiming& timing, int bracket, int voice);
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    int GetVoice() const override { return voice; }
    int GetKind() const override { return kSymbolTuplet; }
    bool OnPreReadNewBlock(const CNiffEventPreReadNewBlock&) override;
    bool OnEndOfBar(const CNiffEventOnEndOfBar&) override { return false; }
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadRest(const CNiffEventOnReadRest& e) override;

    // span / (n x unit): the factor from a written to a sounding duration.
    CBeatCounter ScaleDuration() const;

    TupletTiming timing;
    uint8_t bracket = 1;
    int voice = 0;
    int noteCount = 0;
    CBeatCounter remaining;
    CBeatCounter elapsed;

private:
    bool Consume(const CBeatCounter& written);
};

// Counts its first note, then ends at the first chord of its voice that starts
// at or after its span (counted from the first note's start), reporting that
// time to its handler.
class CNiffSymbolStateSlur : public CNiffSymbolState {
public:
    CNiffSymbolStateSlur(int id, const CBeatCounter& span, int voice);
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    int GetVoice() const override { return voice; }
    int GetKind() const override { return kSymbolSlur; }
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadRest(const CNiffEventOnReadRest& e) override;

    CBeatCounter span;      // what is left of it once the first note is seen
    CBeatCounter spanCopy;  // as the token gave it
    int voice = 0;
    uint8_t firstNoteSeen = 0;
};

// Opened at a tied notehead: stays open over the next chord of its voice, notes
// whether that chord has a notehead at the same position, and ends with it (or
// at a rest).
class CNiffSymbolStateTie : public CNiffSymbolState {
public:
    CNiffSymbolStateTie(int id, int voice, int noteheadPosition);
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    int GetVoice() const override { return voice; }
    int GetKind() const override { return kSymbolTie; }
    bool OnReadStem(const CNiffEventOnReadStem& e) override;
    bool OnReadNotehead(const CNiffEventOnReadNotehead& e) override;
    bool OnReadRest(const CNiffEventOnReadRest& e) override;
    virtual int GetNoteheadPosition() const { return noteheadPosition; }

    int voice = 0;
    int noteheadPosition = 0;
    int chordsSeen = 0;
    int endFound = 0;  // the next chord holds the tied notehead
};

// Counts the chords of its voice and ends at the last of `chordCount`.
class CNiffSymbolStateBeam : public CNiffSymbolState {
public:
    CNiffSymbolStateBeam(int id, int chordCount, int voice);
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    int GetVoice() const override { return voice; }
    int GetKind() const override { return kSymbolBeam; }
    bool OnReadStem(const CNiffEventOnReadStem& e) override;

    int voice = 0;
};

// A hairpin is tied to no voice of the music; its writer closes it.
class CNiffSymbolStateHairpin : public CNiffSymbolState {
public:
    explicit CNiffSymbolStateHairpin(int id) : CNiffSymbolState(id, 1) {}
    std::unique_ptr<CNiffSymbolState> Clone() const override;
    int GetVoice() const override { return 0; }
    int GetKind() const override { return kSymbolHairpin; }
};

// The reader's open states, in the order they were opened. Owns them.
class SymbolStateList {
public:
    SymbolStateList() = default;
    SymbolStateList(const SymbolStateList& other) { CopyFrom(other); }
    SymbolStateList& operator=(const SymbolStateList& other);

    void Append(std::unique_ptr<CNiffSymbolState> state);
    void Clear() { states_.clear(); }
    // Replaces the contents with a Clone of every state of the other list, in order.
    void CopyFrom(const SymbolStateList& other);
    // Calls keep() for every state in order and destroys those it answers false
    // for; a state removed does not stop the later ones from being asked.
    void KeepWhere(const std::function<bool(CNiffSymbolState&)>& keep);

    int Count() const { return int(states_.size()); }
    CNiffSymbolState* At(int index) const;

private:
    std::list<std::unique_ptr<CNiffSymbolState>> states_;
};

// The first open state of that kind and voice, or null.
CNiffSymbolState* FindOpenSymbolState(const SymbolStateList& list, int kind, int voice);
