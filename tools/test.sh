#!/usr/bin/env bash
# Sets everything up (packages, libjpeg and libtiff, both builds), then runs every
# test: the Windows tests under Wine and the native engine tests under the
# sanitizers. This is the README's test command and what CI runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
echo "== checking the sources follow .clang-format"
"$root/tools/format.sh" --check

# The tests' own Wine prefix: what they write into the registry and the
# profile never reaches the prefix that tools/run.sh starts the program in.
source "$root/tools/wine-env.sh"
wine_env_start "$root" "$root/build/wine-tests"
trap wine_env_stop EXIT

# Test executables run side by side, one a core; a failing one prints its
# whole output.
jobs=$(nproc)
status=0
echo "== Windows tests (under Wine)"
ctest --test-dir "$root/build/win" -j "$jobs" --output-on-failure --no-tests=error || status=1
echo "== native engine tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
ctest --test-dir "$root/build/native" -j "$jobs" --output-on-failure --no-tests=error || status=1
exit $status
