#!/usr/bin/env bash
# The portable POSIX stub (static, size-optimised) against another build's stub, side by side:
# the same payload zip, packed with each stub, installed unattended (--silent --dir) in one
# hyperfine session per payload; prints mean times, their ratio and the machine's load.
# Usage: bench/portable_bench.sh <portable build folder> <other build folder>
#   e.g. bench/portable_bench.sh build-portable build
# BENCH_PAYLOADS (default "mixed small"), BENCH_RUNS (default 5), BENCH_SEED; work files in
# TMPDIR (about 1 GB). Needs hyperfine and python3; installs nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
portable=$(cd "$1" && pwd) other=$(cd "$2" && pwd)
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-portable-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The web service out of reach: a proxy port that refuses connections, at once.
export http_proxy=http://127.0.0.1:9
unset HTTP_PROXY no_proxy NO_PROXY
runs=${BENCH_RUNS:-5}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
for payload in ${BENCH_PAYLOADS:-mixed small}; do
  python3 "$here/make_payload.py" "$work/tree" "$payload" --seed "${BENCH_SEED:-1}" >/dev/null
  (cd "$work/tree" && python3 -c '
import os, zipfile
with zipfile.ZipFile("../payload.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for root, dirs, files in os.walk("."):
        dirs.sort()
        for name in sorted(files):
            z.write(os.path.join(root, name), os.path.relpath(os.path.join(root, name), "."))')
  for kind in portable other; do
    build=$portable
    [ "$kind" = other ] && build=$other
    "$build/apps/sfxpack/sfxpack" build -o "$work/$kind-setup" --stub "$build/apps/sfx-setup/sfx-setup" \
      --zip "$work/payload.zip" --set program_name=Bench --set language=en >/dev/null
    chmod +x "$work/$kind-setup"
  done
  echo "== $payload: $(du -sh "$work/tree" | cut -f1) in $(find "$work/tree" -type f | wc -l) files;" \
       "stubs $(stat -c %s "$portable/apps/sfx-setup/sfx-setup") and $(stat -c %s "$other/apps/sfx-setup/sfx-setup") bytes"
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$work/$payload.json" \
    --prepare "rm -rf '$work/dest' && sync" \
    -n portable "'$work/portable-setup' --silent --dir '$work/dest'" \
    -n other "'$work/other-setup' --silent --dir '$work/dest'" >/dev/null
  python3 - "$work/$payload.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
p, o = results["portable"], results["other"]
print("  portable %.3f s +- %.3f   other %.3f s +- %.3f   portable/other %.2fx"
      % (p["mean"], p["stddev"], o["mean"], o["stddev"], p["mean"] / o["mean"]))
PY
  rm -rf "$work/tree" "$work/payload.zip" "$work/dest"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
