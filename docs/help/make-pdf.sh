#!/usr/bin/env bash
# Typesets one guide into a PDF: groff's PostScript output (UTF-8 source,
# A4, the guide macros of this folder), turned into PDF by Ghostscript.
#
#   make-pdf.sh SOURCE.tr OUTPUT.pdf [LANGUAGE-MACROS]   (den, fr or none)
set -euo pipefail
source=$1 output=$2 language=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
languageMacros=()
[[ -n $language ]] && languageMacros=(-m"$language")
postscript=$(mktemp)
trap 'rm -f "$postscript"' EXIT
# -ww: every warning; a warning about the source fails the build.
groff -k -K utf-8 -ww -Tps -dpaper=a4 -P-pa4 -M"$here" "${languageMacros[@]}" -mguide "$source" \
  >"$postscript" 2>"$postscript.log" || { cat "$postscript.log" >&2; rm -f "$postscript.log"; exit 1; }
if [[ -s $postscript.log ]]; then
  cat "$postscript.log" >&2; rm -f "$postscript.log"; exit 1
fi
rm -f "$postscript.log"
ps2pdf -sPAPERSIZE=a4 "$postscript" "$output.part"
mv "$output.part" "$output"
