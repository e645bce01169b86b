\version "2.24.0"
% Text measure page: Italian lyrics, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { title = "Canzone" composer = "Luigi Rossi" tagline = ##f }
<<
  \new ChordNames \chordmode { c1 g:7 a:m f c g:7 f c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 4/4 \tempo "Allegro moderato"
    c4 d e f | g2 e | a4 g f e | d1 \break
    e4^\markup { \italic "cantabile" } f g a | g2 e | d4 e d c | c1 \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    Quan -- do la se -- ra scen -- de sul ma -- re,
    can -- ta la vo -- ce del -- la mia ter -- ra.
  }
>>
