#!/usr/bin/env bash
# Installs the build into scratch DESTDIR roots, once with the build's own prefix and once
# with --prefix /usr, and checks that the service, the two tools, the systemd unit and the
# example settings land where the README says, that every path the unit names under the
# prefix exists in the staged tree, and that the installed programs work.
# Usage: install-check.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() { echo "install check: $*" >&2; exit 1; }

# Installs into $root/$1 with the prefix given (empty: the build's own), checks the tree.
check_tree() {
  local stage="$root/$1" prefix=$2
  if [ -n "$prefix" ]; then
    DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
  else
    prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
    DESTDIR="$stage" cmake --install "$build" >/dev/null
  fi
  local top="$stage$prefix"
  for f in sbin/voroziver bin/voroziver-simulator bin/voroziver-inspect; do
    [ -x "$top/$f" ] || fail "$prefix: $f is not installed as an executable"
  done
  local unit="$top/lib/systemd/system/voroziver.service"
  [ -f "$unit" ] || fail "$prefix: the systemd unit is not installed"
  [ -f "$top/share/voroziver/registry.reg.example" ] || fail "$prefix: the example settings are not installed"
  local sysusers="$top/lib/sysusers.d/voroziver.conf"
  [ -f "$sysusers" ] || fail "$prefix: the account entry is not installed"
  grep -q '^u voroziver ' "$sysusers" || fail "$prefix: the account entry creates no account voroziver"
  grep -qx 'm voroziver www-data' "$sysusers" || fail "$prefix: the account is not made a member of the web server's group"
  grep -q '<Robot>' "$top/share/voroziver/DURrpl.xml.example" || fail "$prefix: no example exchange history"
  [ -f "$top/share/voroziver/web/index.html" ] && [ -f "$top/share/voroziver/web/js/main.js" ] \
    || fail "$prefix: the web view is not installed"
  [ -f "$top/share/man/man8/voroziver.8" ] || fail "$prefix: the manual page is not installed"
  grep -q 'TES2QS' "$top/share/doc/VORoziver/export-fields.md" || fail "$prefix: the export field reference is not installed"
  grep -qxF "ExecStart=$prefix/sbin/voroziver" "$unit" || fail "$prefix: the unit starts $(grep ^ExecStart= "$unit")"
  # Every path under the prefix that the unit names (the program, its papers) is there.
  local named
  for named in $(grep -oE "$prefix/[^ ]+" "$unit" | sort -u); do
    [ -e "$stage$named" ] || fail "$prefix: the unit names $named, which is not installed"
  done
  grep -q "/usr/local" "$unit" && [ "$prefix" != /usr/local ] && fail "$prefix: the unit still names /usr/local"
  true
}

check_tree default ""
check_tree usr /usr

top="$root/default/usr/local"
unit="$top/lib/systemd/system/voroziver.service"
service="$top/sbin/voroziver"
for line in 'Type=notify' 'NotifyAccess=main' 'Restart=on-failure' 'IOSchedulingClass=idle' \
            'Environment=VOROZIVER_REGISTRY=/etc/voroziver/registry.reg' \
            'ProtectSystem=strict' 'ReadWritePaths=/etc/voroziver' 'ReadWritePaths=-/var/www/html/DUR/Data' \
            'ReadWritePaths=-/var/lib/prometheus/node-exporter' \
            'User=voroziver' 'LimitNICE=+0' 'CapabilityBoundingSet=' 'NoNewPrivileges=yes' \
            'SystemCallFilter=@system-service' 'RestrictAddressFamilies=AF_INET AF_UNIX' 'IPAddressDeny=any'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks '$line'"
done
# The unit and a start by hand meet at one lock file: the unit names none of its own, and
# its runtime directory is the folder of the program's default lock.
! grep -q '^Environment=VOROZIVER_LOCK=' "$unit" || fail "the unit names a lock file of its own"
default_lock=$("$service" --help | sed -n 's/^Single-instance lock: .*, else \(.*\)\.$/\1/p')
[ "$(dirname "$default_lock")" = /run/voroziver ] || fail "the program's default lock is '$default_lock'"
grep -qxF 'RuntimeDirectory=voroziver' "$unit" || fail "the unit does not provide /run/voroziver"
# Intended stops (another instance, the run switch off) are not restarted; failures are.
grep -qxF 'RestartPreventExitStatus=75 78' "$unit" || fail "the unit restarts intended stops"
"$service" --version | grep -qE '^voroziver [0-9]+\.[0-9]+' || fail "the service has no version"

# A process-wide CPU policy or nice value would reach the receiver thread too.
for setting in CPUSchedulingPolicy Nice CPUSchedulingPriority; do
  ! grep -q "^$setting=" "$unit" || fail "the unit sets $setting"
done

# systemd's own check of the unit, pointed at the installed binary.
if command -v systemd-analyze >/dev/null; then
  checked="$root/voroziver.service"
  sed "s#^ExecStart=.*#ExecStart=$service#" "$unit" > "$checked"
  systemd-analyze verify --man=no "$checked" || fail "systemd-analyze rejects the unit"
fi

# The installed tools run, tell their version, and give the system's reason for a failed open.
# Read whole before it is searched: grep -q would end at the first match and cut the program's
# writing short, which pipefail counts as a failure of the program.
simulator_help=$("$top/bin/voroziver-simulator" --help) || fail "the simulator does not run"
grep -q '^Usage:' <<<"$simulator_help" || fail "the simulator does not print its usage"
"$top/bin/voroziver-simulator" --version | grep -qE '^voroziver-simulator [0-9]+\.' || fail "the simulator has no version"
"$top/bin/voroziver-inspect" --version | grep -qE '^voroziver-inspect [0-9]+\.' || fail "the inspector has no version"
# A name longer than any file system allows: an open that fails for a reason of the system's.
long_name="$root/$(printf 'x%.0s' $(seq 1 300))"
said=$("$top/bin/voroziver-inspect" "$long_name" 2>&1) && fail "the inspector read a file with an impossible name"
grep -q 'cannot open the file: File name too long' <<<"$said" \
  || fail "the inspector gives no reason for a failed open: $said"
"$top/bin/voroziver-inspect" 2>/dev/null && fail "the inspector accepts no arguments" || [ $? -eq 2 ] \
  || fail "the inspector's usage exit status is not 2"

# The installed service starts with only the example settings, writes its defaults and
# ends cleanly on SIGTERM.
mkdir -p "$root/etc" "$root/data"
sed "s#\"DURpath\"=.*#\"DURpath\"=\"$root/data/\"#" "$top/share/voroziver/registry.reg.example" > "$root/etc/registry.reg"
VOROZIVER_REGISTRY="$root/etc/registry.reg" VOROZIVER_LOCK="$root/voroziver.lock" "$service" &
pid=$!
for _ in $(seq 1 200); do
  grep -q '"DURexp"="DURexp.xml"' "$root/etc/registry.reg" && break
  sleep 0.05
done
grep -q '"DURexp"="DURexp.xml"' "$root/etc/registry.reg" || { kill -9 $pid; fail "the installed service wrote no defaults"; }
kill -TERM $pid
wait $pid || fail "the installed service did not end cleanly"
echo "install check passed"
