#!/usr/bin/env bash
# Re-trains the text reader's glyph classifier from the Debian fonts: builds
# orvak_train_text natively in an optimised build of its own, writes
# resources/Orvak/Learned/Text and prints the held-out report, then measures the
# glyph look-alikes into tools/train/unsafe-segments.txt (rerun
# tools/make-language-data.py after it). Needs
# fonts-urw-base35, fonts-liberation2, fonts-dejavu (core and extra) and
# libfreetype-dev; EB Garamond comes from resources/fonts. Run it from anywhere:
#   tools/train/retrain-text.sh [BUILD-DIR]        (default /tmp/orvak-train)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/orvak-train}
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvak_train_text
"$build/tools/train/orvak_train_text" /usr/share/fonts/opentype/urw-base35 /usr/share/fonts/truetype/liberation2 \
  /usr/share/fonts/truetype/dejavu "$root/resources/fonts" "$root/resources/Orvak/Learned/Text"
# The look-alike measure on the same faces: the unsafe segments that
# tools/make-language-data.py writes into every language's data.
"$build/tools/train/orvak_train_text" --unsafe-segments /usr/share/fonts/opentype/urw-base35 \
  /usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/dejavu "$root/resources/fonts" \
  "$root/tools/train/unsafe-segments.txt"
