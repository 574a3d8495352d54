#!/usr/bin/env bash
# Polls under load: the service against the simulator program, polling at every tick (every
# 100 ms), over the same period once on a quiet machine and once while a CPU hog at normal
# priority keeps every core busy. Prints the polls completed and the replies lost to the
# client's one-second wait (replies the client answered with a NAK) in each period.
#   bash bench/cpu-hog.sh SERVICE SIMULATOR [SECONDS] [SIMULATOR OPTIONS...]
# For example `--fault close-mid-frame:0.02` makes the service connect anew every few polls,
# so that most replies are read by a receiver thread started after the main thread went idle.
# Run it with the programs of two builds to compare them. The hog ends with its period.
set -euo pipefail
service=$1
simulator=$2
seconds=${3:-10}
shift $(($# < 3 ? $# : 3))
cd "$(dirname "$0")/.."
source scripts/simulator-port.sh
source bench/settings.sh

work=$(mktemp -d)
[ -z "${KEEP:-}" ] || echo "work: $work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# Ledger counts: polls completed (ACKs for the sixth axis) and replies that were NAKed.
ledger_counts() {
  python3 -c '
import json, sys
ledger = json.loads(sys.stdin.readline())
polls = sum(1 for r in ledger["replies"] if r["recordArgument"] == 6 and r["acks"] > 0)
lost = sum(1 for r in ledger["replies"] if r["naks"] > 0)
print(polls, lost)'
}

run_period() {
  local hog=$1 dir="$work/$1"
  shift
  mkdir -p "$dir/data"
  mkfifo "$dir/in"
  "$simulator" --address 127.0.0.1 --port 0 "$@" <"$dir/in" >"$dir/out" 2>&1 &
  local sim=$!
  pids+=("$sim")
  exec 7>"$dir/in"
  local port
  port=$(simulator_port "$dir/out" "$sim")
  [ -n "$port" ] || { echo "the simulator did not start" >&2; exit 1; }
  bench_settings "$dir/registry.reg" "$dir/data/" "$port" 0 100 3600
  VOROZIVER_REGISTRY="$dir/registry.reg" VOROZIVER_LOCK="$dir/lock" "$service" &
  local svc=$!
  pids+=("$svc")
  sleep 2 # started, connected, polling

  echo ledger >&7
  sleep 0.5
  local before
  before=$(sed -n 's/^{"seed"/{"seed"/p' "$dir/out" | tail -1 | ledger_counts)
  if [ "$hog" = hog ]; then
    for _ in $(seq "$(nproc)"); do timeout "${seconds}s" bash -c 'while :; do :; done' & done
  fi
  sleep "$seconds"
  echo ledger >&7
  sleep 0.5
  local after
  after=$(sed -n 's/^{"seed"/{"seed"/p' "$dir/out" | tail -1 | ledger_counts)
  kill "$svc"
  wait "$svc" 2>/dev/null || true
  echo quit >&7
  exec 7>&-
  wait "$sim" 2>/dev/null || true
  read -r polls0 lost0 <<<"$before"
  read -r polls1 lost1 <<<"$after"
  printf '%-8s %3ss  polls completed %5d   replies lost to the 1 s wait %4d\n' \
    "$hog" "$seconds" $((polls1 - polls0)) $((lost1 - lost0))
}

echo "service: $service"
run_period quiet "$@"
run_period hog "$@"
