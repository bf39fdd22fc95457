#!/usr/bin/env bash
# cmake --install puts sfxpack and the stubs where sfxpack finds them: packages build from the
# installed copy without --stub, for Windows by default and for Linux with --target posix, and
# the Linux one installs.
# Usage: install_test.sh <work-folder> <build-folder> <the Windows build's stub>
set -uo pipefail
work=$1 build=$2 windows_stub=$3
rm -rf "$work" && mkdir -p "$work/payload" && cd "$work" || exit 1
passed=0 failed=0
expect() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED $name"; fi; }

cmake --install "$build" --prefix "$work/prefix" > install.log || { cat install.log; exit 1; }
sfxpack=$work/prefix/bin/sfxpack
expect "sfxpack in bin/" test -x "$sfxpack"
expect "the POSIX stub in share/sfxkit/" test -x prefix/share/sfxkit/sfx-setup
expect "the reference in share/doc/sfxkit/" test -s prefix/share/doc/sfxkit/package-reference.md
printf 'hello\n' > payload/readme.txt

"$sfxpack" build -o tool.run --target posix --payload payload --set program_name=Tool \
  --set language=en 2> build.err
expect "a Linux package from the installed sfxpack, without --stub" test ! -s build.err
./tool.run --silent --dir installed > /dev/null 2>&1
expect "it installs" cmp -s installed/readme.txt payload/readme.txt

if [ -f "$windows_stub" ]; then
  expect "the Windows stub in share/sfxkit/" cmp -s prefix/share/sfxkit/sfx-setup.exe "$windows_stub"
  "$sfxpack" build -o Tool-setup.exe --payload payload --set program_name=Tool 2> build.err
  expect "a Windows package by default" test "$(head -c 2 Tool-setup.exe)" = MZ
  expect "built on the installed stub" cmp -s <(head -c "$(wc -c < "$windows_stub")" Tool-setup.exe) "$windows_stub"
else
  echo "no Windows build at $windows_stub: its stub is not installed"
  expect "no Windows stub installed" test ! -e prefix/share/sfxkit/sfx-setup.exe
  "$sfxpack" build -o Tool-setup.exe --payload payload --set program_name=Tool 2> build.err
  expect "build says where it looked" grep -q "looked for $work/prefix/bin/sfx-setup.exe and $work/prefix/share/sfxkit/sfx-setup.exe" build.err
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
