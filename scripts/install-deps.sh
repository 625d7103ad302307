#!/usr/bin/env bash
# Installs, on Debian and as root, every package the builds and test suites
# need; does nothing for packages already there.  Not root: only reports.
#   install-deps.sh          everything (test suites, Windows builds, Wine)
#   install-deps.sh --tool   only what the native library and tool need
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 xvfb xauth xdotool zenity
  ghostscript libtiff-tools netpbm libtiff-dev libleptonica-dev libpng-dev imagemagick
  efax mgetty-fax libspandsp-dev
  python3 python3-pytest python3-numpy python3-venv python3-pip python3-setuptools
  valgrind pkg-config help2man man-db file clang-format
  strace util-linux
  liblcms2-dev qpdf poppler-utils img2pdf default-jre-headless
  libpdfbox2-java libcommons-logging-java libactivation-java libjaxb-api-java
)
if [ "${1:-}" = --tool ]; then
  packages=(cmake ninja-build g++ libpng-dev pkg-config)
  packages+=(liblcms2-dev)  # the grey profile of PDF/A output
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
