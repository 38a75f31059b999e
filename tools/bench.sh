#!/usr/bin/env bash
# Every benchmark, one after another; each prints its own figures. Run by `./wrendle bench`
# inside tools/test-env.sh, on the release build in build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== shell"
python3 tools/bench/bench_shell.py
echo "== content"
tools/bench_content/run.sh build/bin/wrendle-content build/release/bench/bench_content ui
echo "== service"
tools/bench_service.sh build/bin
echo "== manuscript export"
tools/bench_manuscript/run_export.sh build/bin/wrendle-content build/bin/wrendle-manuscript
echo "== manuscript import"
tools/bench_manuscript/run_import.sh build/release/bench/bench_manuscript_import
