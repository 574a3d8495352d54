# Sourced by the scripts that start the controller simulator on port 0: the simulator
# announces its port as "listening 127.0.0.1:PORT" on its output.
#   simulator_port OUTPUT_FILE SIMULATOR_PID
# prints the port once announced; prints nothing if the simulator ends or stays silent for
# ten seconds.
simulator_port() {
  local output=$1 pid=$2 port=
  for _ in $(seq 200); do
    port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$output")
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$port"
}
