#!/usr/bin/env bash
# Runs the service against a local settings file and data directory under demo/, with the
# controller simulator on 127.0.0.1 as its controller. Stop it with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

demo="$PWD/demo"
mkdir -p "$demo/data"
export VOROZIVER_REGISTRY="$demo/registry.reg"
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

port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$simulator_out")
  [ -n "$port" ] && break
  kill -0 "$simulator_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the controller simulator did not start" >&2
  exit 1
fi

# Point the service at the simulator: replace both values in the service's key, or add them.
settings_tmp="$VOROZIVER_REGISTRY.tmp"
awk -v key="$key" -v host='"VxWorksHost"="127.0.0.1"' -v port="$(printf '"TCPport"=dword:%08x' "$port")" '
  BEGIN { found = 0; inside = 0 }
  /^\[/ { inside = ($0 == key) }
  inside && /^"(VxWorksHost|TCPport)"=/ { next }
  { print }
  $0 == key { print host; print port; found = 1 }
  END { if (!found) { print ""; print key; print host; print port } }
' "$VOROZIVER_REGISTRY" > "$settings_tmp"
mv "$settings_tmp" "$VOROZIVER_REGISTRY"

echo "settings:   $VOROZIVER_REGISTRY"
echo "data:       $demo/data/"
echo "controller: simulator on 127.0.0.1:$port (ledger: $demo/simulator-ledger.json)"
echo "stop:       Ctrl-C"
build/release/app/voroziver
