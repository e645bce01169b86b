#!/usr/bin/env bash
# The user's road through the real program (tools/road/road.py): in a Wine
# prefix and on a virtual display of its own, so that the keys it types reach
# no other run's windows and no test's settings reach the program.
#
#   tools/road/road-test.sh [BUILD_DIR] [--measure]
# BUILD_DIR defaults to build/win; the screenshots go to BUILD_DIR/road.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/win
if [[ $# -gt 0 && $1 != --* ]]; then
  build=$(cd "$1" && pwd)
  shift
fi
for tool in xdotool import convert; do
  command -v $tool >/dev/null || { echo "road: $tool is missing (tools/setup.sh installs xdotool and imagemagick)" >&2; exit 1; }
done
source "$root/tools/wine-env.sh"
unset DISPLAY
wine_env_start "$root" "$build/wine-road"
trap wine_env_stop EXIT
python3 "$root/tools/road/road.py" --build "$build" --out "$build/road" "$@"
