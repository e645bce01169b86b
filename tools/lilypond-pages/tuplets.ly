\version "2.24.0"
% Unbeamed triplets with brackets above and below the notes, one treble stave
% per system, four systems; LilyPond breaks each bracket at its number.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4
  \tupletUp \tuplet 3/2 { c4 d e } \tuplet 3/2 { f4 e d } | \tuplet 3/2 { c2 d e } \break
  \tupletDown \tuplet 3/2 { g,4 a b } \tuplet 3/2 { c4 b a } | \tuplet 3/2 { g2 a b } \break
  \tupletUp \tuplet 3/2 { e4 f g } r2 | \tupletDown \tuplet 3/2 { d4 c b } r2 \break
  \tupletUp \tuplet 3/2 { a'4 g f } \tupletDown \tuplet 3/2 { e4 d c } | c1 \bar "|."
}
