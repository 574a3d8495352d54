#!/usr/bin/env bash
# Runs a Windows test program under Wine beside the controller simulator of the build host:
# the simulator cannot be started from inside Wine, but the Wine program reaches it on
# loopback like any other. The program learns the port and the ledger file (a host path,
# seen from Wine below drive Z:) from VZ_E2E_SIMULATOR_PORT and VZ_E2E_LEDGER.
#   with-simulator.sh SIMULATOR RUNNER PROGRAM [ARGUMENTS...]
# where RUNNER runs a Windows program under Wine.
set -u
simulator=$1
runner=$2
shift 2

work=$(mktemp -d)
simulator_pid=
finish() {
  if [ -n "$simulator_pid" ]; then
    kill "$simulator_pid" 2>/dev/null
    wait "$simulator_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Without input the simulator serves until it is ended; the time limit ends it should this
# script be killed outright.
# The test pattern, whose records the suite regenerates from the ledger.
timeout 900 "$simulator" --address 127.0.0.1 --port 0 --values pattern --ledger "$work/ledger.jsonl" \
  </dev/null >"$work/simulator.out" 2>&1 &
simulator_pid=$!

source "$(dirname "$0")/../../../scripts/simulator-port.sh"
port=$(simulator_port "$work/simulator.out" "$simulator_pid")
if [ -z "$port" ]; then
  echo "with-simulator.sh: the simulator did not start:" >&2
  cat "$work/simulator.out" >&2
  exit 1
fi

export VZ_E2E_SIMULATOR_PORT=$port
export VZ_E2E_LEDGER=$work/ledger.jsonl
"$runner" "$@"
