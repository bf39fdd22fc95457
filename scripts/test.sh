#!/usr/bin/env bash
# Builds everything (native, sanitizers, Windows) and runs every test; Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

status=0
for flavour in native asan windows; do
  echo "== $flavour build" >&2
  bash scripts/build.sh "$flavour"
done
for dir in build build-asan build-win; do
  echo "== tests in $dir" >&2
  (cd "$dir" && ctest --output-on-failure -j 2) || status=1
done
exit $status
