#!/bin/sh
# Runs a command in a network namespace of its own that has only the loopback interface (multicast on), so
# the program under test, its discovery included, reaches nothing outside this machine. Needs root (CI runs
# as root) or a kernel that allows unprivileged user namespaces.
set -e
if [ -z "$ARDENFELL_E2E_ISOLATED" ]; then
  export ARDENFELL_E2E_ISOLATED=1
  if [ "$(id -u)" = 0 ]; then
    exec unshare --net -- "$0" "$@"
  fi
  exec unshare --net --map-root-user -- "$0" "$@"
fi
ip link set lo up
ip link set lo multicast on
exec "$@"
