# The programs the benchmark scripts run: the controller simulator, commands through a fifo
# in the work directory, answers appended to a file there; and the service, whose process id
# the script keeps in service_pid.
# Usage: start_simulator PROGRAM WORK_DIR SCRIPT_NAME
#   starts it on a free loopback port; sets simulator_pid and port and opens descriptor 3
#   for its commands; ends the script when it does not start
# Usage: count_polls (after start_simulator)
#   prints the complete polls served so far: acknowledged replies to the request for axis
#   record 6, from the ledger the simulator prints as one line of JSON
# Usage: stop_service
#   ends the service of service_pid, if any, and waits for it
# Usage: cpu_ns
#   prints the CPU time in ns of every thread of the service (schedstat)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/simulator-port.sh"

start_simulator() {
  simulator_work=$2
  simulator_script=$3
  mkfifo "$simulator_work/simulator.in"
  : > "$simulator_work/simulator.out"
  "$1" --address 127.0.0.1 --port 0 < "$simulator_work/simulator.in" >> "$simulator_work/simulator.out" 2>&1 &
  simulator_pid=$!
  exec 3> "$simulator_work/simulator.in"
  port=$(simulator_port "$simulator_work/simulator.out" "$simulator_pid")
  [ -n "$port" ] && return 0
  echo "$simulator_script: the simulator did not start" >&2
  exit 1
}

count_polls() {
  : > "$simulator_work/simulator.out"
  echo ledger >&3
  local last
  for _ in $(seq 1 600); do
    if [ -s "$simulator_work/simulator.out" ]; then
      last=$(tail -c 1 "$simulator_work/simulator.out" | od -An -c | tr -d ' ')
      if [ "$last" = '\n' ]; then
        grep -o '"requestArgument":6,[^}]*"acks":[1-9]' "$simulator_work/simulator.out" | wc -l
        return 0
      fi
    fi
    sleep 0.05
  done
  echo "$simulator_script: the simulator did not answer" >&2
  exit 1
}

stop_service() {
  [ -n "$service_pid" ] || return 0
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
}

cpu_ns() {
  local total=0 t
  for t in /proc/"$service_pid"/task/*/schedstat; do
    total=$((total + $(cut -d' ' -f1 "$t")))
  done
  echo "$total"
}
