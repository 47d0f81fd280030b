#!/usr/bin/env bash
# Sets up, builds and runs every test: first a release build with warnings as errors, then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer (skip those with
# VELDRITH_SKIP_SANITIZERS=1).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen

presets=(ci)
[ "${VELDRITH_SKIP_SANITIZERS:-0}" = 1 ] || presets+=(ci-asan)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
