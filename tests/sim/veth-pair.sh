#!/usr/bin/env bash
# Two private network namespaces joined by a veth pair, for tests that need a second host on a real link:
# senders from off the link, and peers (avahi-daemon) that do not answer over a loopback. The link is made
# inside the namespaces and never appears in the machine's own. Needs root.
#
#   veth-pair.sh create A B [NET] [OFF]   A: lo, and "va" with NET.1/24; B: lo with OFF.1/32, and "vb" with
#                                         NET.2/24 to NET.9/24. A reaches OFF.0/24 only through a route via
#                                         NET.2, so OFF.1 is a host behind a router as A sees it. IPv6
#                                         link-local on both ends. Defaults: NET 10.19.1, OFF 10.19.99.
#   veth-pair.sh destroy A B              ends what still runs inside, then deletes both
set -euo pipefail

usage() {
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

# Ends what still runs inside a namespace, then deletes it (netns.sh does both).
end() {
  "$(dirname "$0")/netns.sh" destroy "$1"
}

# Every step must succeed: `set -e` does not reach into a function called as a condition, so each one says so.
wire() {
  local a=$1 b=$2 net=$3 off=$4 ns host
  for ns in "$a" "$b"; do
    ip -n "$ns" link set lo up || return 1
  done
  ip -n "$a" link add va type veth peer name vb netns "$b" || return 1
  # No duplicate address detection: the link-local addresses are usable at once.
  ip netns exec "$a" sysctl -qw net.ipv6.conf.va.accept_dad=0 2>/dev/null || true
  ip netns exec "$b" sysctl -qw net.ipv6.conf.vb.accept_dad=0 2>/dev/null || true
  ip -n "$a" addr add "$net.1/24" dev va || return 1
  for host in 2 3 4 5 6 7 8 9; do
    ip -n "$b" addr add "$net.$host/24" dev vb || return 1
  done
  ip -n "$b" addr add "$off.1/32" dev lo || return 1
  ip -n "$a" link set va up || return 1
  ip -n "$b" link set vb up || return 1
  ip -n "$a" route add "$off.0/24" via "$net.2" || return 1
  ip -n "$a" route add 224.0.0.0/4 dev va || return 1
  ip -n "$b" route add 224.0.0.0/4 dev vb || return 1
}

create() {
  local a=$1 b=$2 net=${3:-10.19.1} off=${4:-10.19.99}
  ip netns add "$a"
  if ! ip netns add "$b"; then
    ip netns del "$a"
    return 1
  fi
  if ! wire "$a" "$b" "$net" "$off"; then
    end "$a"
    end "$b"
    echo "veth-pair.sh: could not set up $a and $b" >&2
    return 1
  fi
}

[ $# -ge 1 ] || usage
case $1 in
  create) [ $# -ge 3 ] || usage; shift; create "$@" ;;
  destroy) [ $# -eq 3 ] || usage; end "$2"; end "$3" ;;
  *) usage ;;
esac
