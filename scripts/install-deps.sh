#!/usr/bin/env bash
# Installs what building, running and testing need, all from Debian 12 packages.
# Safe to run again: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev qt6-image-formats-plugins
  libvips-dev libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev
  yt-dlp ffmpeg xvfb xauth x11-utils fonts-dejavu-core
  python3 libbenchmark-dev gnupg gpgv dbus-daemon
)

exec bash "$(dirname "$0")/install-packages.sh" "${PACKAGES[@]}"
