#!/usr/bin/env bash
# Installs the Debian packages Quillon builds, tests and runs with; quick when all are there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev libgumbo-dev libsqlite3-dev zlib1g-dev
  libsimpleini-dev libsdl2-dev libmpg123-dev libcli11-dev libcpp-httplib-dev libxlsxwriter-dev
  duktape-dev libgtest-dev libbenchmark-dev libpq-dev postgresql
  fonts-wqy-microhei xvfb xauth python3 python3-openpyxl time
  file lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "All ${#packages[@]} packages Quillon needs are installed."
  exit 0
fi

echo "Installing ${#missing[@]} missing packages with apt-get (this can take a few minutes): ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Updating the package lists ..."
$SUDO apt-get update -qq
echo "Downloading and installing ..."
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "Packages installed."
