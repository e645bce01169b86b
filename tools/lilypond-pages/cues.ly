\version "2.24.0"
% Small notes: cue notes and grace notes beside normal ones, one treble stave
% per system, three systems.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4
  c4 \new CueVoice { b8 a g f } e4 | \grace { d16 e } f2 \grace g16 a2 |
  g4 \new CueVoice { a8 b c d } e4 | c1 \break
  \new CueVoice { c,8 d e f g a b c } | d4 c b a | \grace { b16 c } d2 \grace a16 g2 |
  \new CueVoice { f4 e d c } | b1 \break
  e4 \new CueVoice { <e g>8 <f a> <g b>4 } c4 | a2 \grace { g16 a } b2 | c1 \bar "|."
}
