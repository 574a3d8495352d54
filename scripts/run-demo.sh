#!/usr/bin/env bash
# Runs the service against a local settings file and data directory under demo/, with the
# controller simulator on 127.0.0.1 as its controller, and fast times: the first poll one
# second after the start, then a full poll every two seconds; nginx serves the web view
# and the data directory on a free loopback port. Stop it with Ctrl-C, or any stop signal
# (SIGTERM, SIGHUP) to this script: all three end with it.
#
# The simulated robot runs with the clock; VZ_DEMO_TIME_LAPSE=F runs it F times as fast,
# which the first line printed says. The simulator takes its commands (a robot swap:
# serial 4712) from the named pipe demo/simulator.in.
set -euo pipefail
cd "$(dirname "$0")/.."

time_lapse=${VZ_DEMO_TIME_LAPSE:-1}
if [ "$time_lapse" = 1 ]; then
  echo "time:       real; the simulated robot's counters grow with the clock (VZ_DEMO_TIME_LAPSE=60 runs it an hour a minute)"
else
  echo "time-lapse: the simulated robot runs $time_lapse times as fast as the clock (VZ_DEMO_TIME_LAPSE): its counters grow by $time_lapse s a second"
fi

# The demo's folder and a build to take the programs from: by default demo/ and a release
# build made now; the demo's own check runs it on a test build in a folder of its own.
demo=${VZ_DEMO_DIR:-$PWD/demo}
build=${VZ_DEMO_BUILD:-build/release}
mkdir -p "$demo/data"
# One demo at a time: a second one would share the first one's settings, data and lock.
exec 9> "$demo/run-demo.lock"
if ! flock -n 9; then
  echo "a demo is already running (it holds $demo/run-demo.lock); stop it first" >&2
  exit 1
fi
[ -n "${VZ_DEMO_BUILD:-}" ] || bash scripts/build.sh 9>&-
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

# The controller installation the maintenance reminders need: its directory, named in the
# version key, with the hardware ini file that marks it as no office installation.
installation="$demo/installation"
mkdir -p "$installation/ROBOTER/INIT"
[ -f "$installation/ROBOTER/INIT/hw_inf.ini" ] || printf '[Version]\noffice=false\n' > "$installation/ROBOTER/INIT/hw_inf.ini"
version_key='[HKEY_LOCAL_MACHINE\Software\Orvanta\Version]'
if ! grep -qF "$version_key" "$VOROZIVER_REGISTRY"; then
  printf '\n%s\n"InstallationDir"="%s"\n' "$version_key" "$installation" >> "$VOROZIVER_REGISTRY"
fi
# A maintenance plan and a short exchange history, so that the page shows due dates and a
# timeline from the start; the service appends to the history but never creates it, and
# records a robot swap there. Files already there are left as they are.
source scripts/demo-files.sh
[ -f "$demo/data/DURpar.xml" ] || demo_plan "$demo/data/DURpar.xml"
[ -f "$demo/data/DURrpl.xml" ] || demo_history "$demo/data/DURrpl.xml"

# The controller: the simulator on a free loopback port, which it announces on stdout. Its
# commands come through a named pipe that this script holds open for writing, so that the
# end of one writer (echo serial 4712 > demo/simulator.in) is no end of its input.
commands="$demo/simulator.in"
[ -p "$commands" ] || { rm -f "$commands"; mkfifo "$commands"; }
exec 8<>"$commands"
simulator_out="$demo/simulator.out"
: > "$simulator_out"
"$build/tools/simulator/voroziver-simulator" --address 127.0.0.1 --port 0 --time-lapse "$time_lapse" \
  --ledger "$demo/simulator-ledger.jsonl" < "$commands" > "$simulator_out" 9>&- 8>&- &
simulator_pid=$!
service_pid=
web_pid=
stop_all() {
  [ -n "$service_pid" ] && kill -TERM "$service_pid" 2>/dev/null
  kill "$simulator_pid" 2>/dev/null
  [ -n "$web_pid" ] && kill -TERM "$web_pid" 2>/dev/null
  [ -n "$service_pid" ] && wait "$service_pid" 2>/dev/null
  wait "$simulator_pid" 2>/dev/null
  [ -n "$web_pid" ] && wait "$web_pid" 2>/dev/null
  return 0
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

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

# The web view: nginx with its own configuration, pid file and logs in demo/nginx, serving
# the page read-only at / and the data directory at /data/; it prints the page's address.
web_out="$demo/web.out"
: > "$web_out"
bash scripts/serve-web.sh "$demo/nginx" web "$demo/data" < /dev/null > "$web_out" 2>&1 9>&- 8>&- &
web_pid=$!
web_url=$(announced "$web_out" "$web_pid" 's/^web view: //p')
if [ -z "$web_url" ]; then
  echo "the web server did not start: $(cat "$web_out")" >&2
  exit 1
fi

inspect="$(cd "$build" && pwd)/tools/inspector/voroziver-inspect"
cat <<TEXT
settings:   $VOROZIVER_REGISTRY
controller: simulator on 127.0.0.1:$port (ledger: $demo/simulator-ledger.jsonl, kept below 64 MiB,
            the one before in simulator-ledger.jsonl.1)
            commands: echo 'serial 4712' > $commands   (a robot swap; answers in
            $simulator_out; the exchange is recorded when the new set is committed, two days on)
data:       $demo/data/
            DURexp.xml    the export file, rewritten after every full poll (every 2 s)
            \$DURtmp.bin   the data set while it is young (its first two days), saved at
                          every full poll; DURdat.bin and DURdat.bak take over after that
            print a data file:  $inspect '$demo/data/\$DURtmp.bin'
            watch the export:   watch -n 1 ls -l --time-style=+%T '$demo/data/'
reminders:  $VOROZIVER_MESSAGE_LOG (the maintenance plan is $demo/data/DURpar.xml;
            installation: $installation)
exchanges:  $demo/data/DURrpl.xml
journal:    $demo/journal.log (what changed: the start, the controller, files, commits; tail -f it)
stop:       Ctrl-C (or kill this script); the data were saved by the last poll
web view:   $web_url&poll=2
TEXT
# In the background, so that every stop signal reaches this script's trap at once. Its
# journal goes to a file, so that the web view's address stays the last line shown.
"$build/app/voroziver" 9>&- 8>&- 2>>"$demo/journal.log" &
service_pid=$!
status=0
wait "$service_pid" || status=$?
service_pid=
if [ "$status" -ne 0 ]; then
  echo "the service ended with exit status $status: $(tail -n 1 "$demo/journal.log")" >&2
fi
exit "$status"
