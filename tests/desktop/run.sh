#!/usr/bin/env bash
# Runs the desktop smoke tests: the real shell under a private Xvfb display
# with openbox as window manager, driven through WebKitWebDriver.
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in Xvfb openbox WebKitWebDriver xdotool xprop import node; do
  command -v "$tool" >/dev/null || { echo "desktop tests: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done
[ -x build/vexlo-subtitle ] || { echo "desktop tests: build/vexlo-subtitle is missing; build first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: never the user's, never a fixed number that may be taken.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "desktop tests: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

# Maximizing needs a window manager.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# A private session bus when there is none (CI), so GTK and WebKit find one.
runner=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  runner=(dbus-run-session --)
fi
"${runner[@]}" node --test --test-concurrency=1 tests/desktop/
