#!/usr/bin/env bash
# Installs what the build needs (Debian packages, then libjpeg and libtiff for the
# Windows target), then configures and builds the Windows program and the native
# engine. Safe to run again: installed packages and the dependency build are reused.
#
#   tools/setup.sh            build into build/win, build/native and build/native-opt
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# Each package with a command it must leave on the PATH ("-" where it brings a
# library or data only): a package can be installed and still not give the
# command (Debian's wine64 alone has no `wine` or `wineserver`).
packages=(
  g++-mingw-w64-x86-64-posix:x86_64-w64-mingw32-g++-posix
  wine:wine wine64:wineserver
  fonts-wine:-              # Marlett and Wine's other system fonts (caption buttons)
  fonts-liberation2:-       # Wine serves Arial and Times New Roman with them (tools/wine-env.sh)
  xvfb:Xvfb
  cmake:cmake make:make googletest:- libz-mingw-w64-dev:- dpkg-dev:dpkg-source
  g++:g++ libbenchmark-dev:- libpng-dev:- libtiff-dev:-
  zlib1g-dev:- libjpeg-dev:-  # the PDF reader's native build (its fuzzers and their replay)
  clang:clang               # libFuzzer for the readers' fuzzers (tools/fuzz.sh)
  libxml2-utils:xmllint     # validates the MusicXML export against its DTD
  clang-format:clang-format # the format check of tools/test.sh
  libfreetype-dev:-         # the PDF reader's fonts natively, and fret-number faces for the character-definition test
  fonts-urw-base35:- fonts-freefont-ttf:-  # those faces (LilyPond's and MuseScore's), tools/make-text-chars.py
  groff-base:groff ghostscript:ps2pdf    # typeset the Help menu's user guides (docs/help)
  xdotool:xdotool imagemagick:import    # the road test's keys and clicks, and its screenshots (tools/road)
  musescore3:musescore3 lilypond:lilypond poppler-utils:pdftoppm  # engrave the generated corpus (tools/corpus)
  python3-pil:- python3-numpy:-          # the corpus's page images and their degraded copies
)
missing=()
for entry in "${packages[@]}"; do
  p=${entry%%:*}
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
for entry in "${packages[@]}"; do
  cmd=${entry#*:}
  [[ $cmd == - ]] && continue
  command -v "$cmd" >/dev/null || { echo "setup: '$cmd' is not on the PATH after installing ${entry%%:*}" >&2; exit 1; }
done

"$root/tools/build-deps.sh"

werror=OFF
[[ "${CI:-}" == "true" || "${MERROWDALE_WERROR:-}" == "ON" ]] && werror=ON

echo "== configuring and building the Windows program (build/win)"
# Optimised without debug information: nothing debugs the Windows build under
# Wine, and the information costs compile and link time on every run.
cmake -S "$root" -B "$root/build/win" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS_RELEASE=-O2 -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/wine-run.sh" \
      -DMERROWDALE_WERROR=$werror >/dev/null
cmake --build "$root/build/win" -j "$jobs"

echo "== configuring and building the optimised reading tool (build/native-opt)"
# The corpus checks read some forty pages: with this readpage they take a
# tenth of the time they take under the sanitizers, more than its build costs.
cmake -S "$root" -B "$root/build/native-opt" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS_RELEASE=-O2 -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
      -DMERROWDALE_WERROR=$werror >/dev/null
cmake --build "$root/build/native-opt" -j "$jobs" --target readpage

echo "== configuring and building the native engine (build/native)"
cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DMERROWDALE_OPTIMISED_BUILD="$root/build/native-opt" \
      -DMERROWDALE_WERROR=$werror >/dev/null
cmake --build "$root/build/native" -j "$jobs"
