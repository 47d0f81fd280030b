#!/usr/bin/env bash
# Builds Veldrith for Windows and runs its tests under Wine: the Windows dependencies are built
# once into a cache outside the repository (see common.sh), the project with the
# windows-release preset; then every test program, and a start of veldrith.exe in a real
# window under Wine and Xvfb.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$repo_dir"

prepare_windows_build
prepare_wine
cmake --build --preset windows-release
ctest --preset windows-release
bash "$windows_dir/window_check.sh" build/windows-release/bin
