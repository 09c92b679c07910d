#!/usr/bin/env bash
# Keys pressed on a virtual X display into norlek reach the host as the
# keyboard's tables say. COM1 is a program on a pseudo-terminal that turns
# auto-repeat off and then records, raw, every byte norlek sends; a key held
# down at the end types once.
#
#   norlek_keys.sh NORLEK
set -euo pipefail
norlek=$(readlink -f "$1")
work=$(mktemp -d)
trap 'cat "$work/stderr" 2>/dev/null; rm -rf "$work"' EXIT
printf 'name=keys\r\nport=1\r\nflow=none\r\n' >"$work/keys.vt"
printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:printf "\\033[?8l"; stty raw -echo; exec cat >%s/sent\n' "$work" >"$work/NRK.INI"

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
start_norlek keys.vt
find_window 'Norlek - keys'
# The recorder is up once its file exists.
for _ in $(seq 50); do [ -e "$WORK/sent" ] && break; sleep 0.1; done
sleep 0.5
# Keys go through the X server (XTEST) as a keyboard's would; KP_Begin is the
# keypad's 5 key, which NumLock (kept on by norlek) makes a 5.
for k in Up KP_Begin F6 shift+F6 Prior BackSpace ctrl+BackSpace Num_Lock ctrl+3 ctrl+slash; do
  xdotool key "$k"
  sleep 0.2
done
# Held long enough for the display to repeat it many times.
xdotool keydown a
sleep 2
xdotool keyup a
sleep 0.5
exit_from_menu
INNER
chmod +x "$work/inner"
NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" NRK_INI="$work/NRK.INI" xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"

want=$(printf '\033[A5\033[17~\033[29~\033[3~\177\010\033OP\033\037a' | od -An -tx1)
got=$(od -An -tx1 <"$work/sent")
if [ "$got" != "$want" ]; then
  echo "sent:     $got"
  echo "expected: $want"
  exit 1
fi
echo "norlek sent: $got"
