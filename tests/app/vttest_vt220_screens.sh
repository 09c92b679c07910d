#!/usr/bin/env bash
# vttest's VT220 screens inside norlek on a virtual X display, driven by keys
# that xdotool sends as a keyboard would: the protected areas (DECSCA with
# DECSED/DECSEL, with ED/EL and with ECH/ICH/DCH), the known bugs D (smooth scroll right after
# 132 -> 80 columns) and E (leaving a double-width row), and the keyboard's
# auto-repeat and control-key tests. Each screen is photographed and the
# photograph checked for what vttest asks to see.
#
#   vttest_vt220_screens.sh NORLEK OUTDIR
#
# Leaves OUTDIR/vttest-11-decsca-*.png, vttest-9-bug-d.png, vttest-9-bug-e.png,
# vttest-5-auto-repeat.png and vttest-5-control-keys.png.
set -euo pipefail
for tool in xvfb-run xdotool import convert vttest; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
norlek=$(readlink -f "$1")
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'cat "$work/stderr" 2>/dev/null; rm -rf "$work"' EXIT
printf 'name=vttest\r\nport=1\r\nflow=none\r\nwrap=on\r\n' >"$work/vttest.vt"
printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:vttest\n' >"$work/NRK.INI"

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
start_norlek vttest.vt
find_window 'Norlek - vttest'
shot() {
  sleep 1.2
  eval "$(xdotool getwindowgeometry --shell "$win")"
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$OUT/$1.png"
}
keys() { xdotool type --window "$win" --delay 80 "$1"; }
enter() { xdotool key --window "$win" Return; sleep 0.6; }
choose() { keys "$1"; enter; }
# Held through the X server (XTEST), so that the display repeats it.
hold() { xdotool keydown "$1"; sleep 2; xdotool keyup "$1"; sleep 0.3; }
sleep 1.5
# VT220 tests, screen-display tests, protected areas.
choose 11; choose 1; choose 2; choose 4
shot vttest-11-decsca-sed-sel
enter; shot vttest-11-decsca-el-ed
enter; shot vttest-11-decsca-ech-ich-dch
enter; choose 0; choose 0; choose 0
# Known bugs: D, then E.
choose 9; choose 4
enter; enter; shot vttest-9-bug-d
enter; choose 5; shot vttest-9-bug-e
enter; choose 0
# Keyboard: auto-repeat off, then on; then every control key twice and DEL.
choose 5; choose 2
hold a; enter; hold a; enter; shot vttest-5-auto-repeat
enter; choose 9
for k in ctrl+2 ctrl+a ctrl+b ctrl+c ctrl+d ctrl+e ctrl+f ctrl+g ctrl+h ctrl+i ctrl+j ctrl+k ctrl+l ctrl+m \
         ctrl+n ctrl+o ctrl+p ctrl+q ctrl+r ctrl+s ctrl+t ctrl+u ctrl+v ctrl+w ctrl+x ctrl+y ctrl+z \
         ctrl+3 ctrl+4 ctrl+5 ctrl+6 ctrl+7; do
  xdotool key --delay 100 "$k" "$k"
  sleep 0.1
done
xdotool key ctrl+8
shot vttest-5-control-keys
enter; choose 0
exit_from_menu
INNER
chmod +x "$work/inner"
NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" OUT="$out" NRK_INI="$work/NRK.INI" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"

# ------------------------------------------------------------------ checks --
# Cells are 11 x 20 pixels at 80 columns and 7 x 20 at 132; the window's
# client area starts at the left edge, below the menu bar.
failed=0
fail() { echo "FAIL: $*"; failed=1; }
for f in decsca-sed-sel decsca-el-ed decsca-ech-ich-dch bug-d bug-e auto-repeat control-keys; do
  ls "$out"/vttest-*-"$f".png >/dev/null 2>&1 || { echo "missing screenshot $f"; exit 1; }
done
# Dark pixels in a rectangle X Y W H of the client area.
ink() {
  convert "$1" -crop "$4x$5+$2+$(($3 + top))" +repage -colorspace gray -threshold 50% -negate \
    -format '%[fx:round(mean*w*h)]' info:
}
# The menu bar's height: bug E's row 1 holds reverse cells (solid from the
# top of the row down) from column 10 on.
column=$(convert "$out/vttest-9-bug-e.png" -crop 1x120+70+0 +repage -colorspace gray -threshold 50% -depth 8 txt:- |
  awk -F'[,: ]+' 'NR > 1 { printf "%s", ($NF == "gray(0)") ? "#" : "." }')
run=${column%%####################*}
[ "$run" != "$column" ] || { echo "bug E shows no reverse cells in row 1"; exit 1; }
top=$((${#run} - 20))

# Protected areas: the stars left are a solid box, rows 4..16 by columns
# 20..60, and nothing else is in rows 0..19.
for f in decsca-sed-sel decsca-el-ed decsca-ech-ich-dch; do
  png="$out/vttest-11-$f.png"
  all=$(ink "$png" 0 0 880 400)
  box=$(ink "$png" 220 80 451 260)
  [ "$all" = "$box" ] || fail "$f: $((all - box)) dark pixels outside the box of stars"
  [ "$box" -gt 10000 ] || fail "$f: the box of stars is not there ($box dark pixels)"
done

# Bug D: rows 0..17 are empty, each of the five lines in rows 18..22 is where
# it belongs (half a row too high, a line would reach into row 17).
png="$out/vttest-9-bug-d.png"
above=$(ink "$png" 0 0 880 360)
[ "$above" = 0 ] || fail "bug D: $above dark pixels above row 18"
first=$(ink "$png" 0 360 880 20)
for r in 19 20 21 22; do
  [ "$(ink "$png" 0 $((r * 20)) 880 20)" = "$first" ] || fail "bug D: row $r does not look like row 18"
done

# Bug E: the X is in row 2, column 100 of 132, and nowhere else in the row.
png="$out/vttest-9-bug-e.png"
x=$(ink "$png" 693 40 7 20)
row=$(ink "$png" 0 40 924 20)
[ "$x" -gt 0 ] && [ "$x" = "$row" ] || fail "bug E: the X is not (only) in column 100 ($x of $row dark pixels there)"

# Auto-repeat: "Auto Repeat OFF: a" (one a) and "OK." after each half.
png="$out/vttest-5-auto-repeat.png"
[ "$(ink "$png" 198 240 682 20)" = 0 ] || fail "auto-repeat: more than one character with auto-repeat off"
[ "$(ink "$png" 33 260 847 20)" = 0 ] || fail "auto-repeat: no OK after auto-repeat off"
[ "$(ink "$png" 33 340 847 20)" = 0 ] || fail "auto-repeat: no OK after auto-repeat on"
[ "$(ink "$png" 0 320 880 20)" -gt "$(ink "$png" 0 240 880 20)" ] || fail "auto-repeat: on typed no more than off"

# Control keys: every code came twice, so none of the 32 entries (rows 0..15,
# columns 0 and 40) is shown in reverse any more, and DEL ended the test.
png="$out/vttest-5-control-keys.png"
for r in $(seq 0 15); do
  for x in 0 440; do
    [ "$(ink "$png" $((x + 1)) $((r * 20 + 1)) 1 1)" = 0 ] || fail "control keys: the entry in row $r at x $x is still in reverse"
  done
done
[ "$(ink "$png" 0 460 880 20)" -gt 0 ] || fail "control keys: DEL did not end the test"

[ "$failed" = 0 ] || exit 1
echo "vttest's VT220 screens in $out"
