#!/usr/bin/env bash
# Runs orvak_probe on every rendered page of tests/fixtures/pages/ and compares
# the staves (line count, system) and braces with the page's .truth file. The
# truth's line rows are checked by the native engine tests (renderedpages_test).
#   tools/check-lilypond-pages.sh PATH/TO/orvak_probe
set -euo pipefail
probe=$1
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for tif in "$root"/tests/fixtures/pages/*.tif; do
  name=$(basename "$tif" .tif)
  truth="$root/tests/fixtures/pages/$name.truth"
  found=$("$probe" "$tif" || true)
  got=$(echo "$found" | awk '$1 == "stave" { print "stave", $2, "lines", $8, "system", $12 }
                              $1 == "brace" { print }')
  want=$(grep -E '^(stave|brace) ' "$truth")
  staves=$(echo "$want" | grep -c '^stave')
  exact=$(comm -12 <(echo "$want" | grep '^stave' | sort) <(echo "$got" | grep '^stave' | sort) | wc -l)
  time=$(echo "$found" | awk '$1 == "time" { print $3, $4 }')
  echo "$name: $exact of $staves staves exact; LocateStaves $time"
  if [[ "$want" != "$got" ]]; then
    diff <(echo "$want") <(echo "$got") | sed 's/^/  /' || true
    status=1
  fi
done
exit $status
