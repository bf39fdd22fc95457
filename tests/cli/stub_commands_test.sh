#!/usr/bin/env bash
# The stub's own commands (--list, --verify, --info, --help, --lang) on a good package, one with
# a damaged payload, one cut short and a bare stub, as a table of cases: exit code, standard
# output and standard error. None of them may ask the web service: a proxy that refuses
# connections would make such a request fail, and a command that waited on it would time out.
# Usage: stub_commands_test.sh <work-folder> <stub> <runner or ""> <sfxpack command...>
set -uo pipefail
work=$1 stub=$2 runner=$3
shift 3
sfxpack=("$@")
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
suffix=""
[[ "$stub" == *.exe ]] && suffix=.exe
export http_proxy=http://127.0.0.1:1

"${sfxpack[@]}" build -o "good$suffix" --stub "$stub" --zip "$fixtures/payload.zip" \
  --config "$fixtures/config.xml" --set version=2.5 --languages ru,en >/dev/null || { echo "FAILED: sfxpack build"; exit 1; }
# The payload block's data: offset and size from sfxpack's listing.
read -r zip_pos zip_size < <("${sfxpack[@]}" list "good$suffix" | tr -d '\r' | awk -F'\t' '$1 == "zip" { print $2, $3 }')
cp "good$suffix" "damaged$suffix"
# A byte of readme.txt's stored data (behind its 30-byte local header and 10-byte name).
printf 'X' | dd of="damaged$suffix" bs=1 seek=$((zip_pos + 45)) conv=notrunc status=none
head -c $((zip_pos + zip_size - 40)) "good$suffix" >"truncated$suffix"
cp "$stub" "bare$suffix"
chmod +x ./*"$suffix"

passed=0 failed=0
# check <name> <package> <want-code> <want-stdout-glob> <want-stderr-glob> <arguments...>
check() {
  local name=$1 package=$2 want_code=$3 want_out=$4 want_err=$5
  shift 5
  local code out err
  # shellcheck disable=SC2086
  timeout 60 $runner "./$package$suffix" "$@" >out.txt 2>err.txt </dev/null
  code=$?
  out=$(tr -d '\r' <out.txt)
  err=$(tr -d '\r' <err.txt)
  # shellcheck disable=SC2053
  if [ "$code" = "$want_code" ] && [[ "$out" == $want_out ]] && [[ "$err" == $want_err ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $name: exit $code (want $want_code)"
    echo "  stdout: $out"
    echo "  stderr: $err"
  fi
}

corrupted="Package Corrupted!"
#     name                 package    code stdout                                   stderr       arguments
check "list"               good       0 "$(cat "$here/expected/stub-list.txt")"    ""           --list
check "list, damaged"      damaged    0 "*readme.txt*2 files"                      ""           --list
check "list, truncated"    truncated  3 ""                                          "?*"         --list
check "list, bare stub"    bare       2 ""                                          "$corrupted" --list
check "verify"             good       0 "checked 2 blocks and 2 files: no errors"   ""           --verify
check "verify, damaged"    damaged    4 "block zip: CRC mismatch
readme.txt: *
checked 2 blocks and 2 files: 2 errors"                                             ""           --verify
check "verify, truncated"  truncated  4 "block zip: CRC mismatch
payload: the archive cannot be read or is empty
checked 2 blocks and 0 files: 2 errors"                                             ""           --verify
check "verify, bare stub"  bare       2 ""                                          "$corrupted" --verify
check "info"               good       0 "Program:   Test Program
Version:   2.5
Languages: ru (Русский (Russian)), en (English (English))
Package:   * bytes
Payload:   * bytes, 654 unpacked
Entries:   2
Site:      http://*/"                                                               ""           --info
check "info, truncated"    truncated  3 "Program:   Test Program*cannot be read*"   ""           --info
check "info, bare stub"    bare       2 ""                                          "$corrupted" --info
check "help"               bare       0 "usage: *--list*exit codes*64 bad command line" "" --help
if [ -z "$runner" ]; then
  # The POSIX stub names itself as it was started, with POSIX paths; makeself's spellings.
  check "help on POSIX"    bare       0 "usage: ./bare ?--log <file>*--target <folder>*" "" --help
  check "no Windows paths" bare       0 "!(*C:\\*)"                           ""           --help
  check "makeself check"   good       0 "checked 2 blocks and 2 files: no errors"   ""           --check
  check "makeself quiet"   good       0 ""  "Installation complete! *installed*" --quiet --lang en --noprogress --accept --target quiet-installed
  [ -f quiet-installed/readme.txt ] && passed=$((passed + 1)) || { failed=$((failed + 1)); echo "FAILED --target"; }
fi
check "lang known"         good       0 "checked 2 blocks*"                         ""           --verify --lang EN
check "lang unknown"       good       64 ""  "setup: the package has no language 'de'; it has: ru, en" --list --lang de
check "lang, bare stub"    bare       2 ""                                          "$corrupted" --info --lang de
check "two commands"       good       64 ""                                         "setup: give one command only*" --list --info
# The installation speaks the language asked for.
check "silent in English"  good       0 ""  "Installation complete! *installed*" --silent --lang en --dir installed
[ -f installed/readme.txt ] || { failed=$((failed + 1)); echo "FAILED silent in English: nothing installed"; }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
