#!/usr/bin/env bash
# A package signed with Authenticode (osslsigncode, with a throw-away certificate made here by
# openssl): the signature verifies, sfxpack verify finds its table consistent, and the signed
# package installs under Wine and natively (the native core reading the same file), since the
# container is read within its blocks and never from the file's end. A payload byte changed
# after signing breaks the signature; bytes appended after it are reported.
# Usage: signing_test.sh <work-folder> <wine runner> <sfxpack.exe> <sfx-setup.exe>
#                        <native install_probe> <native sfxpack>
# Exits 77 (skipped) when the native build is missing, after running everything else.
set -uo pipefail
work=$1 wine=$2 sfxpack=$3 stub=$4 native_install=$5 native_sfxpack=$6
rm -rf "$work" && mkdir -p "$work/payload/docs" && cd "$work" || exit 1
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED $*"; }
expect() { local name=$1; shift; if "$@"; then pass; else fail "$name"; fi; }
unset HTTP_PROXY no_proxy NO_PROXY
export http_proxy=http://127.0.0.1:9  # the package check finds no service, and passes
windows_path() { echo "Z:${1//\//\\}"; }

printf 'hello\n' > payload/readme.txt
head -c 300000 /dev/urandom > payload/docs/data.bin
"$wine" "$sfxpack" build -o package.exe --stub "$stub" --payload payload \
  --set program_name=Signed > /dev/null 2> err.txt || fail "build: $(cat err.txt)"

# The publisher's certificate, valid for code signing, and the signature.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=sfxkit test publisher" -addext "extendedKeyUsage=codeSigning" 2> /dev/null ||
  fail "openssl could not make the certificate"
sign() {  # sign <in> <out>
  osslsigncode sign -certs cert.pem -key key.pem -n "Signed setup" -h sha256 -in "$1" -out "$2" \
    > sign.txt 2>&1 || fail "osslsigncode sign $1: $(cat sign.txt)"
}
sign package.exe signed.exe
verify_signature() { osslsigncode verify -CAfile cert.pem -in "$1" > verify.txt 2>&1; }
expect "osslsigncode verifies the signed package" verify_signature signed.exe

"$wine" "$sfxpack" verify signed.exe > report.txt 2>&1
code=$?
expect "sfxpack verify: the blocks and a consistent signature table (exit $code)" \
  test "$code $(tr -d '\r' < report.txt | tr '\t\n' ' ;')" = \
  "0 config OK;lpk not checked (no CRC flag);zip OK;signature Authenticode, 1 entry, table consistent with the file;"
"$wine" "$sfxpack" verify package.exe > report.txt 2>&1
expect "sfxpack verify: the unsigned package" grep -q $'^signature\tnone\r*$' report.txt

"$wine" signed.exe /S "/D=$(windows_path "$work/wine-out")" > /dev/null 2> err.txt
code=$?
expect "the signed package installs under Wine (exit $code: $(tr -d '\r' < err.txt))" \
  test "$code" = 0
expect "what Wine installed is the payload" diff -r payload wine-out

native=false
if [ -x "$native_install" ] && [ -x "$native_sfxpack" ]; then
  native=true
  "$native_install" signed.exe native-out > /dev/null 2> err.txt
  code=$?
  expect "the signed package installs natively (exit $code: $(cat err.txt))" test "$code" = 0
  expect "what was installed natively is the payload" diff -r payload native-out
  expect "native sfxpack verify agrees" cmp <("$native_sfxpack" verify signed.exe) \
    <("$wine" "$sfxpack" verify signed.exe 2>/dev/null | tr -d '\r')
fi

# One byte of the payload changed after signing: the signature fails, and so does the CRC.
read -r zip_pos zip_size < <("$wine" "$sfxpack" list signed.exe 2>/dev/null | tr -d '\r' |
                              awk '$1 == "zip" { print $2, $3 }')
cp signed.exe tampered.exe
pos=$((zip_pos + zip_size / 2))
byte=$(od -An -tu1 -j "$pos" -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of=tampered.exe bs=1 seek="$pos" conv=notrunc status=none
expect "osslsigncode rejects the changed payload" eval '! verify_signature tampered.exe'
expect "the digest is what fails" grep -q "MISMATCH" verify.txt
"$wine" "$sfxpack" verify tampered.exe > report.txt 2>&1
code=$?
expect "sfxpack verify finds the changed byte (exit $code)" \
  test "$code $(grep -c $'^zip\tCRC MISMATCH' report.txt)" = "1 1"

# Bytes appended after the signature: the table no longer ends the file.
{ cat signed.exe; printf 'appended'; } > appended.exe
"$wine" "$sfxpack" verify appended.exe > report.txt 2>&1
code=$?
expect "sfxpack verify reports bytes after the signature (exit $code)" \
  test "$code $(grep -c $'^signature\tTABLE INCONSISTENT: the certificate table .* ends at .*, the file at' report.txt)" = "1 1"

# A signed stub cannot take a container, nor can a signed package be a stub.
sign "$stub" signed-stub.exe
for refused in "signed-stub.exe|carries an Authenticode signature" "signed.exe|is a finished package"; do
  "$wine" "$sfxpack" build -o refused.exe --stub "${refused%%|*}" --payload payload --set a=b \
    > /dev/null 2> err.txt
  code=$?
  expect "stub refused: ${refused%%|*} (exit $code)" \
    eval 'test "$code" = 1 && grep -q "${refused#*|}" err.txt && test ! -e refused.exe'
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] || exit 1
$native || { echo "native build missing: the native install was not tried"; exit 77; }
