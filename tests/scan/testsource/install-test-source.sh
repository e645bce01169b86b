#!/usr/bin/env bash
# Makes (once) the Wine prefix the TWAIN source tests run in and installs the
# test data source in it as C:\windows\twain_64\sane.ds, the name Wine's
# source manager loads.
#   install-test-source.sh PREFIX SOURCE_DLL
set -euo pipefail
prefix=$1 source=$2
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $prefix/system.reg ]]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  # Without a window manager on the virtual display, Wine waits about two
  # seconds whenever a managed window is destroyed; the dialogs need none.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  wineserver -w
fi
mkdir -p "$prefix/drive_c/windows/twain_64"
cp "$source" "$prefix/drive_c/windows/twain_64/sane.ds"
