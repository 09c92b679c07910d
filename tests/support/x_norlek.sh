# Sourced by the scripts that run norlek on a virtual X display.
#   start_norlek [SESSION]  starts "$NORLEK" in "$WORK" (stderr to $WORK/stderr), sets pid
#   find_window TITLE       waits for a window whose whole title is TITLE, sets win
#   exit_from_menu          chooses File, Exit by the keyboard and checks that norlek ends with 0

start_norlek() {
  export QT_QPA_PLATFORM=xcb
  cd "$WORK"
  "$NORLEK" "$@" 2>"$WORK/stderr" &
  pid=$!
}

find_window() {
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then echo "no window titled $1"; kill "$pid"; exit 1; fi
  xdotool windowfocus --sync "$win" 2>/dev/null || true
}

exit_from_menu() {
  xdotool key --window "$win" alt+f
  sleep 0.3
  xdotool key --window "$win" x
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then echo "norlek still running after File, Exit"; kill "$pid"; exit 1; fi
  wait "$pid" || { echo "norlek ended with an error"; cat "$WORK/stderr"; exit 1; }
}
