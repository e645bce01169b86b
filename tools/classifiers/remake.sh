#!/usr/bin/env bash
# Remakes the classifiers' data files from scratch: writes the training and
# held-out sample folders (tools/classifiers/make-samples.py, which installs
# the Debian packages it needs), builds classifier_data in an optimised native
# build of its own, writes resources/Data/Xxxdata and resources/Data/Notation
# and prints the training log and the held-out report. Run it from anywhere:
#   tools/classifiers/remake.sh [BUILD-DIR]        (default /tmp/classifier-data)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/classifier-data}
mkdir -p "$build"
rm -rf "$build/samples" "$build/held-out"
"$root/tools/classifiers/make-samples.py" "$build/samples" "$build/held-out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target classifier_data
"$build/tools/classifiers/classifier_data" "$build/samples" "$root/resources/Data" "$build/held-out"
