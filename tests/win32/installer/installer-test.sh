#!/usr/bin/env bash
# The Windows installer, run silently as the controller's setup runs it, in a Wine prefix of
# its own (removed after): it refuses a folder it cannot write and registers nothing then;
# it installs the program and its tools into Program Files of its architecture, creates the
# data directory (the default one, or the one the settings name), registers the uninstaller
# and a Run value; the program started as that Run value says polls the controller
# simulator of the build host and writes its files; an update over the running program ends
# it cleanly and starts the new one; the silent uninstaller ends the program, removes what
# was installed and its registration, and keeps the data and the settings.
#   installer-test.sh INSTALLER i686|x86_64 HOST_SIMULATOR
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: installer-test.sh INSTALLER i686|x86_64 HOST_SIMULATOR" >&2
  exit 2
fi
installer=$1 arch=$2 simulator=$3
case "$arch" in
  i686) view=32 other_view=64 folder='C:\Program Files (x86)\VORoziver' ;;
  x86_64) view=64 other_view=32 folder='C:\Program Files\VORoziver' ;;
  *) echo "installer-test.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VORoziver'
settings_key='HKLM\Software\Orvanta\VORoziver'
program="$folder\\voroziver.exe"

work=$(mktemp -d "$PWD/installer-test.XXXXXX")
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
simulator_pid=
program_pid=
finish() {
  # Every Wine process of the prefix: the program too, wherever it was started from.
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  [ -n "$program_pid" ] && wait "$program_pid" 2>/dev/null
  if [ -n "$simulator_pid" ]; then
    kill "$simulator_pid" 2>/dev/null
    wait "$simulator_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

fail() {
  echo "installer-test ($arch): $*" >&2
  exit 1
}

# Runs a Windows program and prints its output. The output goes through a file: a helper
# process that Wine starts for a program (the prefix's services, the desktop of the first
# window) inherits it and outlives the program, and would hold a pipe open. Under load,
# Wine's launcher now and then fails to create the process at all, with its own notice as
# the first line (see cmake/run-under-wine.sh): only then is the program started again,
# three times at most.
launch_failed_notice='Application could not be started, or no application associated with the specified file.'
windows() {
  local output status attempt
  for attempt in 1 2 3; do
    wine "$@" >"$work/output" 2>&1 </dev/null
    status=$?
    output=$(cat "$work/output")
    [ "$status" -ne 0 ] && [ "${output%%$'\n'*}" = "$launch_failed_notice" ] && [ "$attempt" -lt 3 ] || break
  done
  printf '%s\n' "$output"
  return "$status"
}

# wait_until SECONDS COMMAND...: true once the command succeeds, false after SECONDS.
wait_until() {
  local steps=$(($1 * 5))
  shift
  for _ in $(seq "$steps"); do
    "$@" && return 0
    sleep 0.2
  done
  "$@"
}

# last_line TEXT: its last line, without the carriage return of Windows programs.
last_line() {
  local line=${1##*$'\n'}
  printf '%s\n' "${line%$'\r'}"
}

# The host path of a Windows path of the prefix.
host_path() {
  local path
  path=$(windows winepath -u "$1") || return 1
  last_line "$path"
}

# reg_value VIEW KEY NAME: prints the value's data as reg shows it; fails when it is absent.
reg_value() {
  local out line
  out=$(windows reg query "$2" /v "$3" "/reg:$1") || return 1
  while IFS= read -r line; do
    line=${line%$'\r'}
    if [[ "$line" =~ ^\ +"$3"\ +REG_[A-Z_]+\ +(.*)$ ]]; then
      printf '%s\n' "${BASH_REMATCH[1]}"
      return 0
    fi
  done <<<"$out"
  return 1
}

set_setting() {
  windows reg add "$settings_key" /v "$1" /t "$2" /d "$3" /f "/reg:$view" >>"$work/wine.log" ||
    fail "cannot set $1 in the settings key"
}

# Pids of the installed program's processes in this prefix.
program_processes() {
  local pid environment pids=()
  for pid in $(pgrep -f 'VORoziver.voroziver\.exe'); do
    environment=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null)
    grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$environment" && pids+=("$pid")
  done
  echo "${pids[@]}"
}
program_running() { [ -n "$(program_processes)" ]; }
program_stopped() { [ -z "$(program_processes)" ]; }
program_exited() { ! kill -0 "$program_pid" 2>/dev/null; }
# What became of the program started from the Run value, for a failure's message.
program_state() {
  if ! program_exited; then
    echo "the program still runs"
    return
  fi
  wait "$program_pid"
  echo "the program ended with status $?"
  program_pid=
}

newer_than() { [ -f "$1" ] && [ "$(stat -c %Y "$1")" -gt "$2" ]; }

prepare_prefix() {
  mkdir -p "$WINEPREFIX"
  wineboot -i >"$work/wine.log" 2>&1 || fail "wineboot failed"
  # No display: the null graphics driver, which every process of the next server loads
  # (the server of the boot has started its desktop with another).
  windows reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$work/wine.log" ||
    fail "cannot choose the null graphics driver"
  timeout 60 wineserver -w || fail "the Wine server of the boot did not end"
  # One server for the whole test, ended with it. Its first program starts the prefix's
  # services: a program of no interest does it.
  wineserver -p >>"$work/wine.log" 2>&1
  windows cmd /c exit >>"$work/wine.log"
}

start_simulator() {
  timeout 600 "$simulator" --address 127.0.0.1 --port 0 --values pattern \
    </dev/null >"$work/simulator.out" 2>&1 &
  simulator_pid=$!
  source "$(dirname "$0")/../../../scripts/simulator-port.sh"
  port=$(simulator_port "$work/simulator.out" "$simulator_pid")
  [ -n "$port" ] || fail "the simulator did not start: $(cat "$work/simulator.out")"
}

# A folder that cannot be made (a file is in the way) fails the install with a non-zero
# exit code, and nothing names the program afterwards.
check_refused_folder() {
  touch "$WINEPREFIX/drive_c/blocked"
  windows "$installer_windows" /S /NOSTART '/D=C:\blocked\VORoziver' >>"$work/wine.log"
  local status=$?
  [ "$status" -ne 0 ] || fail "an install into a folder that cannot be made ended with status 0"
  ! reg_value "$view" "$run_key" VORoziver >/dev/null || fail "a failed install left the Run value"
  ! reg_value "$view" "$uninstall_key" DisplayName >/dev/null || fail "a failed install left the Uninstall key"
  rm -f "$WINEPREFIX/drive_c/blocked"
}

# installed: what a successful install leaves, in the registry view of its architecture
# and in no other.
check_installed() {
  local name
  for name in voroziver.exe voroziver-inspect.exe voroziver-simulator.exe uninstall.exe \
    README.md registry-windows.reg.example 'web\index.html' 'web\js\main.js'; do
    [ -f "$(host_path "$folder\\$name")" ] || fail "$folder\\$name was not installed"
  done
  local run
  run=$(reg_value "$view" "$run_key" VORoziver) || fail "no Run value VORoziver in the $view-bit view"
  [ "$run" = "\"$program\"" ] || fail "the Run value is $run, not \"$program\""
  ! reg_value "$other_view" "$run_key" VORoziver >/dev/null || fail "a Run value in the $other_view-bit view"
  local expected=(
    "DisplayName=VORoziver" "Publisher=Orvanta" "DisplayVersion=$version"
    "UninstallString=\"$folder\\uninstall.exe\"" "QuietUninstallString=\"$folder\\uninstall.exe\" /S")
  local entry value
  for entry in "${expected[@]}"; do
    value=$(reg_value "$view" "$uninstall_key" "${entry%%=*}") || fail "no ${entry%%=*} in the Uninstall key"
    [ "$value" = "${entry#*=}" ] || fail "${entry%%=*} is $value, not ${entry#*=}"
  done
}

# Starts the program the way Windows does at logon: the command of the Run value.
start_from_run_value() {
  local run
  run=$(reg_value "$view" "$run_key" VORoziver) || fail "no Run value to start from"
  [[ "$run" =~ ^\"([^\"]+)\"$ ]] || fail "the Run value $run is not one quoted program"
  wine "${BASH_REMATCH[1]}" >>"$work/wine.log" 2>&1 </dev/null &
  program_pid=$!
}

# Runs the Uninstall key's quiet command, as the controller's setup does, and waits for it:
# the uninstaller runs on from a copy of itself and removes its key last.
uninstall() {
  local quiet
  quiet=$(reg_value "$view" "$uninstall_key" QuietUninstallString) || fail "no QuietUninstallString"
  [[ "$quiet" =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "QuietUninstallString $quiet is not a quoted program and options"
  windows "${BASH_REMATCH[1]}" ${BASH_REMATCH[2]} >>"$work/wine.log" ||
    fail "the uninstaller ended with status $?"
  wait_until 60 uninstall_key_gone || fail "the Uninstall key is still there a minute after the uninstall"
}
uninstall_key_gone() { ! reg_value "$view" "$uninstall_key" DisplayName >/dev/null; }

check_uninstalled() {
  local host_folder
  host_folder=$(host_path "$folder")
  [ ! -e "$host_folder" ] || fail "the uninstall left $folder: $(ls -R "$host_folder")"
  ! reg_value "$view" "$run_key" VORoziver >/dev/null || fail "the uninstall left the Run value"
  program_stopped || fail "the program still runs after the uninstall"
}

version=$(basename "$installer" | sed -n 's/^VORoziver-\(.*\)-'"$arch"'-setup\.exe$/\1/p')
[ -n "$version" ] || fail "$installer is not named VORoziver-VERSION-$arch-setup.exe"

prepare_prefix
installer_windows=$(windows winepath -w "$installer") || fail "winepath cannot name $installer"
installer_windows=$(last_line "$installer_windows")
start_simulator

check_refused_folder

# First install, before the program ever ran: no settings, so the default data directory.
windows "$installer_windows" /S /NOSTART >>"$work/wine.log" || fail "the install ended with status $?"
check_installed
[ -d "$(host_path 'C:\Inetpub\wwwroot\DUR\Data')" ] || fail "the default data directory was not created"
program_stopped || fail "the program runs after an install with /NOSTART"

# Settings as an administrator sets them: this controller, short times, another data
# directory. The update creates that directory.
data='C:\VORoziver data\DUR\'
set_setting VxWorksHost REG_SZ 127.0.0.1
set_setting TCPport REG_DWORD "$port"
set_setting DURpath REG_SZ "$data"
set_setting DBFirstUpdateTime REG_DWORD 1
set_setting DBUpdateTime REG_DWORD 1
set_setting DBObserveTime REG_DWORD 1
set_setting LoopDelayTime REG_DWORD 100
windows "$installer_windows" /S /NOSTART >>"$work/wine.log" || fail "the update ended with status $?"
host_data=$(host_path "$data")
[ -d "$host_data" ] || fail "the data directory of the settings, $data, was not created"

start_from_run_value
wait_until 60 test -f "$host_data/DURexp.xml" || fail "no export file in $data a minute after the start ($(program_state))"
wait_until 30 test -f "$host_data/\$DURtmp.bin" || fail "no data file in $data"

# An update over the running program ends it (status 0: a clean end) and starts the new one.
windows "$installer_windows" /S >>"$work/wine.log" || fail "the update over the running program ended with status $?"
wait_until 30 program_exited || fail "the program started from the Run value still runs after the update"
wait "$program_pid"
status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status when the update ended it"
wait_until 30 program_running || fail "the update did not start the program"
started=$(date +%s)
wait_until 30 newer_than "$host_data/DURexp.xml" "$started" || fail "the program the update started writes no export"

uninstall
check_uninstalled
[ -f "$host_data/DURexp.xml" ] && [ -f "$host_data/\$DURtmp.bin" ] || fail "the uninstall did not keep the data files"
[ "$(reg_value "$view" "$settings_key" DURpath)" = "$data" ] || fail "the uninstall did not keep the settings"
[ "$(reg_value "$view" "$settings_key" TCPport)" = "$(printf '0x%x' "$port")" ] || fail "the uninstall did not keep the settings"
echo "installer-test ($arch): passed"
