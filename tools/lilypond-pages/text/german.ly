\version "2.24.0"
% Text measure page: German lyrics, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { title = "Abendlied" composer = "Johann Schulz" tagline = ##f }
<<
  \new ChordNames \chordmode { c1 g:7 a:m f c g d:m7 c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 4/4 \tempo "Langsam"
    c4 d e f | g2 e | a4 g f e | d1 \break
    e4^\markup { \italic "leise" } f g a | g2 e | d4 e d c | c1 \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    Der Mond ist auf -- ge -- gan -- gen, die gold -- nen
    Stern -- lein pran -- gen am Him -- mel hell und klar.
  }
>>
