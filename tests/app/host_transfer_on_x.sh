#!/usr/bin/env bash
# Transfers the host starts, in norlek on a virtual X display, by the
# keyboard only:
#   zmodem  COM1 is an interactive shell; "sz report.bin" is typed into it.
#           With Download Confirm off the download starts by itself, the
#           dialog ends with Ok!, Enter closes it, and the shell's next
#           prompt is on the screen (the window's text is copied to the
#           clipboard and read back).
#   bplus   COM1 is our B-Plus test host. B-Plus is switched on from the
#           Transfer menu; the host's enquiry brings up the "B-Plus" dialog,
#           Enter presses Start, the dialog ends with Ok! and Enter closes it.
# The file must arrive whole. With a third argument, a picture of the dialog
# in the middle of the transfer is saved there.
#
#   host_transfer_on_x.sh NORLEK zmodem|bplus [SCREENSHOT.png]   (bplus: BPLUS_HOST in the environment)
set -euo pipefail
norlek=$(readlink -f "$1")
mode=$2
shot=${3:+$(readlink -f "$3")}
tools="xdotool xvfb-run"
[ "$mode" = zmodem ] && tools="$tools sz bash"
for tool in $tools; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
if [ -n "$shot" ]; then
  for tool in import convert; do command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }; done
fi
if [ "$mode" = bplus ] && [ ! -x "${BPLUS_HOST:-}" ]; then echo "no B-Plus test host"; exit 77; fi
work=$(mktemp -d)
trap 'cat "$work/stderr" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/host" "$work/down"
printf 'name=host\r\nport=1\r\ndownload_confirm=no\r\n' >"$work/host.vt"
if [ "$mode" = zmodem ]; then
  # Big enough to be caught in the middle on a fast machine.
  head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/host/report.bin"
  com1="exec:cd $work/host && PS1='host\$ ' exec bash --norc --noprofile -i"
  title='Zmodem Download'
  sent="$work/host/report.bin"
  got="$work/down/REPORT.BIN"
else
  head -c $((6 * 1024 * 1024)) /dev/urandom >"$work/host/report.bin"
  com1="exec:cd $work/host && exec $BPLUS_HOST --enq-every 300 --banner 'B-Plus host: switch B-Plus on' --log ../host.log --hold 30000 send report.bin"
  title='B-Plus Download'
  sent="$work/host/report.bin"
  got="$work/down/REPORT.BIN"
fi
printf '[Norlek]\nhello=off\nselect_on_load=no\ndownload_dir=%s/down\ncom1=%s\n' "$work" "$com1" >"$work/NRK.INI"

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
start_norlek host.vt
find_window 'Norlek - host'
main=$win
sleep 1
if [ "$MODE" = zmodem ]; then
  xdotool type --window "$main" --delay 20 "sz report.bin"
  xdotool key --window "$main" Return
else
  # Transfer, B-Plus Protocol by the menu's mnemonics.
  xdotool key --window "$main" alt+t
  sleep 0.3
  xdotool key b
fi
find_window "$TITLE"
dialog=$win
if [ "$MODE" = bplus ]; then
  sleep 0.3
  xdotool key --window "$dialog" Return
fi
size=$(stat -c %s "$SENT")
for _ in $(seq 600); do
  have=$(stat -c %s "$GOT" 2>/dev/null || echo 0)
  [ "$have" -ge $((size / 3)) ] && break
  sleep 0.05
done
if [ -n "$SHOT" ]; then
  sleep 0.2
  eval "$(xdotool getwindowgeometry --shell "$main")"
  mx=$X; my=$Y; mw=$WIDTH; mh=$HEIGHT
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" -crop "${mw}x${mh}+${mx}+${my}" +repage "$SHOT"
  echo "screenshot at $have of $size bytes"
fi
for _ in $(seq 1200); do
  have=$(stat -c %s "$GOT" 2>/dev/null || echo 0)
  [ "$have" -ge "$size" ] && break
  sleep 0.1
done
sleep 2
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
# The key's press ends the dialog: its release finds no window.
xdotool key --window "$dialog" Return 2>/dev/null || true
for _ in $(seq 50); do
  xdotool search --name "^$TITLE\$" >/dev/null 2>&1 || break
  sleep 0.1
done
if xdotool search --name "^$TITLE\$" >/dev/null 2>&1; then echo "the dialog did not close on Enter"; kill "$pid"; exit 1; fi
find_window 'Norlek - host'
sleep 1
if [ "$MODE" = zmodem ]; then
  # The shell's prompt after the transfer: a command typed now is run.
  # sz empties its terminal's input as it exits, so on a busy machine keys
  # that reach the line before sz has quite gone are thrown away by it; the
  # command is typed once more then (and said so), never more.
  for attempt in 1 2; do
    xdotool type --window "$main" --delay 20 "echo \$((6*7)) >after.txt"
    xdotool key --window "$main" Return
    for _ in $(seq 80); do
      [ -s "$WORK/host/after.txt" ] && break
      sleep 0.1
    done
    [ -s "$WORK/host/after.txt" ] && break
    echo "the command typed after the transfer (try $attempt) was not run"
  done
fi
exit_from_menu
INNER
chmod +x "$work/inner"
NORLEK="$norlek" WORK="$work" SHOT="$shot" MODE="$mode" TITLE="$title" SENT="$sent" GOT="$got" \
  SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" NRK_INI="$work/NRK.INI" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"

if ! cmp "$sent" "$got"; then
  echo "the file did not arrive whole"
  exit 1
fi
if [ "$mode" = zmodem ]; then
  [ "$(cat "$work/host/after.txt" 2>/dev/null)" = 42 ] || { echo "the shell did not take a command after the transfer"; exit 1; }
  echo "$(stat -c %s "$got") bytes came down when sz was typed, and the shell's prompt took the next command"
else
  grep -q completed "$work/host.log" || { echo "the host did not complete"; cat "$work/host.log"; exit 1; }
  echo "$(stat -c %s "$got") bytes came down through the B-Plus dialog the host's enquiry brought up"
fi
