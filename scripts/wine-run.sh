#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in the prefix named by WINEPREFIX (the tests set
# one inside the build folder). With --init, makes the prefix and keeps a Wine server running
# for a while so that the programs after it start fast.
set -euo pipefail
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
: "${WINEPREFIX:=${TMPDIR:-/tmp}/sfxkit-wineprefix}"
export WINEPREFIX

if [ "${1:-}" = "--init" ]; then
  wineboot --init >/dev/null 2>&1 || wine wineboot --init >/dev/null 2>&1
  wineserver -p 120 >/dev/null 2>&1 || true
  exit 0
fi

exec wine "$@"
