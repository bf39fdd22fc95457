#!/usr/bin/env bash
# A fuzzing campaign over every fuzz target. Not part of CI.
#
#   scripts/fuzz_campaign.sh [cpu-minutes-per-target] [target...]     (default 30, all targets)
#
# Each target runs with its checked-in corpus as seed until the fuzzer process has used the
# given CPU time (not wall time: the machine may be shared). Its inputs are then folded into a
# minimized fuzz/corpus/<target>, and a coverage build (clang's source-based coverage, the replay
# main() in place of libFuzzer) replays that corpus and the regression inputs and reports the
# lines reached in the code the target reads. One line per target is printed at the end:
# executions, rate, libFuzzer's coverage counters, line coverage, and crashes found (left in
# build-fuzz/ as crash-*, leak-*, timeout-*, oom-*).
#
#   FUZZ_BUILD_DIR=build-fuzz-b scripts/fuzz_campaign.sh 30 lpk     (a second campaign beside)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(xml config lpk api_response zip_directory zip_entry install stub_resources lzma)
fi
# Separate build folders (FUZZ_BUILD_DIR) let several campaigns run side by side.
build=${FUZZ_BUILD_DIR:-build-fuzz}
cover=$build-cover
export FUZZ_BUILD_DIR=$build
logs=$build/campaign
mkdir -p "$logs"

# What each target reads, for its coverage figure.
sources_of() {
  case "$1" in
    xml) echo src/xml ;;
    config) echo src/package/archive_config.cpp src/package/assoc_array.cpp ;;
    lpk) echo src/localization/languages.cpp ;;
    api_response) echo src/web/api_response.cpp ;;
    zip_directory) echo src/zip/zip_reader.cpp src/zip/zip_end_record.cpp \
                        src/zip/zip_central_directory.cpp src/zip/zip_extra_fields.cpp ;;
    zip_entry) echo src/zip/zip_entry_reader.cpp src/zip/zip_crypto.cpp ;;
    install) echo src/setup/unattended.cpp src/setup/archive_file.cpp src/extract/extractor.cpp \
                  src/extract/entry_names.cpp src/extract/temporary_names.cpp ;;
    lzma) echo src/zip/lzma_decoder.cpp src/zip/bcj_x86.cpp src/zip/xz_format.cpp \
               src/zip/xz_block.cpp src/zip/xz_stream.cpp src/zip/xz_index.cpp ;;
    stub_resources) echo apps/sfxpack/pe_image.cpp apps/sfxpack/pe_resources.cpp \
                         apps/sfxpack/icon_file.cpp apps/sfxpack/signature_table.cpp ;;
  esac
}

# CPU seconds (user and system) a process has used so far.
cpu_seconds() {
  local fields
  fields=$(cut -d' ' -f14,15 "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  echo $(( ($(cut -d' ' -f1 <<<"$fields") + $(cut -d' ' -f2 <<<"$fields")) / $(getconf CLK_TCK) ))
}

if ! command -v llvm-profdata >/dev/null || ! command -v llvm-cov >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends llvm
fi

summary=()
for target in "${targets[@]}"; do
  BUILD_ONLY=1 bash scripts/fuzz.sh "$target" >/dev/null
  fuzzer="$build/${target}_fuzzer"
  found="$build/corpus/$target"
  mkdir -p "$found"
  dict=()
  if [ -f "fuzz/$target.dict" ]; then dict=(-dict="fuzz/$target.dict"); fi
  log="$logs/$target.log"
  # libFuzzer times a unit by the clock, and a low-priority fuzzer on a busy machine waits: the
  # limit is generous so that only a real hang trips it (no unit takes a second of CPU).
  "$fuzzer" -max_total_time=86400 -print_final_stats=1 -max_len=4096 -timeout=60 \
    -artifact_prefix="$build/" "${dict[@]}" "$found" "fuzz/corpus/$target" \
    "fuzz/regressions/$target" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$(cpu_seconds "$pid")" -ge $((minutes * 60)) ]; then kill -INT "$pid"; break; fi
    sleep 5
  done
  wait "$pid" || true
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  counters=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  crashes=$(grep -c 'Test unit written to' "$log" || true)

  # The checked-in corpus becomes the minimal set that keeps everything found.
  minimized=$(mktemp -d)
  "$fuzzer" -merge=1 -artifact_prefix="$build/" "${dict[@]}" "$minimized" "fuzz/corpus/$target" \
    "$found" >>"$log" 2>&1
  rm -rf "fuzz/corpus/$target"
  mv "$minimized" "fuzz/corpus/$target"
  chmod 755 "fuzz/corpus/$target"

  cmake -S fuzz -B "$cover" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DSFX_FUZZ_COVERAGE=ON >/dev/null
  cmake --build "$cover" --target "${target}_fuzzer" >/dev/null
  rm -f "$cover/$target".*.profraw
  LLVM_PROFILE_FILE="$cover/$target.%p.profraw" "$cover/${target}_fuzzer" \
    "fuzz/corpus/$target" "fuzz/regressions/$target" >/dev/null 2>&1 || true
  llvm-profdata merge -sparse "$cover/$target".*.profraw -o "$cover/$target.profdata"
  # shellcheck disable=SC2046
  lines=$(llvm-cov export -summary-only "$cover/${target}_fuzzer" \
            -instr-profile="$cover/$target.profdata" $(sources_of "$target") |
          jq -r '.data[0].totals.lines | "lines \(.covered)/\(.count) (\(.percent | floor)%)"')
  summary+=("$(printf '%-15s %10s runs %7s/s  %-22s  %s  crashes %s' "$target" "$runs" "$rate" \
               "$counters" "$lines" "$crashes")")
  echo "${summary[-1]}"
done

echo "== campaign: $minutes CPU-minutes per target, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${summary[@]}"
