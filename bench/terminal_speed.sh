#!/usr/bin/env bash
# How fast norlek shows a host's output beside xterm, on one virtual X display.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" bench/terminal_speed.sh NORLEK [ROUNDS]
#
# Two workloads: `seq 1 300000` (about 2 MB of short lines) and 10 MB of
# mixed text with SGR colours and cursor movement. A small host program
# prints the workload, then asks for the device attributes (ESC [ c) and
# waits for the answer: the time runs from the terminal's start until the
# answer arrives, so the last byte has been taken and interpreted. norlek
# reaches the program through COM1 = exec:, xterm runs it directly. The
# terminals take turns, ROUNDS times each (default 3); the median of each
# is printed with the ratio norlek / xterm.
# Environment: NRK_BENCH_TIMEOUT (s, default 900) bounds each run;
# NRK_BENCH_WORKLOADS picks workloads ("seq mixed").
set -uo pipefail
norlek=$(readlink -f "${1:?usage: terminal_speed.sh NORLEK [ROUNDS]}")
rounds=${2:-3}
limit=${NRK_BENCH_TIMEOUT:-900}
command -v xterm >/dev/null || { echo "no xterm: skipped"; exit 77; }
command -v python3 >/dev/null || { echo "no python3: skipped"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: run under xvfb-run"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seq 1 300000 >"$work/seq.txt"
python3 - "$work/mixed.txt" <<'PY'
import random, sys
random.seed(18)
words = "the quick brown fox jumps over lazy dog build error warning ok done make link install".split()
out = bytearray()
while len(out) < 10 * 1024 * 1024:
    line = []
    for _ in range(random.randint(3, 12)):
        r = random.random()
        if r < 0.25:
            line.append("\x1b[%d;%dm" % (random.choice((0, 1, 4, 7)), random.randint(30, 37)))
        elif r < 0.30:
            line.append("\x1b[%dC" % random.randint(1, 5))
        elif r < 0.33:
            line.append("\x1b[A\x1b[%dG" % random.randint(1, 60))
        elif r < 0.35:
            line.append("\x1b[K")
        line.append(random.choice(words) + " ")
    line.append("\x1b[0m\r\n")
    out += "".join(line).encode()
open(sys.argv[1], "wb").write(out)
PY

# The host: prints the file, then asks for the device attributes and writes
# the time of the answer.
cat >"$work/host.py" <<'PY'
import os, sys, termios, time, tty
data = open(sys.argv[1], "rb").read()
view = memoryview(data)
while view:
    n = os.write(1, view)
    view = view[n:]
termios.tcdrain(1)
tty.setcbreak(0)
os.write(1, b"\x1b[c")
got = b""
while not got.endswith(b"c"):
    got += os.read(0, 64)
with open(sys.argv[2], "w") as f:
    f.write("%.6f\n" % time.time())
time.sleep(0.2)
PY

printf '[Norlek]\nhello=off\nselect_on_load=no\n' >"$work/NRK.INI"

now() { python3 -c 'import time; print("%.6f" % time.time())'; }

# One run: prints the seconds, or "-" when no answer came in time.
run_one() { # TERMINAL WORKLOAD
  local done="$work/done" start pid
  rm -f "$done"
  start=$(now)
  if [ "$1" = xterm ]; then
    timeout "$limit" xterm -geometry 80x24 -e python3 "$work/host.py" "$work/$2.txt" "$done" &
    pid=$!
  else
    printf 'name=bench\r\nport=1\r\nflow=none\r\n' >"$work/bench.vt"
    printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=exec:python3 %s %s %s\n' \
      "$work/host.py" "$work/$2.txt" "$done" >"$work/NRK.INI"
    (cd "$work" && NRK_INI="$work/NRK.INI" QT_QPA_PLATFORM=xcb exec timeout "$limit" "$norlek" bench.vt 2>/dev/null) &
    pid=$!
  fi
  local waited=0
  while [ ! -s "$done" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  if [ -s "$done" ]; then
    python3 -c "print('%.2f' % ($(cat "$done") - $start))"
  else
    echo "-"
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "-"; else print a[int((NR + 1) / 2)]}'; }

for w in ${NRK_BENCH_WORKLOADS:-seq mixed}; do
  : >"$work/t.norlek"
  : >"$work/t.xterm"
  for r in $(seq "$rounds"); do
    for t in norlek xterm; do
      s=$(run_one "$t" "$w")
      echo "  $w round $r $t: $s s"
      [ "$s" != "-" ] && echo "$s" >>"$work/t.$t"
    done
  done
  n=$(median <"$work/t.norlek")
  x=$(median <"$work/t.xterm")
  ratio=$( [ "$n" != "-" ] && [ "$x" != "-" ] && python3 -c "print('%.2f' % ($n / $x))" || echo "-")
  size=$(stat -c %s "$work/$w.txt")
  echo "$w ($size bytes): norlek $n s, xterm $x s, norlek/xterm $ratio"
done
