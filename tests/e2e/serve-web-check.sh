#!/usr/bin/env bash
# The web view's server script when nginx cannot bind the port it was given (another
# program took the port between the script's check and nginx's bind): the script tries
# another port and serves from there, and a stop signal ends it and nginx.
# Usage: serve-web-check.sh
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
serve_pid=
cleanup() {
  [ -n "$serve_pid" ] && kill -KILL "$serve_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# Started as root, the script runs nginx (here the stand-in) as an unprivileged account,
# which must reach the scratch folder and count its starts there.
chmod 0711 "$scratch"
fail() { echo "serve-web check: $*" >&2; exit 1; }

# nginx that loses the race for its port twice, as the real one reports it, then runs.
mkdir -p "$scratch/data"
cat > "$scratch/nginx" <<STANDIN
#!/usr/bin/env bash
echo x >> "$scratch/starts"
if [ \$(wc -l < "$scratch/starts") -le 2 ]; then
  echo "nginx: [emerg] bind() to 127.0.0.1:1 failed (98: Address already in use)" >&2
  exit 1
fi
exec /usr/sbin/nginx "\$@"
STANDIN
chmod 0755 "$scratch/nginx"
: > "$scratch/starts"
chmod 0666 "$scratch/starts"
echo '<DUR-Record/>' > "$scratch/data/DURexp.xml"

VZ_NGINX="$scratch/nginx" bash "$source_dir/scripts/serve-web.sh" "$scratch/state" "$source_dir/web" "$scratch/data" \
  > "$scratch/out" 2>&1 &
serve_pid=$!
source "$source_dir/scripts/simulator-port.sh"
web_port=$(announced "$scratch/out" "$serve_pid" 's|^web view: http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p')
[ -n "$web_port" ] || fail "no address after nginx lost its port: $(cat "$scratch/out")"
[ "$(wc -l < "$scratch/starts")" -eq 3 ] || fail "nginx was started $(wc -l < "$scratch/starts") times, not 3"

exec 3<>"/dev/tcp/127.0.0.1/$web_port" || fail "nothing listens on $web_port"
printf 'GET /data/DURexp.xml HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
grep -q '<DUR-Record/>' <&3 || fail "the data directory is not served"
exec 3<&-

kill -TERM "$serve_pid"
for _ in $(seq 1 100); do
  kill -0 "$serve_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$serve_pid" 2>/dev/null && fail "the script still runs 5 s after SIGTERM"
serve_pid=
if (exec 3<>"/dev/tcp/127.0.0.1/$web_port") 2>/dev/null; then fail "nginx still listens on $web_port"; fi
echo "serve-web check: passed"
