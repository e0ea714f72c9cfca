#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine; does nothing when all is present.
set -euo pipefail

packages=(
    juce-modules-source cmake ninja-build g++ pkg-config ccache
    libgtest-dev libbenchmark-dev xvfb xauth
    libasound2-dev libfreetype-dev libcurl4-gnutls-dev libfontconfig-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libflac-dev libvorbis-dev libogg-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
