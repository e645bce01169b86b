\version "2.24.0"
% Text tuning page (the language costs are tuned on these, never on the measure pages): Latin lyrics, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { title = "Salve Regina" composer = "Anonymus" tagline = ##f }
<<
  \new ChordNames \chordmode { c2. f g c a:m d:m g c f c d:m g e:m a:m g:7 c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 3/4 \tempo "Lento"
    e4 d c | g'2 f4 | e d c | d2. | e4 f g | a2 g4 | f e d | c2. \break
    c4^\markup { \italic "dolce" } d e | f2 e4 | d e f | g2. | a4 g f | e2 d4 | c d b | c2. \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    Sal -- ve Re -- gi -- na ma -- ter mi -- se -- ri -- cor -- di -- ae vi -- ta dul -- ce -- do
    et spes no -- stra sal -- ve ad te cla -- ma -- mus ex -- su -- les fi -- li -- i He -- vae.
  }
>>
