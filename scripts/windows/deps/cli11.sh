# CLI11 (header only) from Debian's source package.
# Usage: cli11.sh PREFIX WORKDIR
set -euo pipefail
prefix="$1" work="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$work"
apt-get source -q cli11/bookworm >/dev/null
src="$(find . -maxdepth 1 -type d -name 'cli11-*' | head -1)"
cmake -S "$src" -B build -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$here/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF
cmake --install build
