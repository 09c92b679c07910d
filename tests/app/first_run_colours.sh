#!/usr/bin/env bash
# The first-run session (sessions/first.vt: colours per character, light text
# on a dark screen) in a real window on a virtual X display. The host writes a
# line in three colours, then the output of `ls --color` and `grep --color`.
# The photograph is checked: each part of the three-coloured line in its
# colours, the text after SGR 0 and the rest of the screen in the session's
# own colours.
#
#   first_run_colours.sh NORLEK SOURCE_DIR OUTDIR
#
# Leaves OUTDIR/first-run-colours.png.
set -euo pipefail
for tool in xvfb-run xdotool import convert ls grep; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
norlek=$(readlink -f "$1")
src=$(readlink -f "$2")
out=$3
mkdir -p "$out"
work=$(mktemp -d)
trap 'cat "$work/stderr" 2>/dev/null; rm -rf "$work"' EXIT

# A small project to list and search.
demo="$work/project"
mkdir -p "$demo/src" "$demo/docs"
printf '#!/bin/sh\necho hi\n' >"$demo/build.sh"
chmod +x "$demo/build.sh"
: >"$demo/README"
tar -czf "$demo/release.tar.gz" -C "$demo" README
ln -s README "$demo/LATEST"
printf 'boot ok\nerror: disk 2 not ready\nretry\nerror: disk 2 offline\n' >"$demo/console.log"

cat >"$work/host.sh" <<'HOST'
#!/usr/bin/env bash
cd "$DEMO"
prompt() { printf '\033[1;32muser@host\033[m:\033[1;34m~/project\033[m$ %s\r\n' "$1"; }
printf '\033[31mRED\033[32;44mGREEN\033[0;1;34mBLUE\033[m plain\r\n'
prompt 'ls --color'
LC_ALL=C ls --color=always -C | sed 's/$/\r/'
prompt 'grep --color -n error console.log'
GREP_COLORS= grep --color=always -n error console.log | sed 's/$/\r/'
printf '\033[1;32muser@host\033[m:\033[1;34m~/project\033[m$ '
stty raw -echo
exec cat >/dev/null
HOST
chmod +x "$work/host.sh"
# The first-run session as it is, its port a program of our own.
sed -e 's/^name=.*/name=first run/' "$src/sessions/first.vt" | sed 's/$/\r/' >"$work/first.vt"
# COLORTERM as the first-run settings give it: ls colours nothing for a vt220 without it.
printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:COLORTERM=16color DEMO=%s %s\n' "$demo" "$work/host.sh" >"$work/NRK.INI"

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
start_norlek first.vt
find_window 'Norlek - first run'
sleep 2.5
eval "$(xdotool getwindowgeometry --shell "$win")"
import -window root "$WORK/screen.png"
convert "$WORK/screen.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$OUT/first-run-colours.png"
exit_from_menu
INNER
chmod +x "$work/inner"
NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" OUT="$out" NRK_INI="$work/NRK.INI" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"

# ------------------------------------------------------------------ checks --
png="$out/first-run-colours.png"
[ -f "$png" ] || { echo "missing screenshot"; exit 1; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }
edge=$(convert "$png" -crop 1x60+300+0 +repage txt:- | awk -F'[ ]+' 'NR > 1 && $3 == "#D6D6D6" { split($1, p, "[,:]"); print p[2]; exit }')
top=$((edge + 1))
# The colours of one cell as "R G B" lines, most frequent first.
colours() {
  convert "$png" -crop "11x20+$(($2 * 11))+$((top + $1 * 20))" +repage -format %c histogram:info:- |
    sort -rn | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/'
}
# The cell's background (its most frequent colour) and ink (its next).
paper() { colours "$1" "$2" | sed -n 1p; }
ink() { colours "$1" "$2" | sed -n 2p; }
# A colour's kind: red, green, blue, light, dark or other.
kind() {
  read -r r g b <<<"$1"
  if [ "$r" -gt 120 ] && [ "$r" -gt $((2 * g)) ] && [ "$r" -gt $((2 * b)) ]; then echo red
  elif [ "$g" -gt 120 ] && [ "$g" -gt $((2 * r)) ] && [ "$g" -gt $((2 * b)) ]; then echo green
  elif [ "$b" -gt 120 ] && [ "$b" -gt $((r + 60)) ] && [ "$b" -gt $((g + 60)) ]; then echo blue
  elif [ "$r" -gt 150 ] && [ "$g" -gt 150 ] && [ "$b" -gt 150 ]; then echo light
  elif [ "$r" -lt 40 ] && [ "$g" -lt 40 ] && [ "$b" -lt 40 ]; then echo dark
  else echo other; fi
}
expect() {  # ROW COL INK PAPER WHAT
  local i p
  i=$(kind "$(ink "$1" "$2")")
  p=$(kind "$(paper "$1" "$2")")
  [ "$i" = "$3" ] && [ "$p" = "$4" ] || fail "$5 (row $1 column $2): $i on $p, not $3 on $4"
}
expect 0 0 red dark "RED"
expect 0 2 red dark "RED"
expect 0 3 green blue "GREEN"
expect 0 7 green blue "GREEN"
expect 0 8 blue dark "BLUE"
expect 0 11 blue dark "BLUE"
expect 0 13 light dark "plain, after SGR 0"
# The line after the prompt (the first name ls shows) and the empty screen
# below keep the session's dark background.
[ "$(kind "$(paper 20 60)")" = dark ] || fail "the screen's background is not the session's dark one"
[ "$(colours 20 60 | wc -l)" = 1 ] || fail "an empty cell is not plain"
[ "$failed" = 0 ] || exit 1
echo "first run with colours per character in $png"
