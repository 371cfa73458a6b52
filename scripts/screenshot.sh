#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the real window, under a private
# Xvfb display: a video with speech, its subtitles in the list and on the timeline.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/vexlo-subtitle ] || { echo "build/vexlo-subtitle is missing; run ./run or scripts/build.sh first" >&2; exit 1; }
. tests/desktop/display.sh
"${with_session_bus[@]}" timeout 300 node scripts/screenshot.mjs "$work/shot.png"
# Half size keeps the file small and the page readable on a README.
convert "$work/shot.png" -resize 1280x -strip docs/screenshot.png
echo "docs/screenshot.png: $(identify -format '%wx%h' docs/screenshot.png)"
