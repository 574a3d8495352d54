#!/usr/bin/env bash
# The alert rules and the example scrape configuration under packaging/prometheus, as
# Prometheus's own checker sees them: the configuration loads with the rule file beside it,
# the rules load, and their unit tests (voroziver-rules.test.yml) pass. The README shows both
# files; its copies must be the files themselves, and the rules must ask for the job the
# example scrapes.
# Usage: rules-check.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
promtool=/usr/bin/promtool
rules="$source_dir/packaging/prometheus/voroziver-rules.yml"
example="$source_dir/packaging/prometheus/prometheus.yml.example"

fail() { echo "rules check: $*" >&2; exit 1; }

# The README's indented block that follows the line naming the file (in backquotes), with
# its indent removed and the blank lines at its end dropped.
readme_block() {
  awk -v name="\`$1\`" '
    !started && index($0, name) { found = 1; next }
    found && !started && $0 == "" { started = 1; next }
    started && $0 != "" && substr($0, 1, 4) != "    " { exit }
    started { lines[++n] = $0 }
    END {
      while (n > 0 && lines[n] == "") n--
      for (i = 1; i <= n; i++) print substr(lines[i], 5)
    }' "$source_dir/README.md"
}

for file in "$rules" "$example"; do
  name=packaging/prometheus/${file##*/}
  shown=$(readme_block "$name")
  [ -n "$shown" ] || fail "the README shows no block after naming $name"
  [ "$shown" = "$(cat "$file")" ] || fail "the README's copy of $name differs from the file:
$(diff <(printf '%s\n' "$shown") "$file")"
done

# Every job the rules ask for is one the example scrapes.
scraped=$(sed -n 's/^ *- job_name: *//p' "$example")
asked=$(grep -o 'job="[^"]*"' "$rules" | sed 's/^job="\(.*\)"$/\1/' | sort -u)
[ -n "$asked" ] || fail "the rules name no job"
while IFS= read -r job; do
  grep -qxF -- "$job" <<<"$scraped" || fail "the rules ask for job $job, which the example does not scrape"
done <<<"$asked"

if [ ! -x "$promtool" ]; then
  echo "promtool is not installed (Debian package prometheus)"
  exit 77
fi

# The configuration as an administrator lays it out: prometheus.yml with the rule file beside.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$example" "$work/prometheus.yml"
cp "$rules" "$work/voroziver-rules.yml"
run() {
  local output
  output=$("$promtool" "$@" 2>&1) || fail "promtool $* failed:
$output"
  printf '%s\n' "$output"
}
said=$(run check config "$work/prometheus.yml")
printf '%s\n' "$said"
grep -q 'SUCCESS: 1 rule files found' <<<"$said" || fail "the example configuration loads no rule file"
run check rules "$rules"
run test rules "$source_dir/tests/prometheus/voroziver-rules.test.yml"
echo "rules check passed"
