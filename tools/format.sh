#!/usr/bin/env bash
# Formats C++ sources with .clang-format: the files named, or every source of
# the project when none is named. With --check it only lists the files that do
# not follow it (and fails).
#   tools/format.sh [--check] [FILE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [[ "${1:-}" == "--check" ]]; then check=1; shift; fi
if (($#)); then
  files=("$@")
else
  cd "$root"
  mapfile -t files < <(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h')
fi
((${#files[@]})) || exit 0
if ((check)); then
  clang-format --dry-run -Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
