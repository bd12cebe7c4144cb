# shellcheck shell=bash
# Shared set-up of the whole-program benchmarks (sourced by bench/*/run): the build folder, a private X
# display when none is set, a private network namespace, and the clean-up of what they started.
# Needs root (ip netns).

bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bench_pids=()
bench_display_pid=""
bench_ns=""
bench_tmp=""

# Ends what bench_pids holds (not the display) and deletes the namespace.
bench_reset() {
  local pid
  for pid in "${bench_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  bench_pids=()
  if [ -n "$bench_ns" ]; then
    "$bench_root/tests/sim/netns.sh" destroy "$bench_ns" || true
    bench_ns=""
  fi
}

bench_cleanup() {
  bench_reset
  if [ -n "$bench_display_pid" ]; then kill "$bench_display_pid" 2>/dev/null || true; bench_display_pid=""; fi
  if [ -n "$bench_tmp" ]; then rm -rf "$bench_tmp"; bench_tmp=""; fi
}

# bench_setup [BUILD_DIR] -- sets bench_build, bench_tmp, and the trap.
bench_setup() {
  [ "$(id -u)" -eq 0 ] || { echo "the benchmarks need root (network namespaces)" >&2; exit 1; }
  bench_build="$(cd "${1:-$bench_root/build}" 2>/dev/null && pwd)" || { echo "no build folder ${1:-build}" >&2; exit 1; }
  bench_tmp="$(mktemp -d /tmp/ardenfell-bench.XXXXXX)"
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
  # The simulated devices and responder, and the end-to-end tests' harness (its WebDriver client) that the
  # whole-program benchmarks drive the program with.
  [ -d "$bench_root/tests/sim/node_modules/multicast-dns" ] || npm --prefix "$bench_root/tests/sim" ci --silent
  [ -d "$bench_root/tests/e2e/node_modules/selenium-webdriver" ] || npm --prefix "$bench_root/tests/e2e" ci --silent
}

# The built interface that the program embeds.
bench_dist_dir() {
  local given
  given="$(sed -n 's/^ARDENFELL_UI_DIST:PATH=//p' "$bench_build/CMakeCache.txt" 2>/dev/null)"
  if [ -n "$given" ]; then echo "$given"; else echo "$bench_build/dist/spa"; fi
}

# Starts Xvfb on a free display when DISPLAY is not set.
bench_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  command -v Xvfb >/dev/null || { echo "no DISPLAY and no Xvfb" >&2; exit 1; }
  local fifo="$bench_tmp/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  bench_display_pid=$!
  local number
  read -r -t 20 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
}

# bench_namespace PREFIX [ADDRESS...] -- a fresh namespace in bench_ns.
bench_namespace() {
  local prefix=$1
  shift
  bench_ns="$("$bench_root/tests/sim/netns.sh" name "$prefix")"
  "$bench_root/tests/sim/netns.sh" create "$bench_ns" "$@"
}

bench_build_targets() {
  cmake --build "$bench_build" --target "$@" >"$bench_tmp/build.log" 2>&1 || {
    tail -n 30 "$bench_tmp/build.log" >&2
    exit 1
  }
}
