#!/usr/bin/env bash
# The benchmarks, one after another; each prints its own figures. Run by `./wrendle bench
# [GROUP…]` inside tools/test-env.sh, on the release build in build/bin. Groups: shell, frame,
# session, offline, content, workspace, assistant, chat, service, manuscript (export, then
# import), editor; every group when none is named.
set -euo pipefail
cd "$(dirname "$0")/.."
groups=(shell frame session offline content workspace assistant chat service manuscript editor)
selected=("$@")
for g in "${selected[@]}"; do
  if [[ " ${groups[*]} " != *" $g "* ]]; then
    echo "usage: ./wrendle bench [${groups[*]}]…" >&2
    exit 2
  fi
done
wanted() { ((${#selected[@]} == 0)) || [[ " ${selected[*]} " == *" $1 "* ]]; }

if wanted shell; then
  echo "== shell"
  python3 tools/bench/bench_shell.py
fi
if wanted frame; then
  echo "== frame (cold start step by step, memory with the frame open)"
  python3 tools/bench/bench_frame.py
fi
if wanted session; then
  echo "== session (restore, ServiceClient against a raw request)"
  build/release/bench/bench_session
fi
if wanted offline; then
  echo "== offline (replay of 1,000 queued changes, the overlay of a 1,000-node project)"
  build/release/bench/bench_offline
fi
if wanted content; then
  echo "== content"
  tools/bench_content/run.sh build/bin/wrendle-content build/release/bench/bench_content ui
fi
if wanted workspace; then
  echo "== workspace (the navigator's rules over a project of 1,000 nodes; goal well under 16 ms)"
  build/release/bench/bench_workspace
fi
if wanted assistant; then
  echo "== assistant (the blocks of a 20 KB answer, finished, streaming, and its whole stream)"
  build/release/bench/bench_assistant_text
fi
if wanted chat; then
  echo "== chat (a 5,000-token answer from the service to the chat store, the reducer, the blocks)"
  build/release/bench/bench_chat
  build/release/bench/bench_assistant_text
fi
if wanted service; then
  echo "== service"
  tools/bench_service.sh build/bin
fi
if wanted editor; then
  echo "== editor (key press to paint through XTEST, view switch, memory; real window)"
  python3 tools/bench_editor/bench_editor.py
fi
if wanted manuscript; then
  echo "== manuscript export"
  tools/bench_manuscript/run_export.sh build/bin/wrendle-content build/bin/wrendle-manuscript \
    build/release/bench/bench_manuscript_export
  echo "== manuscript import"
  tools/bench_manuscript/run_import.sh build/release/bench/bench_manuscript_import \
    build/bin/wrendle-manuscript
fi
