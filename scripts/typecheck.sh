#!/usr/bin/env bash
# Checks the JSDoc types: the page and the shell's injected scripts strictly
# (jsconfig.json), the tests and benchmarks loosely (tests/jsconfig.json). Errors are
# printed as file(line,col): error TS…; both configs are always checked.
# TypeScript comes from node_modules (npm ci, run by scripts/build.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
tsc=node_modules/.bin/tsc
if [ ! -x "$tsc" ]; then
  echo "typecheck: TypeScript is missing from node_modules; run scripts/build.sh (npm ci) first" >&2
  exit 1
fi
rc=0
for config in jsconfig.json tests/jsconfig.json; do
  echo "tsc -p $config"
  timeout 600 "$tsc" -p "$config" --pretty false || rc=1
done
exit $rc
