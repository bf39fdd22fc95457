#!/usr/bin/env bash
# Our .xz decoder against xz's, single-threaded: first lzma_bench (the decoders in one process,
# on the same streams), then whole processes with hyperfine: `xz -dc -T1` against sfx_xzcat (our
# reader in 64 KiB pieces) on the same files, written to /dev/null.
#
#   bench/lzma_bench.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in xz hyperfine; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/install-deps.sh" >&2; exit 2; }
done
[ -x "$build/bench/lzma_bench" ] || { echo "no $build/bench/lzma_bench: bash scripts/build.sh native" >&2; exit 2; }
"$build/bench/lzma_bench" 5 32

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same three kinds of input as lzma_bench, 32 MB at most each.
find /usr/lib/python3.11 -name '*.py' -print0 | sort -z | xargs -0 cat 2>/dev/null | head -c 33554432 > "$work/text" || true
find /usr/lib/x86_64-linux-gnu/wine/x86_64-windows -name '*.dll' -print0 2>/dev/null | sort -z |
  xargs -0 -r cat 2>/dev/null | head -c 33554432 > "$work/x86" || true
find /usr/share -name '*.png' -print0 | sort -z | xargs -0 cat 2>/dev/null | head -c 33554432 > "$work/pictures" || true
for kind in text x86 pictures; do
  [ -s "$work/$kind" ] || { echo "$kind: no input files, skipped"; continue; }
  filters=(-6)
  [ "$kind" = x86 ] && filters=(--x86 --lzma2=preset=6)
  xz -T0 --block-size=8MiB "${filters[@]}" -c "$work/$kind" > "$work/$kind.xz"
  cmp <("$build/bench/sfx_xzcat" "$work/$kind.xz") "$work/$kind"
  echo "== $kind: $(stat -c %s "$work/$kind") bytes, $(stat -c %s "$work/$kind.xz") compressed"
  hyperfine -N --warmup 2 --runs 10 --export-markdown "$work/$kind.md" \
    -n "xz -dc -T1" "xz -dc -T1 $work/$kind.xz" \
    -n "sfx_xzcat" "$build/bench/sfx_xzcat $work/$kind.xz" >/dev/null
  cat "$work/$kind.md"
done
