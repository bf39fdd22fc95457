#!/usr/bin/env bash
# Checks the formatting, builds everything (native, sanitizers, clang, the portable POSIX stub,
# Windows) with warnings as errors, runs clang-tidy on what changed and every test; Windows tests
# under Wine; then runs the README's quick start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

status=0
# The whole tree's formatting takes seconds; clang-tidy takes long, and runs on the files changed
# since the merge-base with main once the builds have made their compile databases. A finding of
# either fails the run, after the tests.
echo "== style: clang-format" >&2
bash scripts/check-style.sh --format-only --all || status=1

# Warnings in our own code fail the CI builds.
export SFX_WERROR=ON
for flavour in native asan clang portable windows; do
  echo "== $flavour build" >&2
  bash scripts/build.sh "$flavour"
done
if git rev-parse --verify -q main >/dev/null; then
  echo "== style: clang-tidy on the files changed since main" >&2
  bash scripts/check-style.sh --tidy-only || status=1
else
  echo "== style: no branch main to compare with; clang-tidy of the changed files skipped" >&2
fi
for dir in build build-asan build-clang build-portable build-win; do
  echo "== tests in $dir" >&2
  (cd "$dir" && ctest --output-on-failure -j 2) || status=1
done
# The README's quick start, run as a reader runs it (the builds above are up to date by now).
echo "== the README's quick start" >&2
bash scripts/quick_start_check.sh || status=1
exit $status
