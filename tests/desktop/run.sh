#!/usr/bin/env bash
# Runs the desktop smoke tests: the real shell under a private Xvfb display
# with openbox as window manager, driven through WebKitWebDriver.
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in WebKitWebDriver xdotool import node; do
  command -v "$tool" >/dev/null || { echo "desktop tests: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done
[ -x build/vexlo-subtitle ] || { echo "desktop tests: build/vexlo-subtitle is missing; build first" >&2; exit 1; }

. tests/desktop/display.sh
# The last guard: a test file that still runs after 15 minutes fails.
"${with_session_bus[@]}" node --test --test-concurrency=1 --test-timeout=900000 tests/desktop/
