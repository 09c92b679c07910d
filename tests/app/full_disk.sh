#!/usr/bin/env bash
# The full-disk tests of test_app on a real, small file system: a tmpfs of
# 256 KiB mounted in a mount namespace of the test's own (so nothing of the
# machine's mounts changes, and it is gone when the test ends). Skipped where
# the machine lets no one make such a namespace.
#
#   full_disk.sh TEST_APP
set -u
test_app=$1
dir=$(mktemp -d)
trap 'rmdir "$dir" 2>/dev/null' EXIT
mount_and_run='mount -t tmpfs -o size=256k nrk-full "$0" && NRK_FULL_DIR="$0" QT_QPA_PLATFORM=offscreen "$1" --gtest_filter="FullDisk.*"'
# As root a mount namespace alone; otherwise a user namespace with it.
for how in -m -rm; do
  if unshare $how sh -c 'mount -t tmpfs -o size=64k nrk-probe "$0"' "$dir" 2>/dev/null; then
    unshare $how sh -c "$mount_and_run" "$dir" "$test_app"
    exit $?
  fi
done
echo "full_disk.sh: no mount namespace with a tmpfs on this machine: skipped"
exit 77
