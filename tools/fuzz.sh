#!/usr/bin/env bash
# Runs the readers' fuzzers (tests/fuzz) under libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer, each for a given time, one after the other.
#
#   tools/fuzz.sh SECONDS [HARNESS...]     (default: every fuzz_* harness)
#
# Builds build/fuzz with clang on first use. Each harness starts from its
# committed corpus (tests/fuzz/corpus/<harness>) and keeps what it finds in
# build/fuzz/work/<harness>; a crash, leak, timeout or out-of-memory input lands
# in build/fuzz/found/<harness>/. Mend the fault, then commit that input to the
# corpus: the native tests replay it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: tools/fuzz.sh SECONDS [HARNESS...]}
shift
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  # Every harness tests/fuzz builds, so a new one is never left out here.
  mapfile -t harnesses < <(grep -o '^merrowdale_fuzzer(fuzz_[a-z0-9_]*' "$root/tests/fuzz/CMakeLists.txt" |
                           sed 's/^merrowdale_fuzzer(//')
fi
build=$root/build/fuzz
if [[ ! -f $build/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer" \
    -DMERROWDALE_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" --target "${harnesses[@]}"
for h in "${harnesses[@]}"; do
  work=$build/work/$h found=$build/found/$h
  mkdir -p "$work" "$found"
  echo "== $h for ${seconds}s"
  # -rss_limit_mb and -malloc_limit_mb turn an over-allocation into a finding.
  "$build/tests/fuzz/$h" "$work" "$root/tests/fuzz/corpus/$h" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$found/" 2>&1 | tee "$build/work/$h.log" | grep -E '^#[0-9]+ +(INITED|DONE)|ERROR|SUMMARY|stat::' || true
done
