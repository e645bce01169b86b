#!/usr/bin/env bash
# Installs what the build needs (Debian packages, then libjpeg and libtiff for the
# Windows target), then configures and builds the Windows program and the native
# engine. Safe to run again: installed packages and the dependency build are reused.
#
#   tools/setup.sh            build into build/win and build/native
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

packages=(g++-mingw-w64-x86-64-posix wine64 xvfb cmake googletest libz-mingw-w64-dev dpkg-dev
          g++ libbenchmark-dev libpng-dev libtiff-dev libxml2-utils
          fonts-liberation2)  # Wine serves Arial and Times New Roman with them (tools/wine-env.sh)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$root/tools/build-deps.sh"

werror=OFF
[[ "${CI:-}" == "true" || "${MERROWDALE_WERROR:-}" == "ON" ]] && werror=ON

echo "== configuring and building the Windows program (build/win)"
cmake -S "$root" -B "$root/build/win" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/wine-run.sh" \
      -DMERROWDALE_WERROR=$werror >/dev/null
cmake --build "$root/build/win" -j "$jobs"

echo "== configuring and building the native engine (build/native)"
cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DMERROWDALE_WERROR=$werror >/dev/null
cmake --build "$root/build/native" -j "$jobs"
