#!/usr/bin/env bash
# Measures the handwriting recogniser on held-out writers (seeds from 9000,
# settings outside the training range): per class right, notes right per bar
# (written as MusicXML and compared with omr-compare), ms a bar on one core
# (MEASURE_CORE, 2 by default):
# the mean, median, slowest and first bar, which pays for the memory the later
# bars use again. Each set is read written with a pen and as the mouse writes it.
#
#   tools/handwriting-ink/measure-held-out.sh [NATIVE_BUILD_DIR] [WRITERS] [BARS]
#
# Three sets: both stroke sources, our templates alone, the Hershey glyphs alone;
# then per source bars with ties, slurs and hairpins; then bars of 16th, 32nd and 64th rests;
# then bars opening with common or cut time; then bars of cross heads.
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
  /usr/bin/python3 tools/handwriting-ink/make-handwriting-ink.py --set held-out --source $source \
    --writers "$writers" --bars "$bars" --out "$work/$source.ink" 2>/dev/null
  # Written with a pen, and as the mouse commits each stroke in pieces.
  for hand in pen mouse; do
    echo "== held-out writers, stroke source: $source, $hand"
    taskset -c "${MEASURE_CORE:-2}" "$build/tools/qhw-train/qhw-train" --evaluate resources/QHW/Prototypes \
      "$work/$source.ink" "$work/$source-$hand.read" $([ $hand = mouse ] && echo --as-mouse)
    /usr/bin/python3 tools/handwriting-ink/score-held-out.py "$work/$source.ink" "$work/$source-$hand.read" \
      "$work/$source-$hand"
  done
done
for source in template hershey; do
  /usr/bin/python3 tools/handwriting-ink/make-handwriting-ink.py --set held-out --source $source --only lines \
    --writers "$writers" --bars "$bars" --out "$work/$source-lines.ink" 2>/dev/null
  for hand in pen mouse; do
    echo "== held-out writers, ties, slurs and hairpins, stroke source: $source, $hand"
    taskset -c "${MEASURE_CORE:-2}" "$build/tools/qhw-train/qhw-train" --evaluate resources/QHW/Prototypes \
      "$work/$source-lines.ink" "$work/$source-lines-$hand.read" $([ $hand = mouse ] && echo --as-mouse)
  done
done
/usr/bin/python3 tools/handwriting-ink/make-handwriting-ink.py --set held-out --source both --only short-rests \
  --writers "$writers" --bars 4 --out "$work/short-rests.ink" 2>/dev/null
for hand in pen mouse; do
  echo "== held-out writers, 16th, 32nd and 64th rests, both stroke sources, $hand"
  taskset -c "${MEASURE_CORE:-2}" "$build/tools/qhw-train/qhw-train" --evaluate resources/QHW/Prototypes \
    "$work/short-rests.ink" "$work/short-rests-$hand.read" $([ $hand = mouse ] && echo --as-mouse)
done
/usr/bin/python3 tools/handwriting-ink/make-handwriting-ink.py --set held-out --source both --only common-times \
  --writers "$writers" --bars "$bars" --out "$work/common-times.ink" 2>/dev/null
for hand in pen mouse; do
  echo "== held-out writers, common and cut time, both stroke sources, $hand"
  taskset -c "${MEASURE_CORE:-2}" "$build/tools/qhw-train/qhw-train" --evaluate resources/QHW/Prototypes \
    "$work/common-times.ink" "$work/common-times-$hand.read" $([ $hand = mouse ] && echo --as-mouse)
done
/usr/bin/python3 tools/handwriting-ink/make-handwriting-ink.py --set held-out --source both --only cross-heads \
  --writers "$writers" --bars "$bars" --out "$work/cross-heads.ink" 2>/dev/null
for hand in pen mouse; do
  echo "== held-out writers, cross heads, both stroke sources, $hand"
  taskset -c "${MEASURE_CORE:-2}" "$build/tools/qhw-train/qhw-train" --evaluate resources/QHW/Prototypes \
    "$work/cross-heads.ink" "$work/cross-heads-$hand.read" $([ $hand = mouse ] && echo --as-mouse)
done
