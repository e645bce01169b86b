\version "2.24.0"
% Slurs above and below the notes, long and short, and ties.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4
  c4^( d e f) | g2_( e) | c'4( b a g) | f_( e d c) \break
  c1~ | c2 g~ | g4 a~ a b | c1^~ | c \break
  e,4( g c e | g e c g) | a'( f d b | a c f a) \bar "|."
}
