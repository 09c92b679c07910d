#!/usr/bin/env bash
# vttest inside norlek on a virtual X display, driven by keys as a keyboard
# would: its graphic rendition screen (bold where vttest asks for it, drawn
# as the text arrives), its cursor position report in origin mode, and its
# VT100 character sets with the British set's pound sign. Each screen is
# photographed and the photograph checked.
#
#   vttest_rendition_reports_charsets.sh NORLEK OUTDIR
#
# Leaves OUTDIR/vttest-2-rendition.png, vttest-2-rendition-repainted.png,
# vttest-6-cursor-report.png and vttest-3-vt100-charsets.png.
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
  sleep "${2:-1.2}"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$OUT/$1.png"
}
keys() { xdotool type --window "$win" --delay 80 "$1"; }
enter() { xdotool key --window "$win" Return; sleep 0.6; }
choose() { keys "$1"; enter; }
sleep 1.5
# Screen features: twelve screens on, the rendition pattern on the normal
# screen. Photographed as drawn, then after the view went into the history
# and back (which repaints every row).
choose 2
for _ in $(seq 12); do enter; sleep 0.8; done
shot vttest-2-rendition 2
xdotool key --window "$win" alt+Prior; sleep 0.5
xdotool key --window "$win" alt+Next
shot vttest-2-rendition-repainted 1
enter; enter; enter; enter; sleep 1
# Terminal reports, device status: the second cursor report is made in
# origin mode.
choose 6; choose 3
shot vttest-6-cursor-report
enter; choose 0
# Character sets: the VT100 sets, British second.
choose 3; choose 8
shot vttest-3-vt100-charsets
enter; choose 0
exit_from_menu
INNER
chmod +x "$work/inner"
NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" OUT="$out" NRK_INI="$work/NRK.INI" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"

# ------------------------------------------------------------------ checks --
# Cells are 11 x 20 pixels; the client area starts below the menu bar, whose
# bottom edge is the first grey line from the top.
failed=0
fail() { echo "FAIL: $*"; failed=1; }
for f in vttest-2-rendition vttest-2-rendition-repainted vttest-6-cursor-report vttest-3-vt100-charsets; do
  [ -f "$out/$f.png" ] || { echo "missing screenshot $f"; exit 1; }
done
top_of() {
  local edge
  edge=$(convert "$1" -crop 1x60+300+0 +repage txt:- | awk -F'[ ]+' 'NR > 1 && $3 == "#D6D6D6" { split($1, p, "[,:]"); print p[2]; exit }')
  echo $((edge + 1))
}
# Dark pixels (light ones, with "light") in cells C0..C1 of row R.
ink() {
  local png=$1 r=$2 c0=$3 c1=$4 top negate=-negate
  [ "${5:-}" = light ] && negate=
  top=$(top_of "$png")
  convert "$png" -crop "$(((c1 - c0 + 1) * 11))x20+$((c0 * 11))+$((top + r * 20))" +repage \
    -colorspace gray -threshold 50% $negate -format '%[fx:round(mean*w*h)]' info:
}
# The pixels of one cell, as text, to compare glyphs.
glyph() {
  local top
  top=$(top_of "$1")
  convert "$1" -crop "11x20+$(($3 * 11))+$((top + $2 * 20))" +repage -colorspace gray -threshold 50% txt:- | tail -n +2 | cut -d' ' -f4
}

# Rendition: "bold underline" (row 5, columns 44..57) is bold where the plain
# "underline" of row 5 (columns 5..13) is not: its "underline" (columns
# 49..57) has more ink. Likewise "bold negative" against "negative" (row 11,
# reverse: light ink). And what was drawn at once is what a repaint draws.
png="$out/vttest-2-rendition.png"
plain=$(ink "$png" 5 5 13); bold=$(ink "$png" 5 49 57)
[ "$plain" -gt 100 ] && [ "$bold" -gt $((plain + plain / 5)) ] || fail "rendition: \"bold underline\" is not bold ($bold against $plain)"
plain=$(ink "$png" 11 0 7 light); bold=$(ink "$png" 11 44 51 light)
[ "$plain" -gt 100 ] && [ "$bold" -gt $((plain + plain / 5)) ] || fail "rendition: \"bold negative\" is not bold ($bold against $plain)"
top=$(top_of "$png")
for r in 0 3 5 11 13; do
  a=$(convert "$png" -crop "880x20+0+$((top + r * 20))" +repage -format '%#' info:)
  b=$(convert "$out/vttest-2-rendition-repainted.png" -crop "880x20+0+$((top + r * 20))" +repage -format '%#' info:)
  [ "$a" = "$b" ] || fail "rendition: row $r drawn at once differs from its repaint"
done

# Cursor report in origin mode: row 7 holds "Report is: <27> [ 5 ; 1 R -- OK"
# and nothing past column 35 (a report that ignores origin mode says so at
# length there).
png="$out/vttest-6-cursor-report.png"
[ "$(ink "$png" 7 0 9)" -gt 50 ] || fail "cursor report: no second report in row 7"
[ "$(ink "$png" 7 36 79)" = 0 ] || fail "cursor report: vttest complains after the origin-mode report"
[ "$(ink "$png" 4 36 79)" = 0 ] || fail "cursor report: vttest complains after the plain report"

# British set: row 7 (the British set through SI, then through SO) differs
# from row 3 (US ASCII, same characters) in the third character of each half
# only, columns 12 and 50, where the number sign becomes the pound sign; both
# halves draw the same glyph there.
png="$out/vttest-3-vt100-charsets.png"
differ=""
for c in $(seq 0 79); do
  [ "$(glyph "$png" 7 "$c")" = "$(glyph "$png" 3 "$c")" ] || differ="$differ $c"
done
[ "$differ" = " 12 50" ] || fail "charsets: the British row differs from ASCII in columns$differ, not 12 and 50"
[ "$(glyph "$png" 7 12)" = "$(glyph "$png" 7 50)" ] || fail "charsets: the British pound sign differs between G0 and G1"

[ "$failed" = 0 ] || exit 1
echo "vttest's rendition, cursor report and character set screens in $out"
