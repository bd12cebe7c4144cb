#!/usr/bin/env bash
# avahi-daemon as a peer nobody here wrote, for interoperation tests: with a system bus and a configuration of
# its own, inside a test network namespace only and on one interface only (allow-interfaces), never on the
# machine's own. Its runtime folder is a private tmpfs, so it never meets another avahi-daemon's pid file.
# Needs root, avahi-daemon, avahi-utils and dbus.
#
#   avahi-peer.sh start DIR NETNS INTERFACE [HOST]       dbus-daemon and avahi-daemon; returns once avahi runs
#   avahi-peer.sh publish DIR NAME TYPE PORT [TXT...]    avahi-publish in the background; prints its pid once
#                                                        the service is established
#   avahi-peer.sh stop DIR                               ends everything it started
set -euo pipefail

usage() {
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

bus() {
  echo "unix:path=$1/bus.sock"
}

# Waits up to 10 s for a line matching $2 in file $1.
wait_for_line() {
  for _ in $(seq 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "avahi-peer.sh: no \"$2\" in $1:" >&2
  cat "$1" >&2 || true
  return 1
}

start() {
  local dir=$1 netns=$2 interface=$3 host=${4:-avahi-peer}
  mkdir -p "$dir"
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$dir/bus.sock</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/>
<allow send_type="method_call"/><allow send_type="signal"/><allow send_type="method_return"/><allow send_type="error"/>
<allow receive_type="method_call"/><allow receive_type="signal"/><allow receive_type="method_return"/><allow receive_type="error"/>
</policy></busconfig>
CONF
  cat >"$dir/avahi.conf" <<CONF
[server]
host-name=$host
domain-name=local
use-ipv4=yes
use-ipv6=yes
allow-interfaces=$interface
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-domain=no
[reflector]
enable-reflector=no
[rlimits]
CONF
  ip netns exec "$netns" dbus-daemon --config-file="$dir/bus.conf" --fork --print-pid >"$dir/dbus.pid"
  # The check that this is the test's namespace runs inside it, before anything of avahi starts.
  # shellcheck disable=SC2016 # the inner sh expands its own arguments
  DBUS_SYSTEM_BUS_ADDRESS=$(bus "$dir") ip netns exec "$netns" sh -c '
    [ "$(ip netns identify)" = "$1" ] || { echo "not in the namespace $1" >&2; exit 3; }
    mount -t tmpfs -o size=1m,mode=755 tmpfs /run
    exec avahi-daemon -f "$2/avahi.conf" --no-drop-root --no-chroot --no-rlimits' sh "$netns" "$dir" \
    >"$dir/avahi.log" 2>&1 &
  echo $! >"$dir/avahi.pid"
  wait_for_line "$dir/avahi.log" "Server startup complete"
}

publish() {
  local dir=$1
  shift
  local log
  log=$(mktemp "$dir/publish.XXXXXX")
  DBUS_SYSTEM_BUS_ADDRESS=$(bus "$dir") avahi-publish -s "$@" >"$log" 2>&1 &
  local pid=$!
  echo "$pid" >"$log.pid"
  wait_for_line "$log" "Established under name"
  echo "$pid"
}

stop() {
  local dir=$1 pid
  for file in "$dir"/publish.*.pid "$dir/avahi.pid" "$dir/dbus.pid"; do
    [ -f "$file" ] || continue
    pid=$(cat "$file")
    kill "$pid" 2>/dev/null || true
  done
  sleep 0.3
  for file in "$dir"/publish.*.pid "$dir/avahi.pid" "$dir/dbus.pid"; do
    [ -f "$file" ] || continue
    kill -9 "$(cat "$file")" 2>/dev/null || true
  done
}

[ $# -ge 2 ] || usage
case $1 in
  start) [ $# -ge 4 ] || usage; shift; start "$@" ;;
  publish) [ $# -ge 5 ] || usage; shift; publish "$@" ;;
  stop) stop "$2" ;;
  *) usage ;;
esac
