#!/usr/bin/env bash
# Runs scripts/run-demo.sh on a test build in a scratch folder and checks what an
# administrator meets: the files appear, a second demo is refused, a stop signal to the
# script ends the service, the simulator and the web server, the demo placed its
# installation, maintenance plan and exchange history, its first line says how fast the
# simulated robot runs, the simulator takes commands through the demo's named pipe, and the
# web view's address it prints serves the page and the export without filling nginx's
# error log. Usage: demo-check.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
demo_pid=
# A check that fails stops the demo as a user would, so that it ends its service, simulator
# and web server; only one that ignores that is killed.
cleanup() {
  if [ -n "$demo_pid" ]; then
    kill -TERM "$demo_pid" 2>/dev/null
    for _ in $(seq 1 100); do
      kill -0 "$demo_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$demo_pid" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
# Started as root, the demo's web server runs as an unprivileged account, which must reach
# the demo's folders below this one.
chmod 0711 "$scratch"
fail() { echo "demo check: $*" >&2; exit 1; }
run_demo() { VZ_DEMO_DIR="$scratch/demo" VZ_DEMO_BUILD="$build" exec bash "$source_dir/scripts/run-demo.sh"; }

run_demo > "$scratch/first.out" 2>&1 &
demo_pid=$!
for _ in $(seq 1 300); do
  [ -f "$scratch/demo/data/DURexp.xml" ] && break
  sleep 0.1
done
[ -f "$scratch/demo/data/DURexp.xml" ] || { cat "$scratch/first.out" >&2; fail "no export within 30 s"; }

# The first line says how fast the simulated robot runs: with the clock unless asked.
head -1 "$scratch/first.out" | grep -q "^time: *real; the simulated robot's counters grow with the clock" \
  || fail "the first line does not say that the robot runs in real time: $(head -1 "$scratch/first.out")"

# A second demo says so and ends non-zero, leaving the first alone; its first line names
# the time-lapse it was asked for.
if (VZ_DEMO_TIME_LAPSE=60 run_demo) > "$scratch/second.out" 2>&1; then fail "a second demo ran"; fi
grep -q "already running" "$scratch/second.out" || fail "the second demo did not say why: $(cat "$scratch/second.out")"
head -1 "$scratch/second.out" | grep -q "^time-lapse: the simulated robot runs 60 times as fast as the clock" \
  || fail "the first line does not name the time-lapse: $(head -1 "$scratch/second.out")"
kill -0 "$demo_pid" 2>/dev/null || fail "the first demo ended"

# It starts with a maintenance plan and a short exchange history.
[ "$(grep -c '<Maintenance ' "$scratch/demo/data/DURpar.xml")" = 6 ] || fail "no maintenance plan of six items"
grep -q 'Name="Gearbox oil, axes 1 to 3" RPT="12" LastMTC="0"' "$scratch/demo/data/DURpar.xml" \
  || fail "the plan has no item never maintained"
[ "$(grep -c '<XCHG-' "$scratch/demo/data/DURrpl.xml")" = 4 ] || fail "no exchange history of four entries"

grep -qF '"InstallationDir"="'"$scratch/demo/installation"'"' "$scratch/demo/registry.reg" \
  || fail "the demo settings name no installation directory"
grep -qi '^office=false' "$scratch/demo/installation/ROBOTER/INIT/hw_inf.ini" || fail "no installation ini file"
grep -q '<Robot>' "$scratch/demo/data/DURrpl.xml" && grep -q '<Cabinet>' "$scratch/demo/data/DURrpl.xml" \
  || fail "no exchange history with its two sections"
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$scratch/demo/simulator.out" | head -1)
[ -n "$port" ] || fail "no simulator port"

# The last line names the web view; the page and the export come from there, nothing is
# written through it.
for _ in $(seq 1 100); do
  grep -q '^web view:' "$scratch/first.out" && break
  sleep 0.1
done
url=$(sed -n 's/^web view: *//p' "$scratch/first.out")
[ "$(tail -n 1 "$scratch/first.out" | sed -n 's/^web view: *//p')" = "$url" ] || fail "the web view is not the last line printed"
[[ "$url" =~ ^http://127\.0\.0\.1:([0-9]+)/\?data=/data/\&poll=2$ ]] || fail "no web view address: $(cat "$scratch/first.out")"
web_port=${BASH_REMATCH[1]}
http_get() {
  exec 3<>"/dev/tcp/127.0.0.1/$web_port" || return 1
  printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$1" "$2" >&3
  cat <&3
  exec 3<&-
}
# Each answer is read whole before it is looked at: a search that ends at its first match
# would cut the reading short, which pipefail counts as a failure.
answer_has() { local answer; answer=$(http_get "$1" "$2"); grep -q "${@:3}" <<<"$answer"; }
status_is() { local answer; answer=$(http_get "$1" "$2"); [[ ${answer%%$'\n'*} == *" $3 "* ]]; }
answer_has GET / 'js/main.js' || fail "the web view's page is not served at $url"
answer_has GET /js/main.js -i '^content-type: text/javascript' || fail "the page's modules are not served as JavaScript"
answer_has GET /data/DURexp.xml '<DUR-Record>' || fail "the export is not served at /data/DURexp.xml"
status_is PUT /data/DURexp.xml 403 || fail "the data directory takes a PUT"
# A file the page asks for that is not there (the data file of a young set) is a 404 that
# nginx does not log.
status_is GET /data/DURdat.bin 404 || fail "the young set's missing data file is not a 404"
if grep -q 'No such file' "$scratch/demo/nginx/run/error.log" 2>/dev/null; then
  fail "nginx logs the page's expected 404s: $(cat "$scratch/demo/nginx/run/error.log")"
fi

# The simulator's commands reach it through the named pipe the demo names.
grep -qF "echo 'serial 4712' > $scratch/demo/simulator.in" "$scratch/first.out" || fail "the demo names no command pipe"
echo 'serial 4711' > "$scratch/demo/simulator.in"
for _ in $(seq 1 50); do
  grep -qx 'ok' "$scratch/demo/simulator.out" && break
  sleep 0.1
done
grep -qx 'ok' "$scratch/demo/simulator.out" || fail "the simulator did not answer a command: $(cat "$scratch/demo/simulator.out")"

# SIGTERM to the script ends both programs and frees the service's lock.
kill -TERM "$demo_pid"
for _ in $(seq 1 100); do
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$demo_pid" 2>/dev/null && fail "the demo script ignored SIGTERM"
demo_pid=
flock -n "$scratch/demo/voroziver.lock" true || fail "the service still holds the demo's lock"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then fail "the simulator still listens on $port"; fi
if (exec 3<>"/dev/tcp/127.0.0.1/$web_port") 2>/dev/null; then fail "the web server still listens on $web_port"; fi
echo "demo check passed"
