#!/usr/bin/env bash
# Runs one command inside a Wine environment of its own: a virtual display when
# none is set, the Wine prefix PREFIX (created once) and one wineserver kept
# for the whole command, so that the Windows processes it starts begin at once.
# page-times.py --wine and readpage/check-golden-pages.py --wine start
# themselves again through it.
#   tools/bench/with-wine.sh PREFIX COMMAND [ARG...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$1
shift
source "$root/tools/wine-env.sh"
wine_env_start "$root" "$prefix"
trap wine_env_stop EXIT
"$@"
