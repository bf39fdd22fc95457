#!/usr/bin/env bash
# Checks the formatting, builds everything (native, sanitizers, clang, the portable POSIX stub,
# Windows) with warnings as errors and runs every test; Windows tests under Wine; then runs the
# README's quick start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

status=0
# The whole tree's formatting takes seconds; clang-tidy takes long, and is run on the changed
# files by hand (scripts/check-style.sh). A formatting finding fails the run, after the tests.
echo "== style: clang-format" >&2
bash scripts/check-style.sh --format-only --all || status=1

# Warnings in our own code fail the CI builds.
export SFX_WERROR=ON
for flavour in native asan clang portable windows; do
  echo "== $flavour build" >&2
  bash scripts/build.sh "$flavour"
done
for dir in build build-asan build-clang build-portable build-win; do
  echo "== tests in $dir" >&2
  (cd "$dir" && ctest --output-on-failure -j 2) || status=1
done
# The README's quick start, run as a reader runs it (the builds above are up to date by now).
echo "== the README's quick start" >&2
bash scripts/quick_start_check.sh || status=1
exit $status
