// writescore.h: the main score written through the program's MusicXML export
// and MIDI writer. Apart from readpage.cpp: the token headers these writers
// bring cannot stand beside page reading's text records.
#pragma once

#include <string>

bool WriteScoreMusicXml(const std::string& path);
bool WriteScoreMidi(const std::string& path);
// Over all staves of the main score: bars (the hidden time signature after
// every bar line), chords and rests.
struct ScoreCounts {
    int bars = 0, chords = 0, rests = 0;
};
ScoreCounts CountScoreTokens();

// Over all staves of the main score: the bars holding a chord or rest, those
// with a time signature in force, and of these the bars whose voices all last
// exactly the bar (the score model's voice lengths, tuplets scaled).
struct BarFill {
    int bars = 0, timed = 0, full = 0;
};
BarFill CountFullBars();
