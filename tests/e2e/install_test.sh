#!/usr/bin/env bash
# End to end: sfxpack builds packages, the stub installs them unattended, and the installed
# files, the exit codes and the messages are checked.
# Usage: install_test.sh <work-folder> <stub> <fake-service or ""> <runner or ""> <sfxpack command...>
# With a runner (Wine) the stub is a Windows program; paths are handed to it as Z:\... paths.
# Without a fake service the cases that need the web service are skipped (with a message).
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

# A folder as the stub sees it.
stub_path() {
  if [ -n "$runner" ]; then
    local p=${1//\//\\}
    echo "Z:$p"
  else
    echo "$1"
  fi
}

# run_stub <package> <folder> [seconds]: installs unattended, killed after the seconds (default
# 300, exit 124); sets code and err.
run_stub() {
  local package=$1 folder=$2 limit=${3:-300}
  # shellcheck disable=SC2086
  timeout "$limit" $runner "$package" /S "/D=$(stub_path "$folder")" >/dev/null 2>"$work/err.txt"
  code=$?
  err=$(tr -d '\r' <"$work/err.txt")
}

# expect_code <name> <want> [stderr glob]
expect_code() {
  local name=$1 want=$2 glob=${3:-*}
  # shellcheck disable=SC2053
  if [ "$code" = "$want" ] && [[ "$err" == $glob ]]; then
    pass
  else
    fail "$name: exit $code (want $want), stderr '$err' (want '$glob')"
  fi
}

# Every file and folder with its size and modification time in whole seconds.
listing() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %s %TY-%Tm-%Td %TH:%TM:%.2TS\n' | sort)
}

# Files left behind by an unfinished write, anywhere under the folder.
leftovers() { find "$1" -name '*.tmp' -print; }

pack() {  # pack <output> <sfxpack build arguments...>
  local output=$1
  shift
  "${sfxpack[@]}" build -o "$output" --stub "$stub" "$@" >/dev/null 2>"$work/pack-err.txt" ||
    { echo "FAILED: sfxpack build $*: $(cat "$work/pack-err.txt")"; exit 1; }
}

# The fake web service, when there is one: every request goes to it as the proxy (the stub
# takes http_proxy from the environment on both systems).
service_pid=""
start_service() {  # start_service <rules>; sets service_port
  local out="$work/service.out"
  : >"$out"
  "$service" --script "$1" --record "$work/service-record.txt" --max-seconds 300 >"$out" &
  service_pid=$!
  for _ in $(seq 1 100); do
    service_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$out")
    [ -n "$service_port" ] && return 0
    sleep 0.1
  done
  echo "FAILED: fake-service did not start"
  exit 1
}
stop_service() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  service_pid=""
}
trap stop_service EXIT

# A port that refuses connections: the service check fails at once and must pass.
unset HTTP_PROXY no_proxy NO_PROXY
export http_proxy=http://127.0.0.1:9

# --- The source tree: nested folders, an empty folder, names beyond ASCII and with blanks,
# an empty file, a file of several megabytes, fixed times.
src=$work/source
mkdir -p "$src/docs/deep/er" "$src/empty" "$src/Данные" "$src/with blank"
printf 'hello\n' >"$src/readme.txt"
: >"$src/docs/empty.txt"
printf 'deep\n' >"$src/docs/deep/er/file.cfg"
printf 'текст\n' >"$src/Данные/файл.txt"
printf 'x%.0s' $(seq 1 5000) >"$src/with blank/name with blank.txt"
head -c 3000000 /dev/urandom >"$src/docs/random.bin"
seq 1 200000 >"$src/docs/numbers.txt"
stamp=202001021304.05
find "$src" -mindepth 1 -type f -exec touch -t "$stamp" {} +
find "$src" -mindepth 1 -depth -type d -exec touch -t 201912312359.58 {} +
touch -t 202106070809.10 "$src/docs/numbers.txt"

pack "package$suffix" --payload "$src" --set "program_name=E2E Tool"

# --- Installs a tree identical to the source, times included.
out="$work/install dir"
run_stub "./package$suffix" "$out"
expect_code "install" 0
if diff -r "$src" "$out" >/dev/null 2>&1 && [ "$(listing "$src")" = "$(listing "$out")" ]; then
  pass
else
  fail "installed tree differs from the source:"
  diff <(listing "$src") <(listing "$out") | head -20
fi

# --- Installing again replaces changed files and leaves other files alone.
printf 'changed\n' >"$out/readme.txt"
printf 'mine\n' >"$out/docs/notes.txt"
run_stub "./package$suffix" "$out"
expect_code "reinstall" 0
if cmp -s "$src/readme.txt" "$out/readme.txt" && [ "$(cat "$out/docs/notes.txt")" = "mine" ] &&
   [ -z "$(leftovers "$out")" ]; then
  pass
else
  fail "reinstall: readme.txt not restored, notes.txt lost or temporary files left"
fi

# --- Links on the way to the destination are the user's choice and are followed; inside it, an
# entry never follows one. The package in a linked folder installs beside itself (the default
# destination), and a destination named through the link, or below it, is made in the folder it
# leads to.
mkdir -p "$work/linked-real"
ln -s linked-real "$work/linked"
cp "package$suffix" "$work/linked/package$suffix"
# shellcheck disable=SC2086
timeout 300 $runner "$work/linked/package$suffix" /S >/dev/null 2>"$work/err.txt"
code=$? err=$(tr -d '\r' <"$work/err.txt")
expect_code "package in a linked folder, default destination" 0
diff -r "$src" "$work/linked-real/E2E Tool" >/dev/null 2>&1 && pass ||
  fail "package in a linked folder: the tree was not installed beside it"
for below in "" "/below/deeper"; do
  if [ -z "$runner" ]; then
    # The POSIX spelling.
    "./package$suffix" --silent --dir "$work/linked$below" >/dev/null 2>"$work/err.txt"
    code=$? err=$(cat "$work/err.txt")
  else
    run_stub "./package$suffix" "$work/linked$below"
  fi
  expect_code "destination through a link ('linked$below')" 0
  diff -r "$src" "$work/linked-real$below" -x "E2E Tool" -x "package$suffix" -x below >/dev/null 2>&1 &&
    pass || fail "destination through a link ('linked$below'): the tree differs"
done
# A link in the place of an entry's folder is refused, and nothing goes where it leads.
mkdir -p "$work/link-entry-out" "$work/elsewhere"
ln -s ../elsewhere "$work/link-entry-out/docs"
run_stub "./package$suffix" "$work/link-entry-out"
expect_code "an entry's folder is a link" 5 "*docs*link*"
[ -z "$(ls -A "$work/elsewhere")" ] && pass ||
  fail "an entry's folder is a link: files were written through it: $(ls -A "$work/elsewhere")"

# --- Two installations started at once into one new folder: one waits for the other, and both
# complete the whole tree. Each round starts both at the same moment.
many=$work/many-source
for d in $(seq -w 1 20); do
  mkdir -p "$many/d$d"
  for f in $(seq -w 1 100); do printf 'file %s of folder %s\n' "$f" "$d" >"$many/d$d/f$f.txt"; done
done
pack "many$suffix" --payload "$many" --set archive_id=4
for round in 1 2; do
  both=$work/both-$round
  # shellcheck disable=SC2086
  timeout 300 $runner "./many$suffix" /S "/D=$(stub_path "$both")" >/dev/null 2>"$work/err-a.txt" &
  first=$!
  # shellcheck disable=SC2086
  timeout 300 $runner "./many$suffix" /S "/D=$(stub_path "$both")" >/dev/null 2>"$work/err-b.txt" &
  second=$!
  wait "$first"
  code_a=$?
  wait "$second"
  code_b=$?
  if [ "$code_a" = 0 ] && [ "$code_b" = 0 ] && diff -r "$many" "$both" >/dev/null 2>&1 &&
     [ -z "$(leftovers "$both")" ] && [ ! -e "$both/.sfx-setup.lock" ]; then
    pass
  else
    fail "two installs at once, round $round: exits $code_a and $code_b ($(tr -d '\r' <"$work/err-a.txt" | tail -1) / $(tr -d '\r' <"$work/err-b.txt" | tail -1)), or the tree differs, or files were left"
  fi
done

# --- Tens of thousands of folders: the folders the installer holds while it writes must not
# run the system out of handles (Wine gives each a file descriptor of its server).
python3 - "$work" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(f"{sys.argv[1]}/folders.zip", "w") as z:
    for i in range(25000):
        z.writestr(f"d{i // 100}/e{i}/f.txt", "x")
EOF
pack "folders$suffix" --zip "$work/folders.zip" --set archive_id=8
run_stub "./folders$suffix" "$work/folders-out"
expect_code "25,000 folders" 0
count=$(find "$work/folders-out" -type f | wc -l)
[ "$count" = 25000 ] && pass || fail "25,000 folders: $count files installed"
rm -rf "$work/folders-out"

# --- Killed (SIGKILL) while it writes: every name holds the complete new file, the old file or
# nothing, never part of a file; the next install completes the tree and removes what the
# killed one left, and nothing else.
big=$work/big-source
mkdir -p "$big"
seq 1 9000000 | head -c 50331648 >"$big/f0.bin"
seq 5 9000000 | head -c 50331648 >"$big/f1.bin"
printf 'small\n' >"$big/small.txt"
pack "big$suffix" --payload "$big" --set archive_id=3
killed=$work/killed-out
mkdir -p "$killed" && printf 'old\n' >"$killed/f1.bin"
# shellcheck disable=SC2086
$runner "./big$suffix" /S "/D=$(stub_path "$killed")" >/dev/null 2>"$work/err.txt" &
pid=$!
# Killed as soon as the first of the large files is being written, whatever its name.
for _ in $(seq 1 3000); do
  [ -n "$(find "$killed" -type f -size +100k -print -quit)" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null  # without the shell's "Killed" notice
code=$?
expect_code "killed while writing" 137
partial=""
for name in f0.bin f1.bin small.txt; do
  if [ -e "$killed/$name" ] && ! cmp -s "$big/$name" "$killed/$name" &&
     { [ "$name" != f1.bin ] || [ "$(cat "$killed/f1.bin")" != old ]; }; then
    partial="$partial $name ($(stat -c %s "$killed/$name") bytes)"
  fi
done
[ -z "$partial" ] && pass || fail "killed while writing: incomplete files under their names:$partial"
[ -n "$(leftovers "$killed")" ] && pass || fail "killed while writing: no temporary file was left"
# Files of the user that merely look like temporary files of the installer.
lookalikes=(f0.bin.sfx123456.tmp f0.bin.SFX0000000100000001.tmp notes.txt.sfx0000000100000001.tmp)
for name in "${lookalikes[@]}"; do printf 'mine\n' >"$killed/$name"; done
run_stub "./big$suffix" "$killed"
expect_code "install after a killed one" 0
if cmp -s "$big/f0.bin" "$killed/f0.bin" && cmp -s "$big/f1.bin" "$killed/f1.bin" &&
   cmp -s "$big/small.txt" "$killed/small.txt"; then
  pass
else
  fail "install after a killed one: files differ from the source"
fi
left=$(cd "$killed" && find . -name '*.tmp' -printf '%P\n' | sort | tr '\n' ' ')
want=$(printf '%s\n' "${lookalikes[@]}" | sort | tr '\n' ' ')
[ "$left" = "$want" ] && pass || fail "install after a killed one: temporary-like files '$left' (want '$want')"

# --- Hand-made archives: one entry with a wrong checksum, one with an unsafe name.
python3 - "$work" <<'EOF'
import struct, sys, zipfile, zlib
work = sys.argv[1]
with zipfile.ZipFile(f"{work}/badcrc.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("good.txt", "good\n")
    z.writestr("bad.txt", "the stored checksum of this entry is wrong\n" * 20)
data = bytearray(open(f"{work}/badcrc.zip", "rb").read())
crc = struct.pack("<I", zlib.crc32(b"the stored checksum of this entry is wrong\n" * 20))
wrong = struct.pack("<I", zlib.crc32(b"something else"))
assert data.count(crc) == 2  # local header and central directory
open(f"{work}/badcrc.zip", "wb").write(bytes(data).replace(crc, wrong))
with zipfile.ZipFile(f"{work}/unsafe.zip", "w") as z:
    z.writestr("fine.txt", "fine\n")
    z.writestr("../escaped.txt", "must not be written\n")
# A name (UTF-8 flag set) whose escape sequences would set the terminal's title and clear it.
with zipfile.ZipFile(f"{work}/escapes.zip", "w") as z:
    z.writestr("fine.txt", "fine\n")
    z.writestr("\u00e9\x1b]0;PWNED\x07\x1b[2J.txt", "refused\n")
EOF

pack "badcrc$suffix" --zip "$work/badcrc.zip" --set archive_id=1
mkdir -p "$work/crc-out" && printf 'old\n' >"$work/crc-out/bad.txt"
run_stub "./badcrc$suffix" "$work/crc-out"
expect_code "entry with a wrong checksum" 5 "*bad.txt*"
if [ "$(cat "$work/crc-out/bad.txt")" = "old" ] && [ -z "$(leftovers "$work/crc-out")" ]; then
  pass
else
  fail "wrong checksum: the existing bad.txt was replaced or temporary files left"
fi

pack "unsafe-package$suffix" --zip "$work/unsafe.zip" --set archive_id=2
mkdir -p "$work/unsafe/out"
run_stub "./unsafe-package$suffix" "$work/unsafe/out"
expect_code "unsafe entry name" 5 "*../escaped.txt*"
if [ ! -e "$work/unsafe/escaped.txt" ] && [ -d "$work/unsafe/out" ] &&
   [ -z "$(ls -A "$work/unsafe/out")" ]; then
  pass
else
  fail "unsafe entry: something was written ($(find "$work/unsafe" -mindepth 1 | tr '\n' ' '))"
fi

# The refusal names the entry with its escapes made printable, as --list shows them.
pack "escapes$suffix" --zip "$work/escapes.zip" --set archive_id=5
run_stub "./escapes$suffix" "$work/escapes-out"
expect_code "name with terminal escapes" 5 "*'é?]0;PWNED??[2J.txt'*"
if LC_ALL=C grep -q $'[\x1b\x07]' "$work/err.txt"; then
  fail "name with terminal escapes: standard error carries them: $(od -c "$work/err.txt" | head -5)"
else
  pass
fi

# --- Permission bits (POSIX): an executable packed from a folder runs once installed, and a
# zip's set-user-ID, set-group-ID and sticky bits never reach the disk; the umask takes its part.
if [ -z "$runner" ]; then
  modes=$work/modes-source
  mkdir -p "$modes/bin"
  printf '#!/bin/sh\necho installed tool runs\n' >"$modes/bin/tool.sh"
  chmod 755 "$modes/bin/tool.sh"
  printf 'read me\n' >"$modes/readme.txt" && chmod 644 "$modes/readme.txt"
  pack "modes" --payload "$modes" --set archive_id=6
  saved_umask=$(umask)
  umask 022
  run_stub ./modes "$work/modes-out"
  expect_code "package with an executable" 0
  got=$(cd "$work/modes-out" && stat -c '%a %n' bin/tool.sh readme.txt | tr '\n' ' ')
  ran=$("$work/modes-out/bin/tool.sh" 2>&1)
  if [ "$got" = "755 bin/tool.sh 644 readme.txt " ] && [ "$ran" = "installed tool runs" ]; then
    pass
  else
    fail "package with an executable: modes '$got', running it: '$ran'"
  fi

  python3 - "$work" <<'EOF'
import sys, zipfile
work = sys.argv[1]
with zipfile.ZipFile(f"{work}/modes.zip", "w") as z:
    for name, mode in [("setuid", 0o104755), ("setgid", 0o102750), ("sticky", 0o101777),
                       ("others-only", 0o100007), ("owner-only", 0o100600),
                       ("no-bits", 0o100000)]:
        info = zipfile.ZipInfo(name)
        info.create_system = 3
        info.external_attr = mode << 16
        z.writestr(info, name + "\n")
    windows = zipfile.ZipInfo("from-windows.txt")
    windows.create_system = 0
    windows.external_attr = 0x20
    z.writestr(windows, "archive bit only\n")
EOF
  pack "modes-zip" --zip "$work/modes.zip" --set archive_id=7
  for mask in 022 077; do
    umask "$mask"
    run_stub ./modes-zip "$work/modes-zip-$mask"
    expect_code "zip with special bits, umask $mask" 0
    got=$(cd "$work/modes-zip-$mask" && stat -c '%a %n' -- * | tr '\n' ' ')
    if [ "$mask" = 022 ]; then
      want="644 from-windows.txt 644 no-bits 405 others-only 600 owner-only 750 setgid 755 setuid 755 sticky "
    else
      want="600 from-windows.txt 600 no-bits 400 others-only 600 owner-only 700 setgid 700 setuid 700 sticky "
    fi
    [ "$got" = "$want" ] && pass || fail "zip with special bits, umask $mask: '$got' (want '$want')"
  done
  umask "$saved_umask"
fi

# --- Damaged packages.
stub_size=$(stat -c %s "$stub")
head -c "$stub_size" "package$suffix" >"cut$suffix"
chmod +x "cut$suffix"
run_stub "./cut$suffix" "$work/cut-out"
expect_code "package cut behind the stub" 2 "Package Corrupted!"

# One byte of the payload block's data flipped: the payload's checksum fails before anything
# is written.
read -r zip_pos zip_size < <("${sfxpack[@]}" list "package$suffix" | tr -d '\r' | awk '$1 == "zip" { print $2, $3 }')
if [ -n "${zip_pos:-}" ]; then
  cp "package$suffix" "flipped$suffix"
  pos=$((zip_pos + zip_size / 2))
  byte=$(od -An -tu1 -j "$pos" -N1 "flipped$suffix" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 255)))" |
    dd of="flipped$suffix" bs=1 seek="$pos" conv=notrunc status=none
  run_stub "./flipped$suffix" "$work/flipped-out"
  expect_code "payload byte flipped" 4
  [ ! -e "$work/flipped-out" ] && pass || fail "payload byte flipped: files were written"
else
  fail "sfxpack list shows no zip block"
fi

# --- Command-line mistakes.
# shellcheck disable=SC2086
timeout 120 $runner "./package$suffix" /S /X >/dev/null 2>"$work/err.txt"
code=$? err=$(tr -d '\r' <"$work/err.txt")
expect_code "unknown switch" 64 "*unknown argument*"

# --- The web service blocks the package; a stop while the service is asked cancels.
if [ -z "$service" ] || [ ! -x "$service" ]; then
  echo "skipped: the blocked and cancel cases need a native fake-service (${service:-none given})"
else
  start_service "$here/blocked_rules.txt"
  export http_proxy="http://127.0.0.1:$service_port"
  run_stub "./package$suffix" "$work/blocked-out"
  expect_code "blocked by the service" 3
  [ ! -e "$work/blocked-out" ] && pass || fail "blocked package: files were written"
  stop_service

  # The service sends its answer a byte a second: the check gives up at its limit of 30 s for
  # the whole exchange and the installation goes on, as for an unreachable service.
  start_service "$here/drip_rules.txt"
  export http_proxy="http://127.0.0.1:$service_port"
  run_stub "./package$suffix" "$work/drip-out" 60
  expect_code "service sending a byte a second" 0
  if grep -q '^method arcopen2$' "$work/service-record.txt" && diff -r "$src" "$work/drip-out" >/dev/null; then
    pass
  else
    fail "service sending a byte a second: the check did not reach it or the tree differs"
  fi
  stop_service

  if [ -z "$runner" ]; then
    # The service answers late: the interrupt reaches the installer before it writes.
    start_service "$here/slow_rules.txt"
    export http_proxy="http://127.0.0.1:$service_port"
    mkdir -p "$work/cancel-out" && printf 'old\n' >"$work/cancel-out/readme.txt"
    "./package$suffix" /S "/D=$work/cancel-out" >/dev/null 2>"$work/err.txt" &
    pid=$!
    sleep 0.5
    kill -INT "$pid"
    wait "$pid"
    code=$? err=$(cat "$work/err.txt")
    expect_code "interrupted" 1
    if [ "$(cat "$work/cancel-out/readme.txt")" = "old" ] && [ -z "$(leftovers "$work/cancel-out")" ]; then
      pass
    else
      fail "interrupted: the existing file was changed or temporary files left"
    fi
    stop_service
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
