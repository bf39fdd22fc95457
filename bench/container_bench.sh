#!/usr/bin/env bash
# Times the container reader against plain tools reading the same bytes:
#   Open with the header at offset 0 and at 8 MiB, against cat of the 8 MiB stub;
#   fast Verify of a 1 GiB block, against rhash --crc32 of a file holding just those bytes.
# Usage: bench/container_bench.sh [path/to/container_bench]   (build with -DSFX_BUILD_BENCHMARKS=ON)
# Needs hyperfine, rhash and jq. Files go to a temporary folder (TMPDIR), removed at the end;
# about 3 GiB of free space is needed. The payload is read from the page cache after warm-up,
# so the figures compare processing, not the disk.
set -euo pipefail

bench=${1:-build/bench/container_bench}
[ -x "$bench" ] || { echo "container_bench not found at $bench" >&2; exit 2; }
bench=$(realpath "$bench")
for tool in hyperfine rhash jq; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/container-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Generating packages in $work ..."
head -c $((1 << 30)) /dev/urandom >"$work/payload.zip"
: >"$work/stub-empty"
head -c $((8 << 20)) /dev/zero >"$work/stub-8m"
"$bench" pack "$work/header-at-0.exe" "$work/stub-empty" "$work/payload.zip"
"$bench" pack "$work/header-at-8m.exe" "$work/stub-8m" "$work/payload.zip"
"$bench" verify "$work/header-at-8m.exe" zip  # fails the script if the package is wrong

# hyperfine's output goes to /dev/null, so "cat stub" is cat to /dev/null. -N: no shell.
hyperfine -N --warmup 5 --min-runs 30 --export-json "$work/open.json" \
  -n "open, header at 0" "$bench open $work/header-at-0.exe" \
  -n "open, header at 8 MiB" "$bench open $work/header-at-8m.exe" \
  -n "cat of the 8 MiB stub" "cat $work/stub-8m"

hyperfine -N --warmup 2 --min-runs 10 --export-json "$work/verify.json" \
  -n "fast Verify of 1 GiB" "$bench verify $work/header-at-8m.exe zip" \
  -n "rhash --crc32 of 1 GiB" "rhash --crc32 $work/payload.zip"

mean() { jq -r --arg n "$2" '.results[] | select(.command == $n) | .mean' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.2f ms", a * 1000 }'; }

open0=$(mean "$work/open.json" "open, header at 0")
open8=$(mean "$work/open.json" "open, header at 8 MiB")
cat8=$(mean "$work/open.json" "cat of the 8 MiB stub")
verify=$(mean "$work/verify.json" "fast Verify of 1 GiB")
rhash=$(mean "$work/verify.json" "rhash --crc32 of 1 GiB")

echo
echo "Summary (mean times; goal: Open within 2x of cat, Verify within 1.25x of rhash)"
printf '  %-26s %12s\n' "open, header at 0" "$(ms "$open0")" \
  "open, header at 8 MiB" "$(ms "$open8")" "cat of the 8 MiB stub" "$(ms "$cat8")" \
  "fast Verify of 1 GiB" "$(ms "$verify")" "rhash --crc32 of 1 GiB" "$(ms "$rhash")"
echo "  open at 8 MiB / cat:    $(ratio "$open8" "$cat8")x"
echo "  open at 0 / cat:        $(ratio "$open0" "$cat8")x"
echo "  Verify / rhash:         $(ratio "$verify" "$rhash")x"
