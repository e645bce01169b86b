#!/usr/bin/env bash
# Measures the handwriting recogniser on held-out writers (seeds from 9000,
# settings outside the training range): per class right, notes right per bar
# (written as MusicXML and compared with omr-compare), ms a bar on one core.
#
#   tools/handwriting-ink/measure-held-out.sh [NATIVE_BUILD_DIR] [WRITERS] [BARS]
#
# Three sets: both stroke sources, our templates alone, the Hershey glyphs alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native-rel}
writers=${2:-8}
bars=${3:-25}
work=$root/build/ink/held-out
mkdir -p "$work"
cmake --build "$build" --target qhw-train >/dev/null
cd "$root"
for source in both template hershey; do
  echo "== held-out writers, stroke source: $source"
  /usr/bin/python3 tools/handwriting-ink/make-handwriting-ink.py --set held-out --source $source \
    --writers "$writers" --bars "$bars" --out "$work/$source.ink" 2>/dev/null
  taskset -c "${MEASURE_CORE:-2}" "$build/tools/qhw-train/qhw-train" --evaluate resources/QHW/Prototypes \
    "$work/$source.ink" "$work/$source.read"
  /usr/bin/python3 tools/handwriting-ink/score-held-out.py "$work/$source.ink" "$work/$source.read" "$work/$source"
done
