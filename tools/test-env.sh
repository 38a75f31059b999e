#!/usr/bin/env bash
# Runs a command the way every test must run: temporary XDG directories and HOME, a private
# D-Bus session with an unlocked keyring of its own, and a virtual display when there is none.
# Nothing a test does can reach the author's real data or credentials.
set -euo pipefail
if [[ "${WRENDLE_TEST_ENV_INNER:-}" != 1 ]]; then
  root="$(mktemp -d -t wrendle-test.XXXXXX)"
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root"/{home,config,data,state,cache,runtime}
  chmod 700 "$root/runtime"
  export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
    XDG_STATE_HOME="$root/state" XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" \
    GSETTINGS_BACKEND=memory WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 \
    WRENDLE_TEST_ENV_INNER=1 WRENDLE_TEST_ROOT="$root"
  unset DBUS_SESSION_BUS_ADDRESS
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside the private session bus.
printf 'wrendle-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null

xvfb_pid=""
if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 120); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      sleep 0.1
    done
    break
  done
fi
status=0
"$@" || status=$?
[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
exit $status
