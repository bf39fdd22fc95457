#!/usr/bin/env bash
# The Windows stub branded by sfxpack build --icon and --version-info, read back by wrestool
# (icoutils) and by a Windows program under Wine (GetFileVersionInfoW, LoadImageW,
# CheckSumMappedFile), then installed. The icon is also compared with what the toolchain's own
# resource compiler makes of the same file.
# Usage: branding_test.sh <work-folder> <wine runner> <sfxpack.exe> <sfx-setup.exe>
#                         <resource_probe.exe> <windres> <C compiler>
set -uo pipefail
work=$1 wine=$2 sfxpack=$3 stub=$4 probe=$5 windres=$6 cc=$7
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work/payload" && cd "$work" || exit 1
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED $*"; }
expect() { local name=$1; shift; if "$@"; then pass; else fail "$name"; fi; }
unset HTTP_PROXY no_proxy NO_PROXY
export http_proxy=http://127.0.0.1:9  # the package check finds no service, and passes

python3 "$here/mkicon.py" . || exit 1
printf 'hello\n' > payload/readme.txt
version=(--version-info "ProductName=Acme Tool" --version-info "FileDescription=Acme Tool setup"
         --version-info "CompanyName=ООО Ромашка" --version-info FileVersion=1.2.3.4
         --version-info "ProductVersion=2.5 beta" --version-info "LegalCopyright=© 2024 Acme")
"$wine" "$sfxpack" build -o branded.exe --stub "$stub" --payload payload --set program_name=Acme \
  --icon brand.ico "${version[@]}" > /dev/null 2> err.txt || fail "build: $(cat err.txt)"

# wrestool puts the group and its pictures back together as an icon file (padded with zeros at
# its end): the one given, as from a program whose icon the resource compiler made.
printf '1 ICON "brand.ico"\n' > reference.rc
printf 'int main(void) { return 0; }\n' > reference.c
"$windres" reference.rc -O coff -o reference.o && "$cc" reference.c reference.o -o reference.exe ||
  fail "the reference program could not be made"
expect "wrestool lists the icon group, its pictures, the version and the manifest" \
  test "$(wrestool -l branded.exe | sed 's/ \[.*//' | tr '\n' ';')" = \
  "--type=3 --name=1 --language=1033;--type=3 --name=2 --language=1033;--type=3 --name=3 --language=1033;--type=14 --name=1 --language=1033;--type=16 --name=1 --language=1033;--type=24 --name=1 --language=1033;"
expect "wrestool gives back the icon file" \
  cmp <(wrestool -x --type=14 --name=1 branded.exe | head -c "$(stat -c %s brand.ico)") brand.ico
expect "the icon as the resource compiler stores it" \
  cmp <(wrestool -x --type=14 --name=1 branded.exe) <(wrestool -x --type=14 --name=1 reference.exe)
for name in 1 2 3; do
  expect "picture $name as the resource compiler stores it" \
    cmp <(wrestool -x --raw --type=3 --name=$name branded.exe) \
        <(wrestool -x --raw --type=3 --name=$name reference.exe)
done
expect "the manifest is the stub's" \
  cmp <(wrestool -x --raw --type=24 branded.exe) <(wrestool -x --raw --type=24 "$stub")

# What Windows reads: the strings, the fixed versions, each size of the icon from its own
# picture (the 16-pixel bitmap is blue, the 48-pixel PNG green), and a checksum that is right.
"$wine" "$probe" branded.exe 2>/dev/null | tr -d '\r' > probe.txt
expect "the version strings as Windows reads them" test "$(head -7 probe.txt)" = "$(printf '%s\n' \
  "ProductName=Acme Tool" "FileDescription=Acme Tool setup" "CompanyName=ООО Ромашка" \
  "FileVersion=1.2.3.4" "ProductVersion=2.5 beta" "LegalCopyright=© 2024 Acme" \
  "fixed 1.2.3.4 2.5.0.0")"
expect "LoadImageW finds each picture" test "$(sed -n 8,9p probe.txt)" = \
  "$(printf '%s\n' "icon 16: 16x16 0,0,255" "icon 48: 48x48 0,200,0")"
read -r _ in_header computed < <(sed -n 10p probe.txt)
expect "the checksum is the image's ($in_header, computed $computed)" \
  test -n "$in_header" -a "$in_header" = "$computed"

# The resource section grew by the 256-pixel picture: the relocations behind it moved, and the
# branded package still runs and installs.
"$wine" branded.exe /S "/D=Z:${work//\//\\}\\out" > /dev/null 2> install-err.txt
code=$?
expect "the branded package installs (exit $code: $(tr -d '\r' < install-err.txt))" \
  test "$code" = 0 -a "$(cat out/readme.txt 2>/dev/null)" = hello
expect "the package verifies" "$wine" "$sfxpack" verify branded.exe > /dev/null

# Icons Windows could not load are refused, naming the file; nothing is written.
for bad in "cut.ico|the icon file is cut short*|picture 3 lies beyond the end of the file*" \
           "pointer.cur|a cursor (.cur), not an icon"; do
  IFS='|' read -r file want1 want2 <<< "$bad"
  "$wine" "$sfxpack" build -o refused.exe --stub "$stub" --payload payload --set a=b \
    --icon "$file" > /dev/null 2> err.txt
  code=$? err=$(tr -d '\r' < err.txt)
  # shellcheck disable=SC2053
  if [ "$code" = 1 ] && { [[ "$err" == "sfxpack: $file: "$want1 ]] ||
                          [[ "$err" == "sfxpack: $file: "${want2:-$want1} ]]; } && [ ! -e refused.exe ]; then
    pass
  else
    fail "icon $file: exit $code, '$err'"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
