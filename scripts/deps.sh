#!/usr/bin/env bash
# Installs the Debian packages that are missing for building and running (`run`)
# or also for testing (`test`). Uses sudo when not root.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# What the app needs at run time: the same list the .deb depends on.
mapfile -t runtime < <(grep -v -e '^#' -e '^\s*$' "$here/../packaging/runtime-packages")
build=(cmake g++ make pkg-config ca-certificates libbrotli-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev
       libgstreamer1.0-dev libfontconfig-dev nlohmann-json3-dev libssl-dev openssl libgtest-dev libcpp-httplib-dev zlib1g-dev
       libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libenchant-2-dev
       python3 python3-pip)
# clang with its compiler runtime builds the libFuzzer targets.
tests=(chromium ffmpeg espeak-ng sox xvfb openbox webkit2gtk-driver xdotool
       imagemagick x11-utils dbus libxml2-utils hunspell clang libclang-rt-dev)

want=("${runtime[@]}" "${build[@]}")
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
# Another installation may hold the package lock for a while: wait for it.
apt=(apt-get -o DPkg::Lock::Timeout=600)
$sudo "${apt[@]}" update -qq
$sudo "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
