#!/usr/bin/env bash
# Ctrl+C and Ctrl+Break reach the Windows stub under Wine as console control events, sent by
# console_interrupt.exe from the console the stub attaches to, and end an unattended install as
# an interrupt ends it on POSIX: exit 1, the cancel message, no file half-written under its name,
# no temporary file and no lock left, an existing file as it was.
# Usage: interrupt_test.sh <work-folder> <stub.exe> <native fake-service> <wine runner>
#                          <console_interrupt.exe> <sfxpack command...>
set -uo pipefail
work=$1 stub=$2 service=$3 runner=$4 helper=$5
shift 5
sfxpack=("$@")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
work=$(pwd)

passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED $*"; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
leftovers() { find "$1" \( -name '*.tmp' -o -name '.sfx-setup.lock' \) -print; }

pack() {  # pack <output> <sfxpack build arguments...>
  local output=$1
  shift
  "${sfxpack[@]}" build -o "$output" --stub "$stub" "$@" >/dev/null 2>"$work/pack-err.txt" ||
    { echo "FAILED: sfxpack build $*: $(cat "$work/pack-err.txt")"; exit 1; }
}

# interrupt <event> <pattern> <package> <folder>: installs unattended through the helper, which
# sends the event once the pattern matches; sets code and err.
interrupt() {
  local event=$1 pattern=$2 package=$3 folder=$4
  timeout 300 "$runner" "$helper" "$event" "$(winpath "$pattern")" "$(winpath "$package")" /S \
    "/D=$(winpath "$folder")" >/dev/null 2>"$work/err.txt"
  code=$?
  err=$(tr -d '\r' <"$work/err.txt")
}

unset HTTP_PROXY no_proxy NO_PROXY
export http_proxy=http://127.0.0.1:9
# The cancel message: the standard language pack's text 13, in the system's language (Wine's
# prefix may be Russian or English).
is_cancel_message() {
  [[ "$1" == *"Распаковка отменена пользователем."* || "$1" == *"Installation cancelled by the user."* ]]
}

# --- Ctrl+C while the package check waits for the web service: nothing is written.
mkdir -p "$work/small/docs"
printf 'new\n' >"$work/small/readme.txt"
printf 'doc\n' >"$work/small/docs/a.txt"
pack "$work/small.exe" --payload "$work/small" --set archive_id=1
if [ -z "$service" ] || [ ! -x "$service" ]; then
  echo "skipped: the interrupt during the package check needs a native fake-service (${service:-none given})"
else
  "$service" --script "$here/slow_rules.txt" --record "$work/record.txt" --max-seconds 120 \
    >"$work/service.out" &
  service_pid=$!
  trap 'kill "$service_pid" 2>/dev/null' EXIT
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/service.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  export http_proxy="http://127.0.0.1:$port"
  mkdir -p "$work/check-out" && printf 'old\n' >"$work/check-out/readme.txt"
  # The request is recorded when it arrives; the answer comes three seconds later.
  interrupt ctrl-c "$work/record.txt" "$work/small.exe" "$work/check-out"
  if [ "$code" = 1 ] && is_cancel_message "$err" &&
     [ "$(cat "$work/check-out/readme.txt")" = old ] && [ ! -e "$work/check-out/docs" ] &&
     [ -z "$(leftovers "$work/check-out")" ]; then
    pass
  else
    fail "Ctrl+C during the package check: exit $code (want 1), stderr '$err', files: $(find "$work/check-out" -mindepth 1 | tr '\n' ' ')"
  fi
  kill "$service_pid" 2>/dev/null
  wait "$service_pid" 2>/dev/null
  trap - EXIT
  export http_proxy=http://127.0.0.1:9
fi

# --- Ctrl+Break (the stub in a process group of its own) and Ctrl+C while large files are
# written: each name holds the old file, the complete new one or nothing, and nothing else is
# left (the files settled before the event keep their names).
big=$work/big
mkdir -p "$big"
seq 1 9000000 | head -c 50331648 >"$big/f0.bin"
seq 5 9000000 | head -c 50331648 >"$big/f1.bin"
printf 'small\n' >"$big/small.txt"
pack "$work/big.exe" --payload "$big" --set archive_id=2
for event in ctrl-break ctrl-c; do
  out=$work/big-out-$event
  mkdir -p "$out" && printf 'old\n' >"$out/f1.bin"
  interrupt "$event" "$out/*.sfx*.tmp" "$work/big.exe" "$out"
  # Wine 8 cannot generate Ctrl+Break: GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT) fails (its
  # server has no signal for it). Said, not counted; the stub takes both events alike.
  if [ "$code" = 90 ] && [[ "$err" == *"GenerateConsoleCtrlEvent failed"* ]]; then
    echo "not tested: $event: ${err#console_interrupt: } (this Wine cannot send it)"
    continue
  fi
  partial=""
  for name in f0.bin f1.bin small.txt; do
    if [ -e "$out/$name" ] && ! cmp -s "$big/$name" "$out/$name" &&
       { [ "$name" != f1.bin ] || [ "$(cat "$out/f1.bin")" != old ]; }; then
      partial="$partial $name ($(stat -c %s "$out/$name") bytes)"
    fi
  done
  if [ "$code" = 1 ] && is_cancel_message "$err" && [ -z "$partial" ] &&
     [ -z "$(leftovers "$out")" ]; then
    pass
  else
    fail "$event while writing: exit $code (want 1), stderr '$err', incomplete:${partial:- none}, left: $(leftovers "$out" | tr '\n' ' ')"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
