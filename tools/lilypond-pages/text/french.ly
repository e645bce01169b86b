\version "2.24.0"
% Text measure page: French lyrics, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { title = "Chanson du soir" composer = "Pierre Dubois" tagline = ##f }
<<
  \new ChordNames \chordmode { c1 g a:m f c e:m d:m c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 4/4 \tempo "Lent"
    c4 d e f | g2 e | a4 g f e | d1 \break
    e4^\markup { \italic "doux" } f g a | g2 e | d4 e d c | c1 \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    Au clair de la lu -- ne, mon a -- mi Pier -- rot,
    prê -- te -- moi ta plu -- me pour é -- crire un mot.
  }
>>
