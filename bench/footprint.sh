#!/usr/bin/env bash
# Footprint of the service: runs it against the controller simulator on loopback with fast
# settings for a given number of polls, then for a while with polls far apart, and reports
# resident and private memory (peak and final), whether private memory grows with the
# number of polls, the CPU time per poll and the CPU time of a tick without a poll.
#
# Usage: bench/footprint.sh [options]
#   --polls N          complete polls to run (default 10000; 0 skips to the idle phase)
#   --loop-ms MS       LoopDelayTime, the tick period (default 5; the timer makes it 10 at least)
#   --idle-seconds S   length of the phase without polls (default 10; 0 skips it)
#   --build DIR        build tree with the programs (default build/bench, a release build)
#   --service PATH     the program to measure (default DIR/app/voroziver)
#   --standin          measure DIR/bench/poll_loop_standin instead: the poll cycle built from
#                      the service's parts, without the application shell
#   --keep             keep the work directory (settings, data files, samples)
# The work directory goes under $VZ_FOOTPRINT_DIR, else $TMPDIR, else /tmp; on a tmpfs
# (VZ_FOOTPRINT_DIR=/dev/shm) the disk flushes of the durable file replaces cost nothing.
#
# Polls are counted by the simulator: acknowledged replies to the request for axis record 6.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/settings.sh
source bench/programs.sh

polls=10000
loop_ms=5
idle_seconds=10
build=build/bench
service=""
standin=0
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --polls) polls=$2; shift 2 ;;
    --loop-ms) loop_ms=$2; shift 2 ;;
    --idle-seconds) idle_seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --service) service=$2; shift 2 ;;
    --standin) standin=1; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "footprint.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

simulator_program="$build/tools/simulator/voroziver-simulator"
if [ -z "$service" ]; then
  if [ "$standin" = 1 ]; then service="$build/bench/poll_loop_standin"; else service="$build/app/voroziver"; fi
fi
for program in "$simulator_program" "$service"; do
  if [ ! -x "$program" ]; then
    echo "footprint.sh: $program is missing; build with" >&2
    echo "  cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=ON && cmake --build $build" >&2
    exit 1
  fi
done

base="${VZ_FOOTPRINT_DIR:-${TMPDIR:-/tmp}}"
work=$(mktemp -d "$base/voroziver-footprint-XXXXXX")
simulator_pid=""
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  if [ -n "$simulator_pid" ]; then
    echo quit >&3 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    kill "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
  fi
  if [ "$keep" = 1 ]; then echo "work directory kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# --- The controller: the simulator on a free loopback port (bench/programs.sh).
start_simulator "$simulator_program" "$work" footprint.sh

# --- The settings
data="$work/data/"
mkdir -p "$data"
printf '<?xml version="1.0" encoding="ISO-8859-1"?>\r\n<DURrpl>\r\n<Robot/>\r\n<Cabinet/>\r\n</DURrpl>\r\n' > "$data/DURrpl.xml"
write_settings() { # update_seconds
  bench_settings "$work/registry.reg" "$data" "$port" "$1" "$loop_ms" 5
}

start_service() { # update_seconds poll_every_ticks
  write_settings "$1"
  # Pages of a freshly linked program count as dirty until they reach the disk.
  sync "$service" 2>/dev/null || true
  VOROZIVER_REGISTRY="$work/registry.reg" VOROZIVER_LOCK="$work/voroziver.lock" \
  VZ_FOOTPRINT_PORT="$port" VZ_FOOTPRINT_DATA="$data" VZ_FOOTPRINT_LOOP_MS="$loop_ms" VZ_FOOTPRINT_POLL_EVERY="$2" \
    "$service" < /dev/null > "$work/service.out" 2>&1 &
  service_pid=$!
  sleep 0.5
  if ! kill -0 "$service_pid" 2>/dev/null; then
    wait "$service_pid" && status=0 || status=$?
    service_pid=""
    echo "footprint.sh: $service ended at start (exit status $status); does this build have the main cycle?" >&2
    exit 1
  fi
}


# --- Measurements of the running service.
kib_of() { awk -v key="$1:" '$1 == key { print $2; exit }' "$2"; }
# Private memory: pages no other process maps. The dirty ones are the service's own (heap,
# stacks, written data of the libraries); the clean ones are file pages (code of libraries
# that happen to be mapped by no other process now), which the kernel can drop at any time.
private_kib() { awk '/^Private_(Clean|Dirty):/ { sum += $2 } END { print sum + 0 }' "/proc/$service_pid/smaps_rollup"; }
private_dirty_kib() { awk '/^Private_Dirty:/ { print $2; exit }' "/proc/$service_pid/smaps_rollup"; }
# CPU time: cpu_ns (bench/programs.sh) of every thread, or in ticks of the process (stat)
# as a fallback.
cpu_ticks_ns() {
  local ticks hz
  ticks=$(awk '{ print $14 + $15 }' "/proc/$service_pid/stat")
  hz=$(getconf CLK_TCK)
  echo $((ticks * 1000000000 / hz))
}

peak_private=0
peak_dirty=0
sample() { # polls -> appends "seconds polls rss_kib private_kib cpu_ns cpu_stat_ns private_dirty_kib"
  local private dirty
  private=$(private_kib)
  dirty=$(private_dirty_kib)
  [ "$private" -gt "$peak_private" ] && peak_private=$private
  [ "$dirty" -gt "$peak_dirty" ] && peak_dirty=$dirty
  echo "$SECONDS $1 $(kib_of VmRSS "/proc/$service_pid/status") $private $(cpu_ns) $(cpu_ticks_ns) $dirty" >> "$work/samples.txt"
}

echo "service            $service"
echo "work directory     $work"

# --- Phase 1: a poll on every tick, until the simulator has served the polls asked for.
if [ "$polls" -gt 0 ]; then
  start_service 0 1
  : > "$work/samples.txt"
  warmup=$((polls / 10 > 100 ? 100 : polls / 10))
  done_polls=0
  last_progress=$SECONDS
  last_polls=-1
  baseline=""
  while :; do
    done_polls=$(count_polls)
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "footprint.sh: the service ended after $done_polls polls" >&2
      exit 1
    fi
    sample "$done_polls"
    if [ -z "$baseline" ] && [ "$done_polls" -ge "$warmup" ] && [ "$done_polls" -gt 0 ]; then
      baseline=$(tail -n 1 "$work/samples.txt")
    fi
    [ "$done_polls" -ge "$polls" ] && break
    if [ "$done_polls" -ne "$last_polls" ]; then
      last_polls=$done_polls
      last_progress=$SECONDS
    elif [ $((SECONDS - last_progress)) -gt 30 ]; then
      echo "footprint.sh: no poll for 30 s (at $done_polls polls); does this build poll the controller?" >&2
      exit 1
    fi
    sleep 1
  done
  final=$(tail -n 1 "$work/samples.txt")
  peak_rss=$(kib_of VmHWM "/proc/$service_pid/status")
  threads=$(kib_of Threads "/proc/$service_pid/status")
  stop_service

  read -r t0 p0 rss0 private0 cpu0 stat0 dirty0 <<< "$baseline"
  read -r t1 p1 rss1 private1 cpu1 stat1 dirty1 <<< "$final"
  measured=$((p1 - p0))
  # The first sample taken after a tenth of the run: private memory then against the end.
  read -r _ p_early _ private_early _ _ dirty_early <<< "$(awk -v want="$((polls / 10))" '$2 >= want { print; exit }' "$work/samples.txt")"

  echo "polls              $p1 complete polls in $((t1)) s, one per tick of $loop_ms ms (at least 10 ms)"
  echo "threads            $threads at the end"
  echo "resident memory    peak $peak_rss KiB (VmHWM), final $rss1 KiB"
  echo "private memory     peak $peak_private KiB, final $private1 KiB (Private_Clean + Private_Dirty of smaps_rollup)"
  echo "  of it dirty        peak $peak_dirty KiB, final $dirty1 KiB (Private_Dirty: heap, stacks, written library data)"
  growth=$((dirty1 - dirty_early))
  verdict="does not grow"
  [ "$growth" -gt 16 ] && verdict="GROWS"
  echo "private dirty growth $dirty_early KiB at poll $p_early, $dirty1 KiB at poll $p1: $growth KiB ($verdict)"
  if [ "$measured" -gt 0 ]; then
    awk -v ns="$((cpu1 - cpu0))" -v st="$((stat1 - stat0))" -v n="$measured" \
      'BEGIN { printf "CPU per poll       %.1f us (threads: schedstat), %.1f us (process: stat), over %d polls\n", ns / n / 1000, st / n / 1000, n }'
fi

fi

# --- Phase 2: the same service with a poll once a day: the first tick polls, then ticks only.
if [ "$idle_seconds" -gt 0 ]; then
  start_service 86400 1000000000
  sleep 2
  c0=$(cpu_ns)
  s0=$(date +%s%N)
  sleep "$idle_seconds"
  c1=$(cpu_ns)
  s1=$(date +%s%N)
  idle_private=$(private_kib)
  idle_dirty=$(private_dirty_kib)
  stop_service
  period=$((loop_ms < 10 ? 10 : loop_ms))
  awk -v ns="$((c1 - c0))" -v wall="$((s1 - s0))" -v period="$period" -v private="$idle_private" -v dirty="$idle_dirty" \
    'BEGIN { ticks = wall / 1e6 / period;
             printf "idle ticks         %.2f us CPU per tick (%.0f ticks of %d ms in %.1f s), %.4f%% of one core\n",
                    ns / ticks / 1000, ticks, period, wall / 1e9, 100 * ns / wall;
             printf "idle memory        private %d KiB, of it dirty %d KiB\n", private, dirty }'
fi
