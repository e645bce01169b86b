\version "2.24.0"
% Text tuning page (the language costs are tuned on these, never on the measure pages): German lyrics, title, composer, tempo, an expression mark and chord names.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { title = "Wanderlied" composer = "Karl Becker" tagline = ##f }
<<
  \new ChordNames \chordmode { c2. f g c a:m d:m g:7 c f c d:m g e:m a:m g c }
  \new Voice = "melody" \relative c'' {
    \clef treble \time 3/4 \tempo "Lebhaft"
    e4 d c | g'2 f4 | e d c | d2. | e4 f g | a2 g4 | f e d | c2. \break
    c4^\markup { \italic "sanft" } d e | f2 e4 | d e f | g2. | a4 g f | e2 d4 | c d b | c2. \bar "|."
  }
  \new Lyrics \lyricsto "melody" {
    Wir wan -- dern durch die grü -- nen Wäl -- der und die Wie -- sen weit,
    die Son -- ne scheint auf Berg und Fel -- der in der Früh -- lings -- zeit.
  }
>>
