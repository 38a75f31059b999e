#!/usr/bin/env bash
# Measures wrendle-service on loopback: content saves per second and their p99 latency with 50
# concurrent writers, and the /api/v1/workspace time for a project of 150,000 words in 60
# chapters. Uses throw-away data; the services listen on 127.0.0.1 only.
#   tools/bench_service.sh [--store sqlite|postgresql] [--processes N] [--same-text] [bin-dir]
# --store postgresql starts a throw-away PostgreSQL server (initdb + pg_ctl from Debian's
# packages, in a temporary directory, socket only, no TCP listener; as root it runs as the
# `postgres` system user) and runs N service processes over its one database; loadgen spreads
# its writers over them, as a load balancer would. Default: sqlite, one process. Each save changes
# a few words of the chapter, as an author's does; --same-text sends one text over and over.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
store=sqlite
processes=1
loadgen_args=()
bin="$here/build/bin"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --store) store="$2"; shift 2 ;;
    --processes) processes="$2"; shift 2 ;;
    --same-text) loadgen_args+=(--same-text); shift ;;
    -*) echo "usage: bench_service.sh [--store sqlite|postgresql] [--processes N] [--same-text] [bin-dir]" >&2; exit 2 ;;
    *) bin="$1"; shift ;;
  esac
done
[[ "$store" == sqlite || "$store" == postgresql ]] || { echo "bench_service: unknown store $store" >&2; exit 2; }
[[ "$processes" =~ ^[1-8]$ ]] || { echo "bench_service: --processes takes 1 to 8" >&2; exit 2; }
[[ "$store" == postgresql || "$processes" == 1 ]] ||
  { echo "bench_service: several processes need --store postgresql (SQLite is one machine's)" >&2; exit 2; }
for exe in wrendle-service wrendle-loadgen; do
  [[ -x "$bin/$exe" ]] || { echo "bench_service: $bin/$exe is missing; build it first" >&2; exit 1; }
done

data="$(mktemp -d -t wrendle-service-bench.XXXXXX)"
pids=()
pg_dir=""
pg_pid=""
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  if [[ -n "$pg_pid" ]]; then
    kill -INT "$pg_pid" 2>/dev/null || true # fast shutdown; the server removes its pid file
    for _ in $(seq 1 300); do [[ -e "$pg_dir/data/postmaster.pid" ]] || break; sleep 0.1; done
  fi
  [[ -n "$pg_dir" ]] && rm -rf "$pg_dir"
  rm -rf "$data"
}
trap cleanup EXIT

service_args=(--data-dir "$data")
if [[ "$store" == postgresql ]]; then
  pg_bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
  [[ -x "$pg_bin/initdb" ]] || { echo "bench_service: PostgreSQL is not installed (./wrendle setup)" >&2; exit 1; }
  pg_dir="$(mktemp -d -t wrendle-pg-bench.XXXXXX)"
  as_server=()
  if [[ "$(id -u)" == 0 ]]; then
    chown postgres: "$pg_dir"
    as_server=(runuser -u postgres --)
  fi
  pg_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  "${as_server[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U postgres -A trust -E UTF8 --no-locale \
    >"$pg_dir/initdb.log" 2>&1 || { cat "$pg_dir/initdb.log" >&2; exit 1; }
  # Durable commits are the server's default; only the connection limit is raised for N pools.
  "${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w \
    -o "-p $pg_port -k $pg_dir -c listen_addresses= -c max_connections=200" start >/dev/null ||
    { cat "$pg_dir/server.log" >&2; exit 1; }
  pg_pid="$(head -n1 "$pg_dir/data/postmaster.pid")"
  "${as_server[@]}" "$pg_bin/createdb" -h "$pg_dir" -p "$pg_port" -U postgres wrendle
  service_args+=(--database "postgresql:///wrendle?host=$pg_dir&port=$pg_port&user=postgres")
  # One public origin for every process, as behind one balancer: a token's issuer is the origin.
  service_args+=(--origin "http://wrendle-service.bench")
fi

password="bench-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$password" |
  "$bin/wrendle-service" "${service_args[@]}" add-account bench@example.com "Bench Writer" >/dev/null
ports=()
for n in $(seq 1 "$processes"); do
  # The load generator's 50 writers share one address; the service's cap per address is lower.
  "$bin/wrendle-service" "${service_args[@]}" --host 127.0.0.1 --port 0 --connections-per-address 200 \
    >"$data/out.$n" 2>"$data/log.$n" &
  pid=$!
  pids+=("$pid")
  port=""
  for _ in $(seq 1 100); do
    port="$(sed -n 's/^wrendle-service: listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$data/out.$n")"
    [[ -n "$port" ]] && break
    kill -0 "$pid" 2>/dev/null || { cat "$data/log.$n" >&2; exit 1; }
    sleep 0.1
  done
  [[ -n "$port" ]] || { echo "bench_service: service process $n did not start" >&2; exit 1; }
  ports+=("$port")
done

port_list="$(IFS=,; echo "${ports[*]}")"
echo "== wrendle-service ($store, $processes process(es)) on 127.0.0.1:$port_list"
status=0
"$bin/wrendle-loadgen" --port "$port_list" --email bench@example.com --password "$password" \
  --writers "${WRITERS:-50}" --seconds "${SECONDS_PER_RUN:-10}" --workspace-runs 20 "${loadgen_args[@]}" || status=$?
# The service's peak memory, and how busy the machine was: the load generator shares its cores.
for n in "${!pids[@]}"; do
  echo "service process $((n + 1)): peak memory $(sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/${pids[$n]}/status")"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
