#!/usr/bin/env bash
# Runs the service against a local settings file and data directory under demo/.
# Stop it with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

demo="$PWD/demo"
mkdir -p "$demo/data"
export VOROZIVER_REGISTRY="$demo/registry.reg"
if [ ! -f "$VOROZIVER_REGISTRY" ]; then
  cat > "$VOROZIVER_REGISTRY" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]
"DURpath"="$demo/data/"
"LoopDelayTime"=dword:000003e8
REG
fi

echo "settings: $VOROZIVER_REGISTRY"
echo "data:     $demo/data/"
echo "stop:     Ctrl-C"
exec build/release/app/voroziver
