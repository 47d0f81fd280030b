#!/usr/bin/env bash
# Installs, from Debian's packages, what the Windows build and its tests lack, and makes
# Debian's source packages reachable (deb-src) for the dependencies built from them.
set -euo pipefail

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

sources=/etc/apt/sources.list.d/veldrith-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  # The same suites as the binary packages, for their sources.
  sed -n '/^Types:/,/^$/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null \
    | sed 's/^Types: deb$/Types: deb-src/' | "${sudo[@]}" tee "$sources" >/dev/null
  [ -s "$sources" ] || printf '%s\n' \
    'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' '' \
    'Types: deb-src' 'URIs: http://deb.debian.org/debian-security' 'Suites: bookworm-security' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
    | "${sudo[@]}" tee "$sources" >/dev/null
  "${sudo[@]}" apt-get update -q
fi

exec bash "$(dirname "$0")/../install_missing.sh" \
  cmake ninja-build dpkg-dev \
  g++-mingw-w64-x86-64-posix       `# the cross compiler, with std::thread support` \
  icu-devtools                     `# ICU's host tools for its cross build` \
  qt6-base-dev qt6-base-dev-tools  `# moc, rcc, uic and Qt's host CMake files` \
  qt6-translations-l10n            `# qtbase_fr.qm for the package` \
  libwine-dev                      `# Wintab headers for Qt's Windows platform plugin` \
  googletest libcli11-dev \
  wine wine64 xvfb xauth xdotool imagemagick `# running and looking at the programs` \
  zip curl
