#!/usr/bin/env bash
# Installs the Debian packages that scripts/build-deb.sh made on this machine and checks them
# as an administrator meets them: the installed layout, the account and the folders with
# their owners and modes, the installed service run as its account against the simulator on
# loopback until the export and the data file appear in the installed data directory, then a
# remove that keeps the settings and the data, and a purge that leaves nothing but the
# account. Whatever happens, the packages are purged at the end.
# Usage: deb-check.sh PACKAGE_DIR    (as root; exit status 77, a skip, otherwise)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
debs=$(cd "${1:?usage: deb-check.sh PACKAGE_DIR}" && pwd)
packages=(voroziver-web voroziver-tools voroziver)
# Where the packages and the service put anything beyond the packages' own files.
state_paths=(/etc/voroziver /var/lib/voroziver /run/voroziver)
# Left by a check that did not get to clean up (killed, power cut): the next one may remove
# the packages and their folders. Without it, an installed package or these folders are an
# administrator's and stay untouched.
marker=/var/tmp/voroziver-deb-check.running

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
fail() { echo "deb check: $*" >&2; exit 1; }
source "$here/../../scripts/simulator-port.sh"

installed() { # package: 0 when dpkg knows it (installed, or removed with its settings kept)
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) || return 1
  [ -n "$status" ] && [ "$status" != not-installed ]
}
purge_all() {
  dpkg --purge "${packages[@]}" >/dev/null 2>&1
  local p
  for p in "${packages[@]}"; do
    installed "$p" && { echo "deb check: $p is still installed after the purge" >&2; return 1; }
  done
  return 0
}

# An earlier check's leftovers go; anyone else's stop the check.
if [ -e "$marker" ]; then
  echo "cleaning up after an earlier check that did not finish"
  purge_all || fail "the earlier check's packages cannot be purged"
  rm -rf -- "${state_paths[@]}"
  rm -f -- "$marker"
fi
for p in "${packages[@]}"; do
  installed "$p" && fail "$p is installed on this machine and not by this check: not touching it"
done
for path in "${state_paths[@]}"; do
  [ -e "$path" ] && fail "$path is there and not made by this check (an installation by hand?): not touching it"
done

scratch=$(mktemp -d)
simulator_pid= service_pid=
finish() {
  local status=$?
  [ -n "$service_pid" ] && kill -KILL "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  [ -n "$simulator_pid" ] && kill -TERM "$simulator_pid" 2>/dev/null && wait "$simulator_pid" 2>/dev/null
  if purge_all; then
    rm -rf -- "${state_paths[@]}"
    rm -f -- "$marker"
  fi
  rm -rf -- "$scratch"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
touch "$marker"

deb_files=()
for p in "${packages[@]}"; do
  found=("$debs/${p}_"*.deb)
  [ -f "${found[0]}" ] || fail "no package $p in $debs"
  deb_files+=("${found[0]}")
done

# Every path named voroziver on the system, before the install and after the purge.
named_paths() {
  find /etc /usr /lib /var /run /srv /opt -xdev -iname '*voroziver*' 2>/dev/null | grep -v '^/var/tmp/voroziver-deb-check' | LC_ALL=C sort
}
named_paths > "$scratch/named.before"
account_before=$(getent passwd voroziver || true)
# Every path the packages ship, and whether each is there before the install.
for deb in "${deb_files[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -tf - | sed -e 's#^\./#/#' -e 's#/$##' | grep -v '^\.\?$'
done | LC_ALL=C sort -u > "$scratch/shipped"
while IFS= read -r path; do [ -e "$path" ] || [ -L "$path" ] && echo "$path"; done < "$scratch/shipped" > "$scratch/shipped.before"

# ---- install ----
said=$(dpkg -i "${deb_files[@]}" 2>&1) || fail "dpkg -i failed: $said"
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p")
  [ "$status" = installed ] || fail "$p is '$status' after dpkg -i"
done

# The layout, as the README's package section names it.
for f in /usr/sbin/voroziver /usr/bin/voroziver-simulator /usr/bin/voroziver-inspect; do
  [ -x "$f" ] || fail "$f is not installed as an executable"
done
unit=/lib/systemd/system/voroziver.service
[ -f "$unit" ] || fail "the unit is not installed at $unit"
grep -qxF 'ExecStart=/usr/sbin/voroziver' "$unit" || fail "the unit starts $(grep '^ExecStart=' "$unit")"
grep -qxF 'Documentation=man:voroziver(8) file:///usr/share/doc/voroziver/README.md' "$unit" \
  || fail "the unit's documentation is $(grep '^Documentation=' "$unit")"
for f in /usr/lib/sysusers.d/voroziver.conf /usr/lib/tmpfiles.d/voroziver.conf \
         /usr/share/man/man8/voroziver.8.gz /usr/share/man/man1/voroziver-simulator.1.gz \
         /usr/share/man/man1/voroziver-inspect.1.gz \
         /usr/share/doc/voroziver/README.md /usr/share/doc/voroziver/export-fields.md \
         /usr/share/doc/voroziver/copyright /usr/share/voroziver/registry.reg.example \
         /usr/share/voroziver/DURrpl.xml.example /usr/share/voroziver/prometheus/voroziver-rules.yml \
         /usr/share/voroziver/web/index.html /usr/share/voroziver/web/js/main.js; do
  [ -f "$f" ] || fail "$f is not installed"
done
for f in /usr/sbin/voroziver-uninstall /usr/share/voroziver/install-record; do
  [ -e "$f" ] && fail "$f is installed: dpkg removes the package, not the uninstall of a source install"
done
man_text=$(zcat /usr/share/man/man8/voroziver.8.gz)
grep -qF '/var/lib/voroziver/data/' <<<"$man_text" || fail "the manual page does not name the default data directory"
# The settings file is the service's, never dpkg's.
conffiles=$(dpkg-query -W -f='${Conffiles}' voroziver)
[ -z "$conffiles" ] || fail "voroziver has conffiles: $conffiles"
[ -e /etc/voroziver/registry.reg ] && fail "the install wrote a settings file; the service makes it"
# Enabled as Debian enables a service (started too where systemd runs).
[ -L /etc/systemd/system/multi-user.target.wants/voroziver.service ] || fail "the unit is not enabled"
depends=$(dpkg-query -W -f='${Depends}' voroziver)
grep -q nginx <<<"$depends" && fail "voroziver depends on a web server: $depends"

# The account and the folders, once more from the shipped entries: both stay as they are.
systemd-sysusers /usr/lib/sysusers.d/voroziver.conf || fail "systemd-sysusers refuses the account entry"
systemd-tmpfiles --create /usr/lib/tmpfiles.d/voroziver.conf || fail "systemd-tmpfiles refuses the folders' entry"
account=$(getent passwd voroziver) || fail "no account voroziver"
IFS=: read -r _ _ uid _ _ home shell <<<"$account"
[ "$home" = /var/lib/voroziver ] || fail "the account's home is $home"
[ "$shell" = /usr/sbin/nologin ] || fail "the account's shell is $shell"
((uid < 1000)) || fail "the account is no system account (uid $uid)"
groups=$(id -nG voroziver)
grep -qw www-data <<<"$groups" || fail "the account is not in the web server's group: $groups"
expect_folder() { # path owner group mode
  local got
  got=$(stat -c '%U %G %a' "$1" 2>/dev/null) || fail "$1 was not made"
  [ "$got" = "$2 $3 $4" ] || fail "$1 is '$got', not '$2 $3 $4'"
}
expect_folder /etc/voroziver voroziver voroziver 750
expect_folder /var/lib/voroziver voroziver voroziver 755
expect_folder /var/lib/voroziver/data voroziver www-data 3775
expect_folder /run/voroziver voroziver voroziver 755

# ---- the installed service, as its account, against the simulator ----
/usr/bin/voroziver-simulator --address 127.0.0.1 --port 0 < /dev/null > "$scratch/simulator.out" 2>&1 &
simulator_pid=$!
port=$(simulator_port "$scratch/simulator.out" "$simulator_pid")
[ -n "$port" ] || fail "the simulator did not start: $(cat "$scratch/simulator.out")"

# An administrator's edit: the controller and fast polls; every other value is left for the
# service to write back, among them the default data directory.
settings=/etc/voroziver/registry.reg
{
  echo 'Windows Registry Editor Version 5.00'
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Orvanta\VORoziver]'
  echo '"VxWorksHost"="127.0.0.1"'
  printf '"TCPport"=dword:%08x\n' "$port"
  echo '"DBFirstUpdateTime"=dword:00000001'
  echo '"DBUpdateTime"=dword:00000001'
  echo '"LoopDelayTime"=dword:00000064'
} > "$settings"
chown voroziver:voroziver "$settings"
chmod 0640 "$settings"
as_account=(setpriv --reuid=voroziver --regid=voroziver --init-groups --)
checked=$("${as_account[@]}" env VOROZIVER_REGISTRY="$settings" /usr/sbin/voroziver --check 2>&1) \
  || fail "voroziver --check refuses the settings: $checked"
grep -q '^DURpath: not set' <<<"$checked" || fail "--check does not name the missing data directory: $checked"

"${as_account[@]}" env VOROZIVER_REGISTRY="$settings" /usr/sbin/voroziver > "$scratch/service.out" 2>&1 &
service_pid=$!
data=/var/lib/voroziver/data
export_file=$data/DURexp.xml
data_file="$data/\$DURtmp.bin"
# Three exports with three time stamps: three full polls, one a second.
polls=0 last=
for _ in $(seq 300); do
  kill -0 "$service_pid" 2>/dev/null || fail "the service ended: $(cat "$scratch/service.out")"
  if [ -f "$export_file" ] && [ -f "$data_file" ]; then
    stamp=$(stat -c %y "$export_file")
    [ "$stamp" = "$last" ] || { polls=$((polls + 1)); last=$stamp; }
    ((polls >= 3)) && break
  fi
  sleep 0.1
done
((polls >= 3)) || fail "no three polls' exports in $data within 30 s: $(ls -la "$data"; cat "$scratch/service.out")"
expect_file() { # path owner group
  local got
  got=$(stat -c '%U %G' "$1") || fail "$1 is missing"
  [ "$got" = "$2 $3" ] || fail "$1 belongs to '$got', not '$2 $3'"
}
expect_file "$export_file" voroziver www-data
expect_file "$data_file" voroziver www-data
inspected=$(/usr/bin/voroziver-inspect "$data_file" 2>&1) || fail "the inspector cannot read the data file: $inspected"
grep -q '"Started": [1-9]' <<<"$inspected" || fail "the data file holds no started data set: $inspected"
[ -f /run/voroziver/voroziver.lock ] || fail "the service took no lock in /run/voroziver"
# The default lock keeps a second collector out, the unit's and one started by hand alike.
second=0
VOROZIVER_REGISTRY="$settings" timeout 10 /usr/sbin/voroziver > "$scratch/second.out" 2>&1 || second=$?
[ "$second" -eq 75 ] || fail "a second start ended with $second, not 75: $(cat "$scratch/second.out")"
written=$(cat "$settings")
grep -qxF '"DURpath"="/var/lib/voroziver/data/"' <<<"$written" || fail "the service did not write the default data directory: $written"
grep -qxF "$(printf '"TCPport"=dword:%08x' "$port")" <<<"$written" || fail "the service changed the port set: $written"
expect_file "$settings" voroziver voroziver
kill -TERM "$service_pid"
ended=0
for _ in $(seq 150); do kill -0 "$service_pid" 2>/dev/null || { ended=1; break; }; sleep 0.1; done
((ended)) || fail "the service did not end within 15 s of SIGTERM"
wait "$service_pid"
status=$?
service_pid=
[ "$status" -eq 0 ] || fail "the service ended with $status on SIGTERM: $(cat "$scratch/service.out")"
kill -TERM "$simulator_pid"
wait "$simulator_pid" 2>/dev/null
simulator_pid=

# ---- remove keeps the settings and the data; purge takes them ----
said=$(dpkg --remove "${packages[@]}" 2>&1) || fail "dpkg --remove failed: $said"
[ -e /usr/sbin/voroziver ] && fail "the program is still there after the remove"
[ "$(cat "$settings" 2>/dev/null)" = "$written" ] || fail "the remove changed or took the settings file"
[ -f "$export_file" ] && [ -f "$data_file" ] || fail "the remove took the data"
said=$(dpkg --purge "${packages[@]}" 2>&1) || fail "dpkg --purge failed: $said"
for path in "${state_paths[@]}"; do
  [ -e "$path" ] && fail "$path is still there after the purge"
done
named_paths > "$scratch/named.after"
left=$(comm -13 "$scratch/named.before" "$scratch/named.after")
[ -z "$left" ] || fail "left after the purge: $left"
while IFS= read -r path; do [ -e "$path" ] || [ -L "$path" ] && echo "$path"; done < "$scratch/shipped" > "$scratch/shipped.after"
left=$(comm -13 "$scratch/shipped.before" "$scratch/shipped.after")
[ -z "$left" ] || fail "shipped paths left after the purge: $left"
# Debian keeps a package's system account: files of it may be left where the package did not look.
getent passwd voroziver >/dev/null || fail "the purge removed the account"
[ -n "$account_before" ] || echo "the account voroziver stays, as Debian keeps a package's system account"
echo "deb check passed"
