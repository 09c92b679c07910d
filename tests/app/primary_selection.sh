#!/usr/bin/env bash
# The X primary selection on a virtual X display, with xclip as the other X
# program. With primary=on in NRK.INI a mouse selection in norlek becomes the
# primary selection (and not the clipboard), and a middle click types the
# primary selection to the host, CR LF line ends as CR. Without the key
# neither happens.
#
#   primary_selection.sh NORLEK
set -euo pipefail
for tool in xvfb-run xdotool xclip import convert; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
norlek=$(readlink -f "$1")
work=$(mktemp -d)
trap 'cat "$work/stderr" 2>/dev/null; rm -rf "$work"' EXIT
printf 'name=primary\r\nport=1\r\nflow=none\r\n' >"$work/primary.vt"
# COM1 shows a line of text on row 2 and then records, raw, what norlek sends.
host='printf "\\r\\n\\r\\nhello primary world\\r\\n"; stty raw -echo; exec cat >%s/sent'

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
start_norlek primary.vt
find_window 'Norlek - primary'
for _ in $(seq 50); do [ -e "$WORK/sent" ] && break; sleep 0.1; done
sleep 1
# The client area starts below the menu bar, whose bottom edge is the first
# grey line from the top; cells are 11 x 20 pixels.
import -window "$win" "$WORK/window.png"
edge=$(convert "$WORK/window.png" -crop 1x60+300+0 +repage txt:- | awk -F'[ ]+' 'NR > 1 && $3 == "#D6D6D6" { split($1, p, "[,:]"); print p[2]; exit }')
top=$((edge + 1))
at() { echo "$(($2 * 11 + 5)) $((top + $1 * 20 + 10))"; }

# Someone else owns the primary selection at first.
printf 'before' | xclip -selection primary
sleep 0.3
# Drag over "primary" (row 2, columns 6..12).
xdotool mousemove --window "$win" $(at 2 6) mousedown 1
sleep 0.2
xdotool mousemove --window "$win" $(at 2 9)
sleep 0.2
xdotool mousemove --window "$win" $(at 2 12)
sleep 0.2
xdotool mouseup 1
sleep 0.5
xclip -o -selection primary >"$WORK/primary-after-select" 2>/dev/null || true
xclip -o -selection clipboard >"$WORK/clipboard-after-select" 2>/dev/null || true

# Another program selects two lines; the middle click pastes them.
printf 'one\ntwo' | xclip -selection primary
sleep 0.3
xdotool mousemove --window "$win" $(at 10 20) click 2
sleep 1
exit_from_menu
INNER
chmod +x "$work/inner"

failed=0
for key in on off; do
  rm -f "$work/sent" "$work"/*-after-select
  printf '[Norlek]\nhello=off\nselect_on_load=no\nprimary=%s\ncom1=exec:%s\n' "$key" "$(printf "$host" "$work")" >"$work/NRK.INI"
  NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" NRK_INI="$work/NRK.INI" \
    xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"
  primary=$(cat "$work/primary-after-select")
  clipboard=$(cat "$work/clipboard-after-select")
  sent=$(od -An -c <"$work/sent" | tr -s ' ')
  echo "primary=$key: primary after the selection \"$primary\", clipboard \"$clipboard\", sent:$sent"
  if [ "$key" = on ]; then
    [ "$primary" = primary ] || { echo "FAIL: the selection is not the primary selection"; failed=1; }
    want=$(printf 'one\rtwo' | od -An -c | tr -s ' ')
    [ "$sent" = "$want" ] || { echo "FAIL: the middle click sent$sent, not$want"; failed=1; }
  else
    [ "$primary" = before ] || { echo "FAIL: without the key the selection took the primary selection"; failed=1; }
    [ -z "$sent" ] || { echo "FAIL: without the key the middle click sent$sent"; failed=1; }
  fi
  [ "$clipboard" != primary ] || { echo "FAIL: the selection went to the clipboard without a copy"; failed=1; }
done
exit $failed
