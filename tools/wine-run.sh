#!/usr/bin/env bash
# Runs one Windows executable under Wine with a prefix inside the build folder,
# never the user's home: the caller's WINEPREFIX, else the tests' own prefix
# (build/wine-tests). CTest uses it as the cross-compiling emulator;
# tools/test.sh has already created the prefix, started the display and a
# persistent wineserver, so a test process starts in a fraction of a second.
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-tests}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
exec wine "$@"
