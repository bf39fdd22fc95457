#!/usr/bin/env bash
# Command-line tests of sfxpack: each case runs one command in a scratch folder and compares its
# exit code, its standard output (with an expected file, or a byte-exact input) and its
# standard error (with a pattern).
# Usage: sfxpack_cli_test.sh <work-folder> <sfxpack command...>
set -uo pipefail

work=$1
shift
sfxpack=("$@")
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/fixtures
expected=$here/expected

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
cp "$fixtures"/* .

# Stand-in stubs of 1,000 bytes (a container starts at the next multiple of 512): the headers
# that a Windows or an ELF program for x86-64 starts with, and the marker by which sfxpack tells
# our setup program from any other (container::kStubMarker).
stub_marker='sfxkit setup program, container WXCF 1'
put() {  # put <file> <offset> <hex byte>...: writes the bytes at the offset
  local file=$1 offset=$2
  shift 2
  # shellcheck disable=SC2059
  printf "$(printf '\\x%s' "$@")" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}
le16() { printf '%s %s' "${1:2:2}" "${1:0:2}"; }  # le16 <4 hex digits>: the bytes of a field
# make_pe <file> [machine] [characteristics] [optional header magic] [marker]
make_pe() {
  local file=$1 machine=${2:-8664} characteristics=${3:-0022} magic=${4:-020b}
  head -c 1000 /dev/zero > "$file"
  put "$file" 0 4d 5a                            # "MZ"
  put "$file" 60 80 00 00 00                     # the PE header at 128
  # shellcheck disable=SC2046
  put "$file" 128 50 45 00 00 $(le16 "$machine")  # "PE", machine
  # shellcheck disable=SC2046
  put "$file" 148 f0 00 $(le16 "$characteristics") $(le16 "$magic")  # optional header of 240
  put "$file" 260 10 00 00 00                    # 16 data directories, all empty
  printf '%s' "${5-$stub_marker}" | dd of="$file" bs=1 seek=600 conv=notrunc status=none
}
make_elf() {  # make_elf <file> [machine, 4 hex digits] [marker]
  head -c 1000 /dev/zero > "$1"
  # "\x7fELF", 64 bits, little-endian; a position-independent program; the machine
  # shellcheck disable=SC2046
  put "$1" 0 7f 45 4c 46 02 01 01 && put "$1" 16 03 00 $(le16 "${2:-003e}")
  printf '%s' "${3-$stub_marker}" | dd of="$1" bs=1 seek=600 conv=notrunc status=none
}
make_pe stub.bin
head -c $((8 * 1024 * 1024 + 1)) /dev/zero > huge-stub.bin
printf 'not a zip archive at all, just text\n' > notzip.zip
# The Windows build runs under Wine: it sees backslashes in paths and no permission bits.
windows=false
[[ "${sfxpack[-1]}" == *.exe ]] && windows=true
# Info-ZIP prints names beyond ASCII as they are only in a UTF-8 locale.
export LC_ALL=C.UTF-8

passed=0
failed=0

# check <name> <expected-code> <expected-stdout: file | "-" for any> <stderr glob> -- <args...>
check() {
  local name=$1 want_code=$2 want_out=$3 want_err=$4
  shift 5
  local code
  # A command that waits for ever (on a pipe, say) fails instead of holding up the tests.
  timeout 300 "${sfxpack[@]}" "$@" > out.txt 2> err.txt
  code=$?
  local err
  err=$(tr -d '\r' < err.txt)
  local problems=()
  [ "$code" = "$want_code" ] || problems+=("exit code $code, expected $want_code")
  if [ "$want_out" != "-" ] && ! cmp -s out.txt "$want_out"; then
    problems+=("standard output differs from $want_out:"$'\n'"$(diff <(cat -v out.txt) <(cat -v "$want_out") | head -20)")
  fi
  # shellcheck disable=SC2053
  [[ "$err" == $want_err ]] || problems+=("standard error: '$err' does not match '$want_err'")
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s\n' "$name"
    printf '  %s\n' "${problems[@]}"
  fi
}

# expect_true <name> <command...>: a condition on the files the commands left behind.
expect_true() {
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED $name"; fi
}

full=(--stub stub.bin --zip payload.zip --config config.xml --lpk pack.lpk --logo logo.bmp
      --desc en=desc_en.rtf)

# The fixture's pack has one English text: a finding, not a failure.
check "build a full package" 0 - "sfxpack: warning: pack.lpk: language 'en' lacks 51 of the 52 texts English has (1, 4, 5, 10, 11, 12, 13, 14 and 43 more)*" -- \
  build -o pkg.exe "${full[@]}"
check "list shows every block" 0 "$expected/list.txt" "" -- list pkg.exe
check "cat gives the plain config" 0 config.xml "" -- cat pkg.exe config
check "cat gives the plain language pack" 0 pack.lpk "" -- cat pkg.exe lpk
check "cat gives the plain description" 0 desc_en.rtf "" -- cat pkg.exe desc_en
check "cat gives the zip unchanged" 0 payload.zip "" -- cat pkg.exe zip
check "verify checks the flagged blocks" 0 "$expected/verify.txt" "" -- verify pkg.exe
check "verify of one block" 0 "$expected/verify-zip.txt" "" -- verify pkg.exe zip
check "cat of a missing block" 1 - "sfxpack: pkg.exe: no block named 'Config'" -- cat pkg.exe Config
check "verify of a missing block" 2 - "sfxpack: pkg.exe: no block named 'nothing'" -- verify pkg.exe nothing
expect_true "the package ends with the zip" cmp -s <(tail -c "$(wc -c < payload.zip)" pkg.exe) payload.zip
expect_true "the container starts at 1,024" cmp -s <(tail -c +1025 pkg.exe | head -c 5) <(printf 'WXCF\001')

# A flipped byte inside the zip data is found by verify.
cp pkg.exe bad.exe
size=$(wc -c < bad.exe)
printf '\x55' | dd of=bad.exe bs=1 seek=$((size - 300)) conv=notrunc status=none
check "verify finds a damaged zip" 1 "$expected/verify-damaged.txt" "" -- verify bad.exe

check "package with the standard pack" 0 - "" -- build -o std.exe --stub stub.bin --zip payload.zip --config config.xml
check "without --lpk the standard pack is stored" 0 "${SFX_STANDARD_PACK:?}" "" -- cat std.exe lpk

# --languages stores the standard pack's languages named, in the pack's order, and nothing else.
check "package with three languages" 0 - "" -- build -o three.exe --stub stub.bin --zip payload.zip \
  --config config.xml --languages de,ru,en
check "cat of the three-language pack" 0 - "" -- cat three.exe lpk
expect_true "the pack holds ru, en, de in order" \
  test "$(grep -o 'langid="[^"]*"' out.txt | tr '\n' ' ')" = 'langid="ru" langid="en" langid="de" '
expect_true "and is the standard pack without the others" \
  test "$(grep -c '<str ' out.txt)" -eq "$(($(grep -c '<str ' "$SFX_STANDARD_PACK") * 3 / $(grep -c '<lang ' "$SFX_STANDARD_PACK")))"
check "a language the pack lacks" 1 - "sfxpack: build: --languages: the standard pack has no language 'xx' (it has ru,en,*)" -- \
  build -o nolang.exe --stub stub.bin --zip payload.zip --config config.xml --languages ru,xx
check "a language given twice" 1 - "sfxpack: build: --languages: 'en' given twice" -- \
  build -o nolang.exe --stub stub.bin --zip payload.zip --config config.xml --languages en,ru,en
check "an empty language list" 1 - "sfxpack: build: --languages: the standard pack has no language '' *" -- \
  build -o nolang.exe --stub stub.bin --zip payload.zip --config config.xml --languages ''
check "--languages with --lpk" 64 - "sfxpack: build: --languages picks from the standard pack; it excludes --lpk and --no-lpk*" -- \
  build -o nolang.exe --stub stub.bin --zip payload.zip --config config.xml --languages en --lpk pack.lpk
expect_true "no package is left by the failures" test ! -e nolang.exe

check "minimal package" 0 - "" -- build -o min.exe --stub stub.bin --zip payload.zip --config config.xml --no-lpk
check "list of the minimal package" 0 "$expected/list-minimal.txt" "" -- list min.exe

# Entries set on the command line: the stored configuration becomes XML.
check "set entries on an XML configuration" 0 - "sfxpack: warning: --set new_key: the setup program knows no such setting*" -- \
  build -o set.exe --stub stub.bin --zip payload.zip \
  --config config.xml --set archive_id=7 --set Program_Name=Renamed --set new_key=a\&b --no-lpk
check "the rewritten configuration" 0 "$expected/config-set.xml" "" -- cat set.exe config
check "set entries on a line configuration" 0 - "sfxpack: warning: --set language: 'en', but the package has no language pack*" -- \
  build -o lines.exe --stub stub.bin --zip payload.zip --config lines.cfg --set language=en --no-lpk
check "lines rewritten as XML" 0 "$expected/config-lines.xml" "" -- cat lines.exe config
check "set entries alone" 0 - "" -- build -o only.exe --stub stub.bin --zip payload.zip --set program_name=Only --no-lpk
check "a configuration from --set alone" 0 "$expected/config-only.xml" "" -- cat only.exe config

# A package from a folder. The names sort by their bytes ("Zebra" before "docs", "ü" last),
# an empty folder survives, a file of 0 bytes and one large enough to stream through the zip
# writer in pieces are packed, and every time is odd so that the zip's 2-second DOS times could
# not carry it.
mkdir -p tree/docs/deep tree/empty
printf 'stripes\n' > tree/Zebra.txt
yes 'a line of text in a file larger than the writer holds in memory' | head -c 5000000 \
  > tree/docs/deep/big.txt
printf 'r\xc3\xa9sum\xc3\xa9\n' > "tree/docs/résumé.txt"
printf 'hello\n' > tree/readme.txt
printf '#!/bin/sh\necho hi\n' > tree/run.sh
chmod 755 tree/run.sh
: > tree/zero.bin
printf 'u' > "tree/ünï.txt"
time=1600000001
for path in tree/Zebra.txt tree/docs/deep/big.txt "tree/docs/résumé.txt" tree/readme.txt \
            tree/run.sh tree/zero.bin "tree/ünï.txt" tree/empty tree/docs/deep tree/docs; do
  touch -d "@$time" "$path"
  time=$((time + 86400 + 2 * 3600 + 7))
done

check "build from a folder" 0 - "" -- build -o tree.exe --stub stub.bin --payload tree --config config.xml --no-lpk
check "cat of the packed zip" 0 - "" -- cat tree.exe zip
cp out.txt tree.zip
expect_true "the zip holds the folder's entries in byte order" cmp -s <(unzip -Z1 tree.zip) <(printf '%s\n' \
  Zebra.txt docs/ docs/deep/ docs/deep/big.txt "docs/résumé.txt" empty/ readme.txt run.sh zero.bin "ünï.txt")
expect_true "the zip's CRCs match" unzip -tqq tree.zip
rm -rf unpacked && unzip -q tree.zip -d unpacked
expect_true "the unpacked zip equals the folder" diff -r tree unpacked
# Names, times and (natively) permission bits of everything below the folder.
attributes() {
  local format='%P %Ts %m\n'
  $windows && format='%P %Ts\n'
  (cd "$1" && find . -mindepth 1 -printf "$format" | sort)
}
expect_true "times and modes survive" cmp -s <(attributes tree) <(attributes unpacked)
expect_true "verify accepts the package" "${sfxpack[@]}" verify tree.exe zip > /dev/null

# Failures name the file and the problem, exit non-zero and leave no output behind.
printf 'keep me' > existing.exe

# The package only ever replaces a regular file: whatever else the output names stays as it is,
# links included (neither replaced nor written through).
mkdir out-folder
mkfifo out-fifo
ln -s out-folder out-folder-link
outputs=(
  # output | stderr glob
  "out-folder|sfxpack: out-folder: is a folder, not a file"
  "out-fifo|sfxpack: out-fifo: is not a regular file (a device, pipe or socket)"
  "out-folder-link|sfxpack: out-folder-link: is a symbolic link or junction, which is not replaced*"
)
if $windows; then
  outputs+=("NUL|sfxpack: NUL: is not a regular file (a device, pipe or socket)")
else
  # Wine shows a link to a file as the file itself.
  ln -s existing.exe out-file-link
  ln -s nowhere out-dangling
  outputs+=(
    "out-file-link|sfxpack: out-file-link: is a symbolic link or junction*"
    "out-dangling|sfxpack: out-dangling: is a symbolic link or junction*"
  )
  # A device node, where the system lets us make one (as root).
  if mknod out-device c 1 3 2>/dev/null; then
    outputs+=("out-device|sfxpack: out-device: is not a regular file (a device, pipe or socket)")
  fi
fi
for output in "${outputs[@]}"; do
  check "output refused: ${output%%|*}" 1 - "${output#*|}" -- \
    build -o "${output%%|*}" --stub stub.bin --payload tree --config config.xml --no-lpk
done
outputs_unchanged() {
  [ -d out-folder ] && [ -z "$(ls out-folder)" ] && [ -p out-fifo ] &&
    [ "$(readlink out-folder-link)" = out-folder ] || return 1
  $windows && return 0
  [ "$(readlink out-file-link)" = existing.exe ] && [ "$(readlink out-dangling)" = nowhere ] &&
    [ ! -e nowhere ] && { [ ! -e out-device ] || [ -c out-device ]; }
}
expect_true "refused outputs are left as they were" outputs_unchanged

# Folders the installer could not recreate as they are; each would otherwise pack fine.
make_refused() {
  local folder=$1
  mkdir -p "$folder/sub"
  printf 'fine\n' > "$folder/fine.txt"
}
make_refused linked && ln -s sub linked/alias
make_refused cased && : > cased/sub/Read.me && : > cased/sub/read.ME
make_refused device && : > device/sub/aux.txt
make_refused colon && : > colon/a:b
make_refused lock-name && : > lock-name/.SFX-setup.lock
mkdir -p no-files/a/b no-files/c
refusals=(
  # folder | stderr glob
  "linked|sfxpack: linked?alias: is a symbolic link or junction*"
  "cased|sfxpack: cased?sub: 'Read.me' and 'read.ME' differ only in letter case*"
  "device|sfxpack: device?sub?aux.txt: Windows cannot create a file or folder named 'aux.txt'*"
  "colon|sfxpack: colon?a:b: Windows cannot create a file or folder named 'a:b'*"
  "lock-name|sfxpack: lock-name?.SFX-setup.lock: the name '.SFX-setup.lock' is taken by the file through which the installer locks*"
  "no-files|sfxpack: no-files: the payload folder holds no file"
  "no-such-folder|sfxpack: no-such-folder: cannot list the folder*"
)
# Wine shows links to files and special files as plain files, and a POSIX name with a
# backslash as two names; these run natively only.
if ! $windows; then
  make_refused file-linked && ln -s fine.txt file-linked/sub/alias.txt
  make_refused special && mkfifo special/sub/pipe
  make_refused backslash && : > 'backslash/a\b'
  refusals+=(
    "file-linked|sfxpack: file-linked/sub/alias.txt: is a symbolic link or junction*"
    "special|sfxpack: special/sub/pipe: is neither a file nor a folder*"
    "backslash|sfxpack: backslash/a?b: the name 'a?b' holds a backslash*"
  )
fi
for refusal in "${refusals[@]}"; do
  folder=${refusal%%|*}
  check "payload refused: $folder" 1 - "${refusal#*|}" -- \
    build -o existing.exe --stub stub.bin --payload "$folder" --config config.xml --no-lpk
done
# A package written into the folder it packs would carry the one it replaces, however the paths
# reach the folder: another spelling, a link to it or below it, the folder given through a link.
ln -s tree tree-link
ln -s tree/docs docs-link
insides=(
  # output | payload
  "tree/../tree/new.exe|tree/"
  "tree-link/new.exe|tree"
  "docs-link/new.exe|tree"
  "tree/docs/deep/new.exe|tree-link"
)
if $windows; then
  # Windows finds names whatever their letter case.
  insides+=("TREE/new.exe|tree")
else
  # POSIX takes ".." after a link from where the link leads: into the payload folder here.
  insides+=("docs-link/../new.exe|tree")
fi
for inside in "${insides[@]}"; do
  output=${inside%%|*} payload=${inside#*|}
  check "output inside the payload folder: $output" 1 - "sfxpack: $output: lies inside the payload folder $payload" -- \
    build -o "$output" --stub stub.bin --payload "$payload" --config config.xml --no-lpk
done
expect_true "nothing written inside the payload folder" \
  test -z "$(find tree -name 'new.exe*')"
check "output in a missing folder" 1 - "sfxpack: no-folder/new.exe: cannot resolve the folder it goes in*" -- \
  build -o no-folder/new.exe --stub stub.bin --payload tree --config config.xml --no-lpk
check "output beside the payload folder, through a link" 0 - "" -- \
  build -o tree-link/../beside.exe --stub stub.bin --payload tree --config config.xml --no-lpk
# An output that is one of the build's own inputs would replace it with the package: refused
# before anything is written, however the paths reach the file (the same name, another
# spelling, a link to it, a second hard link), naming both. A payload file counts too.
mkdir -p own/sub
cp stub.bin payload.zip config.xml pack.lpk logo.bmp desc_en.rtf own/
cp stub.bin own/icon.ico  # nothing is read before the check
ln own/config.xml own/hard.xml
ln -s pack.lpk own/lpk-link
ln tree/readme.txt own/readme-link.exe
owns=(
  # output | options after the base ones | the input named
  "own/stub.bin|--stub own/stub.bin|--stub own/stub.bin"
  "own/payload.zip|--zip own/payload.zip|--zip own/payload.zip"
  "own/config.xml|--config own/config.xml|--config own/config.xml"
  "own/pack.lpk|--lpk own/pack.lpk|--lpk own/pack.lpk"
  "own/logo.bmp|--logo own/logo.bmp|--logo own/logo.bmp"
  "own/icon.ico|--icon own/icon.ico|--icon own/icon.ico"
  "own/desc_en.rtf|--desc en=own/desc_en.rtf|--desc en=own/desc_en.rtf"
  "own/sub/../config.xml|--config own/config.xml|--config own/config.xml"
  "own/hard.xml|--config own/config.xml|--config own/config.xml"
  "own/pack.lpk|--lpk own/lpk-link|--lpk own/lpk-link"
  "own/readme-link.exe|--payload tree|tree?readme.txt in the payload folder"
)
for own in "${owns[@]}"; do
  IFS='|' read -r output options input <<< "$own"
  # The fixtures fill in what the case does not give.
  args=()
  [[ "$options" == *--stub* ]] || args+=(--stub stub.bin)
  [[ "$options" == *--zip* || "$options" == *--payload* ]] || args+=(--zip payload.zip)
  [[ "$options" == *--config* ]] || args+=(--config config.xml)
  [[ "$options" == *--lpk* ]] || args+=(--no-lpk)
  # shellcheck disable=SC2086
  check "output is an input: $output, $options" 1 - \
    "sfxpack: $output: is the same file as $input; the package would replace one of its own inputs" -- \
    build -o "$output" "${args[@]}" $options
done
own_unchanged() {
  local file
  for file in stub.bin payload.zip config.xml pack.lpk logo.bmp desc_en.rtf; do
    cmp -s "own/$file" "$file" || return 1
  done
  cmp -s own/icon.ico stub.bin && cmp -s own/hard.xml config.xml &&
    cmp -s own/readme-link.exe tree/readme.txt && [ -z "$(find own -name '*.tmp*')" ]
}
expect_true "inputs named as the output are left as they were" own_unchanged
check "missing zip" 1 - "sfxpack: missing.zip: cannot open*" -- \
  build -o existing.exe --stub stub.bin --zip missing.zip --config config.xml --no-lpk
check "zip that is not a zip" 1 - "sfxpack: notzip.zip: not a zip archive*" -- \
  build -o existing.exe --stub stub.bin --zip notzip.zip --config config.xml --no-lpk
check "missing stub" 1 - "sfxpack: nostub.bin: cannot open*" -- \
  build -o existing.exe --stub nostub.bin --zip payload.zip --config config.xml --no-lpk
check "stub too large for the container search" 1 - "sfxpack: huge-stub.bin: *" -- \
  build -o existing.exe --stub huge-stub.bin --zip payload.zip --config config.xml --no-lpk

# The stub must be our setup program for x86-64; the POSIX stub (ELF) is as good as the Windows
# one. Anything else is refused before anything is written, a device or a pipe without being read.
make_elf posix-stub
check "an ELF stub" 0 - "" -- build -o elf.pkg --stub posix-stub --zip payload.zip --config config.xml --no-lpk
mkfifo stub-fifo
: > empty.bin
make_pe i386.exe 014c
make_pe dll.exe 8664 2022
make_pe pe32.exe 8664 0022 010b
make_pe unmarked.exe 8664 0022 020b ""
make_elf arm64 00b7
make_elf unmarked-elf 003e ""
# A signed stub: its certificate table (the fifth data directory) is 8 bytes at 1,000.
make_pe signed.exe && put signed.exe 296 e8 03 00 00 08 00 00 00
# A finished package, and one beyond the size of any stub (the zip block holds 9 MB of zeros
# before the archive, as a zip may).
{ head -c 9000000 /dev/zero; cat payload.zip; } > large.zip
check "a large package" 0 - "" -- build -o large.exe --stub stub.bin --zip large.zip --config config.xml --no-lpk
stubs=(
  # stub | stderr glob
  "stub-fifo|sfxpack: stub-fifo: is not a regular file (a device, pipe or socket)"
  "empty.bin|sfxpack: empty.bin: is empty, not a program; --stub takes sfx-setup.exe or sfx-setup"
  "config.xml|sfxpack: config.xml: is not a program (neither a Windows nor an ELF executable)*"
  "i386.exe|sfxpack: i386.exe: is a Windows program for another machine (0x014C), not x86-64*"
  "dll.exe|sfxpack: dll.exe: is a DLL or an object file, not a Windows program*"
  "pe32.exe|sfxpack: pe32.exe: is not a 64-bit (PE32+) Windows program*"
  "unmarked.exe|sfxpack: unmarked.exe: is not our setup program (it lacks the marker*"
  "arm64|sfxpack: arm64: is an ELF program for another machine (183), not x86-64*"
  "unmarked-elf|sfxpack: unmarked-elf: is not our setup program*"
  "signed.exe|sfxpack: signed.exe: carries an Authenticode signature, which the package would break*"
  # The installer would open the container the stub carries, not the new one.
  "pkg.exe|sfxpack: pkg.exe: is a finished package (it already carries a container: config, lpk, logo, desc_en, zip)*"
  "large.exe|sfxpack: large.exe: is a finished package (it already carries a container: config, zip)*"
)
if $windows; then
  stubs+=("NUL|sfxpack: NUL: is not a regular file (a device, pipe or socket)")
else
  stubs+=("/dev/zero|sfxpack: /dev/zero: is not a regular file (a device, pipe or socket)")
fi
for stub in "${stubs[@]}"; do
  check "stub refused: ${stub%%|*}" 1 - "${stub#*|}" -- \
    build -o existing.exe --stub "${stub%%|*}" --zip payload.zip --config config.xml --no-lpk
done
# sfxpack looks for the marker without holding it, or it would pass for a stub itself.
expect_true "sfxpack does not carry the marker" eval '! grep -qF "$stub_marker" "${sfxpack[-1]}"'
# Branding needs the Windows stub's resources and a sound icon; the real stub is branded in
# tests/sfxpack. Nothing is written when it fails.
printf '\0\0\2\0\1\0' > pointer.cur
# An icon whose one picture of 100 bytes is a PNG signature and zeros.
{ printf '\0\0\1\0\1\0\20\20\0\0\1\0\40\0\144\0\0\0\26\0\0\0\211PNG\r\n\32\n'; head -c 92 /dev/zero; } > png-cut.ico
branding=(
  # arguments | stderr glob
  "--stub stub.bin --icon config.xml|sfxpack: config.xml: not an icon file (.ico)"
  "--stub stub.bin --icon pointer.cur|sfxpack: pointer.cur: a cursor (.cur), not an icon"
  "--stub stub.bin --icon empty.bin|sfxpack: empty.bin: the file is empty"
  "--stub stub.bin --icon png-cut.ico|sfxpack: png-cut.ico: picture 1 is a PNG without its header chunk (IHDR)"
  "--stub stub.bin --version-info Product=Tool|sfxpack: --version-info: 'Product' is not a version string this sets (ProductName, FileDescription, *"
  "--stub stub.bin --version-info FileVersion=1.x|sfxpack: --version-info: FileVersion '1.x' is not one to four numbers from 0 to 65535 separated by dots"
  "--stub posix-stub --version-info ProductName=Tool|sfxpack: posix-stub: --icon and --version-info need the Windows stub (sfx-setup.exe)*"
  "--stub stub.bin --version-info ProductName=Tool|sfxpack: stub.bin: cannot rebuild its resources: it has no resource section"
)
for case in "${branding[@]}"; do
  # shellcheck disable=SC2086
  check "branding refused: ${case%%|*}" 1 - "${case#*|}" -- \
    build -o existing.exe ${case%%|*} --zip payload.zip --config config.xml --no-lpk
done
check "version-info without a value" 64 - "sfxpack: build: --version-info takes <key>=<value>, not 'ProductName'*" -- \
  build -o x.exe --zip payload.zip --config config.xml --version-info ProductName
check "logo that is not a bitmap" 1 - "sfxpack: config.xml: not a BMP picture*" -- \
  build -o existing.exe --stub stub.bin --zip payload.zip --config config.xml --logo config.xml --no-lpk
check "empty config" 1 - "sfxpack: empty.xml: *empty*" -- \
  build -o existing.exe --stub stub.bin --zip payload.zip --config empty.xml --no-lpk
check "configuration that is broken XML" 1 - "sfxpack: broken.xml: not well-formed XML: line 3, column *" -- \
  build -o existing.exe --stub stub.bin --zip payload.zip --config broken.xml
check "XML configuration without entries" 1 - "sfxpack: noentries.xml: the XML configuration holds no entry*" -- \
  build -o existing.exe --stub stub.bin --zip payload.zip --config noentries.xml
check "configuration without a key=value line" 1 - "sfxpack: nolines.txt: no entry*" -- \
  build -o existing.exe --stub stub.bin --zip payload.zip --config nolines.txt
check "set key that cannot be an XML name" 1 - "sfxpack: --set: configuration key '1st' cannot be written as XML*" -- \
  build -o existing.exe --stub stub.bin --zip payload.zip --set 1st=x
check "language pack that is broken XML" 1 - "sfxpack: badpack.lpk: not well-formed XML: line 3, column 1: end tag *" -- \
  build -o existing.exe --stub stub.bin --zip payload.zip --config config.xml --lpk badpack.lpk
check "language pack without languages" 1 - "sfxpack: nolang.lpk: the language pack holds no language*" -- \
  build -o existing.exe --stub stub.bin --zip payload.zip --config config.xml --lpk nolang.lpk
expect_true "a failed build keeps the existing output" cmp -s existing.exe <(printf 'keep me')
expect_true "a failed build leaves no temporary file" test -z "$(ls | grep -E '\.tmp|\.scratch')"

# Where build finds its stub without --stub: beside sfxpack, then in the share/sfxkit/ folder of
# its installation; the Windows stub unless --target posix. sfxpack is copied into such a layout
# with stand-in stubs, whose first bytes in the package tell which one was taken.
mkdir -p prefix/bin prefix/share/sfxkit
cp "${sfxpack[-1]}" prefix/bin/
moved=("${sfxpack[@]:0:${#sfxpack[@]}-1}" "prefix/bin/$(basename "${sfxpack[-1]}")")
set_built=(--zip payload.zip --set program_name=Searched --no-lpk)
run_moved() { timeout 300 "${moved[@]}" "$@" > out.txt 2> err.txt; }
run_moved build -o found.exe "${set_built[@]}"
expect_true "no stub anywhere: build says where it looked and how to name one" \
  grep -q "^sfxpack: build: no Windows stub (sfx-setup.exe): looked for .*prefix.bin.sfx-setup.exe and .*prefix.share.sfxkit.sfx-setup.exe; name one with --stub <file> (bash scripts/build.sh windows makes build-win/apps/sfx-setup/sfx-setup.exe), or make a package for Linux with --target posix" err.txt
run_moved build -o found.exe --target posix "${set_built[@]}"
expect_true "no POSIX stub either" grep -q "^sfxpack: build: no POSIX stub (sfx-setup): looked for .*; name one with --stub <file> (bash scripts/build.sh native makes build/apps/sfx-setup/sfx-setup)" err.txt
make_pe prefix/share/sfxkit/sfx-setup.exe
make_elf prefix/share/sfxkit/sfx-setup
stub_kind() { head -c 2 "$1" | od -An -c | tr -d ' '; }  # MZ or 177E
expect_true "the Windows stub from share/sfxkit by default" \
  eval 'run_moved build -o found.exe "${set_built[@]}" && [ "$(stub_kind found.exe)" = MZ ]'
expect_true "the POSIX stub with --target posix" \
  eval 'run_moved build -o found.pkg --target posix "${set_built[@]}" && [ "$(stub_kind found.pkg)" = 177E ]'
make_pe prefix/bin/sfx-setup.exe && printf 'beside' >> prefix/bin/sfx-setup.exe
expect_true "a stub beside sfxpack comes first" \
  eval 'run_moved build -o found.exe "${set_built[@]}" && cmp -s <(head -c 1006 found.exe) prefix/bin/sfx-setup.exe'
check "--target against the stub named" 1 - "sfxpack: stub.bin: is the Windows stub, but --target is posix" -- \
  build -o x.exe --stub stub.bin --target posix "${set_built[@]}"
check "--target takes windows or posix" 64 - "sfxpack: build: --target takes windows or posix, not 'linux'*" -- \
  build -o x.exe --target linux "${set_built[@]}"

# Help goes to standard output and exits 0; the version too.
check "sfxpack --help" 0 "$expected/help.txt" "" -- --help
check "sfxpack -h" 0 "$expected/help.txt" "" -- -h
check "sfxpack build --help" 0 "$expected/help-build.txt" "" -- build --help
check "help wins over other options" 0 "$expected/help-build.txt" "" -- build -o x.exe -h
for command in lint list cat verify; do
  check "sfxpack $command --help" 0 - "" -- "$command" --help
  expect_true "$command --help starts with its usage" grep -q "^usage: sfxpack $command " out.txt
  cp out.txt "help-$command.txt"
done
expect_true "every help fits an 80-column terminal" \
  test -z "$(tr -d '\r' < <(cat "$expected"/help*.txt help-*.txt) | awk 'length($0) > 79')"
check "sfxpack --version" 0 - "" -- --version
expect_true "the version is a version number" grep -qxE 'sfxpack [0-9]+\.[0-9]+\.[0-9]+' <(tr -d '\r' < out.txt)
check "list without its header" 0 - "" -- list --no-header pkg.exe
expect_true "--no-header leaves out the first line only" cmp -s <(tail -n +2 "$expected/list.txt") out.txt

# The checks of lint, at build time as warnings, with --strict as errors. The pictures: one
# compressed with RLE (which the wizard cannot draw) and one that makes the window taller than
# a 1366 x 768 screen.
make_bmp() {  # make_bmp <file> <width> <height> <compression>: 8 bits per pixel, grey palette
  python3 - "$@" <<'PY'
import struct, sys
path, width, height, compression = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
palette = b''.join(bytes((i, i, i, 0)) for i in range(256))
if compression == 1:  # RLE8: each row one run, then end of line; end of bitmap
    rows = b''.join(bytes((min(width, 255), 7, 0, 0)) for _ in range(height)) + b'\0\1'
else:
    rows = (bytes(width) + bytes(-width % 4)) * height
offset = 14 + 40 + len(palette)
header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, compression, len(rows), 0, 0, 256, 0)
open(path, 'wb').write(b'BM' + struct.pack('<IHHI', offset + len(rows), 0, 0, offset) + header + palette + rows)
PY
}
make_bmp rle.bmp 200 300 1
make_bmp tall.bmp 200 700 0
make_bmp fine.bmp 163 314 0
printf '%s\r\n' 'progam_name=Tool' 'Language=en' 'archive_id=12a' 'name_from_exe=yes' \
  'details_labels=a;b;c;d;e;f' 'campaign=spring' 'x_campaign=spring' > mistakes.cfg
check "build warns of every mistake" 0 - "sfxpack: warning: mistakes.cfg: setting 'progam_name': *" -- \
  build -o Setup.exe --stub stub.bin --zip payload.zip --config mistakes.cfg --lpk partial.lpk \
  --logo rle.bmp --desc en=desc_en.rtf --desc english=desc_en.rtf
tr -d '\r' < err.txt > build-warnings.txt
check "lint finds the same" 1 "$expected/lint-mistakes.txt" "" -- lint Setup.exe
expect_true "build's warnings are lint's findings, named by file" \
  test "$(wc -l < build-warnings.txt)" = "$(wc -l < "$expected/lint-mistakes.txt")"
check "build warns of a language the pack lacks, a logo too tall" 0 - "*" -- \
  build -o Tall.exe --stub stub.bin --zip payload.zip --set program_name=Tall \
  --set language=english --logo tall.bmp --desc de=desc_en.rtf
check "lint of the language and the logo" 1 "$expected/lint-language-logo.txt" "" -- lint Tall.exe
check "a clean package" 0 - "" -- build -o Clean.exe --stub stub.bin --zip payload.zip \
  --set program_name=Clean --set language=en --logo fine.bmp --desc en=desc_en.rtf
check "lint of a clean package says nothing" 0 - "" -- lint Clean.exe
printf 'keep me' > strict.exe
check "--strict makes the warnings errors and writes nothing" 1 - \
  "sfxpack: error: --set progam_name: *"$'\n'"sfxpack: build: --strict: 2 warnings, so no package was written" -- \
  build -o strict.exe --stub stub.bin --zip payload.zip --set progam_name=Tool --set language=english --strict
expect_true "--strict kept the existing file" cmp -s strict.exe <(printf 'keep me')
check "lint of a file without container" 2 - "sfxpack: stub.bin: no container header found*" -- lint stub.bin
check "lint without a package" 64 - "sfxpack: lint takes one package"$'\n'"sfxpack: see 'sfxpack lint --help'" -- lint

# Command-line mistakes.
check "no command" 64 - "usage:*" --
check "unknown command" 64 - "sfxpack: unknown command 'pack'"$'\n'"sfxpack: see 'sfxpack --help'" -- pack
check "a misspelt command" 64 - "sfxpack: unknown command 'buidl'; did you mean 'build'?*" -- buidl
check "a misspelt option" 64 - "sfxpack: build: unknown option '--ouput'*"$'\n'"sfxpack: see 'sfxpack build --help'" -- \
  build --ouput x.exe --zip payload.zip --config config.xml
check "a misspelt option, near one" 64 - "sfxpack: build: unknown option '--paylod'; did you mean '--payload'?*" -- \
  build -o x.exe --paylod tree --config config.xml
check "a value without its option" 64 - "sfxpack: build: unknown option 'tree'; options start with '-'*" -- \
  build -o x.exe tree --config config.xml
check "build without output" 64 - "sfxpack: build: -o <out> is required*" -- build --zip payload.zip --config config.xml
check "build without payload" 64 - "sfxpack: build: --payload <dir> or --zip <file> is required*" -- \
  build -o x.exe --config config.xml
check "payload and zip together" 64 - "sfxpack: build: --payload and --zip exclude each other*" -- \
  build -o x.exe --payload tree --zip payload.zip --config config.xml
check "lpk and no-lpk together" 64 - "sfxpack: build: --lpk and --no-lpk exclude each other*" -- \
  build -o x.exe --zip payload.zip --config config.xml --lpk pack.lpk --no-lpk
check "set without a key" 64 - "sfxpack: build: --set takes <key>=<value>, not '=x'*" -- \
  build -o x.exe --zip payload.zip --set =x
check "desc without a code" 64 - "sfxpack: build: --desc takes <code>=<file>*" -- \
  build -o x.exe --zip payload.zip --config config.xml --desc desc_en.rtf
check "option without its value" 64 - "sfxpack: build: --zip needs a value*" -- build -o x.exe --zip
check "output to standard output" 64 - "sfxpack: build: -o -: the package cannot go to standard output*" -- \
  build -o - --stub stub.bin --zip payload.zip --config config.xml
expect_true "nothing written for -o -" test ! -e ./-
check "list of a file without container" 1 - "sfxpack: stub.bin: no container header found*" -- list stub.bin
check "list of a missing file" 1 - "sfxpack: nothing.exe: cannot open*" -- list nothing.exe
check "verify of a file without container" 2 - "sfxpack: stub.bin: no container header found*" -- verify stub.bin

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
