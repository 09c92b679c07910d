#!/usr/bin/env bash
# norlek on a virtual X display against telnet hosts that flood it: one that
# asks again and again for an option and never reads the answers, one that
# sends nothing but no-operation commands, and one that rings the bell
# without pause (with the bell silent, a flash, and with it audible).
# Under each flood the File menu opens within a second of its key, and the
# program's memory stays within a few MB of what it was once the flood ran.
#
#   hostile_hosts.sh NORLEK
#
# Prints each case's figures; fails when a menu takes longer than
# NRK_MENU_MS (1000) or memory grows by more than NRK_GROWTH_KB (8192).
set -euo pipefail
command -v perl >/dev/null || { echo "no perl for the flooding host: skipped"; exit 77; }
norlek=$(readlink -f "$1")
work=$(mktemp -d)
server_pid=""
trap '[ -n "$server_pid" ] && kill $server_pid 2>/dev/null; rm -rf "$work"' EXIT

# The flooding host: serves each connection with one kind of flood, written
# as fast as the connection takes it; it never reads.
start_server() {
  rm -f "$work/port"
  perl -MIO::Socket::INET -e '
    my ($portfile, $kind) = @ARGV;
    my %flood = (do => "\xff\xfd\x63" x 4096, nop => "\xff\xf1" x 8192, bel => "\x07" x 8192);
    my $l = IO::Socket::INET->new(Listen => 5, LocalAddr => "127.0.0.1", LocalPort => 0, ReuseAddr => 1) or die "listen: $!";
    open(my $p, ">", "$portfile.new") or die; print $p $l->sockport, "\n"; close $p; rename "$portfile.new", $portfile;
    $SIG{PIPE} = "IGNORE";
    while (my $c = $l->accept) { while (defined syswrite($c, $flood{$kind})) {} close $c; }
  ' "$work/port" "$1" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  [ -s "$work/port" ] || { echo "the flooding host did not start"; exit 1; }
}

cat >"$work/inner" <<'INNER'
#!/usr/bin/env bash
set -u
. "$SUPPORT/x_norlek.sh"
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
visible() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
start_norlek "$SESSION"
find_window "Norlek - $CASE"
sleep 2  # the flood is under way
before=$(rss)
windows=$(visible)
t0=$(date +%s%N)
xdotool key --window "$win" alt+f
menu_ms=""
for _ in $(seq 500); do
  if [ "$(visible)" -gt "$windows" ]; then menu_ms=$(( ($(date +%s%N) - t0) / 1000000 )); break; fi
  sleep 0.01
done
xdotool key --window "$win" Escape
sleep 3  # the flood goes on
after=$(rss)
echo "$CASE: menu after ${menu_ms:-never (5 s)} ms; memory $before -> $after KiB"
echo "${menu_ms:-99999} $before $after" >"$WORK/figures"
exit_from_menu
INNER
chmod +x "$work/inner"

status=0
for c in do nop bel-off bel-on; do
  kind=${c%%-*}
  start_server "$kind"
  bell=on
  [ "$c" = bel-off ] && bell=off
  printf 'name=%s\r\nport=1\r\nflow=none\r\nbell=%s\r\n' "$c" "$bell" >"$work/$c.vt"
  printf '[Norlek]\nhello=off\nselect_on_load=no\ncom1=telnet:127.0.0.1:%s\n' "$(cat "$work/port")" >"$work/NRK.INI"
  NORLEK="$norlek" WORK="$work" SUPPORT="$(cd "$(dirname "$0")/../support" && pwd)" NRK_INI="$work/NRK.INI" \
    SESSION="$c.vt" CASE="$c" xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner" || status=1
  kill $server_pid 2>/dev/null || true
  wait $server_pid 2>/dev/null || true
  server_pid=""
  if [ -s "$work/figures" ]; then
    read -r ms before after <"$work/figures"
    if [ "$ms" -gt "${NRK_MENU_MS:-1000}" ]; then echo "$c: the menu took $ms ms"; status=1; fi
    if [ $((after - before)) -gt "${NRK_GROWTH_KB:-8192}" ]; then echo "$c: memory grew by $((after - before)) KiB"; status=1; fi
  else
    echo "$c: no figures"
    status=1
  fi
  rm -f "$work/figures"
done
exit $status
