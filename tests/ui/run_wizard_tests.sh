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
#
# Windows draws the letters that Tahoma lacks with the fonts linked to it. Wine 8 takes only the
# first font of a link, so the tests run twice: once with DejaVu Sans linked (Arabic and Hebrew,
# which Wine's own Tahoma lacks too) for every test in every language but Chinese, Japanese and
# Korean, and once with WenQuanYi Micro Hei (Debian's fonts-wqy-microhei) for the tests that
# take a language in those three. SFX_UI_LANGUAGES names the languages a run's fonts draw.
run_tests() {  # run_tests <linked font> <languages> <gtest arguments...>
  local link=$1
  export SFX_UI_LANGUAGES=$2
  shift 2
  # shellcheck disable=SC2016
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$2" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
    for face in Tahoma "MS Sans Serif"; do
      "$2" reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink" \
        /v "$face" /t REG_MULTI_SZ /d "$1" /f >/dev/null 2>&1
    done
    shift
    exec "$@"' run "$link" "$wine_run" "$test_exe" --gtest_brief=1 "$@" || status=$?
  # The prefix's Wine processes belong to the display that has just gone.
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
}
status=0
cjk=ja,zh,ko
run_tests "DejaVuSans.ttf,DejaVu Sans" "-$cjk" "$@"
# The second run only when the tests are not chosen by the caller (a --gtest_filter of its own
# would take the place of this run's).
case " $* " in
  *" --gtest_filter="*) ;;
  *) run_tests "wqy-microhei.ttc,WenQuanYi Micro Hei" "$cjk" --gtest_filter='*Languages*:Dpi/*' "$@" ;;
esac
echo "screenshots: $shots"
exit $status
