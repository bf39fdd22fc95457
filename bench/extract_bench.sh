#!/usr/bin/env bash
# Times the stub's unattended install against plain extractors of the same zip.
#
# Usage: bench/extract_bench.sh [native-build-dir] [windows-build-dir]
#   native-build-dir   holds apps/sfx-setup/sfx-setup and apps/sfxpack/sfxpack (default build)
#   windows-build-dir  holds apps/sfx-setup/sfx-setup.exe; when given, the Windows stub is also
#                      timed under Wine against an NSIS installer of the same tree, for each
#                      payload
# Environment: BENCH_RUNS (timed runs per tool, default 5), BENCH_SEED (payload seed, default 1),
# BENCH_PAYLOADS (the payloads, default "mixed small zip64"), TMPDIR (where the work folder
# goes; about 2.5 GB free is needed, and 14 GiB for zip64; removed at the end),
# BENCH_TERMINAL_ONLY=1 (only the terminal wizard against --silent, on the mixed payload).
#
# For each payload (mixed: ~300 MB in 3,000 files; small: 20,000 files of 1-8 KB) the script
# writes the tree with make_payload.py, zips it once (deflate level 6; incompressible files
# stored, as Info-ZIP does), builds a package of that zip, and runs in one hyperfine session:
#   the stub (--silent --dir), unzip -q -o, bsdtar -xf, cp -r of the tree (the floor), the
# stub again with an install log (--log, a line per file), bsdtar followed by sync -f, and
# 7-Zip's 7zz x where Debian's 7zip is installed, each into an emptied folder. Each
# tool also runs once under GNU time for its peak memory, and its output is compared with the
# tree. The stub's call to the web service is sent to a proxy
# port on 127.0.0.1 that refuses connections, so it fails at once and the install goes on.
# All timings read the zip from the page cache. The stub puts each batch of files on the disk
# (one syncfs) before it gives them their names, so that a power cut leaves no final name over
# missing data; the other tools leave their files in the page cache. The goal is set against
# plain bsdtar; "bsdtar -xf, then sync -f" is the peer that ends with its files on the disk too.
# The terminal wizard is timed against --silent on the mixed payload, both on a pseudo-terminal
# (bench/pty_install.py answers the wizard's questions and reads what it writes).
# zip64 is a memory figure, not a timing: a Zip64 archive of 4 GiB (make_zip64.py: stored, sizes
# and offsets past 4 GiB) installed once by the stub and extracted once by bsdtar, each peak
# beside the same tool's peak on the mixed payload (about 300 MB), to show that memory does not
# grow with the payload.
# Needs hyperfine, unzip, bsdtar, python3 (with pyte, from Debian), jq and GNU time (7zz is
# optional); the Windows
# part needs wine and makensis as well. Run scripts/install-deps.sh for them; this script installs nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
native_dir=${1:-build}
windows_dir=${2:-}
runs=${BENCH_RUNS:-5}
seed=${BENCH_SEED:-1}
payloads=${BENCH_PAYLOADS:-mixed small zip64}
for kind in $payloads; do
  case $kind in
    mixed | small | zip64) ;;
    *) echo "BENCH_PAYLOADS: unknown payload '$kind' (mixed, small, zip64)" >&2; exit 64 ;;
  esac
done

stub="$native_dir/apps/sfx-setup/sfx-setup"
pack="$native_dir/apps/sfxpack/sfxpack"
for program in "$stub" "$pack"; do
  [ -x "$program" ] || { echo "not found: $program (build sfx-setup and sfxpack first)" >&2; exit 2; }
done
stub=$(realpath "$stub")
pack=$(realpath "$pack")

missing=()
for tool in hyperfine unzip bsdtar python3 jq; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
/usr/bin/time -f %M true 2>/dev/null || missing+=("GNU time (/usr/bin/time)")
win_stub=""
if [ -n "$windows_dir" ]; then
  win_stub="$windows_dir/apps/sfx-setup/sfx-setup.exe"
  [ -f "$win_stub" ] || { echo "not found: $win_stub" >&2; exit 2; }
  win_stub=$(realpath "$win_stub")
  for tool in wine wineboot wineserver makensis; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]} (scripts/install-deps.sh installs them)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/extract-bench.XXXXXX")
port_holder=""
wine_started=""
cleanup() {
  if [ -n "$wine_started" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$port_holder" ]; then kill "$port_holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A port bound on 127.0.0.1 by a socket that never listens refuses every connection, and no
# other program can take it while the holder lives.
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
time.sleep(86400)' >"$work/closed-port" &
port_holder=$!
for _ in $(seq 1 50); do [ -s "$work/closed-port" ] && break; sleep 0.1; done
closed_port=$(cat "$work/closed-port")
[ -n "$closed_port" ] || { echo "could not reserve a closed port" >&2; exit 1; }
# Both routes to the service end at the refusing port: the proxy variable (libcurl and WinINet
# honour it) and the API address in the package, in case a request bypasses the proxy.
export http_proxy="http://127.0.0.1:$closed_port"
unset HTTP_PROXY https_proxy HTTPS_PROXY no_proxy NO_PROXY all_proxy ALL_PROXY
package_settings=(--set program_name=Benchmark --set archive_id=1
                  --set "alt_api_base_url=localhost:$closed_port")

dest="$work/dest"
# bsdtar, then one flush of the file system it wrote to: its files end on the disk, as the stub's.
cat >"$work/bsdtar_synced.sh" <<'EOF'
#!/bin/sh
bsdtar -xf "$1" -C "$2" && exec sync -f "$2"
EOF
chmod +x "$work/bsdtar_synced.sh"

cat >"$work/prepare.sh" <<EOF
#!/bin/sh
# Each run starts with an empty folder and no writes of the previous run pending.
rm -rf '$dest' '$work/install.log' && mkdir '$dest' && sync
EOF
chmod +x "$work/prepare.sh"

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

# Zips a tree with deflate level 6, the same zip for every tool. Files that deflate cannot
# shrink (judged on their first 64 KiB) are stored, as Info-ZIP's zip does.
make_zip() {
  python3 - "$1" "$2" <<'EOF'
import os, sys, zipfile, zlib
tree, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        files.sort()
        relative = os.path.relpath(root, tree)
        if relative != ".":
            archive.write(root, relative)
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as source:
                head = source.read(65536)
            stored = len(zlib.compress(head, 1)) >= len(head) * 0.98
            archive.write(path, os.path.normpath(os.path.join(relative, name)),
                          zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED)
EOF
}

# file_times <folder>: "<relative path> <modification time>" of every file, sorted.
file_times() { (cd "$1" && find . -type f -printf '%P %TY-%Tm-%Td %TT\n' | sort); }

# check_tree <label> <tree> <times: 1 or 0>: whether the destination holds the same files as the
# tree, with the same modification times when asked; describes the first differences.
check_tree() {
  local label=$1 tree=$2 times=$3
  if ! diff -r -q "$tree" "$dest" >"$work/diff" 2>&1; then
    echo "  $label: the extracted tree differs from the payload:" >&2
    sed 's/^/    /' "$work/diff" | head -20 >&2
    return 1
  fi
  [ "$times" = 1 ] || return 0
  if ! diff <(file_times "$tree") <(file_times "$dest") >"$work/diff"; then
    echo "  $label: files have other modification times than in the payload:" >&2
    sed 's/^/    /' "$work/diff" | head -6 >&2
    return 1
  fi
}

# run_checked <label> <times> <tree> <command...>: runs the command once into an empty folder
# under GNU time, then check_tree; prints the peak RSS in KiB, or "failed:<exit code>" or
# "differs" after describing the fault.
run_checked() {
  local label=$1 times=$2 tree=$3
  shift 3
  "$work/prepare.sh"
  local status=0
  /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "  $label exited $status:" >&2
    sed 's/^/    /' "$work/out" | tail -20 >&2
    echo "failed:$status"
    return
  fi
  if ! check_tree "$label" "$tree" "$times"; then
    echo "differs"
    return
  fi
  tail -1 "$work/rss"
}

bench_payload() {
  local kind=$1 goal=$2
  local dir="$work/$kind"
  local tree="$dir/tree" zip="$dir/payload.zip" pkg="$dir/setup"
  mkdir -p "$dir"
  echo
  echo "== $kind payload"
  python3 "$here/make_payload.py" "$tree" "$kind" --seed "$seed"
  make_zip "$tree" "$zip"
  "$pack" build -o "$pkg" --stub "$stub" --zip "$zip" "${package_settings[@]}"
  chmod +x "$pkg"
  local tree_bytes
  tree_bytes=$(du -sb --apparent-size "$tree" | cut -f1)
  echo "tree $(mib "$tree_bytes"), zip $(mib "$(stat -c %s "$zip")"), package $(mib "$(stat -c %s "$pkg")")"

  local names=("sfx-setup --silent --dir" "unzip -q -o" "bsdtar -xf" "cp -r (floor)"
               "sfx-setup with --log" "bsdtar -xf, then sync -f")
  local commands=("$pkg --silent --dir $dest" "unzip -q -o $zip -d $dest"
                  "bsdtar -xf $zip -C $dest" "cp -r $tree/. $dest"
                  "$pkg --silent --log $work/install.log --dir $dest"
                  "$work/bsdtar_synced.sh $zip $dest")
  # The extractors apply the archive's file times; cp -r gives copies the time of copying.
  local keeps_times=(1 1 1 0 1 1)
  # 7-Zip (Debian's 7zip) extracting the same zip, where it is installed.
  if command -v 7zz > /dev/null; then
    names+=("7-Zip 7zz x")
    commands+=("7zz x -y -bso0 -bsp0 -o$dest $zip")
    keeps_times+=(1)
  fi
  local rss=()
  local hyperfine_args=()
  local i
  for i in "${!names[@]}"; do
    # shellcheck disable=SC2086  # the command is split into its words on purpose
    rss[i]=$(run_checked "${names[$i]}" "${keeps_times[$i]}" "$tree" ${commands[$i]})
    # A tool that fails is left out of the timing; one whose tree differs is timed but flagged.
    case ${rss[$i]} in failed:*) continue ;; esac
    hyperfine_args+=(-n "${names[$i]}" "${commands[$i]}")
  done

  echo "load average before timing: $(loadavg)"
  hyperfine -N --warmup 1 --runs "$runs" --prepare "$work/prepare.sh" \
    --export-json "$dir/times.json" "${hyperfine_args[@]}"
  echo "load average after timing: $(loadavg)"

  local json="$dir/times.json"
  mean() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .mean' "$json"; }
  stddev() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .stddev' "$json"; }
  local bsdtar_mean
  bsdtar_mean=$(mean "bsdtar -xf")
  # The peaks of the 300 MB payload, for the 4 GiB one to be compared with (set here: the block
  # below runs in a subshell of its pipe).
  if [ "$kind" = mixed ]; then
    mixed_rss_stub=${rss[0]}
    mixed_rss_bsdtar=${rss[2]}
  fi
  {
    echo
    echo "Extraction of the $kind payload ($(mib "$tree_bytes"), $(find "$tree" -type f | wc -l) files), mean of $runs runs"
    printf '  %-26s %18s %10s %12s\n' tool "mean +- sd" "/ bsdtar" "peak RSS"
    for i in "${!names[@]}"; do
      local name=${names[$i]} m s r
      m=$(mean "$name")
      case ${rss[$i]} in
        failed:*) printf '  %-26s %s\n' "$name" "FAILED (exit ${rss[$i]#failed:})"; continue ;;
        differs) r="TREE DIFFERS" ;;
        *) r=$(awk -v k="${rss[$i]}" 'BEGIN { printf "%.1f MiB", k / 1024 }') ;;
      esac
      s=$(stddev "$name")
      printf '  %-26s %18s %10s %12s\n' "$name" \
        "$(awk -v m="$m" -v s="$s" 'BEGIN { printf "%.3f s +- %.3f", m, s }')" \
        "$(awk -v a="$m" -v b="$bsdtar_mean" 'BEGIN { printf "%.2fx", a / b }')" "$r"
    done
    # A stub that failed or wrote a different tree is not judged against the goals.
    local stub_ratio="-" stub_rss="-"
    case ${rss[0]} in
      failed:* | differs) ;;
      *)
        stub_ratio=$(awk -v a="$(mean "${names[0]}")" -v b="$bsdtar_mean" 'BEGIN { printf "%.2f", a / b }')
        stub_rss=$(awk -v k="${rss[0]}" 'BEGIN { printf "%.1f", k / 1024 }')
        ;;
    esac
    # The install log writes a line per file, each in one write of its own.
    case ${rss[4]} in
      failed:* | differs) ;;
      *) awk -v a="$(mean "${names[4]}")" -v b="$(mean "${names[0]}")" \
           'BEGIN { printf "  the install log (a line per file): %.3fx the stub without it\n", a / b }' ;;
    esac
    case ${rss[0]}/${rss[5]} in
      failed:* | differs | */failed:* | */differs) ;;
      *) awk -v a="$(mean "${names[0]}")" -v b="$(mean "${names[5]}")" \
           'BEGIN { printf "  both ending with the files on the disk: %.2fx bsdtar, then sync -f\n", a / b }' ;;
    esac
    echo "  goal: sfx-setup <= ${goal}x bsdtar: $(verdict "$stub_ratio" "<=" "$goal" x)"
    echo "  goal: sfx-setup peak memory < 64 MiB: $(verdict "$stub_rss" "<" 64 " MiB")"
  } | tee -a "$work/summary"
}

mixed_rss_stub="" mixed_rss_bsdtar=""

# kib_or <value>: a peak in KiB as MiB, or the value as it is ("failed:2", "differs", empty).
kib_or() {
  case $1 in
    '' ) echo "not run" ;;
    *[!0-9]*) echo "$1" ;;
    *) awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }' ;;
  esac
}

# Peak memory against the payload's size: the 4 GiB Zip64 archive, once with each tool, the
# extracted files checked against the sizes and CRCs make_zip64.py printed.
bench_zip64() {
  local dir="$work/zip64"
  echo
  echo "== memory against payload size: a Zip64 payload of 4 GiB"
  local free need=$((14 * 1024 * 1024 * 1024))
  free=$(df --output=avail -B1 "$work" | tail -1)
  if [ "$free" -lt "$need" ]; then
    echo "Zip64 payload skipped: $(mib "$free") free in $work, 14 GiB needed" | tee -a "$work/summary"
    return
  fi
  mkdir -p "$dir"
  python3 "$here/make_zip64.py" "$dir/payload.zip" --seed "$seed" >"$dir/entries.txt"
  "$pack" build -o "$dir/setup" --stub "$stub" --zip "$dir/payload.zip" "${package_settings[@]}"
  chmod +x "$dir/setup"
  echo "zip $(mib "$(stat -c %s "$dir/payload.zip")"), entries:"
  sed 's/^/  /' "$dir/entries.txt"
  local names=("sfx-setup --silent --dir" "bsdtar -xf")
  local commands=("$dir/setup --silent --dir $dest" "bsdtar -xf $dir/payload.zip -C $dest")
  local i rss=() seconds=()
  echo "load average before: $(loadavg)"
  for i in 0 1; do
    "$work/prepare.sh"
    local status=0 start end
    start=$(date +%s.%N)
    # shellcheck disable=SC2086  # the command is split into its words on purpose
    /usr/bin/time -f %M -o "$work/rss" ${commands[$i]} >"$work/out" 2>&1 || status=$?
    end=$(date +%s.%N)
    seconds[i]=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
    if [ "$status" -ne 0 ]; then
      sed 's/^/    /' "$work/out" | tail -5 >&2
      rss[i]="failed:$status"
    elif ! python3 - "$dest" "$dir/entries.txt" <<'PYEOF'
import os, sys, zlib
dest, listing = sys.argv[1], sys.argv[2]
for line in open(listing):
    name, size, crc = line.split()
    path = os.path.join(dest, name)
    value = 0
    with open(path, "rb") as f:
        while piece := f.read(1 << 22):
            value = zlib.crc32(piece, value)
    if os.path.getsize(path) != int(size) or value != int(crc, 16):
        sys.exit(f"{name}: size or CRC differs")
PYEOF
    then
      rss[i]="differs"
    else
      rss[i]=$(tail -1 "$work/rss")
    fi
    # The package is no longer needed once the stub ran: 4 GiB less on the disk.
    if [ "$i" = 0 ]; then rm -f "$dir/setup"; fi
  done
  echo "load average after: $(loadavg)"
  rm -rf "$dest" "$dir"
  {
    echo
    echo "Peak memory against the payload's size (one run each)"
    printf '  %-26s %16s %16s %10s\n' tool "300 MB (mixed)" "4 GiB (Zip64)" "4 GiB time"
    local mixed=("$mixed_rss_stub" "$mixed_rss_bsdtar")
    for i in 0 1; do
      printf '  %-26s %16s %16s %8s s\n' "${names[$i]}" "$(kib_or "${mixed[$i]}")" \
        "$(kib_or "${rss[$i]}")" "${seconds[$i]}"
    done
    local growth="-"
    if [[ "$mixed_rss_stub" =~ ^[0-9]+$ && "${rss[0]}" =~ ^[0-9]+$ ]]; then
      growth=$(awk -v a="${rss[0]}" -v b="$mixed_rss_stub" 'BEGIN { printf "%.2f", a / b }')
    fi
    echo "  goal: sfx-setup's peak on 4 GiB <= 1.1x its peak on 300 MB: $(verdict "$growth" "<=" 1.1 x)"
    echo "  goal: sfx-setup peak memory < 64 MiB: $(verdict "$(awk -v k="${rss[0]}" 'BEGIN { if (k ~ /^[0-9]+$/) printf "%.1f", k / 1024; else print "-" }')" "<" 64 " MiB")"
  } | tee -a "$work/summary"
}

# verdict <value> <op> <limit> [unit]: the value with its unit and "(met)" or "(NOT met)";
# "no figure" when the value is "-".
verdict() {
  [ "$1" = "-" ] && { echo "no figure"; return; }
  awk -v v="$1" -v l="$3" -v op="$2" -v unit="${4:-}" \
    'BEGIN { ok = (op == "<" ? v < l : v <= l); print v unit (ok ? " (met)" : " (NOT met)") }'
}

# What the failing web call costs the stub: a package of one small file, installed with the
# call refused at the proxy, beside unzip of the same zip (start-up and one file, no call).
bench_web_call() {
  local dir="$work/tiny"
  mkdir -p "$dir/tree"
  echo "one small file" >"$dir/tree/readme.txt"
  # A zip keeps times to 2 seconds; an even time comes back exactly.
  touch -d @1609459200 "$dir/tree/readme.txt"
  make_zip "$dir/tree" "$dir/payload.zip"
  "$pack" build -o "$dir/setup" --stub "$stub" --zip "$dir/payload.zip" "${package_settings[@]}"
  chmod +x "$dir/setup"
  echo
  echo "== the stub's fixed cost, web call refused at once, on a one-file package"
  local rss
  rss=$(run_checked "sfx-setup, one file" 1 "$dir/tree" "$dir/setup" --silent --dir "$dest")
  case $rss in failed:* | differs) echo "  not timed: the stub failed or wrote another tree" | tee -a "$work/summary"; return ;; esac
  hyperfine -N --warmup 3 --runs 20 --prepare "$work/prepare.sh" --export-json "$dir/times.json" \
    -n "sfx-setup, one file" "$dir/setup --silent --dir $dest" \
    -n "unzip, one file" "unzip -q -o $dir/payload.zip -d $dest"
  local a b
  a=$(jq -r '.results[0].mean' "$dir/times.json")
  b=$(jq -r '.results[1].mean' "$dir/times.json")
  awk -v a="$a" -v b="$b" 'BEGIN {
    printf "\nStub on a one-file package: %.1f ms, unzip: %.1f ms; the stub'"'"'s start-up, package check and refused web call cost %.1f ms more\n",
      a * 1000, b * 1000, (a - b) * 1000 }' | tee -a "$work/summary"
}

# The terminal wizard's interactive install against --silent of the same package, both through
# the same pty driver: the difference is what the wizard's drawing costs.
bench_terminal() {
  local dir="$work/mixed" tree="$work/mixed/tree"
  local driver="/usr/bin/python3 $here/pty_install.py"
  echo
  echo "== terminal wizard against --silent, on a pseudo-terminal, mixed payload"
  local names=("sfx-setup --silent, pty" "sfx-setup wizard, pty")
  local commands=("$driver silent $dir/setup $dest" "$driver wizard $dir/setup $dest")
  local i rss=()
  for i in 0 1; do
    # shellcheck disable=SC2086
    rss[i]=$(run_checked "${names[$i]}" 1 "$tree" ${commands[$i]})
  done
  echo "load average before timing: $(loadavg)"
  hyperfine -N --warmup 1 --runs "$runs" --prepare "$work/prepare.sh" \
    --export-json "$dir/terminal.json" -n "${names[0]}" "${commands[0]}" -n "${names[1]}" "${commands[1]}"
  echo "load average after timing: $(loadavg)"
  local silent_mean wizard_mean ratio="-"
  silent_mean=$(jq -r '.results[0].mean' "$dir/terminal.json")
  wizard_mean=$(jq -r '.results[1].mean' "$dir/terminal.json")
  case "${rss[0]}${rss[1]}" in
    *failed* | *differs*) ;;
    *) ratio=$(awk -v a="$wizard_mean" -v b="$silent_mean" 'BEGIN { printf "%.3f", a / b }') ;;
  esac
  {
    echo
    echo "Terminal wizard, mixed payload, on a pty, mean of $runs runs (load average $(loadavg))"
    printf '  %-26s %8.3f s\n' "${names[0]}" "$silent_mean" "${names[1]}" "$wizard_mean"
    echo "  goal: wizard <= 1.05x --silent: $(verdict "$ratio" "<=" 1.05 x)"
  } | tee -a "$work/summary"
}

# Starts a Wine server of our own in a private prefix, once for all Windows sessions.
start_wine() {
  [ -n "$wine_started" ] && return
  # The same settings as scripts/wine-run.sh, in a prefix of our own; a persistent server
  # keeps Wine's start-up near a tenth of a second for every run.
  export WINEPREFIX="$work/wineprefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wine_started=1
  wineboot --init >/dev/null 2>&1 || wine wineboot --init >/dev/null 2>&1
}

# bench_windows <payload>: the Windows stub against NSIS under Wine, on the tree and the zip
# that bench_payload made for that payload.
bench_windows() {
  local kind=$1
  local dir="$work/windows-$kind" tree="$work/$kind/tree"
  mkdir -p "$dir"
  echo
  echo "== Windows: sfx-setup.exe against NSIS under Wine, $kind payload"
  start_wine

  "$pack" build -o "$dir/setup.exe" --stub "$win_stub" --zip "$work/$kind/payload.zip" \
    "${package_settings[@]}"
  # Only the 64-bit Wine is installed, so the NSIS installer is built for x64 as well.
  write_nsi() {
    cat <<EOF
Unicode true
Target amd64-unicode
SetCompressor zlib
Name "Extraction benchmark"
OutFile "$1"
InstallDir "\$TEMP\\extract-bench"
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
EOF
    [ -n "${2:-}" ] && echo "  File /r \"$2/*\""
    echo "SectionEnd"
  }
  write_nsi "$dir/nsis-setup.exe" "$tree" >"$dir/setup.nsi"
  write_nsi "$dir/nsis-empty.exe" >"$dir/empty.nsi"
  makensis -V1 "$dir/setup.nsi"
  makensis -V1 "$dir/empty.nsi"

  local win_dest="Z:${dest//\//\\}"
  local names=("sfx-setup.exe /S /D=" "NSIS /S /D=")
  local commands=("wine $dir/setup.exe /S '/D=$win_dest'" "wine $dir/nsis-setup.exe /S '/D=$win_dest'")
  local ok=() i
  for i in 0 1; do
    "$work/prepare.sh"
    local status=0
    eval "${commands[$i]}" >"$work/out" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
      echo "  ${names[$i]} exited $status:" >&2
      sed 's/^/    /' "$work/out" | tail -20 >&2
      ok[i]="failed ($status)"
    elif ! check_tree "${names[$i]}" "$tree" 1; then
      ok[i]="tree differs"
    else
      ok[i]=""
    fi
  done
  local hyperfine_args=()
  for i in 0 1; do
    case ${ok[$i]} in failed*) continue ;; esac
    hyperfine_args+=(-n "${names[$i]}" "${commands[$i]}")
  done
  echo "load average before timing: $(loadavg)"
  hyperfine -N --warmup 1 --runs "$runs" --prepare "$work/prepare.sh" \
    --export-json "$dir/times.json" "${hyperfine_args[@]}"
  echo "load average after timing: $(loadavg)"

  local json="$dir/times.json" stub_mean nsis_mean
  stub_mean=$(jq -r --arg n "${names[0]}" '.results[] | select(.command == $n) | .mean' "$json")
  nsis_mean=$(jq -r --arg n "${names[1]}" '.results[] | select(.command == $n) | .mean' "$json")
  local stub_size nsis_size ratio="-"
  stub_size=$(stat -c %s "$win_stub")
  nsis_size=$(stat -c %s "$dir/nsis-empty.exe")
  {
    echo
    echo "Windows, under Wine, $kind payload, mean of $runs runs"
    for i in 0 1; do
      local m
      m=$([ "$i" = 0 ] && echo "$stub_mean" || echo "$nsis_mean")
      if [ -z "$m" ]; then
        printf '  %-22s %s\n' "${names[$i]}" "${ok[$i]}"
      else
        printf '  %-22s %8.3f s %s\n' "${names[$i]}" "$m" "${ok[$i]}"
      fi
    done
    if [ -n "$stub_mean" ] && [ -n "$nsis_mean" ] && [ -z "${ok[0]}" ] && [ -z "${ok[1]}" ]; then
      ratio=$(awk -v a="$stub_mean" -v b="$nsis_mean" 'BEGIN { printf "%.2f", a / b }')
    fi
    echo "  goal: sfx-setup.exe <= 0.3x NSIS: $(verdict "$ratio" "<=" 0.3 x)"
    echo "  goal: sfx-setup.exe < 256 KiB: $(verdict "$((stub_size / 1024))" "<" 256 " KiB")" \
      "($stub_size bytes; an empty NSIS installer, zlib, x64: $((nsis_size / 1024)) KiB)"
    python3 "$here/stub_size.py" "$windows_dir" | sed 's/^/  /'
  } | tee -a "$work/summary"
}

echo "work folder $work; load average at start: $(loadavg); $(nproc) cores"
if [ "${BENCH_TERMINAL_ONLY:-}" = 1 ]; then
  mkdir -p "$work/mixed"
  python3 "$here/make_payload.py" "$work/mixed/tree" mixed --seed "$seed"
  make_zip "$work/mixed/tree" "$work/mixed/payload.zip"
  "$pack" build -o "$work/mixed/setup" --stub "$stub" --zip "$work/mixed/payload.zip" "${package_settings[@]}"
  chmod +x "$work/mixed/setup"
  bench_terminal
  echo
  echo "======== summary (load average at the end: $(loadavg))"
  cat "$work/summary"
  exit 0
fi
for kind in $payloads; do
  case $kind in
    mixed) bench_payload mixed 0.45; bench_terminal ;;
    small) bench_payload small 0.5 ;;
  esac
done
bench_web_call
if [ -n "$win_stub" ]; then
  for kind in $payloads; do
    case $kind in mixed | small) bench_windows "$kind" ;; esac
  done
fi
# Last: it needs the most disk, and the mixed payload's peaks to compare with.
case " $payloads " in *" zip64 "*) bench_zip64 ;; esac

echo
echo "======== summary (load average at the end: $(loadavg))"
cat "$work/summary"
