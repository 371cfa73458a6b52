#!/usr/bin/env bash
# Installs the Debian packages that are missing for building and running (`run`)
# or also for testing (`test`). Uses sudo when not root.
set -euo pipefail

build=(cmake g++ make pkg-config ca-certificates libbrotli-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev
       nlohmann-json3-dev libssl-dev openssl libgtest-dev libcpp-httplib-dev zlib1g-dev gstreamer1.0-libav gstreamer1.0-plugins-base gstreamer1.0-plugins-good
       gstreamer1.0-plugins-bad)
tests=(chromium ffmpeg espeak-ng sox xvfb openbox webkit2gtk-driver xdotool
       imagemagick x11-utils dbus)

want=("${build[@]}")
[ "${1:-run}" = test ] && want+=("${tests[@]}")
command -v node >/dev/null && command -v npm >/dev/null || want+=(nodejs npm)

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
