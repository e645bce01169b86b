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
# then bars opening with common or cut time; then bars of cross heads; then bars with small heads.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native-rel}
writers=${2:-8}
bars=${3:-25}
work=$root/build/ink/held-out
mkdir -p "$work"
cmake --build "$build" --target qhw-train >/dev/null
cd "$root"
# Reads NAME.ink with a pen and as the mouse commits each stroke in pieces.
evaluate() {
  local name=$1 label=$2 hand
  for hand in pen mouse; do
    echo "== held-out writers, $label, $hand"
    taskset -c "${MEASURE_CORE:-2}" "$build/tools/qhw-train/qhw-train" --evaluate resources/QHW/Prototypes \
      "$work/$name.ink" "$work/$name-$hand.read" $([ $hand = mouse ] && echo --as-mouse)
  done
}
# Writes NAME.ink: held-out writers' bars of one kind (make-handwriting-ink.py's other arguments).
write() {
  local name=$1
  shift
  /usr/bin/python3 tools/handwriting-ink/make-handwriting-ink.py --set held-out --writers "$writers" "$@" \
    --out "$work/$name.ink" 2>/dev/null
}
for source in both template hershey; do
  write "$source" --source $source --bars "$bars"
  evaluate "$source" "stroke source: $source"
  for hand in pen mouse; do
    /usr/bin/python3 tools/handwriting-ink/score-held-out.py "$work/$source.ink" "$work/$source-$hand.read" \
      "$work/$source-$hand"
  done
done
for source in template hershey; do
  write "$source-lines" --source $source --only lines --bars "$bars"
  evaluate "$source-lines" "ties, slurs and hairpins, stroke source: $source"
done
write short-rests --source both --only short-rests --bars 4
evaluate short-rests "16th, 32nd and 64th rests, both stroke sources"
write common-times --source both --only common-times --bars "$bars"
evaluate common-times "common and cut time, both stroke sources"
write cross-heads --source both --only cross-heads --bars "$bars"
evaluate cross-heads "cross heads, both stroke sources"
write small-heads --source both --only small-heads --bars "$bars"
evaluate small-heads "small (grace and cue) heads among normal ones, both stroke sources"
