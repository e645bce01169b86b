\version "2.24.0"
% One treble stave per system, four systems.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4 \key g \major
  g4 a b c | d2 b | c4 e d c | b1 \break
  a4 b c d | e2 c | d4 fis e d | g1 \break
  g,4 fis e d | c'2 a | b4 g a fis | g1 \break
  d4 e fis g | a b c d | b g a fis | g1 \bar "|."
}
