#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and rates the installed unit with systemd's own
# offline security analysis: its overall exposure must be at most 2.5. Exit status 77 (a
# skip) where systemd-analyze is missing or too old to analyse a unit file offline.
# Usage: unit-security-check.sh BUILD_DIR
set -euo pipefail
build=$1
limit=2.5
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

if ! command -v systemd-analyze >/dev/null || ! systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
  echo "skipped: this systemd-analyze cannot analyse a unit offline"
  exit 77
fi
DESTDIR="$root" cmake --install "$build" --prefix /usr/local >/dev/null
unit="$root/usr/local/lib/systemd/system/voroziver.service"
[ -f "$unit" ] || { echo "unit security check: the unit is not installed" >&2; exit 1; }

report=$(cd "$root" && systemd-analyze security --offline=true --no-pager "$unit" 2>&1) || true
score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
[ -n "$score" ] || { echo "$report"; echo "unit security check: no exposure level in the report" >&2; exit 1; }
echo "exposure $score (at most $limit)"
if ! awk -v score="$score" -v limit="$limit" 'BEGIN { exit !(score <= limit) }'; then
  grep '✗' <<<"$report" || true
  echo "unit security check: exposure $score is above $limit" >&2
  exit 1
fi
