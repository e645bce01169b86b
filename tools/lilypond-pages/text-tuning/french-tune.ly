\version "2.24.0"
% Text tuning page (the language costs are tuned on these, never on the measure pages): French lyrics in DejaVu Serif, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f
  #(define fonts (set-global-fonts #:roman "DejaVu Serif" #:factor (/ staff-height pt 20))) }
\header { title = "Chanson d'été" composer = "Louis Moreau" tagline = ##f }
<<
  \new ChordNames \chordmode { c2. f g c a:m d:m g c f c d:m g e:m a:m g c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 3/4 \tempo "Modéré"
    e4 d c | g'2 f4 | e d c | d2. | e4 f g | a2 g4 | f e d | c2. \break
    c4^\markup { \italic "doux" } d e | f2 e4 | d e f | g2. | a4 g f | e2 d4 | c d b | c2. \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    Le so -- leil bril -- le sur la mer, les en -- fants chan -- tent dans le vent,
    et la bri -- se du soir nous por -- te les dou -- ces chan -- sons d'an -- tan.
  }
>>
