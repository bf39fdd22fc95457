#!/usr/bin/env bash
# sfxpack build draws its progress on a terminal when the build takes more than a moment, and
# prints nothing when standard error is not a terminal or with --quiet. The terminal is a
# pseudo-terminal made by script(1); the payload is text that takes a few seconds to deflate.
# Usage: progress_test.sh <work-folder> <sfxpack> <stub>
set -uo pipefail
work=$1 sfxpack=$2 stub=$3
rm -rf "$work" && mkdir -p "$work/payload" && cd "$work" || exit 1
passed=0 failed=0
expect() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED $name"; fi; }

head -c 45000000 /dev/urandom | base64 > payload/text.b64
printf 'small\n' > payload/small.txt
build=("$sfxpack" build -o out.pkg --stub "$stub" --payload payload --set program_name=Progress)

# on_terminal <file> <command...>: runs the command with a terminal as its standard streams.
on_terminal() {
  local file=$1
  shift
  script -qec "$(printf '%q ' "$@")" /dev/null > "$file" < /dev/null
}

on_terminal shown.txt "${build[@]}"
expect "a long build on a terminal draws each stage" \
  grep -q $'packing \[################\] 2/2 files, 58.0 MiB of 58.0 MiB, .*\r' shown.txt
expect "the payload's two passes follow, each on its line" \
  test "$(grep -o -e 'checking \[################\]' -e 'writing \[################\]' shown.txt |
          uniq | tr '\n' ' ')" = "checking [################] writing [################] "
expect "each line is redrawn in place" test "$(grep -o $'\rpacking' shown.txt | wc -l)" -ge 3

# On a terminal of 80 columns, and on a narrow one, no line of the bar reaches the last column:
# it would wrap, and could not be redrawn in place.
longest_line() { tr '\r' '\n' < "$1" | awk '{ if (length($0) > max) max = length($0) } END { print max + 0 }'; }
for columns in 80 50; do
  script -qec "stty cols $columns rows 24; $(printf '%q ' "${build[@]}")" /dev/null > "narrow-$columns.txt" < /dev/null
  expect "the bar is drawn on $columns columns" grep -q $'\rpacking \[' "narrow-$columns.txt"
  longest=$(longest_line "narrow-$columns.txt")
  expect "no line reaches column $columns ($longest characters)" test "$longest" -lt "$columns"
done

on_terminal quiet.txt "${build[@]}" --quiet
expect "--quiet draws nothing" test ! -s quiet.txt
"${build[@]}" 2> redirected.txt
expect "nothing when standard error is not a terminal" test ! -s redirected.txt
expect "the package was built each time" "$sfxpack" verify out.pkg zip > /dev/null

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
