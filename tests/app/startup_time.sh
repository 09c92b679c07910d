#!/usr/bin/env bash
# How long norlek takes from its start to a painted screen with the port open,
# on a virtual X display: COM1 runs a program that notes the time it starts;
# start-up opens the port only after the window is shown and painted.
#
#   startup_time.sh NORLEK [RUNS]
#
# Prints each run's figure; fails when a run takes longer than 2 seconds.
set -euo pipefail
norlek=$1
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'name=timing\r\nport=1\r\n' >"$work/t.vt"
# The program waits a moment before noting the time: the session file's port
# probe starts it too, and ends it at once.
printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:sleep 0.2; date +%%s%%N >> "%s/started"; sleep 5\n' "$work" >"$work/NRK.INI"

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -eu
export QT_QPA_PLATFORM=xcb
cd "$WORK"
worst=0
for i in $(seq "$RUNS"); do
  rm -f started
  t0=$(date +%s%N)
  "$NORLEK" t.vt 2>/dev/null &
  pid=$!
  for _ in $(seq 300); do [ -s started ] && break; sleep 0.01; done
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  [ -s started ] || { echo "run $i: the port never opened"; exit 1; }
  ms=$(( ($(head -1 started) - t0) / 1000000 - 200 ))
  echo "run $i: $ms ms from start to the painted window with the port open"
  [ "$ms" -gt "$worst" ] && worst=$ms
done
[ "$worst" -le 2000 ] || { echo "start-up too slow: $worst ms"; exit 1; }
INNER
chmod +x "$work/inner"
NORLEK="$norlek" WORK="$work" RUNS="$runs" NRK_INI="$work/NRK.INI" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner"
