#!/usr/bin/env bash
# Runs the HTTP tests of the Windows test program under Wine against the native fake service.
# Usage: wine_http_test.sh <fake-service> <rules> <work-dir> <wine-run.sh> <sfx_tests.exe>
#                          [fake-service options...]
# Exit 77 (skipped) when the native fake-service has not been built.
set -euo pipefail
service=$1 rules=$2 work=$3 wine=$4 tests=$5
shift 5

if [ ! -x "$service" ]; then
  echo "skipped: no native fake-service at $service (build the native tree first)" >&2
  exit 77
fi

mkdir -p "$work"
record="$work/record.txt"
output="$work/service.out"
rm -f "$record" "$output"
"$service" --script "$rules" --record "$record" --max-seconds 600 --reserve-closed-port "$@" \
  >"$output" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

# The first two lines name the listening port and a port that refuses connections.
for _ in $(seq 1 100); do
  [ "$(wc -l <"$output")" -ge 2 ] && break
  kill -0 "$pid" 2>/dev/null || { echo "fake-service exited early" >&2; exit 1; }
  sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$output")
closed=$(sed -n 's/^closed port 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$output")
if [ -z "$port" ] || [ -z "$closed" ]; then
  echo "fake-service did not report its ports: $(cat "$output")" >&2
  exit 1
fi

# Wine's Internet settings take http_proxy: every request, api.localhost included, reaches the
# service as a proxy. Wine sees the root of this file system as drive Z:.
export http_proxy="http://127.0.0.1:$port"
unset HTTP_PROXY no_proxy NO_PROXY
export SFX_FAKE_SERVICE_PORT=$port
export SFX_FAKE_SERVICE_CLOSED_PORT=$closed
export SFX_FAKE_SERVICE_RECORD="Z:${record//\//\\}"

"$wine" "$tests" --gtest_filter='HttpClientTest.*:WineHttpTest.*' --gtest_brief=1

# Tests that skipped for want of the environment would pass without reaching the service.
if ! grep -q '^request ' "$record"; then
  echo "no request reached the fake service" >&2
  exit 1
fi
