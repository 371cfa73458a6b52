#!/usr/bin/env bash
# Prints the shell's figures: stripped binary size, and cold start to the tool
# page's load event next to a bare WebKitGTK window loading a one-line page
# (medians of RUNS, default 5, the two taking turns), with where the time went,
# and the CPU both use while they sit idle, focused and with another window focused.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -x build/vexlo-subtitle ] || { echo "build/vexlo-subtitle is missing; build first" >&2; exit 1; }
# xmessage is the other window that takes the focus for the unfocused figure.
command -v xmessage >/dev/null || { echo "xmessage is missing (scripts/deps.sh test installs x11-utils)" >&2; exit 1; }
. tests/desktop/display.sh

strip -o "$work/vexlo-subtitle" build/vexlo-subtitle
cc -O2 -o "$work/bare-webview" bench/bare-webview.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

runs=${RUNS:-5}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# Session-bus services may print to the same stream; the figures are the last two lines.
figures=$("${with_session_bus[@]}" node bench/shell-start.mjs "$runs" \
  "$PWD/build/vexlo-subtitle" /vexlo-subtitle/index.html "$work/bare-webview" http://localhost/ \
  2>>"$work/bench.log" | tail -n2) || { tail -n 40 "$work/bench.log" >&2; exit 1; }
app=$(head -n1 <<<"$figures")
bare=$(tail -n1 <<<"$figures")

field() { sed -E "s/.*\"$2\":([0-9]+).*/\1/" <<<"$1"; }
runs_of() { sed -E 's/.*"runs":\[([0-9,]+)\].*/\1/' <<<"$1"; }
echo "load average: $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after, on $(nproc) CPUs (start times grow with it)"
printf '%-58s %10s %10s\n' "figure (medians of $runs runs)" "app" "bare"
printf '%-58s %10s\n' "stripped binary size (bytes)" "$(stat -c %s "$work/vexlo-subtitle")"
row() { printf '%-58s %10s %10s\n' "$1" "$(field "$app" "$2")" "$(field "$bare" "$2")"; }
row "cold start to the tool page's load event (ms)" total
row "  of which before the tool page's navigation began (ms)" navigation
row "  tool page: navigation to DOMContentLoaded done (ms)" dcl
row "  tool page: navigation to load event (ms)" load
row "CPU time of all processes at the load event (ms)" cpu
row "CPU of all processes in the 3 s after it (ms per second)" idle
row "idle CPU, settled, window focused (ms per second)" focused
row "  the same, create button in view, its sparkle running" sparkle
row "idle CPU, another window focused (ms per second)" unfocused
row "first start ever: GStreamer scans its plug-ins (ms, once)" first
ratio() {
  printf '%-58s %10s\n' "app ÷ bare window, $1" \
    "$(awk -v a="$(field "$app" "$2")" -v b="$(field "$bare" "$2")" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "bare 0, app %d", a }')"
}
ratio "cold start" total
ratio "idle focused" focused
ratio "idle focused, sparkle running" sparkle
ratio "idle unfocused" unfocused
echo "runs (ms): app $(runs_of "$app"); bare $(runs_of "$bare")"
