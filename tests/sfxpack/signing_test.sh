#!/usr/bin/env bash
# A package signed with Authenticode (osslsigncode, with a throw-away certificate made here by
# openssl): the signature verifies, sfxpack verify finds that it covers the file, and the signed
# package installs under Wine and natively (the native core reading the same file), since the
# container is read within its blocks and never from the file's end. What changes a signed
# package or hides bytes in it is found by sfxpack verify: a payload changed after signing (its
# CRCs recomputed, so that only the digest tells), a zip hidden in the certificate table, a
# byte appended; SHA-1, SHA-256 and dual (nested) signatures. Every verify runs with sfxpack.exe
# under Wine and, where the native build is there, with the native sfxpack, which must say the
# same.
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
native=false
[ -x "$native_install" ] && [ -x "$native_sfxpack" ] && native=true

printf 'hello\n' > payload/readme.txt
head -c 300000 /dev/urandom > payload/docs/data.bin
"$wine" "$sfxpack" build -o package.exe --stub "$stub" --payload payload \
  --set program_name=Signed > /dev/null 2> err.txt || fail "build: $(cat err.txt)"

# The publisher's certificate, valid for code signing, and the signature.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=sfxkit test publisher" -addext "extendedKeyUsage=codeSigning" 2> /dev/null ||
  fail "openssl could not make the certificate"
sign() {  # sign <in> <out> [digest] [more osslsigncode options]
  local in=$1 out=$2 digest=${3:-sha256}
  shift 3 2> /dev/null || shift $#
  osslsigncode sign -certs cert.pem -key key.pem -n "Signed setup" -h "$digest" "$@" \
    -in "$in" -out "$out" > sign.txt 2>&1 || fail "osslsigncode sign $in: $(cat sign.txt)"
}
verify_signature() { osslsigncode verify -CAfile cert.pem -in "$1" > verify.txt 2>&1; }
# verify <package>: sfxpack verify's exit code, its report in report.txt (without CRs); the
# native sfxpack must give the same report and code.
verify() {
  "$wine" "$sfxpack" verify "$1" 2> verify-err.txt | tr -d '\r' > report.txt
  local code=${PIPESTATUS[0]}
  if $native; then
    "$native_sfxpack" verify "$1" > native-report.txt 2> /dev/null
    local native_code=$?
    expect "native sfxpack verify $1 agrees (exit $native_code, $code)" \
      eval '[ "$native_code" = "$code" ] && cmp -s native-report.txt report.txt'
  fi
  return "$code"
}
# report: the report on one line, its lines separated by ';' and tabs shown as blanks.
report() { tr '\t\n' ' ;' < report.txt; }
blocks_ok="config OK;lpk not checked (no CRC flag);zip OK;"

sign package.exe signed.exe
expect "osslsigncode verifies the signed package" verify_signature signed.exe
verify signed.exe
code=$?
expect "sfxpack verify: the blocks and a signature that covers the file (exit $code: $(report))" \
  test "$code $(report)" = \
  "0 ${blocks_ok}signature Authenticode, 1 entry, SHA-256 digest matches the file, container signed, table consistent;"
verify package.exe
expect "sfxpack verify: the unsigned package" grep -q $'^signature\tnone$' report.txt

"$wine" signed.exe /S "/D=$(windows_path "$work/wine-out")" > /dev/null 2> err.txt
code=$?
expect "the signed package installs under Wine (exit $code: $(tr -d '\r' < err.txt))" \
  test "$code" = 0
expect "what Wine installed is the payload" diff -r payload wine-out
if $native; then
  "$native_install" signed.exe native-out > /dev/null 2> err.txt
  code=$?
  expect "the signed package installs natively (exit $code: $(cat err.txt))" test "$code" = 0
  expect "what was installed natively is the payload" diff -r payload native-out
fi

# One byte of the payload changed after signing: the signature fails, and so do the CRC and
# the digest.
read -r zip_pos zip_size < <("$wine" "$sfxpack" list signed.exe 2>/dev/null | tr -d '\r' |
                              awk '$1 == "zip" { print $2, $3 }')
cp signed.exe tampered.exe
pos=$((zip_pos + zip_size / 2))
byte=$(od -An -tu1 -j "$pos" -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of=tampered.exe bs=1 seek="$pos" conv=notrunc status=none
expect "osslsigncode rejects the changed payload" eval '! verify_signature tampered.exe'
expect "the digest is what fails" grep -q "MISMATCH" verify.txt
verify tampered.exe
code=$?
expect "sfxpack verify finds the changed byte (exit $code: $(report))" \
  test "$code $(grep -c $'^zip\tCRC MISMATCH' report.txt) $(grep -c $'^signature\tDIGEST MISMATCH: ' report.txt)" = "1 1 1"

# Another payload put in after signing, its CRCs right: two packages alike but for one byte of
# one file (stored zips, so that their sizes agree), the first one signed, then the second one's
# container put over the first one's. Only the digest tells, with each digest algorithm.
python3 - <<'EOF'
import zipfile
for name, text in (('a.zip', b'hello\n'), ('b.zip', b'jello\n')):
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_STORED) as archive:
        archive.writestr(zipfile.ZipInfo('readme.txt', (2024, 1, 1, 0, 0, 0)), text)
EOF
for name in a b; do
  "$wine" "$sfxpack" build -o "$name.exe" --stub "$stub" --zip "$name.zip" \
    --set program_name=Signed > /dev/null 2> err.txt || fail "build $name: $(cat err.txt)"
done
stub_size=$(wc -c < "$stub") package_size=$(wc -c < a.exe)
expect "the two packages differ in their container only" \
  eval '[ "$package_size" = "$(wc -c < b.exe)" ] && cmp -s <(head -c "$stub_size" a.exe) <(head -c "$stub_size" b.exe)'
for digest in sha1 sha256; do
  upper=$(echo "$digest" | tr a-z A-Z | sed 's/SHA/SHA-/')
  sign a.exe "a-$digest.exe" "$digest"
  verify "a-$digest.exe"
  code=$?
  expect "$digest: sfxpack verify accepts the signed package (exit $code: $(report))" \
    test "$code $(grep -c $'^signature\tAuthenticode, 1 entry, '"$upper"' digest matches the file' report.txt)" = "0 1"
  cp "a-$digest.exe" "swapped-$digest.exe"
  dd if=b.exe of="swapped-$digest.exe" bs=1 skip="$stub_size" seek="$stub_size" \
    count=$((package_size - stub_size)) conv=notrunc status=none
  expect "$digest: osslsigncode rejects the swapped payload" \
    eval '! verify_signature "swapped-$digest.exe" && grep -q MISMATCH verify.txt'
  verify "swapped-$digest.exe"
  code=$?
  expect "$digest: sfxpack verify finds the swapped payload (exit $code: $(report))" \
    test "$code $(grep -c 'CRC MISMATCH' report.txt) $(grep -c $'^signature\tDIGEST MISMATCH: the file\'s '"$upper"' digest is ' report.txt) $(wc -l < report.txt)" = "1 0 1 4"
done
# A dual signature: SHA-256 nested in SHA-1, both checked.
sign a-sha1.exe dual.exe sha256 -nest
expect "osslsigncode verifies the dual signature" verify_signature dual.exe
verify dual.exe
code=$?
expect "sfxpack verify checks both digests (exit $code: $(report))" \
  test "$code $(grep -c $'^signature\tAuthenticode, 1 entry, SHA-1 and SHA-256 digests match the file' report.txt)" = "0 1"
cp dual.exe swapped-dual.exe
dd if=b.exe of=swapped-dual.exe bs=1 skip="$stub_size" seek="$stub_size" \
  count=$((package_size - stub_size)) conv=notrunc status=none
verify swapped-dual.exe
code=$?
expect "sfxpack verify finds the swapped payload under both digests (exit $code: $(report))" \
  test "$code $(grep -c $'^signature\tDIGEST MISMATCH: ' report.txt)" = "1 2"

# A zip hidden in the certificate table, after the signature (the entry and the table grow by
# it): a tool that looks for an archive from the file's end finds it, yet it is not signed.
python3 - signed.exe hidden.exe a.zip <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
hidden = open(sys.argv[3], 'rb').read()
hidden += b'\0' * (-len(hidden) % 8)
directory = struct.unpack_from('<I', data, 0x3C)[0] + 24 + 112 + 8 * 4
table, size = struct.unpack_from('<II', data, directory)
struct.pack_into('<I', data, directory + 4, size + len(hidden))
struct.pack_into('<I', data, table, struct.unpack_from('<I', data, table)[0] + len(hidden))
open(sys.argv[2], 'wb').write(data + hidden)
EOF
# (unzip warns of the bytes before the zip, and exits 1)
expect "the hidden zip is there for unzip" eval '{ unzip -l hidden.exe 2> /dev/null || true; } | grep -q readme.txt'
verify hidden.exe
code=$?
expect "sfxpack verify refuses the hidden zip (exit $code: $(report))" \
  test "$code $(grep -c $'^signature\tTABLE INCONSISTENT: the entry at 0 of the table holds [0-9]* bytes after its signature, which is more than its padding' report.txt)" = "1 1"

# A byte appended after the signature: the table no longer ends the file, and the digest,
# which takes in what follows the table, no longer matches.
{ cat signed.exe; printf 'x'; } > appended.exe
verify appended.exe
code=$?
expect "sfxpack verify reports a byte after the signature (exit $code: $(report))" \
  test "$code $(grep -c $'^signature\tTABLE INCONSISTENT: the certificate table .* ends at .*, the file at' report.txt) $(grep -c $'^signature\tDIGEST MISMATCH' report.txt)" = "1 1 1"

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
$native || { echo "native build missing: the native install and verify were not tried"; exit 77; }
