# ICU's common library from Debian's source package (its security patches applied), as DLLs,
# with a data library cut down to the character-set converters: case mapping and character
# properties are compiled into the common library. The host tools of the same version come from
# Debian's icu-devtools, so no native ICU is built.
# Usage: icu.sh PREFIX WORKDIR
set -euo pipefail
prefix="$1" work="$2"
cd "$work"
apt-get source -q icu/bookworm >/dev/null
src="$(cd "$(find . -maxdepth 1 -type d -name 'icu-*' | head -1)/source" && pwd)"
version="$(dpkg-query -W -f='${Version}' icu-devtools)"
case "$version" in 72.1-*) ;; *) echo "icu-devtools $version is not ICU 72.1" >&2; exit 1 ;; esac

# What ICU's --with-cross-build expects of a native build: its tools and their libraries.
cross="$work/host-tools"
mkdir -p "$cross/config" "$cross/bin"
for tool in icupkg pkgdata genccode gencmn gencnval makeconv genrb genbrk gencfu gendict \
            gennorm2 gensprep icuinfo; do
  ln -sf "$(command -v "$tool" || echo "/usr/sbin/$tool")" "$cross/bin/$tool"
done
ln -sfn /usr/lib/x86_64-linux-gnu "$cross/lib"
cat > "$cross/config/icucross.mk" <<'MK'
CROSS_ICU_VERSION=72.1
TOOLEXEEXT=
TOOLBINDIR=$(cross_buildroot)/bin
TOOLLIBDIR=$(cross_buildroot)/lib
INVOKE=
PKGDATA_INVOKE=
MK
: > "$cross/config/icucross.inc"

# Keep only the converters and their alias table in the prebuilt data.
data="$src/data/in/icudt72l.dat"
PATH="$cross/bin:$PATH" icupkg -l "$data" | grep -v -E '\.cnv$|^cnvalias\.icu$' > removed.lst
mkdir reduced  # icupkg names the package's items after the output file
icupkg -r removed.lst "$data" reduced/icudt72l.dat
mv reduced/icudt72l.dat "$data"

mkdir build && cd build
"$src/configure" --host=x86_64-w64-mingw32 --with-cross-build="$cross" --prefix="$prefix" \
  CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
  CFLAGS=-O2 CXXFLAGS=-O2 LDFLAGS=-Wl,--exclude-libs,ALL \
  --enable-shared --disable-static --disable-extras --disable-icuio --disable-layoutex \
  --disable-tools --disable-tests --disable-samples --with-data-packaging=library
mkdir -p lib bin  # ICU's top-level makefile would make these
for part in stubdata common data; do
  make -j "$jobs" -C "$part"
done
make -C common install
make -C data install
cp "$src/../LICENSE" "$prefix/LICENSE.icu"
