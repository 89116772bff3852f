#!/usr/bin/env bash
# Installs the Debian packages Quillon builds, tests and runs with; quick when all are there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev libgumbo-dev libsqlite3-dev zlib1g-dev
  libsimpleini-dev libsdl2-dev libmpg123-dev libcli11-dev libcpp-httplib-dev
  duktape-dev libgtest-dev libbenchmark-dev
  fonts-wqy-microhei xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
