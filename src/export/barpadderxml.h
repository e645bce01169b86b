// barpadderxml.h: the MusicXML writer's bar padder: the time a voice leaves
// empty at the end of a bar is written as rest notes, in the part's divisions
// (which count the rests' own lengths: see MusicXmlPartDivisions).
#pragma once

#include "score/barpadder.h"

class MusicXmlOutput;

class CBarPadderXML : public CBarPadder {
public:
    explicit CBarPadderXML(MusicXmlOutput& out) : out_(out) {}

    void EmitRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) override;
    void EmitWholeBarRest(ReaderTimeState& clock, const CBeatCounter& duration, int voice) override;

private:
    void Write(ReaderTimeState& clock, const CBeatCounter& duration, int voice, const char* type);

    MusicXmlOutput& out_;
};

// The <type> of a note lasting 1/denominator: "whole" ... "128th"; null for a
// denominator that names no note value.
const char* MusicXmlNoteTypeName(int denominator);
