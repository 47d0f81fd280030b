# expat from Debian's bookworm source package, with the security patches Debian applies,
# as a static library.
# Usage: expat.sh PREFIX WORKDIR
set -euo pipefail
prefix="$1" work="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$work"
apt-get source -q expat/bookworm >/dev/null
root="$(find . -maxdepth 1 -type d -name 'expat-*' | head -1)"
src="$root/expat"

# One of the security patches tests `#if XML_DTD == 1`, which autotools' config.h satisfies
# and CMake's bare `#define XML_DTD` does not.
sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat_config.h.cmake"

cmake -S "$src" -B build -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$here/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
cmake --build build -j "$jobs"
cmake --install build
# What the Windows build ships, for its notices.
cp "$src/COPYING" "$prefix/COPYING.expat"
dpkg-parsechangelog -l "$root/debian/changelog" -S Version > "$prefix/debian-version.txt"
cp "$root/debian/patches/series" "$prefix/debian-patches.txt"
