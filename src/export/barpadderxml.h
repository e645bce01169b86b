// barpadderxml.h: the MusicXML writer's bar padder: the time a voice leaves
// empty at the end of a bar is written as rest notes, in the part's divisions.
#pragma once

#include "score/barpadder.h"

class MusicXmlOutput;

class CBarPadderXML : public CBarPadder {
public:
    CBarPadderXML(MusicXmlOutput& out, int divisions) : out_(out), divisions_(divisions) {}

    // The smallest rest a part of these divisions can hold: 1/(4 x divisions).
    CBeatCounter Unit() const { return CBeatCounter(1, 4 * divisions_); }

    void EmitRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) override;
    void EmitWholeBarRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) override;

private:
    void Write(ReaderTimeState& clock, const CBeatCounter& duration, int voice, const char* type);

    MusicXmlOutput& out_;
    int divisions_;
};

// The <type> of a note lasting 1/denominator: "whole" ... "128th"; null for a
// denominator that names no note value.
const char* MusicXmlNoteTypeName(int denominator);
