#!/usr/bin/env bash
# Storage wear of the service: what its polls cost the disk, beside SQLite storing the same
# block durably. On a file system of its own (an ext4 file on a loop device, when run as root
# and a loop device is free) it counts what reached the device (/sys/block/<dev>/stat: bytes
# and write requests) per poll of the running service against the controller simulator:
#   young      a set in its first two days (the temporary file)
#   committed  a set past them (backup and data file)
#   metrics    the committed set with DURmetrics naming a metrics file on the same file system
#   no answer  ticks while the controller cannot be reached (bytes in all, metrics file off)
# with the CPU time per poll of the service's threads; then the file operations per poll of
# polls in the same states, counted at the file layer by the poll-loop stand-in; then SQLite committing
# the 1,954-byte block in write-ahead-log mode with synchronous=FULL on the same file system;
# then the young and the committed store alone (replace_steps), the committed one split by step.
# Without root or a free loop device the data go to $TMPDIR and the figures are the
# processes' own write_bytes (/proc/PID/io): what they handed to the file system, not what
# the device wrote; there are no request counts then.
#
# Usage: bench/wear.sh [options]
#   --polls N          polls measured per state (default 300), after 20 polls of warm-up
#   --loop-ms MS       LoopDelayTime, the tick period (default 20)
#   --commits N        SQLite commits measured (default 1000)
#   --idle-seconds S   length of the phase without answers (default 10)
#   --build DIR        build tree with the programs (default build/bench, a release build)
#   --here             no loop device even as root: the file system of $TMPDIR (with
#                      TMPDIR=/dev/shm, the CPU time of a poll without disk flushes)
#   --keep             keep the work directory
# A committed set is made by a first run under faketime three days back, so that the set it
# begins is past its probation when the measured run starts.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source bench/settings.sh
source bench/programs.sh

polls=300
loop_ms=20
commits=1000
idle_seconds=10
build=build/bench
keep=0
here=0
while [ $# -gt 0 ]; do
  case "$1" in
    --polls) polls=$2; shift 2 ;;
    --loop-ms) loop_ms=$2; shift 2 ;;
    --commits) commits=$2; shift 2 ;;
    --idle-seconds) idle_seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --here) here=1; shift ;;
    -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "wear.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
warmup=20

simulator_program="$build/tools/simulator/voroziver-simulator"
service="$build/app/voroziver"
standin="$build/bench/poll_loop_standin"
sqlite_program="$build/bench/sqlite_commit"
steps_program="$build/bench/replace_steps"
for program in "$simulator_program" "$service" "$standin" "$sqlite_program" "$steps_program"; do
  if [ ! -x "$program" ]; then
    echo "wear.sh: $program is missing; build with" >&2
    echo "  cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=ON && cmake --build $build" >&2
    exit 1
  fi
done
# The faked clock is preloaded into the service itself, so that the service stays the
# process this script starts and stops.
faketime_library=""
for candidate in /usr/lib/*/faketime/libfaketimeMT.so.1 /usr/lib/faketime/libfaketimeMT.so.1; do
  [ -f "$candidate" ] && { faketime_library=$candidate; break; }
done
if [ -z "$faketime_library" ]; then
  echo "wear.sh: libfaketime is missing (scripts/install-deps.sh test installs faketime)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/voroziver-wear-XXXXXX") || exit 1
simulator_pid=""
service_pid=""
loop_device=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  if [ -n "$simulator_pid" ]; then
    echo quit >&3 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    kill "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
  fi
  if [ -n "$loop_device" ]; then
    umount "$work/fs" 2>/dev/null
    losetup -d "$loop_device" 2>/dev/null
  fi
  if [ "$keep" = 1 ]; then echo "work directory kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# --- The file system the figures are taken on.
fs="$work/fs"
mkdir -p "$fs"
device_stat=""
if [ "$here" = 0 ] && [ "$(id -u)" = 0 ] && losetup -f > /dev/null 2>&1 && command -v mkfs.ext4 > /dev/null; then
  truncate -s 256M "$work/fs.img"
  if mkfs.ext4 -q -F "$work/fs.img" > /dev/null 2>&1 && loop_device=$(losetup -f --show "$work/fs.img") &&
     mount "$loop_device" "$fs"; then
    device_stat="/sys/block/$(basename "$loop_device")/stat"
  else
    [ -n "$loop_device" ] && losetup -d "$loop_device"
    loop_device=""
  fi
fi
if [ -n "$device_stat" ]; then
  echo "file system        ext4 on $loop_device ($(findmnt -no OPTIONS "$fs")); figures as the device counts them"
else
  echo "file system        that of $work ($(findmnt -fno FSTYPE -T "$work"))"
  echo "NOTE: no loop device of its own (needs root, a free loop device and no --here): the figures are the"
  echo "      processes' own write_bytes from /proc/PID/io, not what reached the device, and there"
  echo "      are no request counts."
fi

# --- The controller: the simulator on a free loopback port (bench/programs.sh).
start_simulator "$simulator_program" "$work" wear.sh

new_data_directory() { # name -> path ending in /
  local data="$fs/$1/"
  mkdir -p "$data"
  printf '<?xml version="1.0" encoding="ISO-8859-1"?>\r\n<DURrpl>\r\n<Robot/>\r\n<Cabinet/>\r\n</DURrpl>\r\n' > "$data/DURrpl.xml"
  echo "$data"
}

start_service() { # data_dir port metrics_path [faketime offset]
  bench_settings "$work/registry.reg" "$1" "$2" 0 "$loop_ms" 5
  [ -n "$3" ] && echo "\"DURmetrics\"=\"$3\"" >> "$work/registry.reg"
  local preload=()
  [ -n "${4:-}" ] && preload=(LD_PRELOAD="$faketime_library" FAKETIME="$4")
  env "${preload[@]}" VOROZIVER_REGISTRY="$work/registry.reg" VOROZIVER_LOCK="$work/voroziver.lock" \
    "$service" < /dev/null > "$work/service.out" 2>&1 &
  service_pid=$!
  sleep 0.5
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "wear.sh: $service ended at start:" >&2
    cat "$work/service.out" >&2
    exit 1
  fi
}

# "bytes requests" written so far: the device's, after a sync of the file system, so that
# what the service left to the write-back counts; else the service's own write_bytes.
written() {
  if [ -n "$device_stat" ]; then
    sync -f "$fs"
    awk '{ print $7 * 512, $5 }' "$device_stat"
  else
    awk '$1 == "write_bytes:" { print $2, 0 }' "/proc/$service_pid/io"
  fi
}

wait_for_polls() { # target -> polls served by then
  local done_polls last=-1 since=$SECONDS
  while :; do
    done_polls=$(count_polls)
    [ "$done_polls" -ge "$1" ] && { echo "$done_polls"; return 0; }
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "wear.sh: the service ended after $done_polls polls" >&2
      exit 1
    fi
    if [ "$done_polls" -ne "$last" ]; then
      last=$done_polls
      since=$SECONDS
    elif [ $((SECONDS - since)) -gt 30 ]; then
      echo "wear.sh: no poll for 30 s" >&2
      exit 1
    fi
    sleep 0.2
  done
}

declare -A kib_per_poll writes_per_poll cpu_per_poll
measure() { # state data_dir metrics_path
  local p0 p1 b0 r0 b1 r1 c0 c1 n
  start_service "$2" "$port" "$3"
  p0=$(wait_for_polls $(($(count_polls) + warmup)))
  read -r b0 r0 <<< "$(written)"
  c0=$(cpu_ns)
  p0=$(count_polls)
  p1=$(wait_for_polls $((p0 + polls)))
  [ -n "$p0" ] && [ -n "$p1" ] || exit 1
  c1=$(cpu_ns)
  read -r b1 r1 <<< "$(written)"
  stop_service
  n=$((p1 - p0))
  kib_per_poll[$1]=$(awk -v b="$((b1 - b0))" -v n="$n" 'BEGIN { printf "%.1f", b / 1024 / n }')
  writes_per_poll[$1]=$(awk -v r="$((r1 - r0))" -v n="$n" 'BEGIN { printf "%.2f", r / n }')
  cpu_per_poll[$1]=$(awk -v c="$((c1 - c0))" -v n="$n" 'BEGIN { printf "%.0f", c / n / 1000 }')
  printf '%-18s %s KiB and %s device writes per poll, CPU %s us per poll (%d polls)\n' \
    "$1" "${kib_per_poll[$1]}" "${writes_per_poll[$1]}" "${cpu_per_poll[$1]}" "$n"
}

count_file_operations() { # state data_dir metrics_path
  local counted
  counted=$(VZ_FOOTPRINT_PORT="$port" VZ_FOOTPRINT_DATA="$2" VZ_FOOTPRINT_LOOP_MS="$loop_ms" \
            VZ_FOOTPRINT_METRICS="$3" VZ_FOOTPRINT_POLLS=50 timeout 120 "$standin" 2>&1)
  printf '%-18s %s\n' "$1" "${counted:-the stand-in printed nothing}"
}

# --- The service's polls.
echo "service            $service, $polls polls per state after $warmup of warm-up, loop $loop_ms ms"
young=$(new_data_directory young)
measure young "$young" ""

committed=$(new_data_directory committed)
start_service "$committed" "$port" "" -3d
wait_for_polls $(($(count_polls) + 5)) > /dev/null
stop_service
measure committed "$committed" ""
mkdir -p "$fs/metrics"
measure "committed, metrics" "$committed" "$fs/metrics/voroziver.prom"

echo "file layer (stand-in, 50 polls each):"
count_file_operations young "$young" ""
count_file_operations committed "$committed" ""
count_file_operations "committed, metrics" "$committed" "$fs/metrics/voroziver.prom"

# --- Ticks without an answer: the simulator gone, nothing listens at its port.
echo quit >&3
exec 3>&-
wait "$simulator_pid" 2>/dev/null
simulator_pid=""
start_service "$committed" "$port" ""
sleep 2
read -r b0 r0 <<< "$(written)"
sleep "$idle_seconds"
read -r b1 r1 <<< "$(written)"
stop_service
no_answer_bytes=$((b1 - b0))
printf '%-18s %d bytes and %d device writes in %d s of ticks (one every %d ms), metrics file off\n' \
  "no answer" "$no_answer_bytes" "$((r1 - r0))" "$idle_seconds" "$loop_ms"

# --- SQLite on the same file system.
mkdir -p "$fs/sqlite"
sqlite_line=$("$sqlite_program" "$fs/sqlite/reference.db" "$commits" $device_stat) || exit 1
echo "$sqlite_line"
sqlite_kib=$(sed -n 's/.*: \([0-9.]*\) KiB and .*/\1/p' <<< "$sqlite_line")
sqlite_writes=$(sed -n 's/.* KiB and \([0-9.]*\) device writes.*/\1/p' <<< "$sqlite_line")

# --- The stores alone, through the file layer, and a committed store split by step.
mkdir -p "$fs/steps"
echo "stores alone (replace_steps):"
"$steps_program" "$fs/steps" "$polls" $device_stat | sed 's/^/  /' || exit 1

echo
echo "summary (per poll; SQLite: per durable commit of the same block)"
printf '  %-20s %8s %8s %10s %14s\n' state KiB writes "CPU us" "KiB / SQLite"
for state in young committed "committed, metrics"; do
  printf '  %-20s %8s %8s %10s %14s\n' "$state" "${kib_per_poll[$state]}" "${writes_per_poll[$state]}" \
    "${cpu_per_poll[$state]}" "$(awk -v a="${kib_per_poll[$state]}" -v b="$sqlite_kib" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')"
done
printf '  %-20s %8s %8s\n' "SQLite commit" "$sqlite_kib" "$sqlite_writes"
printf '  %-20s %8d bytes\n' "no answer, ${idle_seconds} s" "$no_answer_bytes"
