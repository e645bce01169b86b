#!/usr/bin/env bash
# A developer's shortcut: configure (once) a Windows build in BUILD_DIR, build one
# test executable and run it under Wine with a prefix and display of its own, so
# that several people can build and test side by side.
#
#   tools/dev-test.sh BUILD_DIR TARGET [test arguments...]
#   e.g. tools/dev-test.sh /tmp/b-mine foundation_tests --gtest_filter='FormatText*'
# MERROWDALE_JOBS caps the parallel compile jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 target=$2
shift 2
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/wine-run.sh" -DMERROWDALE_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "${MERROWDALE_JOBS:-$(nproc)}" --target "$target"
exe=$(find "$build" -name "$target.exe" -print -quit)
source "$root/tools/wine-env.sh"
unset DISPLAY
wine_env_start "$root" "$build/wineprefix"
trap wine_env_stop EXIT
"$root/tools/wine-run.sh" "$exe" "$@"
