#!/usr/bin/env bash
# sfxpack build gives the same bytes for the same tree: whatever order the file system lists
# folders in, whatever the umask and the current time; SOURCE_DATE_EPOCH caps the times.
# The two trees are made on a tmpfs, which lists names in the order they were made, so that
# the two listings really differ.
# Usage: reproducible_test.sh <work-folder> <sfxpack> <stub>
set -uo pipefail
work=$1 sfxpack=$2 stub=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export LC_ALL=C.UTF-8
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED $*"; }
expect() { local name=$1; shift; if "$@"; then pass; else fail "$name"; fi; }

shm=$(mktemp -d /dev/shm/sfxpack-reproducible.XXXXXX) || { echo "FAILED: no tmpfs at /dev/shm"; exit 1; }
trap 'rm -rf "$shm"' EXIT

names=(b.txt a.txt "ü.txt" A.bin c/z.txt c.txt c/a.txt c/d/x.bin empty)
# make_tree <folder> <umask> <name>...: files in the order given, each with its own content.
make_tree() {
  local folder=$1 mask=$2
  shift 2
  (
    umask "$mask"
    mkdir -p "$folder"
    for name in "$@"; do
      if [ "$name" = empty ]; then mkdir -p "$folder/$name"; continue; fi
      mkdir -p "$folder/$(dirname "$name")"
      printf 'content of %s\n' "$name" > "$folder/$name"
    done
    chmod u+x "$folder/c/d/x.bin"
  )
}
make_tree "$shm/one" 022 "${names[@]}"
reversed=()
for ((i = ${#names[@]} - 1; i >= 0; i--)); do reversed+=("${names[i]}"); done
make_tree "$shm/two/deeper" 077 "${reversed[@]}"
expect "the two trees list in different orders" \
  test "$(ls -U "$shm/one" | tr '\n' ' ')" != "$(ls -U "$shm/two/deeper" | tr '\n' ' ')"

build() {  # build <output> <folder>
  "$sfxpack" build -o "$1" --stub "$stub" --payload "$2" --set program_name=Same --quiet
}

# Newer than the epoch everywhere: every time becomes the epoch.
epoch=1700000000
SOURCE_DATE_EPOCH=$epoch build one.pkg "$shm/one" || fail "build one"
sleep 1.1
SOURCE_DATE_EPOCH=$epoch build two.pkg "$shm/two/deeper" || fail "build two"
expect "same bytes with SOURCE_DATE_EPOCH" cmp one.pkg two.pkg

# Without it the files' times are kept: the same times give the same bytes.
for tree in "$shm/one" "$shm/two/deeper"; do
  find "$tree" -mindepth 1 -exec touch -d @1600000000 {} +
done
build three.pkg "$shm/one" || fail "build three"
build four.pkg "$shm/two/deeper" || fail "build four"
expect "same bytes for the same times" cmp three.pkg four.pkg
expect "the times make a difference" eval '! cmp -s one.pkg three.pkg'

# Entries sorted by their names' bytes; modes from the owner's bits.
"$sfxpack" cat one.pkg zip > one.zip
expect "entries sorted by name" eval 'unzip -Z1 one.zip | LC_ALL=C sort -c'
expect "entries as listed" cmp <(unzip -Z1 one.zip) <(printf '%s\n' A.bin a.txt b.txt c.txt c/ c/a.txt \
  c/d/ c/d/x.bin c/z.txt empty/ "ü.txt")
rm -rf unpacked && unzip -q one.zip -d unpacked
expect "modes from the owner's bits" cmp <(cd unpacked && find . -mindepth 1 -printf '%P %m\n' | sort) \
  <(printf '%s\n' "A.bin 644" "a.txt 644" "b.txt 644" "c 755" "c.txt 644" "c/a.txt 644" "c/d 755" \
                  "c/d/x.bin 755" "c/z.txt 644" "empty 755" "ü.txt 644")

# SOURCE_DATE_EPOCH replaces only later times.
touch -d @1500000000 "$shm/one/a.txt"
SOURCE_DATE_EPOCH=1600000000 build capped.pkg "$shm/one" || fail "build capped"
"$sfxpack" cat capped.pkg zip > capped.zip
rm -rf capped && unzip -q capped.zip -d capped
expect "earlier times kept, later ones capped" \
  test "$(stat -c %Y capped/a.txt) $(stat -c %Y capped/b.txt)" = "1500000000 1600000000"

SOURCE_DATE_EPOCH=yesterday "$sfxpack" build -o bad.pkg --stub "$stub" --payload "$shm/one" \
  --set program_name=Bad 2> err.txt
code=$?
expect "a malformed SOURCE_DATE_EPOCH is refused" test "$code $(cat err.txt)" = \
  "1 sfxpack: SOURCE_DATE_EPOCH: 'yesterday' is not a count of seconds since 1970 (digits only)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
