#!/usr/bin/env bash
# check-install.sh MODE BUILD WORK: what a developer of a host program does
# with rastel, from the build tree BUILD, in the scratch folder WORK.
#
#   prefix   cmake --install into a prefix; a downstream C program found
#            through find_package(rastel) and through pkg-config builds and
#            reads a real page; the man pages show; librastel.so shows only
#            its documented surface; the Python binding installs offline
#            with pip and finds the libraries it was installed with
#   deb      the same with the tree of the Debian package (dpkg-deb -x)
#   sdk      the Windows SDK archive: unpacked, a host built against it with
#            mingw-w64 runs under Wine
set -euo pipefail
mode=$1 build=$(cd "$2" && pwd) work=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
page=$src/samples/page-t6.tif
tifftopnm "$page" 2>/dev/null > "$work/page.pbm"
fail() { echo "FAIL: $*"; exit 1; }

# The downstream C host against an installed tree whose prefix is $1.
downstream() {
  local prefix=$1 out=$work/downstream
  rm -rf "$out" && mkdir -p "$out/ini"
  cmake -S "$src/tests/install/host" -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null || fail "find_package(rastel) in $prefix"
  cmake --build "$out/cmake" >/dev/null || fail "downstream CMake build"
  LD_LIBRARY_PATH=$prefix/lib "$out/cmake/host" "$page" "$work/page.pbm" "$out/ini" ||
    fail "host built through find_package"
  local pc=$prefix/lib/pkgconfig
  [ "$(PKG_CONFIG_PATH=$pc pkg-config --modversion rastel)" = 1.0.0 ] || fail "pkg-config version"
  # shellcheck disable=SC2046
  cc -o "$out/host-pc" "$src/tests/install/host/host.c" \
    $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs rastel instaid) || fail "pkg-config build"
  LD_LIBRARY_PATH=$prefix/lib "$out/host-pc" "$page" "$work/page.pbm" "$out/ini" ||
    fail "host built through pkg-config"
  # The soname carries the major version.
  readelf -d "$prefix/lib/librastel.so" | grep 'SONAME.*\[librastel\.so\.1\]' >/dev/null || fail "soname"
  # Man pages of the tool and of each command.
  for m in rastel rastel-info rastel-render rastel-convert rastel-blank; do
    [ -f "$prefix/share/man/man1/$m.1" ] || fail "no man page $m.1"
  done
  MANWIDTH=80 man -l "$prefix/share/man/man1/rastel-info.1" 2>/dev/null | grep 'rastel info' >/dev/null ||
    fail "man -l rastel-info.1"
  # The tool runs from the tree.
  "$prefix/bin/rastel" info "$page" >/dev/null || fail "installed tool"
}

# Exactly the names the version script lists: the seventeen functions, the
# decoder's report, the Rlo-prefixed memory and GDI calls; instaid's two.
surface() {
  local lib=$1
  local want have
  want=$(sed -n 's/^    \([A-Za-z0-9_]*\);$/\1/p' "$src/rastel/librastel.map" | sort)
  have=$(nm -D --defined-only "$lib/librastel.so" | awk '{print $3}' | sort)
  [ "$want" = "$have" ] || { diff <(echo "$want") <(echo "$have"); fail "librastel.so surface"; }
  have=$(nm -D --defined-only "$lib/libinstaid.so" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$have" = "FastMergeINIFiles FileDialog " ] || fail "libinstaid.so surface: $have"
}

# The binding as python/README.md installs it: the build tree's package
# (the libraries beside its modules), offline, into a venv that sees none
# of the system's packages; it loads its own libraries, no setting needed.
python_binding() {
  local py=/usr/bin/python3
  "$py" -m venv "$work/venv" || fail "venv"
  "$work/venv/bin/python3" -m pip install -q --no-index "$build/python" ||
    fail "pip install build/python"
  (cd "$work" && env -u LD_LIBRARY_PATH "$work/venv/bin/python" -c "
import rastel, sys
with rastel.open('$page') as doc:
    p = doc.page(1)
    assert p.width > 0 and p.height > 0
    print('python ok', doc.page_count, p.width, p.height)
") || fail "installed Python binding"
}

case $mode in
  prefix)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
    downstream "$work/prefix"
    surface "$work/prefix/lib"
    python_binding
    ;;
  deb)
    (cd "$build" && cpack -G DEB -B "$work/packages" >/dev/null) || fail "cpack -G DEB"
    deb=$(ls "$work"/packages/*.deb)
    dpkg-deb -I "$deb" | grep 'Package: rastel' >/dev/null || fail "package name"
    dpkg-deb -x "$deb" "$work/root"
    downstream "$work/root/usr"
    surface "$work/root/usr/lib"
    ;;
  sdk)
    (cd "$build" && cpack -G ZIP -B "$work/packages" >/dev/null) || fail "cpack -G ZIP"
    zip=$(ls "$work"/packages/*.zip)
    # The viewer's installer beside it (its own suite: tests/installer).
    [ -f "$work/packages/rastel-view-setup.exe" ] || fail "no rastel-view-setup.exe beside the SDK archive"
    (cd "$work" && cmake -E tar xf "$zip") || fail "unpack"
    sdk=$(ls -d "$work"/rastel-sdk-*/)
    for f in bin/rastel.dll bin/instaid.dll bin/rastel.exe bin/rastel-view.exe lib/rastel.dll.a lib/instaid.dll.a \
             lib/rastel.def lib/instaid.def include/rastel/image/rlo_image.h \
             include/rastel/platform/win32.h include/instaid/instaid.h share/doc/rastel/README.md; do
      [ -f "$sdk/$f" ] || fail "SDK lacks $f"
    done
    mkdir -p "$work/host/ini"
    i686-w64-mingw32-gcc -O2 -static -I"$sdk/include" -o "$work/host/host.exe" \
      "$src/tests/install/host/host.c" "$sdk/lib/rastel.dll.a" "$sdk/lib/instaid.dll.a" -lgdi32 ||
      fail "mingw-w64 build against the SDK"
    cp "$sdk/bin/rastel.dll" "$sdk/bin/instaid.dll" "$work/host/"
    (cd "$work/host" && "$src/scripts/wine-run" ./host.exe "$page" "$work/page.pbm" "$work/host/ini") ||
      fail "SDK host under Wine"
    (cd "$sdk/bin" && "$src/scripts/wine-run" ./rastel.exe info "$page" >/dev/null) || fail "SDK rastel.exe"
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "$mode: ok"
