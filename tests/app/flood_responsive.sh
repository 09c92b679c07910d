#!/usr/bin/env bash
# norlek on a virtual X display while a program on COM1 prints 10 MB of text
# with colours and cursor movement as fast as it can (three times over): the File menu opens and
# a screenshot of it is taken within a second; the hold key stops reception
# (the session log stops growing) and the next key lets it go on; and the log
# holds every byte the program printed, once and in order.
#
#   flood_responsive.sh NORLEK
set -euo pipefail
command -v python3 >/dev/null || { echo "no python3 for the host: skipped"; exit 77; }
command -v import >/dev/null || { echo "no import (ImageMagick) for the screenshot: skipped"; exit 77; }
norlek=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/data" <<'PY'
import random, sys
random.seed(2)
words = "alpha beta gamma delta compile link warning error ok".split()
out = bytearray()
n = 0
while len(out) < 10 * 1024 * 1024:
    n += 1
    parts = ["%07d " % n]
    for _ in range(random.randint(2, 9)):
        r = random.random()
        if r < 0.3: parts.append("\x1b[%d;%dm" % (random.choice((0, 1, 7)), random.randint(31, 37)))
        elif r < 0.35: parts.append("\x1b[%dC" % random.randint(1, 4))
        elif r < 0.38: parts.append("\x1b[A\x1b[%dG" % random.randint(1, 50))
        parts.append(random.choice(words) + " ")
    parts.append("\x1b[0m\r\n")
    out += "".join(parts).encode()
open(sys.argv[1], "wb").write(out)
PY

# The host waits for "go", prints the data unchanged (raw) three times (the
# flood outlasts the menu and the hold key), asks for the device attributes
# and notes the answer.
cat >"$work/host.py" <<'PY'
import os, sys, time, tty
work = sys.argv[1]
tty.setraw(0)
while not os.path.exists(work + "/go"):
    time.sleep(0.02)
data = open(work + "/data", "rb").read()
for _ in range(3):
    view = memoryview(data)
    while view:
        view = view[os.write(1, view):]
os.write(1, b"\x1b[c")
got = b""
while not got.endswith(b"c"):
    got += os.read(0, 64)
open(work + "/answered", "w").write("yes\n")
time.sleep(600)
PY

printf 'name=flood\r\nport=1\r\nflow=xoff\r\n' >"$work/flood.vt"
printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:python3 %s %s\n' "$work/host.py" "$work" >"$work/NRK.INI"

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
fail() { echo "$*"; kill "$pid" 2>/dev/null; exit 1; }
visible() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
logsize() { [ -e "$WORK/FLOOD.L00" ] && stat -c %s "$WORK/FLOOD.L00" || echo 0; }
start_norlek "$SESSION"
find_window "Norlek - flood"
sleep 0.5
# File, Log File: the session log, before the host starts.
xdotool key --window "$win" alt+f
sleep 0.3
xdotool key --window "$win" l
sleep 0.5
[ -e "$WORK/FLOOD.L00" ] || fail "no log file was opened"
touch "$WORK/go"
sleep 2  # the flood is under way
[ "$(logsize)" -gt 0 ] || fail "nothing has arrived after 2 s"

# The menu under the flood, and a screenshot of it.
windows=$(visible)
t0=$(date +%s%N)
xdotool key --window "$win" alt+f
menu_ms=""
for _ in $(seq 300); do
  if [ "$(visible)" -gt "$windows" ]; then menu_ms=$(( ($(date +%s%N) - t0) / 1000000 )); break; fi
  sleep 0.01
done
[ -n "$menu_ms" ] || fail "the File menu did not open within 3 s under the flood"
import -window root "$WORK/shot.png" || fail "no screenshot"
shot_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
echo "menu after $menu_ms ms, screenshot after $shot_ms ms"
[ "$shot_ms" -le 1000 ] || fail "menu and screenshot took $shot_ms ms"
[ -s "$WORK/shot.png" ] || fail "empty screenshot"
# Esc closes the menu, a second Esc leaves the menu bar.
xdotool key --window "$win" Escape
sleep 0.2
xdotool key --window "$win" Escape
sleep 0.3

# The hold key: reception stops ...
[ -e "$WORK/answered" ] && fail "the flood ended before the hold key could be tried"
xdotool key --window "$win" F1
sleep 0.5
held1=$(logsize)
sleep 1.5
held2=$(logsize)
echo "held: log at $held1 then $held2 bytes"
[ "$held1" = "$held2" ] || fail "reception went on while held ($held1 -> $held2)"
# ... and the next key lets it go on.
xdotool key --window "$win" space
sleep 1
after=$(logsize)
[ "$after" -gt "$held2" ] || fail "reception did not resume after the next key"

for _ in $(seq 600); do [ -e "$WORK/answered" ] && break; sleep 0.1; done
[ -e "$WORK/answered" ] || fail "the host heard no answer to its request within 60 s"
exit_from_menu
INNER
chmod +x "$work/inner"

NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" NRK_INI="$work/NRK.INI" \
  SESSION="flood.vt" xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"
log="$work/FLOOD.L00"
cat "$work/data" "$work/data" "$work/data" >"$work/printed"
printf '\033[c' >>"$work/printed"
if ! cmp "$work/printed" "$log"; then
  echo "the log differs from what the host printed ($(stat -c %s "$log") bytes, $(stat -c %s "$work/printed") printed)"
  exit 1
fi
echo "log holds all $(stat -c %s "$log") bytes once"
