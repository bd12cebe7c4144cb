#!/usr/bin/env bash
# Private network namespaces for tests: loopback up with multicast on, the mDNS multicast routes, and extra
# loopback addresses that stand for the hosts of simulated devices. Needs root.
#
#   netns.sh create NAME [ADDRESS...]   default addresses: 127.0.0.2 to 127.0.0.20 and fd00::2 to fd00::5
#   netns.sh destroy NAME
#   netns.sh exec NAME COMMAND...       the same as `ip netns exec NAME COMMAND...`
#   netns.sh name [PREFIX]              prints a fresh name (PREFIX-<pid>-<random>)
set -euo pipefail

usage() {
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

create() {
  local name=$1
  shift
  local addresses=("$@")
  if ((${#addresses[@]} == 0)); then
    for i in $(seq 2 20); do addresses+=("127.0.0.$i"); done
    for i in 2 3 4 5; do addresses+=("fd00::$i"); done
  fi
  ip netns add "$name"
  local ok=1
  {
    ip -n "$name" link set lo up &&
      ip -n "$name" link set lo multicast on &&
      ip -n "$name" route add 224.0.0.0/4 dev lo
  } || ok=0
  if ((ok)); then
    # IPv6 may be off in this kernel; the namespace is still usable over IPv4.
    ip netns exec "$name" sysctl -qw net.ipv6.conf.lo.disable_ipv6=0 2>/dev/null || true
    ip -n "$name" -6 route add ff00::/8 dev lo table local 2>/dev/null || true
    for address in "${addresses[@]}"; do
      if [[ $address == *:* ]]; then
        ip -n "$name" -6 addr add "$address/64" dev lo nodad 2>/dev/null || true
      else
        ip -n "$name" addr add "$address/8" dev lo || ok=0
      fi
    done
  fi
  if ((!ok)); then
    ip netns del "$name" 2>/dev/null || true
    echo "netns.sh: could not set up $name" >&2
    return 1
  fi
}

destroy() {
  local name=$1
  # Processes still inside keep the namespace alive without a name; end them first.
  local pids
  pids=$(ip netns pids "$name" 2>/dev/null || true)
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086 # one argument per process
    kill $pids 2>/dev/null || true
    sleep 0.3
    pids=$(ip netns pids "$name" 2>/dev/null || true)
    # shellcheck disable=SC2086 # one argument per process
    [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
  fi
  ip netns del "$name" 2>/dev/null || true
}

[ $# -ge 1 ] || usage
case $1 in
  create) [ $# -ge 2 ] || usage; shift; create "$@" ;;
  destroy) [ $# -eq 2 ] || usage; destroy "$2" ;;
  exec) [ $# -ge 3 ] || usage; name=$2; shift 2; exec ip netns exec "$name" "$@" ;;
  name) echo "${2:-ardenfell}-$$-$RANDOM" ;;
  *) usage ;;
esac
