\version "2.24.0"
% Text measure page, set in DejaVu Serif (the family the text classifier never learned): Spanish lyrics, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f
  #(define fonts (set-global-fonts #:roman "DejaVu Serif" #:factor (/ staff-height pt 20))) }
\header { title = "Canción de cuna" composer = "Manuel García" tagline = ##f }
<<
  \new ChordNames \chordmode { c1 g:7 a:m f c g d:m c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 4/4 \tempo "Moderato"
    c4 d e f | g2 e | a4 g f e | d1 \break
    e4^\markup { \italic "dolce" } f g a | g2 e | d4 e d c | c1 \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    Duér -- me -- te ni -- ño lin -- do en los bra -- zos del
    a -- mor, mien -- tras la no -- che can -- ta su can -- ción.
  }
>>
