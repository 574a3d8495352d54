#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest and test discovery.
#   run-under-wine.sh PROGRAM [ARGUMENTS...]
# The first program of a Wine server that needs a helper process (the prefix's services, the
# desktop process of the first window) passes its output on to that helper, which outlives
# it by far; CTest would wait for the helper before it counts the test as done. So the
# program writes into a file, and this script hands the output on once the program ends.
#
# Under load, Wine's launcher now and then fails to create the process at all: it prints
# its own "could not be started" notice as the first line and the program never runs. Only
# then is the program started again, at most three times in all; a program that ran and
# failed is never run a second time.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
launch_failed_notice='Application could not be started, or no application associated with the specified file.'
for attempt in 1 2 3; do
  wine "$@" >"$output" 2>&1
  status=$?
  if [ "$status" -ne 0 ] && [ "$(head -n 1 "$output")" = "$launch_failed_notice" ] && [ "$attempt" -lt 3 ]; then
    echo "run-under-wine: Wine could not start $1 (try $attempt of 3): $(grep -m 1 -v -x -F "$launch_failed_notice" "$output")"
    continue
  fi
  break
done
cat "$output"
exit "$status"
