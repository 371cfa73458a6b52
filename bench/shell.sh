#!/usr/bin/env bash
# Prints the shell's figures: stripped binary size, and cold start to the tool
# page's load event (median of 5 under Xvfb) next to a bare WebKitGTK window
# loading a one-line page.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -x build/vexlo-subtitle ] || { echo "build/vexlo-subtitle is missing; build first" >&2; exit 1; }
. tests/desktop/display.sh

strip -o "$work/vexlo-subtitle" build/vexlo-subtitle
cc -O2 -o "$work/bare-webview" bench/bare-webview.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

runs=${RUNS:-5}
# Session-bus services may print to the same stream; the figures are the last line.
start_times() { "${with_session_bus[@]}" node bench/shell-start.mjs "$@" 2>>"$work/bench.log" | tail -n1; }
failed() { tail -n 40 "$work/bench.log" >&2; exit 1; }
app=$(start_times "$PWD/build/vexlo-subtitle" /vexlo-subtitle/index.html "$runs") || failed
bare=$(start_times "$work/bare-webview" http://localhost/ "$runs") || failed

median() { sed -E 's/.*"median":([0-9]+).*/\1/' <<<"$1"; }
all() { sed -E 's/.*"runs":\[([0-9,]+)\].*/\1/' <<<"$1"; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs (start times grow with it)"
printf '%-46s %10s\n' "figure" "value"
printf '%-46s %10s\n' "stripped binary size (bytes)" "$(stat -c %s "$work/vexlo-subtitle")"
printf '%-46s %10s   (runs: %s)\n' "cold start to tool page load event (ms, median)" "$(median "$app")" "$(all "$app")"
printf '%-46s %10s   (runs: %s)\n' "bare WebKitGTK window, one-line page (ms, median)" "$(median "$bare")" "$(all "$bare")"
