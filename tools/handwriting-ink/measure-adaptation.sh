#!/usr/bin/env bash
# Measures how far adapting to one writer helps: strongly slanted held-out
# writers (seeds from 9900, every one at the same slant), plain bars of notes
# and rests; each writer's first 20 bars adapt the profile bar by bar, its
# other bars are read before and after (notes right, ms a bar). Also rewrites
# the slanted writer's fixture the tests adapt to
# (tests/fixtures/handwriting/slanted-writer.ink), byte for byte.
#
#   tools/handwriting-ink/measure-adaptation.sh [NATIVE_BUILD_DIR] [SLANT] [WRITERS] [BARS]
#
# Defaults: build/native-rel, 28 degrees, 4 writers, 45 bars each.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native-rel}
slant=${2:-28}
writers=${3:-4}
bars=${4:-45}
work=$root/build/ink/adaptation
mkdir -p "$work"
cmake --build "$build" --target qhw-adapt >/dev/null
cd "$root"
plain=(--key-chance 0 --accidental-chance 0 --clef-chance 0 --clef-change-chance 0 --time-chance 0)
/usr/bin/python3 tools/handwriting-ink/make-handwriting-ink.py --set held-out --source both --seed 9900 \
  --writers "$writers" --bars "$bars" --slant "$slant" "${plain[@]}" --out "$work/slant$slant.ink" 2>/dev/null
taskset -c "${MEASURE_CORE:-2}" "$build/tools/qhw-adapt/qhw-adapt" resources/QHW/Prototypes "$work/slant$slant.ink" 20
# The tests' writer: one of the above, 20 bars to adapt on and 10 to read.
/usr/bin/python3 tools/handwriting-ink/make-handwriting-ink.py --set held-out --source template --seed 9902 \
  --writers 1 --bars 30 --slant 28 "${plain[@]}" --out tests/fixtures/handwriting/slanted-writer.ink 2>/dev/null
