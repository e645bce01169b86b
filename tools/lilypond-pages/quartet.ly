\version "2.24.0"
% Four staves bracketed into one system, two systems.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
music = \relative c'' { c4 d e f | g1 | f4 e d c | b1 \break e4 d c b | a1 | g4 a b c | c1 \bar "|." }
\new StaffGroup <<
  \new Staff \music
  \new Staff \transpose c c, \music
  \new Staff { \clef alto \transpose c c, \music }
  \new Staff { \clef bass \transpose c c,, \music }
>>
