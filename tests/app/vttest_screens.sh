#!/usr/bin/env bash
# vttest inside norlek on a virtual X display, driven by keys that xdotool
# sends to the window; takes a screenshot of each of vttest's first screens.
#
#   vttest_screens.sh NORLEK OUTDIR
#
# Leaves OUTDIR/vttest-menu.png, vttest-1-*.png, ... and checks that each
# screen differs from the one before (vttest moved on) and that the window
# closes, ending norlek and vttest.
set -euo pipefail
norlek=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'name=vttest\r\nport=1\r\nflow=none\r\nwrap=on\r\n' >"$work/vttest.vt"
printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:vttest\n' >"$work/NRK.INI"

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
start_norlek vttest.vt
find_window 'Norlek - vttest'
# vttest runs below norlek (perhaps under a shell).
vt=""
for _ in $(seq 50); do
  for c in $(pgrep -P $pid) ; do
    [ "$(ps -o comm= -p "$c")" = vttest ] && vt=$c
    for g in $(pgrep -P "$c"); do [ "$(ps -o comm= -p "$g")" = vttest ] && vt=$g; done
  done
  [ -n "$vt" ] && break
  sleep 0.1
done
if [ -z "$vt" ]; then echo "vttest is not running under norlek"; kill $pid; exit 1; fi
# The caret blinks; screenshots are taken with it wherever it is.
shot() {
  sleep 1.2
  eval "$(xdotool getwindowgeometry --shell "$win")"
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$OUT/$1.png"
}
keys() { xdotool type --window "$win" --delay 80 "$1"; }
enter() { xdotool key --window "$win" Return; }
shot vttest-menu
keys 1; enter; shot vttest-1-cursor-box
enter; shot vttest-1-cursor-box-132
enter; shot vttest-1-autowrap
for _ in 1 2 3 4 5 6; do enter; sleep 0.3; done
sleep 1
keys 2; enter; shot vttest-2-wrap-around
# Tabs, light and dark screens, scrolling and origin mode: on to the renditions.
for _ in $(seq 12); do enter; sleep 0.4; done
sleep 3
shot vttest-2-renditions
for _ in 1 2 3; do enter; sleep 0.4; done
sleep 1
keys 3; enter; sleep 0.5
keys 8; enter; shot vttest-3-vt100-character-sets
enter; sleep 0.5
keys 0; enter; sleep 0.5
shot vttest-menu-again
# File, Exit: the window closes, ending norlek and vttest with it.
exit_from_menu
for _ in $(seq 30); do kill -0 "$vt" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$vt" 2>/dev/null; then echo "vttest outlived norlek"; kill "$vt"; exit 1; fi
INNER
chmod +x "$work/inner"
NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" OUT="$out" NRK_INI="$work/NRK.INI" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"

# Each screen shows text (dark pixels in the terminal's area, the menu bar and
# scroll bars cut off) and differs from the one before it: vttest took the keys.
prev=""
for f in "$out"/vttest-menu.png "$out"/vttest-1-cursor-box.png "$out"/vttest-1-cursor-box-132.png \
         "$out"/vttest-1-autowrap.png "$out"/vttest-2-wrap-around.png "$out"/vttest-2-renditions.png \
         "$out"/vttest-3-vt100-character-sets.png "$out"/vttest-menu-again.png; do
  [ -s "$f" ] || { echo "missing $f"; exit 1; }
  dark=$(convert "$f" -chop 0x22 -gravity SouthEast -chop 20x20 -colorspace gray -threshold 50% -format '%[fx:1-mean]' info:)
  if ! awk -v d="$dark" 'BEGIN { exit !(d > 0.01) }'; then echo "$f shows no text (dark part $dark)"; exit 1; fi
  sum=$(convert "$f" -format '%#' info:)
  if [ "$sum" = "$prev" ]; then echo "$f shows the same as the screen before"; exit 1; fi
  prev=$sum
done
echo "vttest screens in $out"
