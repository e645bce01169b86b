#!/usr/bin/env bash
# The user's road through the real program (tools/road/road.py): in a Wine
# prefix and on a virtual display of its own, so that the keys it types reach
# no other run's windows and no test's settings reach the program.
#
#   tools/road/road-test.sh [BUILD_DIR] [--leg LEG] [--measure]
# BUILD_DIR defaults to build/win; the screenshots go to BUILD_DIR/road/LEG
# (LEG "all" when no leg is named), the prefix is BUILD_DIR/wine-road-LEG, so
# legs run side by side without meeting.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/win
if [[ $# -gt 0 && $1 != --* ]]; then
  build=$(cd "$1" && pwd)
  shift
fi
leg=all
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  [[ ${args[i]} == --leg ]] && leg=${args[i + 1]:-all}
done
for tool in xdotool import convert; do
  command -v $tool >/dev/null || { echo "road: $tool is missing (tools/setup.sh installs xdotool and imagemagick)" >&2; exit 1; }
done
source "$root/tools/wine-env.sh"
unset DISPLAY
wine_env_start "$root" "$build/wine-road-$leg"
trap wine_env_stop EXIT
python3 "$root/tools/road/road.py" --build "$build" --out "$build/road/$leg" "$@"
