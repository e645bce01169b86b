#!/usr/bin/env bash
# Measures page mode on generated handwritten pages of held-out writers
# (seeds from 9000, one writer a page, both stroke sources in turn): note
# recall and precision (a note right where its staff, bar, position, duration
# and dots are the written note's) and ms a page on one core (MEASURE_CORE, 2
# by default). With LINES (a chance, as make-handwriting-pages.py --lines
# takes it) the bars hold ties, slurs and hairpins, measured apart too.
#
#   tools/handwriting-ink/measure-pages.sh [NATIVE_BUILD_DIR] [PAGES] [LINES]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native-rel}
pages=${2:-4}
lines=${3:-0}
work=$root/build/ink/held-out-pages
mkdir -p "$work"
cmake --build "$build" --target qhw-train >/dev/null
cd "$root"
/usr/bin/python3 tools/handwriting-ink/make-handwriting-pages.py --pages "$pages" --lines "$lines" --out "$work" 2>/dev/null
taskset -c "${MEASURE_CORE:-2}" "$build/tools/qhw-train/qhw-train" --pages resources/QHW/Prototypes "$work"
