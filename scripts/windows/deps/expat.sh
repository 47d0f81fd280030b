# expat from Debian 12's security archive, with every security patch Debian has published
# there that can be fetched, as a static library.
# Usage: expat.sh PREFIX WORKDIR
set -euo pipefail
prefix="$1" work="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$work"

# The version is pinned by its .dsc's SHA-256; dpkg-source checks the tarballs against the .dsc.
# The archive's index may already name a later update whose files the archive does not serve
# yet, so the pool folder comes from apt and the version from here.
version=2.5.0-1+deb12u3
dsc_sha256=67388db2780dbb8f10cd2d5ace402b655272649dc345825fdc50612007af78d9
pool="$(apt-get source -q --print-uris expat/bookworm-security | grep -o "'[^']*\.dsc'" \
          | tr -d "'" | sed 's|/[^/]*$||')"
[ -n "$pool" ] || { echo "apt knows no expat source in bookworm-security" >&2; exit 1; }
dsc="expat_$version.dsc"
curl -fsS -o "$dsc" "$pool/${dsc//+/%2b}"
echo "$dsc_sha256  $dsc" | sha256sum -c --quiet
for file in $(sed -n '/^Files:/,/^$/p' "$dsc" | awk 'NF == 3 { print $3 }'); do
  curl -fsS -o "$file" "$pool/${file//+/%2b}"
done
dpkg-source -q -x "$dsc" source >/dev/null
src=source/expat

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
dpkg-parsechangelog -l source/debian/changelog -S Version > "$prefix/debian-version.txt"
grep -v '^#' source/debian/patches/series > "$prefix/debian-patches.txt"
