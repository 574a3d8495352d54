#!/usr/bin/env bash
# Installs the build into scratch DESTDIR roots, once with the build's own prefix and once
# with --prefix /usr, and checks that the service, the two tools, the systemd unit and the
# example settings land where the README says, that every path the unit names under the
# prefix exists in the staged tree, and that the installed programs work. Last, the installed
# uninstall program removes from each tree what the install put there, and only that.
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
  for f in sbin/voroziver sbin/voroziver-uninstall bin/voroziver-simulator bin/voroziver-inspect; do
    [ -x "$top/$f" ] || fail "$prefix: $f is not installed as an executable"
  done
  local unit="$top/lib/systemd/system/voroziver.service"
  [ -f "$unit" ] || fail "$prefix: the systemd unit is not installed"
  [ -f "$top/share/voroziver/registry.reg.example" ] || fail "$prefix: the example settings are not installed"
  local sysusers="$top/lib/sysusers.d/voroziver.conf"
  [ -f "$sysusers" ] || fail "$prefix: the account entry is not installed"
  grep -q '^u voroziver ' "$sysusers" || fail "$prefix: the account entry creates no account voroziver"
  grep -qx 'm voroziver www-data' "$sysusers" || fail "$prefix: the account is not made a member of the web server's group"
  local tmpfiles="$top/lib/tmpfiles.d/voroziver.conf"
  [ -f "$tmpfiles" ] || fail "$prefix: the folders' tmpfiles entry is not installed"
  grep -qE '^d /var/lib/voroziver/data 3775 voroziver www-data ' "$tmpfiles" \
    || fail "$prefix: the tmpfiles entry does not make the data directory shared with the web server"
  grep -qE '^d /etc/voroziver 0750 voroziver voroziver ' "$tmpfiles" || fail "$prefix: the tmpfiles entry does not make the settings folder"
  grep -q '<Robot>' "$top/share/voroziver/DURrpl.xml.example" || fail "$prefix: no example exchange history"
  [ -f "$top/share/voroziver/web/index.html" ] && [ -f "$top/share/voroziver/web/js/main.js" ] \
    || fail "$prefix: the web view is not installed"
  [ -f "$top/share/man/man8/voroziver.8" ] || fail "$prefix: the manual page is not installed"
  [ -f "$top/share/voroziver/prometheus/voroziver-rules.yml" ] && [ -f "$top/share/voroziver/prometheus/prometheus.yml.example" ] \
    || fail "$prefix: the alert rules and the example scrape configuration are not installed"
  grep -q 'TES2QS' "$top/share/doc/voroziver/export-fields.md" || fail "$prefix: the export field reference is not installed"
  grep -qxF "ExecStart=$prefix/sbin/voroziver" "$unit" || fail "$prefix: the unit starts $(grep ^ExecStart= "$unit")"
  # Every path under the prefix that the unit names (the program, its papers) is there.
  local named
  for named in $(grep -oE "$prefix/[^ ]+" "$unit" | sort -u); do
    [ -e "$stage$named" ] || fail "$prefix: the unit names $named, which is not installed"
  done
  grep -q "/usr/local" "$unit" && [ "$prefix" != /usr/local ] && fail "$prefix: the unit still names /usr/local"
  true
}

# What an administrator had before the install, and a folder the install fills that was
# there already: none of it may go with the uninstall.
prepare_stage() {
  local stage="$root/$1" prefix=$2
  mkdir -p "$stage$prefix/bin" "$stage$prefix/share/man/man8" "$stage/etc/voroziver" \
           "$stage/var/lib/voroziver/data"
  echo '.TH OTHER 8' > "$stage$prefix/share/man/man8/other.8"
  echo '"DURstate"=dword:00000001' > "$stage/etc/voroziver/registry.reg"
  echo 'data' > "$stage/var/lib/voroziver/data/DURdat.bin"
  snapshot "$stage" > "$root/$1.before"
}

# Every entry of a tree with its type and mode, and every file's content.
snapshot() {
  (cd "$1" && find . -printf '%y %m %p\n' | LC_ALL=C sort && find . -type f -exec sha256sum -- {} + | LC_ALL=C sort)
}

prepare_stage default /usr/local
prepare_stage usr /usr
check_tree default ""
check_tree usr /usr

top="$root/default/usr/local"
unit="$top/lib/systemd/system/voroziver.service"
service="$top/sbin/voroziver"
for line in 'Type=notify' 'NotifyAccess=main' 'Restart=on-failure' 'IOSchedulingClass=idle' \
            'Environment=VOROZIVER_REGISTRY=/etc/voroziver/registry.reg' \
            'ProtectSystem=strict' 'ReadWritePaths=-/etc/voroziver' 'ReadWritePaths=-/var/lib/voroziver/data' \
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
version=$("$service" --version) || fail "the service does not tell its version"
grep -qE '^voroziver [0-9]+\.[0-9]+' <<<"$version" || fail "the service has no version"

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
version=$("$top/bin/voroziver-simulator" --version) || fail "the simulator does not tell its version"
grep -qE '^voroziver-simulator [0-9]+\.' <<<"$version" || fail "the simulator has no version"
version=$("$top/bin/voroziver-inspect" --version) || fail "the inspector does not tell its version"
grep -qE '^voroziver-inspect [0-9]+\.' <<<"$version" || fail "the inspector has no version"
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

# The installed uninstall program, run from the staged tree (its DESTDIR given as --root):
# it refuses bad input and changes nothing then, a dry run changes nothing either, and the
# uninstall leaves the tree as it was before the install. Usage: check_uninstall NAME PREFIX
check_uninstall() {
  local stage="$root/$1" prefix=$2
  local uninstall="$stage$prefix/sbin/voroziver-uninstall" record="$stage$prefix/share/voroziver/install-record"
  local installed said status
  installed=$(snapshot "$stage")
  expect_refusal() { # status words...
    local expected=$1 unchanged
    shift
    unchanged=$(snapshot "$stage")
    status=0
    said=$("$uninstall" "$@" 2>&1) || status=$?
    [ "$status" -eq "$expected" ] || fail "$prefix: voroziver-uninstall $* ended with $status, not $expected: $said"
    grep -q '^voroziver-uninstall: ' <<<"$said" || fail "$prefix: voroziver-uninstall $* gives no reason: $said"
    [ "$(snapshot "$stage")" = "$unchanged" ] || fail "$prefix: voroziver-uninstall $* changed the tree"
  }
  expect_refusal 64 --no-such-option
  expect_refusal 64 --root
  expect_refusal 64 --root "$stage/no such folder"
  # Without --root this copy would remove another tree's files: it says so instead.
  expect_refusal 64
  expect_refusal 64 --root "$root"
  # A record that is gone, or that names a path it must not, removes nothing.
  mv -- "$record" "$record.aside"
  expect_refusal 66 --root "$stage"
  local damaged
  for damaged in "d $prefix/../etc" "d relative/folder" "f 0123 $prefix/sbin/voroziver" "x $prefix/sbin" \
                 "d $prefix//sbin" "d /"; do
    { cat -- "$record.aside"; printf '%s\n' "$damaged"; } > "$record"
    expect_refusal 65 --root "$stage"
  done
  mv -- "$record.aside" "$record"

  said=$("$uninstall" --dry-run --root "$stage") || fail "$prefix: the dry run failed: $said"
  [ "$(snapshot "$stage")" = "$installed" ] || fail "$prefix: the dry run changed the tree"
  local files would
  files=$(grep -c '^f ' "$record")
  would=$(grep -c '^would remove /' <<<"$said")
  [ "$would" -eq $((files + 1)) ] || fail "$prefix: the dry run names $would files to remove, the record $files and itself"
  grep -qxF "would remove the folder $stage$prefix/share/voroziver" <<<"$said" \
    || fail "$prefix: the dry run would leave the install's own folder: $said"

  said=$("$uninstall" --root "$stage") || fail "$prefix: the uninstall failed: $said"
  [ "$(snapshot "$stage")" = "$(cat "$root/$1.before")" ] || fail "$prefix: the uninstall did not leave the tree as before the install:
$(diff <(cat "$root/$1.before") <(snapshot "$stage"))"
}

# Installed twice over (an upgrade), then with files an administrator changed or added among
# the installed ones: those stay, with the folders that hold them, and the rest goes.
DESTDIR="$root/default" cmake --install "$build" >/dev/null
top="$root/default/usr/local"
echo '; edited' >> "$top/share/voroziver/registry.reg.example"
echo 'body {}' > "$top/share/voroziver/web/site.css"
kept=$(cat "$top/share/voroziver/registry.reg.example")
said=$("$top/sbin/voroziver-uninstall" --root "$root/default") || fail "the uninstall with edited files failed: $said"
grep -qxF "kept $top/share/voroziver/registry.reg.example: changed since it was installed" <<<"$said" \
  || fail "the uninstall does not name the edited example it keeps: $said"
[ "$(cat "$top/share/voroziver/registry.reg.example")" = "$kept" ] || fail "the uninstall removed an edited example"
[ -f "$top/share/voroziver/web/site.css" ] || fail "the uninstall removed a file an administrator added"
# Without those two (and the folders left only for them) the tree is as before the install.
rm -- "$top/share/voroziver/registry.reg.example" "$top/share/voroziver/web/site.css"
rmdir -- "$top/share/voroziver/web" "$top/share/voroziver" \
  || fail "the uninstall left folders of its own beside the kept files"
[ "$(snapshot "$root/default")" = "$(cat "$root/default.before")" ] || fail "the uninstall with edited files left:
$(diff <(cat "$root/default.before") <(snapshot "$root/default"))"
check_uninstall usr /usr

# A prefix with a space and quotes in its name: every name is handled whole.
prepare_stage odd "/opt/vz 'odd' dir"
DESTDIR="$root/odd" cmake --install "$build" --prefix "/opt/vz 'odd' dir" >/dev/null
check_uninstall odd "/opt/vz 'odd' dir"
echo "install check passed"
