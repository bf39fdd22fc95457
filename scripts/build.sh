#!/usr/bin/env bash
# Configures and builds one flavour of the project.
# Usage: scripts/build.sh native|windows|asan|clang|portable
# clang is the native build (core, programs and tests) compiled with clang instead of gcc: the
# two compilers resolve some overloads differently, so the core is checked with both.
# portable is the POSIX stub as it ships: one static, size-optimised program (README, "The
# portable POSIX stub"), with every test against it.
# SFX_WERROR=ON in the environment makes warnings in the project's own code errors (CI sets it);
# without it they are not, even in a folder that an earlier CI run configured.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-native}
jobs=$(nproc)
case "$flavour" in
  native)  dir=build;      extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_BUILD_BENCHMARKS=ON) ;;
  asan)    dir=build-asan; extra=(-DCMAKE_BUILD_TYPE=Debug -DSFX_SANITIZE=ON) ;;
  # The POSIX stub as it ships: static, size-optimised (README, "The portable POSIX stub").
  portable) dir=build-portable; extra=(-DCMAKE_BUILD_TYPE=MinSizeRel -DSFX_PORTABLE_STUB=ON) ;;
  windows) dir=build-win;  extra=(-DCMAKE_BUILD_TYPE=MinSizeRel
                                  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake) ;;
  clang)   dir=build-clang; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 native|windows|asan|clang|portable" >&2; exit 64 ;;
esac
cmake -S . -B "$dir" -G Ninja "${extra[@]}" -DSFX_WERROR="${SFX_WERROR:-OFF}" >/dev/null
cmake --build "$dir" -j "$jobs"
