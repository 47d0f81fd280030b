#!/usr/bin/env bash
# Sets up, builds and opens the Veldrith window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release -DVELDRITH_BUILD_GUI=ON -DVELDRITH_BUILD_TESTS=OFF -DVELDRITH_BUILD_BENCH=OFF
cmake --build --preset release
exec build/release/bin/veldrith
