#!/usr/bin/env bash
# Sets up, builds and opens the Veldrith window. Only the package installs ask for root (through
# sudo); the build runs as the caller.
set -euo pipefail
cd "$(dirname "$0")/.."

# Why the window could not open here, or nothing. Said before the build, which takes minutes and
# still gives veldrith-sort; veldrith checks again when it starts (abstract X sockets included).
no_display() {
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "no display found (DISPLAY and WAYLAND_DISPLAY are empty)"
  elif [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-xcb}" = xcb ] &&
    [[ "${DISPLAY:-}" =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]] &&
    [ ! -S "/tmp/.X11-unix/X${BASH_REMATCH[2]}" ]; then
    echo "no X server seems to listen on the display $DISPLAY"
  fi
}
reason=$(no_display)
if [ -n "$reason" ]; then
  echo "run.sh: $reason: the window needs a desktop session and will not open here." >&2
  echo "run.sh: building anyway; to sort without the window:" \
       "build/release/bin/veldrith-sort [--lang fr|en] FILE..." >&2
fi

bash scripts/setup.sh
cmake --preset release -DVELDRITH_BUILD_GUI=ON -DVELDRITH_BUILD_TESTS=OFF -DVELDRITH_BUILD_BENCH=OFF
cmake --build --preset release
exec build/release/bin/veldrith
