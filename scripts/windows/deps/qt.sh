# Qt 6 qtbase from Debian's source package (its security patches applied by dpkg-source), shared,
# with only what the window and its tests need: Core, Gui, Widgets, Test, the windows and offscreen
# platforms, the windowsvista style and the ico image plugin. moc, rcc and uic come from Debian's
# qt6-base-dev-tools of the same version.
# Usage: qt.sh PREFIX WORKDIR
set -euo pipefail
prefix="$1" work="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$work"
apt-get source -q qt6-base >/dev/null
src="$(find . -maxdepth 1 -type d -name 'qt6-base-*' | head -1)"

# Debian's tarball leaves out the Wintab headers; Wine's stand in.
mkdir -p "$src/src/3rdparty/wintab"
cp "$here/qt-wintab/"*.h "$src/src/3rdparty/wintab/"

cmake -S "$src" -B build -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$here/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
  -DFEATURE_fontconfig=OFF -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
  -DFEATURE_testlib=ON -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF  # DirectWrite fonts, not the direct2d platform
cmake --build build -j "$jobs"
cmake --install build
