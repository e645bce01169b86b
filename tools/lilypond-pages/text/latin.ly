\version "2.24.0"
% Text measure page: Latin lyrics, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { title = "Ave verum" composer = "Anonymous" tagline = ##f }
<<
  \new ChordNames \chordmode { c1 g a:m f c g:7 d:m c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 4/4 \tempo "Adagio"
    c4 d e f | g2 e | a4 g f e | d1 \break
    e4^\markup { \italic "piano" } f g a | g2 e | d4 e d c | c1 \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    A -- ve ve -- rum cor -- pus na -- tum de Ma -- ri -- a
    vir -- gi -- ne ve -- re pas -- sum im -- mo -- la -- tum.
  }
>>
