#!/usr/bin/env bash
# Installs what cross-building the Windows program from Debian 12 and running it under Wine need:
# the MinGW-w64 compilers (posix threads), Wine (with GnuTLS, behind its RSA), NSIS, icoutils (the
# installer check lists the program's resources with wrestool) and the host's Qt tools (moc, rcc,
# uic run on the build machine). The Windows libraries themselves come from the prefix (see
# scripts/windows/build-deps.sh). Safe to run again: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 nsis libgnutls30 icoutils
  qt6-base-dev qt6-base-dev-tools nlohmann-json3-dev
  cmake ninja-build make pkg-config xz-utils fonts-dejavu-core
)

exec bash "$(dirname "$0")/../install-packages.sh" "${PACKAGES[@]}"
