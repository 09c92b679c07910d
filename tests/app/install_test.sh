#!/usr/bin/env bash
# cmake --install into a scratch prefix: both programs, the desktop entry with
# its icon, and nrk's manual page, each usable from where it was put.
#
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
fail() { echo "FAIL: $*"; failed=1; }
for f in bin/norlek bin/nrk share/applications/norlek.desktop share/icons/hicolor/32x32/apps/norlek.png share/man/man1/nrk.1; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
[ "$failed" = 0 ] || exit 1
[ -x "$prefix/bin/norlek" ] && [ -x "$prefix/bin/nrk" ] || fail "the programs are not executable"
"$prefix/bin/nrk" --version | grep -q . || fail "the installed nrk does not run"
[ "$(printf 'AB' | "$prefix/bin/nrk" screen | head -1)" = AB ] || fail "the installed nrk screen does not show AB"

desktop="$prefix/share/applications/norlek.desktop"
grep -qx 'Exec=norlek %f' "$desktop" || fail "the desktop entry does not start norlek"
grep -qx 'Icon=norlek' "$desktop" || fail "the desktop entry does not name the icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the entry"
fi
if command -v identify >/dev/null; then
  [ "$(identify -format '%m %wx%h' "$prefix/share/icons/hicolor/32x32/apps/norlek.png")" = "PNG 32x32" ] || fail "the icon is not a 32x32 PNG"
fi
if command -v man >/dev/null; then
  page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/nrk.1" 2>&1)
  for word in SYNOPSIS 'nrk screen' 'nrk send' 'nrk recv' 'kermit-get' 'EXIT STATUS'; do
    grep -q -- "$word" <<<"$page" || fail "the manual page lacks $word"
  done
  ! grep -q 'warning' <<<"$page" || fail "man warns: $(grep warning <<<"$page")"
fi
[ "$failed" = 0 ] && echo "installed and checked under $prefix"
exit $failed
