#!/usr/bin/env bash
# Builds the program and longsession in BUILD_DIR (default build/dev) and runs
# the long session under Wine with a prefix and display of its own.
#   tools/longsession/run.sh [BUILD_DIR] [PAGE] [longsession options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/dev}
page=${2:-$root/tests/fixtures/pages/melody.tif}
shift $(( $# >= 2 ? 2 : $# ))
cmake --build "$build" -j "${MERROWDALE_JOBS:-3}" --target Merrowdale longsession
program=$(find "$build" -name Merrowdale.exe -print -quit)
tool=$(find "$build" -name longsession.exe -print -quit)
source "$root/tools/wine-env.sh"
unset DISPLAY
wine_env_start "$root" "$build/wineprefix-longsession"
trap wine_env_stop EXIT
"$root/tools/wine-run.sh" "$tool" "Z:${program//\//\\}" "Z:${page//\//\\}" "$@"
