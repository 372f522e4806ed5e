# Brings a headless Wayland compositor up and down (weston's headless backend),
# for the tests of the shell as a Wayland client. Source this file, then call
# wayland_up / wayland_down. It does not touch WAYLAND_DISPLAY, DISPLAY or
# XDG_RUNTIME_DIR of the calling shell: it exports
#   QUORVA_TEST_WAYLAND_DISPLAY      the compositor's socket name
#   QUORVA_TEST_XDG_RUNTIME_DIR      the private runtime folder that holds it
# and a test hands them to the processes it starts as Wayland clients.
# Only the compositor started here is stopped, by its process id.

wayland_up() {
  WAYLAND_DESK=$(mktemp -d /tmp/wayland.XXXXXX); export WAYLAND_DESK
  chmod 700 "$WAYLAND_DESK"
  local socket="wl-quorva-$$"
  XDG_RUNTIME_DIR="$WAYLAND_DESK" weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    --width=1920 --height=1200 >"$WAYLAND_DESK/weston.log" 2>&1 &
  echo $! > "$WAYLAND_DESK/pid"
  for _ in $(seq 200); do [ -S "$WAYLAND_DESK/$socket" ] && break; sleep 0.05; done
  if [ ! -S "$WAYLAND_DESK/$socket" ]; then
    echo "weston did not start: $(cat "$WAYLAND_DESK/weston.log")" >&2
    wayland_down; return 1
  fi
  export QUORVA_TEST_WAYLAND_DISPLAY="$socket" QUORVA_TEST_XDG_RUNTIME_DIR="$WAYLAND_DESK"
  return 0
}

wayland_down() {
  [ -n "${WAYLAND_DESK:-}" ] && [ -d "$WAYLAND_DESK" ] || return 0
  local pid; pid=$(cat "$WAYLAND_DESK/pid" 2>/dev/null || true)
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$WAYLAND_DESK"
  unset WAYLAND_DESK QUORVA_TEST_WAYLAND_DISPLAY QUORVA_TEST_XDG_RUNTIME_DIR
}
