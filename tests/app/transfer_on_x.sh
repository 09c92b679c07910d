#!/usr/bin/env bash
# A file transfer started from the menu of norlek on a virtual X display:
# COM1 is a host running rz; Transfer, Upload, Zmodem is chosen by the
# keyboard, the file's name typed and Start pressed; the dialog shows the
# transfer, ends with Ok! and is closed with Enter. The file must arrive
# whole. With a second argument, a picture of the dialog in the middle of
# the transfer is saved there.
#
#   transfer_on_x.sh NORLEK [SCREENSHOT.png]
set -euo pipefail
norlek=$(readlink -f "$1")
shot=${2:+$(readlink -f "$2")}
for tool in rz socat xdotool xvfb-run; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
if [ -n "$shot" ]; then
  for tool in import convert; do command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }; done
fi
work=$(mktemp -d)
trap 'cat "$work/stderr" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/host" "$work/up"
# Big enough to be caught in the middle on a fast machine.
head -c $((48 * 1024 * 1024)) /dev/urandom >"$work/up/report.bin"
printf 'name=host\r\nport=1\r\nflow=none\r\n' >"$work/host.vt"
# rz on a socket behind socat (lrzsz empties its terminal's queues as it
# goes); the host notes when rz has ended and stays on the line.
printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:cd %s/host && printf "host$ rz\\r\\n" && socat -,raw,echo=0 SYSTEM:rz; touch ../rz.done; exec sleep 60\n' \
  "$work" >"$work/NRK.INI"

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
start_norlek host.vt
find_window 'Norlek - host'
main=$win
sleep 1
# Transfer, Upload, Zmodem... by the menu's mnemonics.
xdotool key --window "$main" alt+t
sleep 0.3
xdotool key u
sleep 0.3
xdotool key z
find_window 'Zmodem Upload'
dialog=$win
sleep 0.3
# The name field has the focus; Enter presses Start.
# norlek runs in $WORK: the name is relative to it.
xdotool type --delay 5 "up/report.bin"
xdotool key Return
size=$(stat -c %s "$WORK/up/report.bin")
# A picture once about a third has gone.
got=0
for _ in $(seq 600); do
  got=$(stat -c %s "$WORK/host/report.bin" 2>/dev/null || echo 0)
  [ "$got" -ge $((size / 3)) ] && break
  sleep 0.05
done
if [ -n "$SHOT" ]; then
  sleep 0.2
  eval "$(xdotool getwindowgeometry --shell "$main")"
  mx=$X; my=$Y; mw=$WIDTH; mh=$HEIGHT
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" -crop "${mw}x${mh}+${mx}+${my}" +repage "$SHOT"
  echo "screenshot at $got of $size bytes"
fi
# The end: rz has finished, then Ok! (the default button) takes Enter.
for _ in $(seq 600); do
  [ -e "$WORK/rz.done" ] && break
  sleep 0.1
done
sleep 1.5
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --window "$dialog" Return
for _ in $(seq 50); do
  xdotool search --name '^Zmodem Upload$' >/dev/null 2>&1 || break
  sleep 0.1
done
if xdotool search --name '^Zmodem Upload$' >/dev/null 2>&1; then echo "the dialog did not close on Enter"; kill "$pid"; exit 1; fi
find_window 'Norlek - host'
exit_from_menu
INNER
chmod +x "$work/inner"
NORLEK="$norlek" WORK="$work" SHOT="$shot" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" NRK_INI="$work/NRK.INI" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"

if ! cmp "$work/up/report.bin" "$work/host/report.bin"; then
  echo "the file did not arrive whole"
  exit 1
fi
echo "48 MiB went up through the Zmodem Upload dialog"
