#!/usr/bin/env bash
# Renders the short LilyPond scores of tools/lilypond-pages/ at 300 dpi into
# 1-bit CCITT Group 4 TIFF pages under tests/fixtures/pages/, with Debian's
# lilypond and ghostscript. Each score's expected staves (count, lines,
# systems, braces) stand in its .truth file beside it, written by hand from the
# score. Run it from anywhere:
#   tools/make-lilypond-pages.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/tests/fixtures/pages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for ly in "$root"/tools/lilypond-pages/*.ly; do
  name=$(basename "$ly" .ly)
  lilypond --silent --pdf -o "$work/$name" "$ly"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r300 -o "$work/$name-%d.tif" "$work/$name.pdf"
  cp "$work/$name-1.tif" "$out/$name.tif"
  cp "$root/tools/lilypond-pages/$name.truth" "$out/$name.truth"
  echo "wrote $out/$name.tif"
done
