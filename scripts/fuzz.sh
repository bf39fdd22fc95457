#!/usr/bin/env bash
# Builds a fuzz target with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it. Not part of CI.
#
#   scripts/fuzz.sh xml [seconds]      run for that long (default 300)
#   MERGE=1 scripts/fuzz.sh xml 0      fold the inputs found so far into fuzz/corpus/xml
#   BUILD_ONLY=1 scripts/fuzz.sh xml   build the target and stop
#
# Inputs found by a run stay in build-fuzz/corpus/<target>. A crash is written to
# build-fuzz/crash-*; once fixed, copy it into fuzz/regressions/<target>/, where every build
# replays it as a test.
set -euo pipefail
target=${1:?usage: scripts/fuzz.sh <target> [seconds]}
seconds=${2:-300}
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}

# clang and its fuzzer runtime: install them when a trial link fails.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' \
  > "$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${target}_fuzzer"
if [ "${BUILD_ONLY:-0}" = "1" ]; then exit 0; fi

fuzzer="$build/${target}_fuzzer"
found="$build/corpus/$target"
mkdir -p "$found" "fuzz/corpus/$target" "fuzz/regressions/$target"
dict=()
if [ -f "fuzz/$target.dict" ]; then dict=(-dict="fuzz/$target.dict"); fi

if [ "${MERGE:-0}" = "1" ]; then
  "$fuzzer" -merge=1 "${dict[@]}" "fuzz/corpus/$target" "$found"
  exit 0
fi
# New inputs go into the first folder; the checked-in ones seed the run.
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 -timeout=10 \
  -artifact_prefix="$build/" "${dict[@]}" \
  "$found" "fuzz/corpus/$target" "fuzz/regressions/$target"
