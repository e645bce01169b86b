#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it under Wine, on a
# virtual display (Xvfb) when no display is set. The Wine prefix is the
# program's own (build/wine-app), never the user's home and never the one the
# tests write into (build/wine-tests).
#
#   tools/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"

exe="$root/build/win/src/app/Merrowdale.exe"
[[ -f "$exe" ]] || { echo "Merrowdale.exe was not built ($exe)" >&2; exit 1; }

source "$root/tools/wine-env.sh"
wine_env_start "$root" "$root/build/wine-app"
trap wine_env_stop EXIT
echo "== starting Merrowdale (display $DISPLAY)"
status=0
"$root/tools/wine-run.sh" "$exe" || status=$?
exit $status
