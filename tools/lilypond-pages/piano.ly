\version "2.24.0"
% A piano score: two staves joined by a brace, three systems.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
\new PianoStaff <<
  \new Staff \relative c'' { \time 3/4 c4 e g | c2. | b4 d g, | c2. \break
                             a4 c e | d2. | g,4 b d | c2. \break
                             e4 d c | b a g | f e d | c2. \bar "|." }
  \new Staff \relative c { \clef bass c2. | e | g | c, \break
                           f | g | g, | c \break
                           c | d | g, | c \bar "|." }
>>
