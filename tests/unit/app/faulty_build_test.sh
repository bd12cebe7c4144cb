#!/bin/sh
# A build whose compiled version is no semantic version stops at start with the check's message on standard
# error and a non-zero status, after the level line and before anything else: no window (no display is
# needed), no log folder, no state file.
set -u
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QVD_LOG_LEVEL HOME="$home" XDG_DATA_HOME="$home/data" \
  "$program" >"$home/out" 2>"$home/err"
status=$?
fail() { echo "$1"; echo "stdout:"; cat "$home/out"; echo "stderr:"; cat "$home/err"; exit 1; }
[ "$status" -ne 0 ] || fail "the faulty build ran on (status 0)"
[ "$(cat "$home/out")" = "Parsed log level: Info" ] || fail "standard output is not just the level line"
# shellcheck disable=SC2016 # the backquotes are part of the message
expected='the compiled version `2026.24+27278842238` is not a semantic version: unexpected character '"'+'"' after minor version number'
[ "$(cat "$home/err")" = "$expected" ] || fail "standard error is not the check's message"
[ ! -e "$home/data" ] || fail "the faulty build touched the data folder"
echo "stopped with status $status: $expected"
