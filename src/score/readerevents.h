// readerevents.h: the events a score reader offers to its open spanners (a
// token is about to be read, a chord's stem, a notehead, a rest, the end of a
// bar). An event for a voice reaches only the states of that voice; the others
// are offered to every state.
#pragma once

#include "score/spanners.h"

class CNiffEvent {
public:
    virtual ~CNiffEvent() = default;
    // True keeps the state open.
    virtual bool ApplyTo(CNiffSymbolState& state) const { return Visit(state); }
    virtual int GetVoice() const { return -1; }
    virtual bool Visit(CNiffSymbolState& state) const = 0;
};

class CNiffEventPreReadNewBlock : public CNiffEvent {
public:
    bool Visit(CNiffSymbolState& s) const override { return s.OnPreReadNewBlock(*this); }
};

class CNiffEventOnEndOfBar : public CNiffEvent {
public:
    bool Visit(CNiffSymbolState& s) const override { return s.OnEndOfBar(*this); }
};

class CNiffEventOnSpecificVoice : public CNiffEvent {
public:
    explicit CNiffEventOnSpecificVoice(int v) : voice(v < 0 ? 0 : v) {}
    bool ApplyTo(CNiffSymbolState& state) const override {
        return state.IsForVoice(voice) ? Visit(state) : true;
    }
    int GetVoice() const override { return voice; }

    int voice;  // -1 is taken as 0
};

class CNiffEventOnReadStem : public CNiffEventOnSpecificVoice {
public:
    using CNiffEventOnSpecificVoice::CNiffEventOnSpecificVoice;
    bool Visit(CNiffSymbolState& s) const override { return s.OnReadStem(*this); }

    CBeatCounter duration;  // written; 0 for a grace chord
    uint8_t beamed = 0;
    uint8_t beamStart = 0;
    uint8_t beamChordCount = 0;
    uint8_t grace = 0;
};

class CNiffEventOnReadNotehead : public CNiffEventOnSpecificVoice {
public:
    using CNiffEventOnSpecificVoice::CNiffEventOnSpecificVoice;
    bool Visit(CNiffSymbolState& s) const override { return s.OnReadNotehead(*this); }

    int position = 0;
    int stringOrPosition = 0;  // the string on tablature, else the position again
    uint8_t smallNote = 0;     // of a small (cue-sized) chord
    uint8_t grace = 0;
};

class CNiffEventOnReadRest : public CNiffEventOnSpecificVoice {
public:
    using CNiffEventOnSpecificVoice::CNiffEventOnSpecificVoice;
    bool Visit(CNiffSymbolState& s) const override { return s.OnReadRest(*this); }

    CBeatCounter duration;
};

// Output events carry what the export writer gives them; the states stay open.
class CNiffEventOnOutputStem : public CNiffEventOnSpecificVoice {
public:
    using CNiffEventOnSpecificVoice::CNiffEventOnSpecificVoice;
    bool Visit(CNiffSymbolState& s) const override {
        s.OnOutputStem(*this);
        return true;
    }

    uint8_t beamed = 0;
    uint8_t grace = 0;
};

class CNiffEventOnOutputNotehead : public CNiffEventOnSpecificVoice {
public:
    using CNiffEventOnSpecificVoice::CNiffEventOnSpecificVoice;
    bool Visit(CNiffSymbolState& s) const override {
        s.OnOutputNotehead(*this);
        return true;
    }

    int position = 0;
    int stringOrPosition = 0;  // the string on tablature, else the position again
    uint8_t smallNote = 0;
};

class CNiffEventOnOutputRest : public CNiffEventOnSpecificVoice {
public:
    using CNiffEventOnSpecificVoice::CNiffEventOnSpecificVoice;
    bool Visit(CNiffSymbolState& s) const override {
        s.OnOutputRest(*this);
        return true;
    }
};
