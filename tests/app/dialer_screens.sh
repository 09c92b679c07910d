#!/usr/bin/env bash
# norlek dials a BBS through its "modem:" port on a virtual X display: the
# number selection, the dialer while it dials, and the BBS once connected.
#
#   dialer_screens.sh NORLEK OUTDIR
#
# The BBS is a local TCP listener (socat) that greets its caller; the first
# chosen number is one nobody answers, so the dialer turns to the second.
# Leaves OUTDIR/dialer-numbers.png, dialer-dialing.png and dialer-connected.png
# and checks that the BBS was called and that each picture differs from the
# one before.
set -euo pipefail
norlek=$(readlink -f "$1")
out=$2
mkdir -p "$out"
for tool in xvfb-run xdotool import convert socat; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
bbs_pid=""
trap '[ -n "$bbs_pid" ] && kill "$bbs_pid" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

port=$((20000 + RANDOM % 20000))
cat >"$work/banner" <<'BANNER'

   *  N I G H T   O W L   B B S  *       node 1 of 1, 2400 baud

   Welcome, caller.  Mail, files and the door games are open
   from dusk till dawn.

   login: 
BANNER
sed -i 's/$/\r/' "$work/banner"
socat TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork \
  SYSTEM:"touch '$work/called'; cat '$work/banner'; sleep 30" 2>/dev/null &
bbs_pid=$!

printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=modem:\n[Modem]\n5551234=tcp:127.0.0.1:%s\n' "$port" >"$work/NRK.INI"
printf 'name=Night Owl BBS\r\nport=1\r\nbaud=2400\r\ndial_tries=4\r\nphone=555-9876:Old Mill BBS\r\nphone=555-1234 [2400:8N1]:Night Owl BBS\r\nphone=(555) 010-0100:Lighthouse\r\n' >"$work/bbs.vt"

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
start_norlek bbs.vt
find_window 'Norlek - Night Owl BBS'
main=$win
# Three numbers: start-up opens the number selection.
find_window 'Norlek Phone Number Selection'
sleep 0.5
# Pictures of the main window's area (the dialogs lie over it).
shot() {
  eval "$(xdotool getwindowgeometry --shell "$main")"
  import -window root "$WORK/screen.png"
  convert "$WORK/screen.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$OUT/$1.png"
}
# Keys go through the X server to the focused window (XTEST), each press
# with its release: a press sent to a window alone would stay held down.
xdotool key space Down space
sleep 0.5
shot dialer-numbers
xdotool key Return
find_window 'Norlek Dialer'
sleep 0.5
xdotool key Return
# A hang-up (1.5 s), the init string (2.5 s), then the first number rings.
sleep 6.5
shot dialer-dialing
# Nobody answers it; the second number is the BBS.
for _ in $(seq 150); do [ -e "$WORK/called" ] && break; sleep 0.1; done
# The modem answers CONNECT once its dialling has taken its time; the dialer
# shows it for a moment and closes.
sleep 7
shot dialer-connected
# Closing with the call up asks first; Yes hangs up and ends norlek.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key alt+f
sleep 0.3
xdotool key x
sleep 1
xdotool key Return
for _ in $(seq 80); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "norlek still running"; kill "$pid"; exit 1; fi
INNER
chmod +x "$work/inner"
NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" OUT="$out" NRK_INI="$work/NRK.INI" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"

[ -e "$work/called" ] || { echo "the BBS was never called"; exit 1; }
prev=""
for f in "$out"/dialer-numbers.png "$out"/dialer-dialing.png "$out"/dialer-connected.png; do
  [ -s "$f" ] || { echo "missing $f"; exit 1; }
  sum=$(convert "$f" -format '%#' info:)
  if [ "$sum" = "$prev" ]; then echo "$f shows the same as the picture before"; exit 1; fi
  prev=$sum
done
echo "dialer screens in $out"
