\version "2.24.0"
% Chords, seconds, notes on up to three ledger lines above and below, whole
% and half notes: one stave per system, treble then bass, four systems.
% Pitches are absolute.
\paper { indent = 0 #(set-paper-size "a4") ragged-last = ##f }
\header { tagline = ##f }
{
  \clef treble \time 4/4
  <c' e' g'>4 <d' f' a'> <e' g' c''> <f' a' d''> | <c' e' g' c''>2 <b d' g' b'> |
  <c'' d''>4 <e'' f''> <g' a' b'> <c'' d'' e''> | <c' e' g' c''>1 \break
  a''4 b'' c''' d''' | e'''2 c''' | a4 b c'2 | g1 \break
  \clef bass
  <c e g>2 <b, d g> | <a, c e>1 | e,4 f, g, a, | <e g b>2 <c e g c'> \break
  <c d>2 <e f g> | c,1 | d'4 e' f' g' | <c e g c'>1 \bar "|."
}
