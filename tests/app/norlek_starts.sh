#!/usr/bin/env bash
# norlek starts on a real (virtual) X display, shows its window, and ends
# with code 0 when File, Exit is chosen from its menu by the keyboard.
set -euo pipefail
norlek=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
start_norlek
find_window Norlek
sleep 0.3
exit_from_menu
INNER
chmod +x "$work/inner"
# No logo and no Open dialog at start: the menu is the first thing to use.
printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:cat\n' >"$work/NRK.INI"
NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" NRK_INI="$work/NRK.INI" xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"
