#!/usr/bin/env bash
# Configures (once) and builds the shell and its tools in build/, Release.
set -euo pipefail
cd "$(dirname "$0")/.."
# Third-party page libraries are packed into the binary from node_modules.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
