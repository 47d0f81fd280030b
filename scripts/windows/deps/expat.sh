# expat from Debian 12's security archive, with every security patch Debian has published
# there that can be fetched, as a static library.
# Usage: expat.sh PREFIX WORKDIR
set -euo pipefail
prefix="$1" work="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$work"

# The newest build the package index names, checked against the index's checksums: the archive
# drops a build once a later one supersedes it. A mirror may name a build before it serves its
# files; then the last build known here, checked against its pinned SHA-256, from the same pool.
# dpkg-source checks the tarballs against the .dsc either way.
known_version=2.5.0-1+deb12u3
known_dsc_sha256=67388db2780dbb8f10cd2d5ace402b655272649dc345825fdc50612007af78d9
uris="$(apt-get source -q --print-uris expat/bookworm-security | grep "^'")"
[ -n "$uris" ] || { echo "apt knows no expat source in bookworm-security" >&2; exit 1; }
fetch() {  # URL NAME SHA256: false when the archive does not serve it; a wrong file stops all
  curl -fs -o "$2" "$1" || return 1
  echo "$3  $2" | sha256sum -c --quiet || { echo "expat: $2 is not what the index says" >&2; exit 1; }
}
newest=yes
while read -r url name size sum; do
  fetch "$(tr -d "'" <<<"$url")" "$name" "${sum#SHA256:}" || { newest=no; break; }
done <<<"$uris"
if [ "$newest" = yes ]; then
  dsc="$(awk '{ print $2 }' <<<"$uris" | grep '\.dsc$')"
else
  rm -f expat_*
  pool="$(grep -o "'[^']*\.dsc'" <<<"$uris" | tr -d "'" | sed 's|/[^/]*$||')"
  dsc="expat_$known_version.dsc"
  echo "expat: the archive does not serve the index's newest build yet; building $known_version" >&2
  curl -fsS -o "$dsc" "$pool/${dsc//+/%2b}"
  echo "$known_dsc_sha256  $dsc" | sha256sum -c --quiet
  for file in $(sed -n '/^Files:/,/^$/p' "$dsc" | awk 'NF == 3 { print $3 }'); do
    curl -fsS -o "$file" "$pool/${file//+/%2b}"
  done
fi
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
