#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks that the service, the two tools, the
# systemd unit and the example settings land where the README says, and that they work.
# Usage: install-check.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /usr/local >/dev/null

fail() { echo "install check: $*" >&2; exit 1; }
for f in sbin/voroziver bin/voroziver-simulator bin/voroziver-inspect; do
  [ -x "$root/usr/local/$f" ] || fail "$f is not installed as an executable"
done
unit="$root/usr/local/lib/systemd/system/voroziver.service"
[ -f "$unit" ] || fail "the systemd unit is not installed"
[ -f "$root/usr/local/share/voroziver/registry.reg.example" ] || fail "the example settings are not installed"

for line in 'Type=simple' 'Restart=on-failure' 'IOSchedulingClass=idle' \
            'ExecStart=/usr/local/sbin/voroziver' \
            'Environment=VOROZIVER_REGISTRY=/etc/voroziver/registry.reg' \
            'ProtectSystem=strict' 'ReadWritePaths=/etc/voroziver' 'ReadWritePaths=-/var/www/html/DUR/Data'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks '$line'"
done
# The unit and a start by hand meet at one lock file: the unit names none of its own, and
# its runtime directory is the folder of the program's default lock.
service="$root/usr/local/sbin/voroziver"
! grep -q '^Environment=VOROZIVER_LOCK=' "$unit" || fail "the unit names a lock file of its own"
default_lock=$("$service" --help | sed -n 's/^Single-instance lock: .*, else \(.*\)\.$/\1/p')
[ "$(dirname "$default_lock")" = /run/voroziver ] || fail "the program's default lock is '$default_lock'"
grep -qxF 'RuntimeDirectory=voroziver' "$unit" || fail "the unit does not provide /run/voroziver"
# Intended stops (another instance, the run switch off) are not restarted; failures are.
grep -qxF 'RestartPreventExitStatus=6 7' "$unit" || fail "the unit restarts intended stops"
"$service" --version | grep -qE '^voroziver [0-9]+\.[0-9]+' || fail "the service has no version"

# A process-wide CPU policy or nice value would reach the receiver thread too.
for setting in CPUSchedulingPolicy Nice CPUSchedulingPriority; do
  ! grep -q "^$setting=" "$unit" || fail "the unit sets $setting"
done

# systemd's own check of the unit, pointed at the installed binary.
if command -v systemd-analyze >/dev/null; then
  checked="$root/voroziver.service"
  sed "s#^ExecStart=.*#ExecStart=$root/usr/local/sbin/voroziver#" "$unit" > "$checked"
  systemd-analyze verify "$checked" || fail "systemd-analyze rejects the unit"
fi

# The installed tools run.
"$root/usr/local/bin/voroziver-simulator" --help | grep -q '^Usage:' || fail "the simulator does not run"
"$root/usr/local/bin/voroziver-inspect" 2>/dev/null && fail "the inspector accepts no arguments" || [ $? -eq 2 ] \
  || fail "the inspector's usage exit status is not 2"

# The installed service starts with only the example settings, writes its defaults and
# ends cleanly on SIGTERM.
mkdir -p "$root/etc" "$root/data"
sed "s#\"DURpath\"=.*#\"DURpath\"=\"$root/data/\"#" "$root/usr/local/share/voroziver/registry.reg.example" > "$root/etc/registry.reg"
VOROZIVER_REGISTRY="$root/etc/registry.reg" VOROZIVER_LOCK="$root/voroziver.lock" "$root/usr/local/sbin/voroziver" &
pid=$!
for _ in $(seq 1 200); do
  grep -q '"DURexp"="DURexp.xml"' "$root/etc/registry.reg" && break
  sleep 0.05
done
grep -q '"DURexp"="DURexp.xml"' "$root/etc/registry.reg" || { kill -9 $pid; fail "the installed service wrote no defaults"; }
kill -TERM $pid
wait $pid || fail "the installed service did not end cleanly"
echo "install check passed"
