#!/usr/bin/env bash
# The fault run (tools/faultrun/faultrun.py): the real program killed at random
# moments and started again, and saves that meet a full disk or a refused
# write, in a Wine prefix and on a virtual display of its own.
#
#   tools/faultrun/faultrun.sh [BUILD_DIR] [--short] [--kills N] [--failed-saves M] [--seed S]
# BUILD_DIR defaults to build/win; screenshots and figures go to BUILD_DIR/faultrun.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/win
if [[ $# -gt 0 && $1 != --* ]]; then
  build=$(cd "$1" && pwd)
  shift
fi
for tool in xdotool import convert; do
  command -v $tool >/dev/null || { echo "faultrun: $tool is missing (tools/setup.sh installs xdotool and imagemagick)" >&2; exit 1; }
done
source "$root/tools/wine-env.sh"
unset DISPLAY
wine_env_start "$root" "$build/wine-faultrun"
trap wine_env_stop EXIT
python3 "$root/tools/faultrun/faultrun.py" --build "$build" --out "$build/faultrun" "$@"
