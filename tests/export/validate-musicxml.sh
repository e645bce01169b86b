#!/usr/bin/env bash
# Validates every exported sample score against the MusicXML 2.0 partwise DTD,
# offline. export_tests writes the samples; an empty folder, a missing DTD or a
# missing xmllint is a failure.
#   validate-musicxml.sh DTD SAMPLE_FOLDER
set -uo pipefail
dtd=$1 folder=$2
if ! command -v xmllint >/dev/null; then echo "xmllint is not installed (libxml2-utils)"; exit 1; fi
if [[ ! -f "$dtd" ]]; then echo "no MusicXML DTD at $dtd"; exit 1; fi
shopt -s nullglob
files=("$folder"/*.xml)
if ((${#files[@]} == 0)); then echo "no exported samples in $folder"; exit 1; fi
# The documents name the DTD by its public identifier; a catalog points that at
# the local copy, so nothing is looked up on the network.
catalog=$(mktemp)
trap 'rm -f "$catalog"' EXIT
cat >"$catalog" <<CATALOG
<?xml version="1.0"?>
<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog">
  <public publicId="-//Recordare//DTD MusicXML 2.0 Partwise//EN" uri="file://$(realpath "$dtd")"/>
</catalog>
CATALOG
export XML_CATALOG_FILES=$catalog
status=0
for f in "${files[@]}"; do
  if xmllint --noout --nonet --dtdvalid "$dtd" "$f"; then echo "valid: $(basename "$f")"; else status=1; fi
done
exit $status
