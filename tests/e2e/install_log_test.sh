#!/usr/bin/env bash
# End to end: the install log (/LOG=<file>) of unattended installs, natively and under Wine: the
# lines that matter, their form, a log that cannot be written, a log in place of an installed
# file, and a killed install.
# Usage: install_log_test.sh <work-folder> <stub> <fake-service or ""> <runner or ""> <sfxpack command...>
# With a runner (Wine) the stub is a Windows program; paths are handed to it as Z:\... paths.
set -uo pipefail
work=$1 stub=$2 service=$3 runner=$4
shift 4
sfxpack=("$@")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
work=$(pwd)
suffix=""
[[ "$stub" == *.exe ]] && suffix=.exe

passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED $*"; }
check() {  # check <name> <command...>: passes when the command succeeds
  local name=$1
  shift
  if "$@"; then pass; else fail "$name"; fi
}

stub_path() {
  if [ -n "$runner" ]; then
    local p=${1//\//\\}
    echo "Z:$p"
  else
    echo "$1"
  fi
}
# The folder separator of the stub's paths, as it writes them to the log.
sep=/
[ -n "$runner" ] && sep='\'

# run_stub <package> <log> <folder> [more arguments before /D=...]: installs unattended with a
# log; sets code and err.
run_stub() {
  local package=$1 log=$2 folder=$3
  shift 3
  # shellcheck disable=SC2086
  timeout 300 $runner "$package" /S "/LOG=$(stub_path "$log")" "$@" "/D=$(stub_path "$folder")" \
    >/dev/null 2>"$work/err.txt"
  code=$?
  err=$(tr -d '\r' <"$work/err.txt")
}

pack() {  # pack <output> <sfxpack build arguments...>
  local output=$1
  shift
  "${sfxpack[@]}" build -o "$output" --stub "$stub" "$@" >/dev/null 2>"$work/pack-err.txt" ||
    { echo "FAILED: sfxpack build $*: $(cat "$work/pack-err.txt")"; exit 1; }
}

# has <log> <fixed text>: some line holds the text.
has() { grep -qF -- "$2" "$1"; }
# in_order <log> <text>...: each text is on a line after the previous one's.
in_order() {
  local log=$1 previous=0 at
  shift
  for text in "$@"; do
    at=$(tail -n +$((previous + 1)) "$log" | grep -nF -- "$text" | head -1 | cut -d: -f1)
    if [ -z "$at" ]; then
      echo "  '$text' missing after line $previous of $log:"
      sed 's/^/    /' "$log"
      return 1
    fi
    previous=$((previous + at))
  done
}
# Every line is a time stamp (ISO 8601 local time with milliseconds and offset), a blank and a
# text; LF line ends, no byte-order mark, valid UTF-8.
well_formed() {
  local log=$1
  [ -s "$log" ] || { echo "  $log is empty"; return 1; }
  [ "$(head -c 3 "$log" | od -An -tx1 | tr -d ' ')" != "efbbbf" ] || { echo "  byte-order mark"; return 1; }
  ! grep -q $'\r' "$log" || { echo "  CR in $log"; return 1; }
  [ "$(tail -c 1 "$log" | od -An -tx1 | tr -d ' ')" = "0a" ] || { echo "  last line not ended"; return 1; }
  iconv -f UTF-8 -t UTF-8 "$log" >/dev/null 2>&1 || { echo "  not UTF-8"; return 1; }
  local bad
  bad=$(grep -cvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2} .+$' "$log")
  [ "$bad" = 0 ] || { echo "  $bad malformed lines:"; grep -vE '^[0-9]{4}-.{25} ' "$log" | head -3; return 1; }
}
# The stamps of <log> lie between the two times (seconds since 1970), a second either way.
stamps_within() {
  local log=$1 from=$2 to=$3 stamp seconds
  while read -r stamp _; do
    seconds=$(date -d "$stamp" +%s) || return 1
    if [ "$seconds" -lt $((from - 1)) ] || [ "$seconds" -gt $((to + 1)) ]; then
      echo "  stamp $stamp is outside the run ($(date -d "@$from" -Iseconds) .. $(date -d "@$to" -Iseconds))"
      return 1
    fi
  done < <(sed -n '1p;$p' "$log")
}

# The web service: the fake one when there is one (as the proxy of every request), else a port
# that refuses connections.
unset HTTP_PROXY no_proxy NO_PROXY
export http_proxy=http://127.0.0.1:9
service_pid=""
start_service() {  # start_service <rules>
  local out="$work/service.out" port=""
  : >"$out"
  "$service" --script "$1" --record "$work/service-record.txt" --max-seconds 300 >"$out" &
  service_pid=$!
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "FAILED: fake-service did not start"; exit 1; }
  export http_proxy="http://127.0.0.1:$port"
}
stop_service() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  service_pid=""
  export http_proxy=http://127.0.0.1:9
}
trap stop_service EXIT
have_service=""
[ -n "$service" ] && [ -x "$service" ] && have_service=1

src=$work/source
mkdir -p "$src/docs" "$src/Данные"
printf 'hello\n' >"$src/readme.txt"
printf 'notes\n' >"$src/docs/notes.txt"
printf 'текст\n' >"$src/Данные/файл.txt"
pack "package$suffix" --payload "$src" --set "program_name=E2E Log" --set archive_id=5

# --- The install's story, in a folder that does not exist yet and a path with blanks.
log="$work/logs dir/setup log.txt"
out="$work/out"
[ -n "$have_service" ] && start_service "$here/answer_rules.txt"
started=$(date +%s)
run_stub "./package$suffix" "$log" "$out"
ended=$(date +%s)
stop_service
check "install with a log: exit $code, stderr '$err'" [ "$code" = 0 ]
check "install with a log: the log's form" well_formed "$log"
check "install with a log: time stamps of the run" stamps_within "$log" "$started" "$ended"
check "install with a log: the start line" \
  grep -qE "^[^ ]+ start: .*package.* \(process [0-9]+\), unattended; command line: .*/LOG=" "$log"
check "install with a log: the lines that matter" in_order "$log" \
  "start: " \
  "config: program_name = E2E Log" \
  "language: " \
  "destination: $(stub_path "$out")" \
  "package check: the payload archive holds 5 entries" \
  "web check: POST http://api." \
  "web check: sent archive_id=5" \
  "web check: sent m=arcopen2" \
  "web check: sent the signature (not logged)" \
  "payload check: the payload matches its checksum" \
  "extraction: 5 entries into " \
  "written: $(stub_path "$out")${sep}readme.txt (6 bytes)" \
  "extraction: complete; files written: 3, kept: 0" \
  "message: " \
  "end: exit code 0 (installed)"
check "install with a log: names beyond ASCII" has "$log" "${sep}Данные${sep}файл.txt (11 bytes)"
if [ -n "$have_service" ]; then
  answer='<response><errcode>0</errcode><note>hi</note></response>'
  check "install with a log: the service's answer" has "$log" \
    "web check: answer (${#answer} bytes): $answer"
  check "install with a log: the service checked the signature" grep -q '^signature good$' "$work/service-record.txt"
  sign=$(sed -n 's/^param sign=//p' "$work/service-record.txt")
  check "install with a log: the signature sent is known" [ ${#sign} = 32 ]
  check "install with a log: the signature is not in the log" bash -c "! grep -qF '$sign' \"\$1\"" _ "$log"
else
  echo "skipped: the service's answer needs a fake-service"
  check "install with a log: no answer" has "$log" "web check: no answer"
fi
check "install with a log: files" cmp -s "$src/Данные/файл.txt" "$out/Данные/файл.txt"

# --- A second run adds to the same log: files replaced, the unattended answer.
printf 'changed\n' >"$out/readme.txt"
run_stub "./package$suffix" "$log" "$out"
check "second run: exit $code" [ "$code" = 0 ]
check "second run: two runs in the log" [ "$(grep -c ' start: ' "$log")" = 2 ]
check "second run: its lines follow the first run's" in_order "$log" \
  "end: exit code 0 (installed)" "start: " "question: " "answer: yes to all" \
  "replaced: $(stub_path "$out")${sep}readme.txt (6 bytes)" \
  "extraction: complete; files written: 3, kept: 0"
check "second run: the log's form" well_formed "$log"

# --- Entries that fail: a wrong checksum is not kept, and the exit code says so.
python3 - "$work" <<'EOF'
import struct, sys, zipfile, zlib
work = sys.argv[1]
data = b"the stored checksum of this entry is wrong\n" * 20
with zipfile.ZipFile(f"{work}/badcrc.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("good.txt", "good\n")
    z.writestr("bad.txt", data)
raw = open(f"{work}/badcrc.zip", "rb").read()
crc = struct.pack("<I", zlib.crc32(data))
open(f"{work}/badcrc.zip", "wb").write(raw.replace(crc, struct.pack("<I", zlib.crc32(b"x"))))
EOF
pack "badcrc$suffix" --zip "$work/badcrc.zip" --set archive_id=1
crc_log=$work/crc.log
if [ -z "$runner" ]; then
  # The POSIX spelling.
  timeout 300 "./badcrc$suffix" --silent --log "$crc_log" --dir "$work/crc-out" >/dev/null 2>"$work/err.txt"
  code=$?
else
  run_stub "./badcrc$suffix" "$crc_log" "$work/crc-out"
fi
check "wrong checksum: exit $code" [ "$code" = 5 ]
check "wrong checksum: the lines that matter" in_order "$crc_log" \
  "question: " "answer: no to all" \
  "failed: $(stub_path "$work/crc-out")${sep}bad.txt: CRC-32 mismatch: the entry's data is damaged (error 11120)" \
  "written: $(stub_path "$work/crc-out")${sep}good.txt (5 bytes)" \
  "extraction: failed with error 11120" \
  "message: " "end: exit code 5 (extraction error)"
check "wrong checksum: the log's form" well_formed "$crc_log"

# --- A log that cannot be written (a file stands where its folder would be): said on standard
# error, and the install goes on.
printf 'x\n' >"$work/a-file"
run_stub "./package$suffix" "$work/a-file/setup.log" "$work/no-log-out"
check "log cannot be written: exit $code" [ "$code" = 0 ]
check "log cannot be written: said once on standard error ('$err')" \
  [ "$(grep -c '^setup: cannot write the log: .*a-file.*; the installation goes on without it$' <<<"$err")" = 1 ]
check "log cannot be written: files installed" cmp -s "$src/readme.txt" "$work/no-log-out/readme.txt"

# --- The log where the package puts one of its files: the file wins, the log ends there and
# says so on standard error.
run_stub "./package$suffix" "$out/readme.txt" "$out"
check "log in place of a file: exit $code" [ "$code" = 0 ]
check "log in place of a file: the installed file is whole" cmp -s "$src/readme.txt" "$out/readme.txt"
check "log in place of a file: said on standard error ('$err')" \
  grep -q "^setup: the log stops: .*readme.txt: the package's file .*readme.txt replaces the log file; nothing more is logged$" <<<"$err"

# --- Killed (SIGKILL) while it writes: the log holds every line up to then, each one whole.
big=$work/big-source
mkdir -p "$big"
seq 1 9000000 | head -c 50331648 >"$big/f0.bin"
seq 5 9000000 | head -c 50331648 >"$big/f1.bin"
pack "big$suffix" --payload "$big" --set archive_id=3
killed=$work/killed-out
killed_log=$work/killed.log
# shellcheck disable=SC2086
$runner "./big$suffix" /S "/LOG=$(stub_path "$killed_log")" "/D=$(stub_path "$killed")" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 3000); do
  [ -n "$(find "$killed" -type f -size +100k -print -quit 2>/dev/null)" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
check "killed: it was still running" [ "$?" = 137 ]
check "killed: the log's form" well_formed "$killed_log"
check "killed: the lines up to the kill" in_order "$killed_log" \
  "start: " "config: " "package check: " "payload check: " "extraction: 2 entries into "
check "killed: no end line" bash -c "! grep -q ' end: ' \"\$1\"" _ "$killed_log"

# --- Natively, the time zone of the user: the offset follows it.
if [ -z "$runner" ]; then
  zone_log=$work/zone.log
  TZ=Asia/Kathmandu run_stub "./package$suffix" "$zone_log" "$work/zone-out"
  check "time zone: exit $code" [ "$code" = 0 ]
  check "time zone: every stamp at +05:45" bash -c "! grep -qv '^[-0-9T:.]*+05:45 ' \"\$1\"" _ "$zone_log"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
