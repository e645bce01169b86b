\version "2.24.0"
% Text measure page: English lyrics, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { title = "Evening Song" composer = "Thomas Walker" tagline = ##f }
<<
  \new ChordNames \chordmode { c1 g:7 a:m f c g:7 d:m c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 4/4 \tempo "Andante"
    c4 d e f | g2 e | a4 g f e | d1 \break
    e4^\markup { \italic "dolce" } f g a | g2 e | d4 e d c | c1 \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    Now the day is o -- ver, night is draw -- ing nigh,
    sha -- dows of the eve -- ning steal a -- cross the sky.
  }
>>
