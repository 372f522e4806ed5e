# Brings a headless desktop up and down: Xvfb, a private session bus, openbox
# and dunst. Source this file, then call desktop_up / desktop_down.
# Every process started here is recorded in $DESK/pids and only those are stopped.

desktop_up() {
  DESK=$(mktemp -d /tmp/desk.XXXXXX); export DESK; : > "$DESK/pids"
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$DESK/display" >"$DESK/xvfb.log" 2>&1 &
  echo $! >> "$DESK/pids"
  for _ in $(seq 200); do [ -s "$DESK/display" ] && break; sleep 0.05; done
  if [ ! -s "$DESK/display" ]; then echo "Xvfb did not start: $(cat "$DESK/xvfb.log")" >&2; return 1; fi
  export DISPLAY=":$(head -1 "$DESK/display")"
  xset r off
  # Xvfb's keymap has no F13-F24: give them spare keycodes.
  local i=13 kc
  for kc in 93 97 103 120 132 149 154 168 178 183 184 197; do xmodmap -e "keycode $kc = F$i"; i=$((i+1)); done
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$DESK/bus" NO_AT_BRIDGE=1 GDK_BACKEND=x11
  dbus-daemon --session --fork --address="$DBUS_SESSION_BUS_ADDRESS" --print-pid=1 >> "$DESK/pids"
  openbox --sm-disable >"$DESK/openbox.log" 2>&1 & echo $! >> "$DESK/pids"
  local id
  for _ in $(seq 250); do
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/{print $NF}')
    [ -n "$id" ] && xprop -id "$id" _NET_WM_NAME >/dev/null 2>&1 && break
    sleep 0.02
  done
  if command -v dunst >/dev/null; then dunst >"$DESK/dunst.log" 2>&1 & echo $! >> "$DESK/pids"; fi
  return 0
}

desktop_down() {
  [ -n "${DESK:-}" ] && [ -f "$DESK/pids" ] || return 0
  tac "$DESK/pids" | while read -r p; do kill "$p" 2>/dev/null || true; done
  sleep 0.5
  while read -r p; do kill -9 "$p" 2>/dev/null || true; done < "$DESK/pids"
  rm -rf "$DESK"
  unset DESK
}
