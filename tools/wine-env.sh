# Sourced by the scripts that run Windows executables: gives them a display
# (Xvfb when none is set), the project's Wine prefix and one wineserver kept
# alive for the whole run. wine_env_stop ends what wine_env_start started.
#   wine_env_start ROOT PREFIX
wine_env_start() {
  export WINEPREFIX="${2:?wine_env_start ROOT PREFIX}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  _started_xvfb=
  if [[ -z "${DISPLAY:-}" ]]; then
    # The server picks a free display itself and names it once it accepts
    # connections. Lock files alone do not see a display another chroot holds
    # or one another run is starting this very moment, and two runs on one
    # display type into each other's windows.
    local named n= i
    named=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$named" >/dev/null 2>&1 &
    _started_xvfb=$!
    for i in $(seq 1 300); do
      if [[ $(wc -l <"$named") -ge 1 ]]; then
        n=$(tr -dc 0-9 <"$named")
        break
      fi
      kill -0 "$_started_xvfb" 2>/dev/null || break
      sleep 0.1
    done
    rm -f "$named"
    if [[ -z $n ]]; then
      echo "wine-env: Xvfb did not start a display" >&2
      return 1
    fi
    export DISPLAY=":$n"
  fi
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "== creating the Wine prefix (once)"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    # Without a window manager on the virtual display, Wine waits about two
    # seconds whenever a managed window is destroyed; test windows need none.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
    wineserver -w
  fi
  # Arial and Times New Roman, which the program draws its texts with, are
  # served by the metric-compatible Liberation fonts (fonts-liberation2, found
  # by Wine through fontconfig). Also for prefixes made before this was added.
  if ! grep -q 'Wine\\\\Fonts\\\\Replacements' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Times New Roman' /d 'Liberation Serif' /f \
      >/dev/null 2>&1 || true
    wineserver -w
  fi
  # Wine draws the caption buttons with Marlett and the dialogs, menus and
  # tooltips with Tahoma, which fonts-wine installs in Wine's own font folder;
  # this Wine build does not look there, so the prefix gets copies (else the
  # buttons show as the letters "0 2 r", and the stand-in for Tahoma draws some
  # letters wider than it measures them, cutting the ends of tooltips).
  local font
  for font in marlett.ttf tahoma.ttf tahomabd.ttf; do
    if [[ -f /usr/share/wine/fonts/$font && ! -f "$WINEPREFIX/drive_c/windows/Fonts/$font" ]]; then
      mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
      cp "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
  done
  # Keep one server, and the helper processes Wine starts with it, alive for
  # the whole run. They must not hold the callers' output pipes open, or a
  # pipeline over the test run would never see its end.
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_env_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [[ -n "${_started_xvfb:-}" ]] && kill "$_started_xvfb" 2>/dev/null || true
}
