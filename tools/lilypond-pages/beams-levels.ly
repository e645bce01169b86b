\version "2.24.0"
% Beams of one, two and three levels: level ones in the first system, rising
% ones in the second, falling ones in the third. Rests keep most of each stave
% line clear, so that the lines can be checked against the rendering.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4
  c8[ c] r4 r2 | c16[ c c c] r4 r2 | c32[ c c c c c c c] r4 r2 | g'8[ g] r4 r2 \break
  c,,8[ g'] r4 r2 | c16[ d e f] r4 r2 | c32[ d e f g a b c] r4 r2 | a,8[ e'] r4 r2 \break
  c'16[ a f d] r4 r2 | c'32[ b a g f e d c] r4 r2 | e16[ c a f] r4 r2 | b8[ d,] r4 r2 \bar "|."
}
