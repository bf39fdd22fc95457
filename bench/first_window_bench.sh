#!/usr/bin/env bash
# Time from starting a package to its first painted wizard window, beside an NSIS installer's
# first window, both under the same warm Wine in a virtual display; then the Windows stub's size
# and what its parts cost.
# Usage: bench/first_window_bench.sh <windows build folder> [runs]
# Needs wine, xvfb-run, makensis and python3 (scripts/install-deps.sh); installs nothing.
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-15}
here=$(cd "$(dirname "$0")" && pwd)
stub=$build/apps/sfx-setup/sfx-setup.exe
pack=$build/apps/sfxpack/sfxpack.exe
probe=$build/bench/first_window/first_window_probe.exe
for file in "$stub" "$pack" "$probe"; do
  [ -f "$file" ] || { echo "missing $file: build the Windows flavour first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/first-window.XXXXXX")
export WINEPREFIX=$work/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/payload"
printf 'read me\r\n' >"$work/payload/readme.txt"
cat >"$work/config.xml" <<'XML'
<config><program_name>Demo Tool</program_name><language>en</language></config>
XML
cat >"$work/setup.nsi" <<NSI
Unicode true
Target amd64-unicode
SetCompressor zlib
Name "Demo Tool"
OutFile "$work/nsis-setup.exe"
InstallDir "\$TEMP\\demo-tool"
RequestExecutionLevel user
Page directory
Page instfiles
Section
  SetOutPath "\$INSTDIR"
  File "$work/payload/readme.txt"
SectionEnd
NSI
makensis -V1 "$work/setup.nsi"
mkdir -p "$WINEPREFIX"

windows_path() { echo "Z:${1//\//\\}"; }

# Everything runs in one virtual display with a persistent Wine server, so that every start is
# a warm one: the first runs of each program are left out.
cat >"$work/run.sh" <<RUN
set -euo pipefail
wineserver -p
wine wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine "$pack" build -o "$(windows_path "$work/setup.exe")" --stub "$(windows_path "$stub")" \\
  --payload "$(windows_path "$work/payload")" --config "$(windows_path "$work/config.xml")" >/dev/null
wine "$probe" 3 "$(windows_path "$work/setup.exe")" >/dev/null
wine "$probe" 3 "$(windows_path "$work/nsis-setup.exe")" >/dev/null
for i in \$(seq 1 $runs); do
  printf 'sfx %s\n' "\$(wine "$probe" 1 "$(windows_path "$work/setup.exe")" | tr -d '\r')"
  printf 'nsis %s\n' "\$(wine "$probe" 1 "$(windows_path "$work/nsis-setup.exe")" | tr -d '\r')"
done
RUN
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/run.sh" >"$work/times.txt"
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

summary() {  # summary <name>: minimum and median in ms
  grep "^$1 " "$work/times.txt" | cut -d' ' -f2 | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.1f %.1f", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
read -r sfx_min sfx_median <<<"$(summary sfx)"
read -r nsis_min nsis_median <<<"$(summary nsis)"
echo
echo "== First painted window under a warm Wine, $runs runs each (ms)"
printf '  %-22s min %7s   median %7s\n' "sfx-setup package" "$sfx_min" "$sfx_median"
printf '  %-22s min %7s   median %7s\n' "NSIS, 2 pages" "$nsis_min" "$nsis_median"
awk -v a="$sfx_min" -v b="$nsis_min" \
  'BEGIN { r = a / b; printf "  ratio of minimums: %.2fx NSIS (goal: not slower than NSIS: %s)\n", r, r <= 1 ? "met" : "not met" }'
echo
echo "== Size"
python3 "$here/stub_size.py" "$build"
echo "  goal: 256 KiB; an NSIS installer of the same file: $(( $(stat -c %s "$work/nsis-setup.exe") / 1024 )) KiB"
