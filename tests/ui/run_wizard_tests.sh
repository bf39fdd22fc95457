#!/usr/bin/env bash
# Runs the wizard window's end-to-end tests: the test program drives real packages under Wine
# in a virtual X display (Xvfb), with a Wine prefix of its own.
# Usage: run_wizard_tests.sh <prefix> <wine-run.sh> <test.exe> <sfx-setup.exe> <sfxpack.exe>
#                            <marker.exe> <work-folder> <screenshot-folder> [gtest arguments...]
set -euo pipefail
prefix=$1 wine_run=$2 test_exe=$3 setup=$4 sfxpack=$5 marker=$6 work=$7 shots=$8
shift 8
export WINEPREFIX=$prefix
mkdir -p "$work" "$shots"
rm -f "$shots"/*.png

windows_path() { local p; p=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); echo "Z:${p//\//\\}"; }

# Every Wine process of the prefix, its desktop included, must see the virtual display: none
# may survive from a run without it.
wineserver -k 2>/dev/null || true

export SFX_E2E_SETUP SFX_E2E_SFXPACK SFX_E2E_MARKER SFX_E2E_WORK SFX_E2E_SHOTS
SFX_E2E_SETUP=$(windows_path "$setup")
SFX_E2E_SFXPACK=$(windows_path "$sfxpack")
SFX_E2E_MARKER=$(windows_path "$marker")
SFX_E2E_WORK=$(windows_path "$work")
SFX_E2E_SHOTS=$(windows_path "$shots")

# Without a window manager Wine waits about 2 s on every window shown or hidden, unless its
# windows are unmanaged.
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
  exec "$@"' run "$wine_run" "$test_exe" --gtest_brief=1 "$@" || status=$?
# The prefix's Wine processes belong to the display that has just gone.
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
echo "screenshots: $shots"
exit $status
