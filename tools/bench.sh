#!/usr/bin/env bash
# Every benchmark, one after another; each prints its own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== shell"
python3 tools/bench/bench_shell.py
if [[ -x tools/bench_content/run.sh && -x build/bin/wrendle-content ]]; then
  echo "== content"
  tools/bench_content/run.sh build/bin/wrendle-content
fi
if [[ -x tools/bench_service.sh && -x build/bin/wrendle-service ]]; then
  echo "== service"
  tools/bench_service.sh build/bin/wrendle-service
fi
