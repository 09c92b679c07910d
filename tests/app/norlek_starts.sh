#!/usr/bin/env bash
# norlek starts on a real (virtual) X display, shows its window, and ends
# with code 0 when File, Exit is chosen from its menu by the keyboard.
set -euo pipefail
norlek=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
export QT_QPA_PLATFORM=xcb
cd "$WORK"
"$NORLEK" 2>"$WORK/stderr" &
pid=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --name '^Norlek$' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "$win" ]; then echo "no window titled Norlek"; kill $pid; exit 1; fi
sleep 0.3
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" alt+f
sleep 0.3
xdotool key x
for _ in $(seq 50); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then echo "still running after File, Exit"; kill $pid; exit 1; fi
wait $pid
INNER
chmod +x "$work/inner"
# No logo and no Open dialog at start: the menu is the first thing to use.
printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:cat\n' >"$work/NRK.INI"
NORLEK="$norlek" WORK="$work" NRK_INI="$work/NRK.INI" xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"
