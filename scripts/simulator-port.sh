# Sourced by the scripts that start a program which announces where it listens with a line
# on its output: the controller simulator ("listening 127.0.0.1:PORT", when started on port
# 0) and the demo's web server ("web view: URL").
#   announced OUTPUT_FILE PID SED_EXPRESSION
# prints what the sed expression takes from the output once it is there; prints nothing if
# the program ends or stays silent for ten seconds.
announced() {
  local output=$1 pid=$2 expression=$3 value=
  for _ in $(seq 200); do
    value=$(sed -n "$expression" "$output")
    [ -n "$value" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$value"
}

#   simulator_port OUTPUT_FILE SIMULATOR_PID
simulator_port() {
  announced "$1" "$2" 's/^listening 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p'
}
