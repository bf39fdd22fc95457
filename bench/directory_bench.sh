#!/usr/bin/env bash
# Peak memory against the size of the payload's central directory, for directories of millions
# of entries: the stub beside unzip and bsdtar on the same zip.
#
# Usage: bench/directory_bench.sh [native-build-dir]
#   native-build-dir  holds apps/sfx-setup/sfx-setup and apps/sfxpack/sfxpack (default build)
# Environment: DIRBENCH_COUNTS (entries per archive, default "1000000 3000000"), DIRBENCH_INSTALL
# (1, the default: also install every archive; 0: only open and list), TMPDIR (where the work
# folder goes; removed at the end).
#
# make_directory_zip.py writes a zip of that many empty files (1,000 a folder; 57 bytes of
# central directory each). For each archive the script runs once under GNU time, and prints
# peak RSS, RSS per entry and RSS over the directory's size:
#   opening: the stub's --info (the directory read and kept), beside unzip -Z1 and bsdtar -tf
#            listing every name;
#   install: the stub's unattended install (--silent --dir; the web call refused at once at
#            a closed port), beside unzip -q and bsdtar -xf, each into an empty folder; the
#            files are counted afterwards.
# Needs unzip, bsdtar, python3 and GNU time (scripts/install-deps.sh installs them). An install
# of 3 million files takes minutes per tool and about 3 million inodes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
native_dir=${1:-build}
counts=${DIRBENCH_COUNTS:-1000000 3000000}
install=${DIRBENCH_INSTALL:-1}
stub="$native_dir/apps/sfx-setup/sfx-setup"
pack="$native_dir/apps/sfxpack/sfxpack"
for program in "$stub" "$pack"; do
  [ -x "$program" ] || { echo "not found: $program (build sfx-setup and sfxpack first)" >&2; exit 2; }
done
stub=$(realpath "$stub")
pack=$(realpath "$pack")
for tool in unzip bsdtar python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
/usr/bin/time -f %M true 2>/dev/null || { echo "missing: GNU time (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/directory-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Port 9 on the loopback refuses connections: the stub's call to the web service fails at once.
export http_proxy=http://127.0.0.1:9
unset HTTP_PROXY no_proxy NO_PROXY

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# measure <label> <entries> <directory bytes> <command...>: runs the command once under GNU
# time with its output discarded and prints a row: peak RSS, per entry above the tool's fixed
# cost (its peak on a one-entry archive, in fixed_kib[label]), and over the directory's size.
# A failing command is reported as such.
declare -A fixed_kib
measure() {
  local label=$1 entries=$2 directory=$3
  shift 3
  local status=0 start end
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/err" || status=$?
  end=$(date +%s.%N)
  if [ "$status" -ne 0 ]; then
    printf '  %-28s FAILED (exit %s): %s\n' "$label" "$status" "$(tail -c 300 "$work/err" | tr '\n' ' ')"
    return
  fi
  local kib
  kib=$(tail -1 "$work/rss")
  if [ "$entries" = 1 ]; then
    fixed_kib[$label]=$kib
    printf '  %-28s %9.1f MiB\n' "$label" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
    return
  fi
  awk -v label="$label" -v k="$kib" -v f="${fixed_kib[$label]:-0}" -v n="$entries" \
      -v d="$directory" -v s="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 'BEGIN {
    printf "  %-28s %9.1f MiB %7.2fx directory %6.0f B/entry above fixed %8.1f s\n",
      label, k / 1024, k * 1024 / d, (k - f) * 1024 / n, s }'
}

# fresh_dest: an empty destination with nothing of the previous run pending.
fresh_dest() {
  rm -rf "$work/dest"
  mkdir "$work/dest"
  sync
}

echo "work folder $work; $(nproc) cores; load average at start: $(loadavg)"
echo
echo "fixed cost: peak RSS on a one-entry archive"
for count in 1 $counts; do
  zip="$work/payload.zip"
  package="$work/setup"
  directory=$(python3 "$here/make_directory_zip.py" "$zip" "$count")
  "$pack" build -o "$package" --stub "$stub" --zip "$zip" --set program_name=Directory \
    --set archive_id=1 --quiet
  chmod +x "$package"
  echo
  if [ "$count" != 1 ]; then
    echo
    awk -v n="$count" -v d="$directory" -v z="$(stat -c %s "$zip")" 'BEGIN {
      printf "%d entries: central directory %.1f MiB (%.0f bytes an entry), zip %.1f MiB\n",
        n, d / 1048576, d / n, z / 1048576 }'
    echo "  load average: $(loadavg)"
  fi
  echo " opening and listing"
  measure "sfx-setup --info" "$count" "$directory" "$package" --info
  measure "unzip -Z1" "$count" "$directory" unzip -Z1 "$zip"
  measure "bsdtar -tf" "$count" "$directory" bsdtar -tf "$zip"
  if [ "$install" = 1 ]; then
    echo " install into an empty folder"
    for tool in stub unzip bsdtar; do
      fresh_dest
      case $tool in
        stub) measure "sfx-setup --silent --dir" "$count" "$directory" "$package" --silent --dir "$work/dest" ;;
        unzip) measure "unzip -q" "$count" "$directory" unzip -q "$zip" -d "$work/dest" ;;
        bsdtar) measure "bsdtar -xf" "$count" "$directory" bsdtar -xf "$zip" -C "$work/dest" ;;
      esac
      files=$(find "$work/dest" -type f | wc -l)
      [ "$files" = "$count" ] || echo "    wrote $files files of $count"
    done
    rm -rf "$work/dest"
  fi
  [ "$count" = 1 ] || echo "  load average: $(loadavg)"
  rm -f "$zip" "$package"
done
