# GoogleTest from Debian's googletest package (/usr/src/googletest), static.
# Usage: googletest.sh PREFIX WORKDIR
set -euo pipefail
prefix="$1" work="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S /usr/src/googletest -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$here/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF
cmake --build "$work/build" -j "$jobs"
cmake --install "$work/build"
