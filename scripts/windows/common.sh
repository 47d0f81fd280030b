# Shared by the Windows scripts: where the dependencies are built and how to run Windows programs.
# Each dependency lives in its own cache folder, named by a hash of its recipe and the toolchain,
# so that changing one recipe rebuilds that dependency alone.
windows_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo_dir="$(cd "$windows_dir/../.." && pwd)"
cache_root="${VELDRITH_WINDOWS_CACHE:-/var/cache/veldrith-windows}"
jobs="${VELDRITH_JOBS:-2}"

# Prints the cache folder of one dependency (expat, icu, cli11, googletest, qt).
dependency_prefix() {
  local name="$1" hash
  hash="$(cat "$windows_dir/deps/$name.sh" "$windows_dir/toolchain.cmake" \
            $( [ "$name" = qt ] && echo "$windows_dir"/qt-wintab/* ) | sha256sum | cut -c1-16)"
  echo "$cache_root/$name-$hash"
}

mingw_runtime_dirs=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)

# A Wine prefix of our own, made once; Wine's debug chatter is silenced.
export WINEPREFIX="${WINEPREFIX:-$cache_root/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
prepare_wine() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
}

# Starts Wine's server and its own background programs (services, the desktop process) before
# the tests, their output to nowhere: started by the first test program instead, they would keep
# its output pipe open after it ended, and CTest would wait for them until its timeout.
start_wine_session() {
  # A server that another session left running for this prefix serves as well.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Wine's err lines that say nothing about the program, each with the reason it is harmless.
known_wine_noise=(
  'winediag:nodrv_CreateWindow  # the headless tests: Wine starts its desktop process with no display'
  'systray:initialize_systray   # the same desktop process, whose tray needs a display'
  'd3d:wined3d_caps_gl_ctx_create # Xvfb offers no OpenGL for Wine to build Direct3D on'
  'd3d:wined3d_adapter_gl_init    # the same: Windows has Direct3D of its own'
)

# Fails, listing them, when `log` holds Wine err lines other than the known noise.
check_wine_log() {
  local log="$1" errors
  errors="$(grep -a ':err:' "$log" | { grep -a -v -E -f <(printf '%s\n' "${known_wine_noise[@]}" \
            | sed -n 's/^\([^#]*[^ #]\) *#.*/\1/p') || true; } | sort | uniq -c | sort -rn)"
  if [ -n "$errors" ]; then
    echo "Wine reported errors ($log):" >&2
    echo "$errors" | head -40 >&2
    return 1
  fi
}

# The dependency prefixes, as the windows-release preset reads them.
export_dependencies() {
  VELDRITH_WINDOWS_DEPENDENCIES="$(dependency_prefix expat);$(dependency_prefix icu)"
  VELDRITH_WINDOWS_DEPENDENCIES+=";$(dependency_prefix cli11)"
  VELDRITH_WINDOWS_DEPENDENCIES+=";$(dependency_prefix googletest);$(dependency_prefix qt)"
  export VELDRITH_WINDOWS_DEPENDENCIES
}

# What both the tests and the package start with: packages, dependencies, the configured build.
prepare_windows_build() {
  bash "$windows_dir/setup.sh"
  bash "$windows_dir/deps.sh"
  export_dependencies
  (cd "$repo_dir" && cmake --preset windows-release)
}
