\version "2.24.0"
% Bar symbols: multi-bar rests, whole-bar rests, repeats, double and final
% bar lines, keys and time signatures of digits, one stave per system.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \compressMMRests {
    \clef treble \key f \major \time 3/4
    R2.*8 | \repeat volta 2 { c4 d e | f2. } | R2. | g4 a bes | c2. \break
    \clef bass \key d \major \time 6/8
    d,,4. e | R2.*4 | fis4. g | a2. \bar "||" \break
    \clef alto \key bes \major \time 2/4
    \repeat volta 2 { c4 d | ees2 } | R2*12 | f2 \bar "|."
  }
}
