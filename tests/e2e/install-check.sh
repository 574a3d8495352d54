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
sysusers="$root/usr/local/lib/sysusers.d/voroziver.conf"
[ -f "$sysusers" ] || fail "the account entry is not installed"
grep -q '^u voroziver ' "$sysusers" || fail "the account entry creates no account voroziver"
grep -qx 'm voroziver www-data' "$sysusers" || fail "the account is not made a member of the web server's group"

for line in 'Type=simple' 'Restart=on-failure' 'IOSchedulingClass=idle' \
            'ExecStart=/usr/local/sbin/voroziver' \
            'Environment=VOROZIVER_REGISTRY=/etc/voroziver/registry.reg' \
            'ProtectSystem=strict' 'ReadWritePaths=/etc/voroziver' 'ReadWritePaths=-/var/www/html/DUR/Data' \
            'User=voroziver' 'LimitNICE=+0' 'CapabilityBoundingSet=' 'NoNewPrivileges=yes' \
            'SystemCallFilter=@system-service' 'RestrictAddressFamilies=AF_INET AF_UNIX' 'IPAddressDeny=any'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks '$line'"
done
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
