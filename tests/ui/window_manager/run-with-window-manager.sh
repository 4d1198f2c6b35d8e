#!/usr/bin/env bash
# Runs a program on a display of its own: a virtual X server on a free display number, with the
# openbox window manager, so that window stacking is decided by a real window manager. Both are
# stopped when the program ends, and the program is given at most SECONDS_LIMIT seconds.
# The screen is SCREEN_SIZE (width x height x depth), 1280x1024x24 unless set.
# Usage: run-with-window-manager.sh PROGRAM [ARGUMENTS...]
# Exits 77 (skipped) when Xvfb or openbox is missing, except under CI, where that is a failure.
set -u

limit="${SECONDS_LIMIT:-120}"
for tool in Xvfb openbox xprop wmctrl xdotool timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "缺少 $tool（请运行 scripts/install-deps.sh）" >&2
    if [ "${CI:-}" = "true" ]; then exit 1; fi
    exit 77
  fi
done

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
cleanup() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server picks a free display number itself and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${SCREEN_SIZE:-1280x1024x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  if [ -s "$work/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb 没有启动：" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

# openbox with its built-in defaults, not the user's configuration.
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is ready once it names itself on the root window.
ready=""
for _ in $(seq 1 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then ready=1; break; fi
  if ! kill -0 "$wm_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "openbox 没有启动：" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

export QT_QPA_PLATFORM=xcb
timeout --kill-after=5 "$limit" "$@"
status=$?
if [ "$status" -eq 124 ]; then echo "超时：$* 运行超过 ${limit} 秒" >&2; fi
exit "$status"
