#!/usr/bin/env bash
# Runs the service against a local settings file and data directory under demo/, with the
# controller simulator on 127.0.0.1 as its controller, and fast times: the first poll one
# second after the start, then a full poll every two seconds. Stop it with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

demo="$PWD/demo"
mkdir -p "$demo/data"
export VOROZIVER_REGISTRY="$demo/registry.reg"
# The demo's own lock, so that it runs beside an installed service.
export VOROZIVER_LOCK="$demo/voroziver.lock"
# The stand-in message service appends every posted reminder here (and to syslog).
export VOROZIVER_MESSAGE_LOG="$demo/messages.log"
key='[HKEY_LOCAL_MACHINE\Software\Orvanta\VORoziver]'
if [ ! -f "$VOROZIVER_REGISTRY" ]; then
  cat > "$VOROZIVER_REGISTRY" <<REG
Windows Registry Editor Version 5.00

$key
"DURpath"="$demo/data/"
"LoopDelayTime"=dword:000003e8
REG
fi

# The controller: the simulator on a free loopback port, which it announces on stdout.
simulator_out="$demo/simulator.out"
: > "$simulator_out"
build/release/tools/simulator/voroziver-simulator --address 127.0.0.1 --port 0 \
  --ledger "$demo/simulator-ledger.json" < /dev/null > "$simulator_out" &
simulator_pid=$!
trap 'kill "$simulator_pid" 2>/dev/null || true; wait "$simulator_pid" 2>/dev/null || true' EXIT

source scripts/simulator-port.sh
port=$(simulator_port "$simulator_out" "$simulator_pid")
if [ -z "$port" ]; then
  echo "the controller simulator did not start" >&2
  exit 1
fi

# Point the service at the simulator and give it the demo's times (seconds, the loop delay
# in ms): replace these values in the service's key, or add them.
demo_values=$(printf '%s\n' \
  '"VxWorksHost"="127.0.0.1"' \
  "$(printf '"TCPport"=dword:%08x' "$port")" \
  '"DBFirstUpdateTime"=dword:00000001' \
  '"DBUpdateTime"=dword:00000002' \
  '"DBObserveTime"=dword:00000005' \
  '"LoopDelayTime"=dword:000003e8')
settings_tmp="$VOROZIVER_REGISTRY.tmp"
awk -v key="$key" -v values="$demo_values" '
  BEGIN { found = 0; inside = 0 }
  /^\[/ { inside = ($0 == key) }
  inside && /^"(VxWorksHost|TCPport|DBFirstUpdateTime|DBUpdateTime|DBObserveTime|LoopDelayTime)"=/ { next }
  { print }
  $0 == key { print values; found = 1 }
  END { if (!found) { print ""; print key; print values } }
' "$VOROZIVER_REGISTRY" > "$settings_tmp"
mv "$settings_tmp" "$VOROZIVER_REGISTRY"

inspect="$PWD/build/release/tools/inspector/voroziver-inspect"
cat <<TEXT
settings:   $VOROZIVER_REGISTRY
controller: simulator on 127.0.0.1:$port (ledger: $demo/simulator-ledger.json)
data:       $demo/data/
            DURexp.xml    the export file, rewritten after every full poll (every 2 s)
            \$DURtmp.bin   the data set while it is young (its first two days), saved at
                          every full poll; DURdat.bin and DURdat.bak take over after that
            print a data file:  $inspect '$demo/data/\$DURtmp.bin'
            watch the export:   watch -n 1 ls -l --time-style=+%T '$demo/data/'
reminders:  $VOROZIVER_MESSAGE_LOG (with DURpar.xml in the data directory)
stop:       Ctrl-C (or kill the voroziver process); the data were saved by the last poll
TEXT
build/release/app/voroziver
