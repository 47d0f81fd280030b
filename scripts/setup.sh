#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the window still lack.
set -euo pipefail
exec bash "$(dirname "$0")/install_missing.sh" \
  g++ cmake ninja-build \
  libexpat1-dev libicu-dev libgtest-dev libbenchmark-dev libcli11-dev \
  qt6-base-dev libgl-dev \
  qt6-translations-l10n `# Qt's own dialogs and buttons in French` \
  fonts-dejavu-core `# stand-in for Segoe UI` \
  xvfb xauth        `# a display for screenshots on a machine without one`
