# The Windows build: MinGW-w64 cross-compilers, Wine to run what they build,
# and the libraries the product links, built for Windows from Debian's source
# packages. Sourced by scripts/test --windows.
# shellcheck shell=bash

WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix wine64 wine xvfb imagemagick dpkg-dev
)

# Debian 12 puts no wine64 command on PATH: the 64-bit loader sits in the
# package's library folder.
wine64_loader() {
  local loader
  loader="$(dpkg -L wine64 2>/dev/null | grep -E '/wine64$' | head -n1)"
  [ -x "$loader" ] || { echo "scripts/test: no wine64 loader found" >&2; return 1; }
  echo "$loader"
}

# fetch_sources <dir> <package...>: Debian's source packages, unpacked in
# <dir> (once). The deb-src entry exists only for the download.
fetch_sources() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  local missing=()
  local p
  for p in "$@"; do
    compgen -G "$dir/${p}_*.dsc" >/dev/null || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local list=/etc/apt/sources.list.d/quorvane-deb-src.sources
  local added=0
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    cat >"$list" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    added=1
  fi
  apt-get update -qq || true
  (cd "$dir" && apt-get source -qq --download-only "${missing[@]}" >/dev/null 2>&1)
  local status=$?
  if [ $added -eq 1 ]; then
    rm -f "$list"
    apt-get update -qq || true
  fi
  return $status
}

# unpack_source <dir> <package>: the source tree of the package, Debian's
# patches applied; prints its folder.
unpack_source() {
  local dir="$1" package="$2" dsc tree
  dsc="$(compgen -G "$dir/${package}_*.dsc" | head -n1)"
  tree="$dir/$package-src"
  if [ ! -d "$tree" ]; then
    dpkg-source -x "$dsc" "$tree" >/dev/null 2>&1
  fi
  echo "$tree"
}

# build_libxml2 <deps-dir>: a static libxml2 for Windows in <deps-dir>/prefix.
build_libxml2() {
  local deps="$1"
  local prefix="$deps/prefix"
  [ -f "$prefix/lib/libxml2.a" ] && return 0
  local tree
  tree="$(unpack_source "$deps/src" libxml2)"
  echo "== building libxml2 for Windows"
  # Debian's patches touch Makefile.am: make the generated files newer, or
  # make asks for automake.
  find "$tree" \( -name Makefile.in -o -name configure -o -name aclocal.m4 -o -name config.h.in \) \
    -exec touch {} +
  local work="$deps/libxml2-build"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && "$tree/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
      --enable-static --disable-shared --without-python --without-zlib --without-lzma \
      --without-iconv --without-http --without-ftp --without-icu --without-readline \
      CC=x86_64-w64-mingw32-gcc-posix >"$deps/libxml2-configure.log" 2>&1 &&
    make -j "$(nproc)" libxml2.la >"$deps/libxml2-make.log" 2>&1 &&
    make install-libLTLIBRARIES >"$deps/libxml2-install.log" 2>&1 &&
    make -C include install >>"$deps/libxml2-install.log" 2>&1) ||
    { echo "libxml2 build failed: see $deps/libxml2-*.log" >&2; return 1; }
  rm -rf "$work"
}

# build_googletest <deps-dir>: GoogleTest and GoogleMock for Windows.
build_googletest() {
  local deps="$1"
  local prefix="$deps/prefix"
  [ -f "$prefix/lib/libgtest.a" ] && return 0
  local tree
  tree="$(unpack_source "$deps/src" googletest)"
  echo "== building GoogleTest for Windows"
  cmake -S "$tree" -B "$deps/googletest-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -Dgtest_disable_pthreads=OFF >"$deps/googletest.log" 2>&1 &&
    cmake --build "$deps/googletest-build" -j "$(nproc)" >>"$deps/googletest.log" 2>&1 &&
    cmake --install "$deps/googletest-build" >>"$deps/googletest.log" 2>&1 ||
    { echo "GoogleTest build failed: see $deps/googletest.log" >&2; return 1; }
  rm -rf "$deps/googletest-build"
}

# start_wine <prefix-dir>: a fresh Wine prefix with its server and services
# running. Their output goes to /dev/null: a server started by a program
# whose output is a pipe keeps that pipe open, and whoever reads the pipe to
# its end (CTest's test discovery) waits for ever.
start_wine() {
  local wineprefix="$1"
  export WINEPREFIX="$wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  rm -rf "$wineprefix"
  mkdir -p "$wineprefix"
  wineserver -p </dev/null >/dev/null 2>&1
  "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
}

stop_wine() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
