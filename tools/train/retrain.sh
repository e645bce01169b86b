#!/usr/bin/env bash
# Re-trains the engine's notehead and symbol prototypes from scratch: renders
# the glyph samples (tools/render-glyph-samples.py from the fonts,
# tools/render-musescore-samples.py from scores musescore3 engraves; both
# install the Debian packages they need), builds orvak_train natively in an optimised build of its
# own, writes resources/Orvak/Learned/nhOLD and fssOLD and prints the held-out
# report. Run it from anywhere:
#   tools/train/retrain.sh [BUILD-DIR]        (default /tmp/orvak-train)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/orvak-train}
mkdir -p "$build"
"$root/tools/render-glyph-samples.py" "$build/glyph-samples.bin"
"$root/tools/render-musescore-samples.py" "$build/musescore-samples.bin"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvak_train
"$build/tools/train/orvak_train" "$build/glyph-samples.bin" "$build/musescore-samples.bin" \
  "$root/resources/Orvak/Learned"
