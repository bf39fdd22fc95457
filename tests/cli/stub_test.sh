#!/usr/bin/env bash
# The stub finds the container in its own executable: a package built from it opens, the bare
# stub does not. Usage: stub_test.sh <work-folder> <stub> <runner or ""> <sfxpack command...>
# With a runner (Wine) the bare-stub case is skipped: it shows a message box and waits; the
# package installs unattended there, since without arguments it shows the wizard.
set -uo pipefail
work=$1 stub=$2 runner=$3
shift 3
sfxpack=("$@")
fixtures=$(cd "$(dirname "$0")" && pwd)/fixtures
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
suffix=""
[[ "$stub" == *.exe ]] && suffix=.exe

passed=0 failed=0
expect() {  # expect <name> <want-code> <want-stderr-glob> <command...>
  local name=$1 want_code=$2 want_err=$3
  shift 3
  local err code
  "$@" >/dev/null 2>err.txt
  code=$?
  err=$(tr -d '\r' < err.txt)
  # shellcheck disable=SC2053
  if [ "$code" = "$want_code" ] && [[ "$err" == $want_err ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $name: exit $code (want $want_code), stderr '$err' (want '$want_err')"
  fi
}

"${sfxpack[@]}" build -o "package$suffix" --stub "$stub" --zip "$fixtures/payload.zip" \
  --config "$fixtures/config.xml" --no-lpk || { echo "FAILED: sfxpack build"; exit 1; }
# A package built on a package would open the old one's container: refused.
expect "a package is not a stub" 1 "sfxpack: package$suffix: is a finished package*" \
  "${sfxpack[@]}" build -o "again$suffix" --stub "package$suffix" --zip "$fixtures/payload.zip" \
  --config "$fixtures/config.xml" --no-lpk
if [ -z "$runner" ]; then
  # Without a terminal the wizard cannot ask anything: it says so at once, whatever the input.
  expect "no terminal, no arguments" 64 "setup: the setup wizard needs a terminal*" \
    timeout 10 "./package$suffix"
  expect "no terminal, input open but silent" 64 "setup: the setup wizard needs a terminal*" \
    bash -c 'timeout 10 "$1" < <(sleep 30)' run "./package$suffix"
  cp "$stub" bare && chmod +x bare
  expect "bare stub is corrupted" 2 "Package Corrupted!" ./bare --silent
else
  # A stub that misses its container would wait on a message box: the timeout fails it.
  expect "package opens" 0 "*" timeout 120 $runner "./package$suffix" /S "/D=Z:$(echo "$work/installed" | tr / '\\')"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
