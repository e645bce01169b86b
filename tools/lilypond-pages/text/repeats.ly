\version "2.24.0"
% Text measure page: the page's own texts (title, subtitle, composer, lyricist,
% copyright, page number) and repeat marks (segno, D.S. al Fine, To Coda, two endings).
\paper {
  indent = 0 #(set-paper-size "a4") ragged-last = ##f
  print-first-page-number = ##t
  oddHeaderMarkup = \markup \fill-line { "" \fromproperty #'page:page-number-string }
}
\header {
  title = "Harbour Lights" subtitle = "A Song for Two Voices"
  composer = "Music by Anna Fairlie" poet = "Words by John Merrow"
  copyright = "(c) 2024 Merrowdale Press" tagline = ##f
}
\new Voice \relative c'' {
  \clef treble \time 4/4
  \mark \markup { \musicglyph "scripts.segno" }
  c4 d e f | g2 e | a4 g f e | d1 \break
  \mark \markup { "To Coda" \musicglyph "scripts.coda" }
  \repeat volta 2 { e4 f g a | g2 e | }
  \alternative { { d4 e d c | } { c1 | } }
  \break
  \mark \markup { "D.S. al Fine" }
  e4 f g a | g2 e | d4 e d c | c1 \bar "|."
}
