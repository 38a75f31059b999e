#!/usr/bin/env bash
# Measures wrendle-service on loopback: content saves per second and their p99 latency with 50
# concurrent writers, and the /api/v1/workspace time for a project of 150,000 words in 60
# chapters. Uses a throw-away data directory; the service listens on 127.0.0.1 only.
#   tools/bench_service.sh [bin-dir]     (default: build/bin)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-$here/build/bin}"
for exe in wrendle-service wrendle-loadgen; do
  [[ -x "$bin/$exe" ]] || { echo "bench_service: $bin/$exe is missing; build it first" >&2; exit 1; }
done

data="$(mktemp -d -t wrendle-service-bench.XXXXXX)"
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT

password="bench-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$password" |
  "$bin/wrendle-service" --data-dir "$data" add-account bench@example.com "Bench Writer" >/dev/null
"$bin/wrendle-service" --data-dir "$data" --host 127.0.0.1 --port 0 >"$data/out" 2>"$data/log" &
pid=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^wrendle-service: listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$data/out")"
  [[ -n "$port" ]] && break
  kill -0 "$pid" 2>/dev/null || { cat "$data/log" >&2; exit 1; }
  sleep 0.1
done
[[ -n "$port" ]] || { echo "bench_service: the service did not start" >&2; exit 1; }

echo "== wrendle-service on 127.0.0.1:$port"
"$bin/wrendle-loadgen" --port "$port" --email bench@example.com --password "$password" \
  --writers "${WRITERS:-50}" --seconds "${SECONDS_PER_RUN:-10}" --workspace-runs 20
