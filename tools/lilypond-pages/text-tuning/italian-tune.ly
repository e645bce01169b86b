\version "2.24.0"
% Text tuning page (the language costs are tuned on these, never on the measure pages): Italian lyrics, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { title = "Canzone del mare" composer = "Paolo Rossi" tagline = ##f }
<<
  \new ChordNames \chordmode { c2. f g c a:m d:m g c f c d:m g:7 e:m a:m g c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 3/4 \tempo "Andantino"
    e4 d c | g'2 f4 | e d c | d2. | e4 f g | a2 g4 | f e d | c2. \break
    c4^\markup { \italic "legato" } d e | f2 e4 | d e f | g2. | a4 g f | e2 d4 | c d b | c2. \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    Sul ma -- re lu -- ci -- ca l'a -- stro d'ar -- gen -- to, pla -- ci -- da è l'on -- da,
    pro -- spe -- ro è il ven -- to, ve -- ni -- te all' a -- gi -- le bar -- chet -- ta mi -- a.
  }
>>
