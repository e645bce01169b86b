\version "2.24.0"
% One treble stave per system: crescendo and diminuendo hairpins under the
% stave among beams of one to three levels, slanted beams, slurs and ties.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4
  c4\< d e f\! | g1\> | e2\! c | c1 \break
  c8[ d e f] g16[ a b c] | c,32[ d e f g a b c] c,8[ e g c] | b1\< | c1\! \break
  e,8[ g] b[ d] a16[ c e g] f,8[ a] | c1\> | a2\!( g4) g~ | g1 \break
  c,8[ e g c] g'16[ e c g] | c,2\< e4 g\! | c1~\> | c2 r2\! \bar "|."
}
