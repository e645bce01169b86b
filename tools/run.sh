#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it under Wine, on a
# virtual display (Xvfb) when no display is set. The Wine prefix is the
# program's own (build/wine-app), never the user's home and never the one the
# tests write into (build/wine-tests).
#
#   tools/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"

exe="$root/build/win/src/app/Merrowdale.exe"
[[ -f "$exe" ]] || { echo "Merrowdale.exe was not built ($exe)" >&2; exit 1; }

source "$root/tools/wine-env.sh"
wine_env_start "$root" "$root/build/wine-app"
trap wine_env_stop EXIT
# Wine hands PDF files to the host's own viewer (winebrowser, then xdg-open)
# and tells the program that a viewer started even when the host has none, so
# Help's guides opened nothing and said nothing. The program's prefix keeps a
# PDF handler only while the host has a PDF viewer; without one the program
# hears that no program shows PDF documents and says so.
if command -v xdg-mime >/dev/null; then
  if [[ -n "$(xdg-mime query default application/pdf 2>/dev/null)" ]]; then
    wine reg add 'HKCR\.pdf' /ve /d pdffile /f >/dev/null 2>&1 || true
  else
    wine reg delete 'HKCR\.pdf' /ve /f >/dev/null 2>&1 || true
  fi
fi
echo "== starting Merrowdale (display $DISPLAY)"
status=0
"$root/tools/wine-run.sh" "$exe" || status=$?
exit $status
