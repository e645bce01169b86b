\version "2.24.0"
% Key signatures of two to seven sharps (and flats to compare), on a small
% staff so that the sharps of a key signature touch at 300 dpi; one treble
% stave per system, six systems.
#(set-global-staff-size 12)
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4
  \key d \major d1 | \key a \major e1 | \key e \major e1 \break
  \key b \major b1 | \key fis \major fis1 | \key cis \major cis1 \break
  \key bes \major bes1 | \key ees \major ees1 | \key aes \major aes1 \break
  \key des \major des1 | \key ges \major ges1 | \key ces \major ces1 \break
  \clef bass \key d \major d,,1 | \key e \major e1 | \key b \major b1 \break
  \key fis \major fis1 | \key cis \major cis1 | \key a \major a1 \bar "|."
}
