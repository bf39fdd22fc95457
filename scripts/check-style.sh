#!/usr/bin/env bash
# Checks the tree's style: clang-format (.clang-format) and clang-tidy (.clang-tidy).
usage() {
  cat <<'EOF'
usage: scripts/check-style.sh [--all] [--format-only | --tidy-only] [--build <dir>]
                              [--build-win <dir>] [<base>]

Without --all, checks the files changed against <base> (default: the merge-base of HEAD and
main), including uncommitted and untracked ones; --all checks the whole tree.
  --format-only   clang-format only (takes seconds; CI runs it with --all)
  --tidy-only     clang-tidy only
  --build <dir>   the configured native build whose compile_commands.json clang-tidy reads
                  (default: build/, made by `bash scripts/build.sh native`; clang-tidy needs
                  its generated headers, so build it first)
  --build-win <dir>  the same for the Windows-only sources (default: build-win/, made by
                  `bash scripts/build.sh windows`); without it they are skipped, saying so
Prints every finding and exits 1 when there is one, 64 on a bad command line.

clang-tidy runs over the .cpp files of src/, apps/ and tools/: those the native build compiles
with its database, the Windows-only ones (platform/win32, ui/win32, apps/*win32*) with the
Windows build's, as clang for x86_64-w64-mingw32 on mingw-w64's headers.
EOF
}
set -euo pipefail
cd "$(dirname "$0")/.."

all=0 do_format=1 do_tidy=1 build=build build_win=build-win base=""
while [ $# -gt 0 ]; do
  case "$1" in
    --all) all=1 ;;
    --format-only) do_tidy=0 ;;
    --tidy-only) do_format=0 ;;
    --build) [ $# -ge 2 ] || { usage >&2; exit 64; }; build=$2; shift ;;
    --build-win) [ $# -ge 2 ] || { usage >&2; exit 64; }; build_win=$2; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; exit 64 ;;
    *) [ -z "$base" ] || { usage >&2; exit 64; }; base=$1 ;;
  esac
  shift
done
if [ "$do_format" = 0 ] && [ "$do_tidy" = 0 ]; then usage >&2; exit 64; fi

# Our C++ sources; third-party code and build folders are not ours to format.
is_ours() { [[ "$1" =~ ^(src|apps|tools|tests|fuzz|bench)/.*\.(cpp|h)$ ]]; }

files=()
if [ "$all" = 1 ]; then
  while IFS= read -r f; do is_ours "$f" && files+=("$f"); done < <(git ls-files)
else
  if [ -z "$base" ]; then
    base=$(git merge-base HEAD main) || { echo "check-style: no merge-base with main; name a base" >&2; exit 64; }
  fi
  while IFS= read -r f; do
    is_ours "$f" && [ -f "$f" ] && files+=("$f")
  done < <({ git diff --name-only --diff-filter=d "$base" --; git ls-files --others --exclude-standard; } | sort -u)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-style: no files to check" >&2
  exit 0
fi

status=0

if [ "$do_format" = 1 ]; then
  echo "== clang-format: ${#files[@]} files" >&2
  # --dry-run --Werror prints each place that differs from the style and fails.
  if ! clang-format --style=file --dry-run --Werror "${files[@]}"; then status=1; fi
fi

if [ "$do_tidy" = 1 ]; then
  db=$build/compile_commands.json
  if [ ! -f "$db" ]; then
    echo "check-style: $db not found: configure and build the native tree first" \
         "(bash scripts/build.sh native) or name one with --build" >&2
    exit 64
  fi
  db_win=$build_win/compile_commands.json
  in_db() { grep -qF "\"file\": \"$PWD/$2\"" "$1" 2>/dev/null; }
  native=() windows=()
  for f in "${files[@]}"; do
    [[ "$f" =~ ^(src|apps|tools)/.*\.cpp$ ]] || continue
    if in_db "$db" "$f"; then
      native+=("$f")
    elif in_db "$db_win" "$f"; then
      windows+=("$f")
    else
      echo "check-style: in no compile database, not tidied: $f" >&2
    fi
  done
  # One process per file, two at a time; any warning is a finding (--warnings-as-errors).
  run_tidy() {
    local dir=$1; shift
    xargs -P 2 -I{} clang-tidy -p "$dir" --quiet --warnings-as-errors='*' "$@" {} 2>/dev/null
  }
  if [ ${#native[@]} -gt 0 ]; then
    echo "== clang-tidy: ${#native[@]} files (native)" >&2
    printf '%s\n' "${native[@]}" | run_tidy "$build" || status=1
  fi
  if [ ${#windows[@]} -gt 0 ]; then
    echo "== clang-tidy: ${#windows[@]} files (Windows)" >&2
    # The database names the mingw g++; clang parses for its target on the same headers: the
    # C++ library's folders and the mingw-w64 headers, as the g++ itself lists them (not gcc's
    # own intrinsics, clang has its own). clang knows no -ffat-lto-objects.
    win_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++
              --extra-arg=-Wno-ignored-optimization-argument)
    while IFS= read -r dir; do
      win_args+=("--extra-arg=-isystem$dir")
    done < <(x86_64-w64-mingw32-g++-win32 -E -x c++ - -v </dev/null 2>&1 |
             sed -n '/#include <...> search starts here:/,/End of search list./{s/^ //p}' |
             grep -E '/c\+\+|mingw32/include$')
    printf '%s\n' "${windows[@]}" | run_tidy "$build_win" "${win_args[@]}" || status=1
  fi
fi

if [ "$status" != 0 ]; then echo "check-style: findings above" >&2; fi
exit $status
