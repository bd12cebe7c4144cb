#!/usr/bin/env bash
# Upload benchmark: COUNT simulated devices on 127.0.0.1 each receive an image of MB MiB, BATCH at a time,
# from the upload plugin (driven directly, as "Update All" drives it) and, side by side, from the curl
# command-line tool (BATCH processes per slice; one `curl --parallel` per slice; one `curl --parallel` for all). Each figure is the best
# of ROUNDS runs, taken in turns. The plugin's peak resident size is measured with the image and with one four
# times as large. Exits non-zero when a target is missed (report.js): the plugin within 1.25 times curl's best
# time, and its peak memory not growing with the image.
#
#   run.sh UPLOAD_BENCH UPLOAD_BENCH_DEVICES [MB=16] [COUNT=100] [BATCH=20] [ROUNDS=3]
set -euo pipefail
bench=$1 devices_bin=$2
mb=${3:-16} count=${4:-100} batch=${5:-20} rounds=${6:-3}

# Everything stays on the loopback interface, whatever the environment says about proxies.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

work=$(mktemp -d)
devices_pid=
cleanup() {
  [ -n "$devices_pid" ] && kill "$devices_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

image=$work/image.bin
large=$work/image-large.bin
head -c $((mb * 1024 * 1024)) /dev/urandom >"$image"
head -c $((4 * mb * 1024 * 1024)) /dev/urandom >"$large"

coproc DEVICES { exec "$devices_bin" "$count"; }
# shellcheck disable=SC2153 # DEVICES_PID is set by coproc
devices_pid=$DEVICES_PID
read -r -a ports <&"${DEVICES[0]}"
received() {  # complete images the devices have received so far
  echo count >&"${DEVICES[1]}"
  local images
  read -r images _ <&"${DEVICES[0]}"
  echo "$images"
}
url() { echo "http://127.0.0.1:${ports[$1]}/api/firmware"; }
now() { date +%s.%N; }
# Arithmetic only: inside awk's print a ">" would redirect to a file, so comparisons belong to report.js.
calc() { awk "BEGIN { print $1 }"; }
elapsed() { calc "$(now) - $1"; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

curl_common=(-sS --no-progress-meter --noproxy '*' -X POST -H 'Content-Type: application/octet-stream' -H 'Expect:')

curl_processes() {  # BATCH curl processes per slice, each slice waited for
  local first i pid failed=0
  for ((first = 0; first < count; first += batch)); do
    local pids=()
    for ((i = first; i < first + batch && i < count; i++)); do
      curl "${curl_common[@]}" -o /dev/null -T "$image" "$(url "$i")" &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  done
  return $failed
}

curl_parallel() {  # one `curl --parallel` per slice
  local first i
  for ((first = 0; first < count; first += batch)); do
    local pairs=()
    for ((i = first; i < first + batch && i < count; i++)); do pairs+=(-T "$image" "$(url "$i")"); done
    curl "${curl_common[@]}" --parallel --parallel-max "$batch" "${pairs[@]}" >/dev/null
  done
}

curl_one_process() {  # one `curl --parallel` for every device: one start-up, BATCH uploads at any time
  local i pairs=()
  for ((i = 0; i < count; i++)); do pairs+=(-T "$image" "$(url "$i")"); done
  curl "${curl_common[@]}" --parallel --parallel-max "$batch" "${pairs[@]}" >/dev/null
}

check_received() {  # BEFORE: every device got one more whole image
  local after
  after=$(received)
  if ((after - $1 != count)); then
    echo "only $((after - $1)) of $count images arrived whole" >&2
    exit 1
  fi
}

plugin_times=() processes_times=() parallel_times=() one_process_times=() plugin_peak_kb=0
for ((round = 0; round < rounds; round++)); do
  before=$(received)
  line=$("$bench" "$image" "$batch" "${ports[@]}")
  check_received "$before"
  plugin_times+=("$(sed -E 's/.*seconds=([0-9.e+-]+).*/\1/' <<<"$line")")
  peak=$(sed -E 's/.*peak_kb=([0-9]+).*/\1/' <<<"$line")
  ((peak > plugin_peak_kb)) && plugin_peak_kb=$peak

  before=$(received) start=$(now)
  curl_processes
  processes_times+=("$(elapsed "$start")")
  check_received "$before"

  before=$(received) start=$(now)
  curl_parallel
  parallel_times+=("$(elapsed "$start")")
  check_received "$before"

  before=$(received) start=$(now)
  curl_one_process
  one_process_times+=("$(elapsed "$start")")
  check_received "$before"
done

before=$(received)
line=$("$bench" "$large" "$batch" "${ports[@]}")
check_received "$before"
large_peak_kb=$(sed -E 's/.*peak_kb=([0-9]+).*/\1/' <<<"$line")

plugin=$(best "${plugin_times[@]}")
processes=$(best "${processes_times[@]}")
parallel=$(best "${parallel_times[@]}")
one_process=$(best "${one_process_times[@]}")
curl_best=$(best "$processes" "$parallel" "$one_process")
mbps() { calc "$count * $mb / $1"; }

printf 'upload benchmark: %d devices, %d MiB image, %d at a time, best of %d\n' "$count" "$mb" "$batch" "$rounds"
printf '  upload plugin              %7.3f s  %7.0f MiB/s  peak resident %d kB\n' "$plugin" "$(mbps "$plugin")" "$plugin_peak_kb"
printf '  curl, %d processes/slice   %7.3f s  %7.0f MiB/s\n' "$batch" "$processes" "$(mbps "$processes")"
printf '  curl --parallel, per slice %7.3f s  %7.0f MiB/s\n' "$parallel" "$(mbps "$parallel")"
printf '  curl --parallel, 1 process %7.3f s  %7.0f MiB/s  (no slices: a sliding window of %d)\n' "$one_process" "$(mbps "$one_process")" "$batch"
node "$(dirname "$0")/report.js" "$mb" "$plugin" "$curl_best" "$plugin_peak_kb" "$large_peak_kb"
