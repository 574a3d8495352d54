#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest and test discovery.
#   run-under-wine.sh PROGRAM [ARGUMENTS...]
# The first program of a Wine server that needs a helper process (the prefix's services, the
# desktop process of the first window) passes its output on to that helper, which outlives
# it by far; CTest would wait for the helper before it counts the test as done. So the
# program writes into a file, and this script hands the output on once the program ends.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
wine "$@" >"$output" 2>&1
status=$?
cat "$output"
exit "$status"
