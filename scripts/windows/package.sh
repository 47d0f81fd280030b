#!/usr/bin/env bash
# Makes the portable Windows package build/windows/Veldrith-windows-x64.zip: one folder
# Veldrith/ with both programs, the DLLs and Qt plugins they need, the icon, the licence and the
# third-party notices. The unzipped folder stays at build/windows/package/Veldrith/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$repo_dir"

prepare_windows_build
cmake --build --preset windows-release --target veldrith veldrith-sort

out=build/windows
package="$out/package/Veldrith"
rm -rf "$out/package" "$out/Veldrith-windows-x64.zip" "$out/Veldrith-windows-x64.zip.sha256"
cmake --install build/windows-release --prefix "$package" --strip
# The DLLs come with their symbols (the C++ runtime's alone are 20 MB); nobody debugs them here.
find "$package" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

cp LICENSE "$package/LICENSE.txt"
cp "$windows_dir/README.txt" "$windows_dir/LISEZ-MOI.txt" "$package/"
notices="$package/THIRD-PARTY-NOTICES.txt"
{
  sed -e "s/@EXPAT_VERSION@/$(cat "$(dependency_prefix expat)/debian-version.txt")/" \
      -e "s/@EXPAT_PATCHES@/$(grep -o 'CVE-[0-9]*-[0-9]*' "$(dependency_prefix expat)/debian-patches.txt" | sort -u -V \
                                | paste -sd, | sed 's/,/, /g')/" \
      "$windows_dir/notices.txt"
  printf '\n\n==== expat: MIT licence ====\n\n'
  cat "$(dependency_prefix expat)/COPYING.expat"
  printf '\n\n==== ICU: Unicode licence ====\n\n'
  cat "$(dependency_prefix icu)/LICENSE.icu"
  printf '\n\n==== Qt: GNU Lesser General Public License, version 3 ====\n\n'
  cat /usr/share/common-licenses/LGPL-3
  printf '\n\n==== GNU General Public License, version 3 (which the LGPL builds on) ====\n\n'
  cat /usr/share/common-licenses/GPL-3
  printf '\n\n==== mingw-w64, with winpthreads: Debian copyright file ====\n\n'
  cat /usr/share/doc/mingw-w64-common/copyright
} > "$notices"
sed -i 's/$/\r/' "$package/LICENSE.txt" "$package/README.txt" "$package/LISEZ-MOI.txt" \
  "$notices"  # Notepad's line ends

(cd "$out/package" && zip -qr -9 ../Veldrith-windows-x64.zip Veldrith)
# The checksum published beside the zip, as sha256sum writes it (Get-FileHash checks it).
(cd "$out" && sha256sum Veldrith-windows-x64.zip > Veldrith-windows-x64.zip.sha256)
echo "Package: $out/Veldrith-windows-x64.zip and .sha256 ($(du -h "$out/Veldrith-windows-x64.zip" | cut -f1);" \
     "unzipped $(du -sh "$package" | cut -f1))"
