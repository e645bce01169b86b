#!/usr/bin/env bash
# Builds the image libraries the Windows program links statically: libjpeg
# (Debian's libjpeg-turbo source, jpeg62 API), libtiff (Debian's tiff source,
# with zlib from libz-mingw-w64-dev and JPEG from the libjpeg built here) and
# libjbig2dec (Debian's jbig2dec source, the decoder library only) and
# FreeType (Debian's freetype source, with zlib only), which draws the fonts
# embedded in PDF pages.
#
# Where things go, all inside the checkout under .deps/ (ignored by git):
#   .deps/src/<package>/      sources fetched with `apt-get source`, Debian patches applied
#   .deps/build/<package>/    build folders (CMake; object files for jbig2dec)
#   .deps/logs/<step>.log     full output of every fetch, configure, build and install
#   .deps/mingw64/            install prefix (include/, lib/) that cmake/Dependencies.cmake reads
#   .deps/mingw64/VERSIONS    Debian source versions and build recipe the prefix was built from
# Sources and build folders are deleted after a successful build; logs stay.
#
# When no deb-src entry for bookworm exists, the script adds a deb-src twin of
# the main archive's entry in the machine's own form: merrowdale-src.sources
# beside a deb822 debian.sources, or merrowdale-src.list beside a one-line
# /etc/apt/sources.list; then it runs `apt-get update` once.
#
# When VERSIONS already names the versions apt offers and the same recipe, the
# script only says so and exits: no network, a second or two.
#
# Runs as root, non-interactively. Usage: tools/build-deps.sh [--force]
# (MERROWDALE_JOBS=N caps the compile jobs; all cores by default).
set -Eeuo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS=$ROOT/.deps
SRC=$DEPS/src
BUILD=$DEPS/build
LOGS=$DEPS/logs
PREFIX=$DEPS/mingw64
STAMP=$PREFIX/VERSIONS
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
MINGW_ROOT=/usr/x86_64-w64-mingw32
JOBS=${MERROWDALE_JOBS:-$(nproc)}

SOURCES_DIR=/etc/apt/sources.list.d
DEBIAN_SOURCES=$SOURCES_DIR/debian.sources
OUR_SOURCES=$SOURCES_DIR/merrowdale-src.sources
OUR_LIST=$SOURCES_DIR/merrowdale-src.list

# Built in this order: tiff links the libjpeg built before it.
PACKAGES=(libjpeg-turbo tiff jbig2dec freetype)
# What a finished prefix must hold; a stamp without them means a damaged prefix.
EXPECTED_FILES=(lib/libjpeg.a include/jpeglib.h include/jconfig.h lib/libtiff.a include/tiffio.h include/tiffconf.h
                lib/libjbig2dec.a include/jbig2.h lib/libfreetype.a include/freetype2/ft2build.h)

FORCE=0
case "${1:-}" in
    --force) FORCE=1 ;;
    "") ;;
    *) echo "usage: $0 [--force]" >&2; exit 2 ;;
esac

log() { printf '[build-deps] %s\n' "$*"; }
die() { printf '[build-deps] ERROR: %s\n' "$*" >&2; exit 1; }
trap 'die "command failed (line $LINENO): $BASH_COMMAND"' ERR

# run_logged NAME CMD...: runs CMD with its output in .deps/logs/NAME.log; on
# failure shows the log's tail so the cause is on screen, then stops.
run_logged() {
    local name=$1; shift
    local logfile=$LOGS/$name.log
    if ! "$@" >"$logfile" 2>&1; then
        printf '[build-deps] ERROR: %s failed; last lines of %s:\n' "$name" "$logfile" >&2
        tail -n 40 "$logfile" >&2
        exit 1
    fi
}

[[ $(id -u) -eq 0 ]] || die "run as root (it may add an apt source and run apt-get update)"
[[ -f $TOOLCHAIN ]] || die "toolchain file missing: $TOOLCHAIN"
for tool in cmake make x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-ar dpkg-source apt-get flock; do
    command -v "$tool" >/dev/null || die "$tool not found (tools/setup.sh installs it)"
done
[[ -f $MINGW_ROOT/lib/libz.a && -f $MINGW_ROOT/include/zlib.h ]] \
    || die "mingw zlib missing under $MINGW_ROOT (package libz-mingw-w64-dev)"

mkdir -p "$DEPS"
exec 9>"$DEPS/.lock"
flock 9 || die "cannot lock $DEPS/.lock"

# ---------------------------------------------------------------------------
# Source lists

# True when an enabled deb-src entry names the suite bookworm, in one-line
# (.list) or deb822 (.sources) form. apt reads only files with those endings.
has_bookworm_deb_src() {
    local f
    for f in /etc/apt/sources.list "$SOURCES_DIR"/*.list; do
        [[ -f $f ]] || continue
        grep -Eq '^[[:space:]]*deb-src[[:space:]].*[[:space:]]bookworm([[:space:]]|$)' "$f" && return 0
    done
    for f in "$SOURCES_DIR"/*.sources; do
        [[ -f $f ]] || continue
        awk 'BEGIN { RS = ""; FS = "\n"; found = 0 }
             {
                 types = 0; suite = 0; disabled = 0
                 for (i = 1; i <= NF; i++) {
                     if ($i ~ /^Types:/ && $i ~ /[[:space:]]deb-src([[:space:]]|$)/) types = 1
                     if ($i ~ /^Suites:/ && $i ~ /[[:space:]]bookworm([[:space:]]|$)/) suite = 1
                     if (tolower($i) ~ /^enabled:[[:space:]]*no/) disabled = 1
                 }
                 if (types && suite && !disabled) found = 1
             }
             END { exit found ? 0 : 1 }' "$f" && return 0
    done
    return 1
}

# Writes deb-src twins of the enabled binary entries that serve the suite
# bookworm (the main archive, with bookworm-updates when it is listed), in the
# form the machine uses: from debian.sources (deb822) a .sources file keeping
# URIs, Suites, Components and Signed-By (also a multi-line key); from the
# one-line sources.list that the Debian installer writes, a .list file with the
# same options, URI and components. The security archive is left out on purpose:
# its fixes reach the main archive at each point release, and a security upload
# is sometimes listed before its source files can be fetched.
write_our_sources() {
    if [[ -f $DEBIAN_SOURCES ]]; then
        write_sources_from "$DEBIAN_SOURCES" deb822 "$OUR_SOURCES"
    elif [[ -f /etc/apt/sources.list ]]; then
        write_sources_from /etc/apt/sources.list oneline "$OUR_LIST"
    else
        die "neither $DEBIAN_SOURCES nor /etc/apt/sources.list exists: add a deb-src entry for bookworm by hand"
    fi
}

# write_sources_from FILE FORM TARGET
write_sources_from() {
    local from=$1 form=$2 target=$3 tmp
    tmp=$(mktemp "$SOURCES_DIR/.merrowdale-src.XXXXXX")
    {
        echo "# Debian source packages for tools/build-deps.sh (libjpeg-turbo, tiff, jbig2dec, freetype)."
        if [[ $form == deb822 ]]; then deb822_src_twins "$from"; else oneline_src_twins "$from"; fi
    } >"$tmp" || { rm -f "$tmp"; die "no enabled binary entry for bookworm in $from"; }
    chmod 644 "$tmp"
    mv "$tmp" "$target"
}

deb822_src_twins() {
    awk 'BEGIN { RS = ""; FS = "\n"; n = 0 }
         {
             isdeb = 0; main = 0; disabled = 0; body = ""; keep = 0
             for (i = 1; i <= NF; i++) {
                 line = $i
                 if (line ~ /^#/) continue
                 if (line ~ /^[ \t]/) { if (keep) body = body line "\n"; continue }
                 keep = 0
                 if (line ~ /^Types:/ && line ~ /[[:space:]]deb([[:space:]]|$)/) isdeb = 1
                 if (line ~ /^Suites:/ && line ~ /[[:space:]]bookworm([[:space:]]|$)/) main = 1
                 if (tolower(line) ~ /^enabled:[[:space:]]*no/) disabled = 1
                 if (line ~ /^(URIs|Suites|Components|Signed-By):/) { keep = 1; body = body line "\n" }
             }
             if (isdeb && main && !disabled) {
                 if (n++) printf "\n"
                 printf "Types: deb-src\n%s", body
             }
         }
         END { if (n == 0) exit 1 }' "$1"
}

# "deb [options] URI SUITE COMPONENTS..." lines for bookworm and bookworm-updates
# become the same lines with deb-src.
oneline_src_twins() {
    awk '/^[[:space:]]*deb[[:space:]]/ {
             line = $0
             sub(/^[[:space:]]*deb[[:space:]]+/, "", line)
             opts = ""
             if (line ~ /^\[/) { opts = substr(line, 1, index(line, "]")); line = substr(line, index(line, "]") + 1) }
             split(line, f, /[[:space:]]+/)
             k = (f[1] == "") ? 2 : 1
             uri = f[k]; suite = f[k + 1]
             if (suite != "bookworm" && suite != "bookworm-updates") next
             comps = ""
             for (j = k + 2; j in f; j++) if (f[j] != "") comps = comps " " f[j]
             print "deb-src " (opts == "" ? "" : opts " ") uri " " suite comps
             n++
         }
         END { if (n == 0) exit 1 }' "$1"
}

APT_UPDATED=0
apt_update_once() {
    [[ $APT_UPDATED -eq 0 ]] || return 0
    log "apt-get update (fetching the source package lists)"
    run_logged apt-update apt-get update
    APT_UPDATED=1
}

# newest_source_version PACKAGE: the newest version of the source package in
# apt's lists (what `apt-get source` picks), or nothing when the lists lack it.
newest_source_version() {
    local best="" v
    while read -r v; do
        if [[ -z $best ]] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p')
    printf '%s' "$best"
}

mkdir -p "$LOGS"
if ! has_bookworm_deb_src; then
    log "no deb-src entry for bookworm: writing one beside the machine's own sources"
    write_our_sources
    apt_update_once
fi

declare -A WANT
for pkg in "${PACKAGES[@]}"; do
    WANT[$pkg]=$(newest_source_version "$pkg")
    if [[ -z ${WANT[$pkg]} ]]; then
        # A deb-src entry exists but its lists were never fetched.
        apt_update_once
        WANT[$pkg]=$(newest_source_version "$pkg")
    fi
    [[ -n ${WANT[$pkg]} ]] || die "apt knows no source package '$pkg' (check the deb-src entries)"
done

# The recipe line changes whenever the build part of this script (from "Fetch
# and build" on) or the toolchain file changes, so new build options rebuild
# the prefix even when Debian's versions stay; changes to the source-list
# handling above do not.
RECIPE=$(sed -n '/^# Fetch and build$/,$p' "$0" | cat - "$TOOLCHAIN" | sha256sum | cut -c1-16)
wanted_stamp() {
    local pkg
    for pkg in "${PACKAGES[@]}"; do printf '%s %s\n' "$pkg" "${WANT[$pkg]}"; done
    printf 'recipe %s\n' "$RECIPE"
}

prefix_is_complete() {
    local f
    for f in "${EXPECTED_FILES[@]}"; do [[ -f $PREFIX/$f ]] || return 1; done
}

if [[ $FORCE -eq 0 && -f $STAMP ]] && prefix_is_complete && [[ "$(cat "$STAMP")" == "$(wanted_stamp)" ]]; then
    log "up to date: $(for p in "${PACKAGES[@]}"; do printf '%s %s  ' "$p" "${WANT[$p]}"; done)($PREFIX)"
    exit 0
fi

# ---------------------------------------------------------------------------
# Fetch and build

START=$SECONDS
log "building into $PREFIX with $JOBS jobs"
rm -rf "$PREFIX" "$SRC" "$BUILD"
mkdir -p "$PREFIX" "$SRC" "$BUILD"

# fetch PACKAGE [MARKER]: unpacks the wanted version, Debian's patches applied,
# into .deps/src/PACKAGE/<dir> and sets FETCHED to that directory, which must
# hold MARKER (the build file the recipe uses; CMakeLists.txt by default).
FETCHED=
fetch() {
    local pkg=$1 marker=${2:-CMakeLists.txt} dir
    log "$pkg ${WANT[$pkg]}: fetching"
    mkdir -p "$SRC/$pkg"
    run_logged "fetch-$pkg" env -C "$SRC/$pkg" apt-get source -q --only-source "$pkg=${WANT[$pkg]}"
    dir=$(find "$SRC/$pkg" -mindepth 1 -maxdepth 1 -type d)
    [[ -n $dir && $(wc -l <<<"$dir") -eq 1 && -f $dir/$marker ]] \
        || die "unexpected layout after apt-get source $pkg in $SRC/$pkg"
    local got
    got=$(cd "$dir" && dpkg-parsechangelog -S Version)
    [[ $got == "${WANT[$pkg]}" ]] || die "$pkg: fetched $got, wanted ${WANT[$pkg]}"
    FETCHED=$dir
}

COMMON_CMAKE=(
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$PREFIX"
    -DBUILD_SHARED_LIBS=OFF
)

build_and_install() {
    local pkg=$1 srcdir=$2; shift 2
    log "$pkg ${WANT[$pkg]}: configuring"
    run_logged "configure-$pkg" cmake -S "$srcdir" -B "$BUILD/$pkg" "${COMMON_CMAKE[@]}" "$@"
    log "$pkg ${WANT[$pkg]}: building"
    run_logged "build-$pkg" cmake --build "$BUILD/$pkg" --parallel "$JOBS"
    log "$pkg ${WANT[$pkg]}: installing"
    run_logged "install-$pkg" cmake --install "$BUILD/$pkg"
}

fetch libjpeg-turbo
# jpeg62 API (no WITH_JPEG7/8), plain C without the SIMD kernels (no nasm needed).
build_and_install libjpeg-turbo "$FETCHED" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF

fetch tiff
# zlib and JPEG named by file so that FindZLIB cannot settle on libz.dll.a.
build_and_install tiff "$FETCHED" \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dtiff-deprecated=OFF -Dcxx=OFF \
    -Dzlib=ON -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include" -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.a" \
    -Djpeg=ON -DJPEG_INCLUDE_DIR="$PREFIX/include" -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" \
    -Djpeg12=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON

fetch jbig2dec Makefile.unix
# Only the decoder library: the jbig2dec tool needs libpng. Its autotools build
# needs autoreconf, so the library sources are compiled directly, their list
# taken from upstream's plain makefile; _WIN32 selects config_win32.h.
# jbig2.h defines inline as nothing unless it is a macro, which would turn the
# inline functions of mingw's headers included after it into duplicate
# definitions; -Dinline=inline keeps the keyword.
JBIG2_SRCS=$(make -s -C "$FETCHED" -f Makefile.unix --eval 'print-lib-srcs: ; @echo $(LIB_SRCS)' print-lib-srcs)
[[ $JBIG2_SRCS == *jbig2_mmr.c* ]] || die "jbig2dec: no library sources in Makefile.unix"
log "jbig2dec ${WANT[jbig2dec]}: building"
mkdir -p "$BUILD/jbig2dec"
jbig2_build() {
    local f objs=()
    for f in $JBIG2_SRCS; do
        x86_64-w64-mingw32-gcc-posix -O2 -Dinline=inline -c "$FETCHED/$f" -o "$BUILD/jbig2dec/${f%.c}.o" || return 1
        objs+=("$BUILD/jbig2dec/${f%.c}.o")
    done
    x86_64-w64-mingw32-ar rcs "$BUILD/jbig2dec/libjbig2dec.a" "${objs[@]}"
}
run_logged build-jbig2dec jbig2_build
install -D -m 644 "$BUILD/jbig2dec/libjbig2dec.a" "$PREFIX/lib/libjbig2dec.a"
install -D -m 644 "$FETCHED/jbig2.h" "$PREFIX/include/jbig2.h"

fetch freetype
# zlib (compressed PCF and WOFF tables) is the only helper library: no bzip2,
# PNG, HarfBuzz or Brotli, whose absence FreeType's CMake would otherwise
# decide from what the machine happens to have.
build_and_install freetype "$FETCHED" \
    -DFT_REQUIRE_ZLIB=ON -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include" -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.a" \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON

# A codec that configure silently dropped would only show up at run time.
grep -q '^#define ZIP_SUPPORT' "$PREFIX/include/tiffconf.h" || die "tiff was configured without zlib"
grep -q '^#define JPEG_SUPPORT' "$PREFIX/include/tiffconf.h" || die "tiff was configured without JPEG"
prefix_is_complete || die "install left $PREFIX incomplete (expected: ${EXPECTED_FILES[*]})"
# libjpeg-turbo 2.1 always builds and installs its command-line tools and docs.
rm -rf "${PREFIX:?}/bin" "${PREFIX:?}/share"

wanted_stamp >"$STAMP.tmp"
mv "$STAMP.tmp" "$STAMP"
rm -rf "$SRC" "$BUILD"
log "done in $((SECONDS - START)) s: $(tr '\n' ' ' <"$STAMP")"
