#!/usr/bin/env bash
# Runs a block of the README's commands as a reader copies them, in a scratch folder that holds
# a small payload folder "app", with `sfxpack` on the PATH: the block must end without an error
# (each command's failure fails it).
# Usage: readme_recipe_test.sh <work-folder> <README.md> <block name> <sfxpack> <windows stub>
# Exits 77 (skipped) when the Windows build's stub, which the block's packages need, is missing.
set -uo pipefail
work=$1 readme=$2 name=$3 sfxpack=$4 windows_stub=$5
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$windows_stub" ]; then
  echo "skipped: no Windows stub at $windows_stub (bash scripts/build.sh windows makes it)"
  exit 77
fi
block=$(python3 "$here/../../scripts/doc_block.py" "$readme" "$name") || exit 1
rm -rf "$work" && mkdir -p "$work/bin" "$work/app" && cd "$work" || exit 1
# A link, as an installation's bin/ folder may hold: sfxpack finds its stubs from where it is.
ln -s "$sfxpack" bin/sfxpack
printf 'hello\r\n' > app/readme.txt
printf '%s\n' "$block"
PATH=$work/bin:$PATH bash -euo pipefail -c "$block" > run.log 2>&1
code=$?
cat run.log
[ "$code" -eq 0 ] && echo "the README's $name block ran as written" || echo "FAILED: the README's $name block ended with $code"
exit "$code"
