#!/usr/bin/env bash
# Builds Veldrith for Windows and runs its tests under Wine: the Windows dependencies are built
# once into a cache outside the repository (see common.sh), the project with the
# windows-release preset; then every test program, the French system words of a failed export,
# and a start of veldrith.exe in a real window under Wine and Xvfb. Wine goes on where Windows
# would refuse (an fopen mode letter msvcrt.dll does not know, say) and only logs it on its err
# channel: any err line that is not known noise fails the run.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$repo_dir"

prepare_windows_build
prepare_wine
cmake --build --preset windows-release
export WINEDEBUG=err+all,fixme-all
start_wine_session
trap 'wineserver -k || true' EXIT
status=0
log=build/windows-release/Testing/Temporary/LastTest.log
ctest --preset windows-release || status=1
check_wine_log "$log" || status=1
bash "$windows_dir/french_check.sh" build/windows-release/bin || status=1
bash "$windows_dir/window_check.sh" build/windows-release/bin || status=1
if [ $status -ne 0 ]; then
  # The output above may be cut short where it is read: what failed, once more, last.
  echo "== Windows tests failed:" >&2
  grep -a -E '^\[  FAILED  \] [^ ]+ \(|has not ended after|Test Failed|Timeout' "$log" >&2 || true
fi
exit $status
