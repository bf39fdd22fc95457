#!/usr/bin/env bash
# The native and the Windows builds send the same request for the same configuration: both
# probes post to one fake service, and the recorded bodies, parameters, signature verdicts and
# client headers must agree. The native probe reaches api.localhost directly; the Windows probe,
# under Wine, goes through the service used as an HTTP proxy.
# Usage: same_bytes_test.sh <fake-service> <rules> <work-dir> <native-probe> <wine-run.sh>
#                           <windows-probe> [fake-service options...]
set -euo pipefail
service=$1 rules=$2 work=$3 native_probe=$4 wine=$5 windows_probe=$6
shift 6
for program in "$service" "$native_probe"; do
  if [ ! -x "$program" ]; then
    echo "skipped: no native $program (build the native tree first)" >&2
    exit 77
  fi
done

mkdir -p "$work"
record="$work/record.txt"
output="$work/service.out"
rm -f "$record" "$output"
"$service" --script "$rules" --record "$record" --max-seconds 300 "$@" >"$output" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^listening on' "$output" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "fake-service exited early" >&2; exit 1; }
  sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$output")
[ -n "$port" ] || { echo "fake-service did not report its port" >&2; exit 1; }

env -u http_proxy -u HTTP_PROXY "$native_probe" "localhost:$port" > "$work/native.out"
http_proxy="http://127.0.0.1:$port" "$wine" "$windows_probe" "localhost:$port" \
  | tr -d '\r' > "$work/windows.out"

# One block per request; keep what the client decides (not the request line, which differs by
# the proxy's absolute URI, nor headers the proxy path adds).
block() {
  awk -v n="$1" '$0 == "request " n { on = 1; next } $0 == "end" { on = 0 } on' "$record" |
    grep -E '^(body|param|signature|method|header (User-Agent|Accept|Content-Type|Content-Length|Host):)' |
    sort
}
[ "$(grep -c '^request ' "$record")" = 2 ] || { echo "expected two requests:"; cat "$record"; exit 1; }
if ! diff <(block 1) <(block 2); then
  echo "the native (<) and the Windows (>) request differ" >&2
  exit 1
fi
grep -q '^signature good$' "$record" || { echo "signature not accepted" >&2; exit 1; }
if ! diff "$work/native.out" "$work/windows.out"; then
  echo "the two builds read the same answer differently" >&2
  exit 1
fi
echo "same request from both builds: $(grep -c '^param ' "$record") parameters"
