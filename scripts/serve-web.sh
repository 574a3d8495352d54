#!/usr/bin/env bash
# Serves the web view and a data directory read-only with nginx on a free loopback port,
# from a configuration, pid file and logs of its own, until it gets a stop signal.
#   serve-web.sh STATE_DIR WEB_DIR DATA_DIR
# The page is at / and the data directory at /data/; once nginx listens it prints
#   web view: http://127.0.0.1:PORT/?data=/data/
# and it ends nginx when it ends itself.
set -euo pipefail
state=$(mkdir -p "$1" && cd "$1" && pwd)
web=$(cd "$2" && pwd)
data=$(cd "$3" && pwd)
nginx=${VZ_NGINX:-/usr/sbin/nginx}

mkdir -p "$state/temp"
nginx_pid=
# nginx may have ended already (a port it could not bind): neither step may end the script.
stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  return 0
}
trap stop_nginx EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

write_config() {
  local port=$1
  cat > "$state/nginx.conf" <<CONF
# One process that answers GET and HEAD only; nothing below these folders is writable
# through it.
daemon off;
master_process off;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 64; }
http {
  types {
    text/html html;
    text/css css;
    text/javascript js;
    application/xml xml;
    application/octet-stream bin;
    image/png png;
  }
  default_type application/octet-stream;
  access_log off;
  server_tokens off;
  client_body_temp_path $state/temp/body;
  proxy_temp_path $state/temp/proxy;
  fastcgi_temp_path $state/temp/fastcgi;
  uwsgi_temp_path $state/temp/uwsgi;
  scgi_temp_path $state/temp/scgi;
  server {
    listen 127.0.0.1:$port;
    autoindex off;
    location / {
      root $web;
      limit_except GET { deny all; }
    }
    location /data/ {
      alias $data/;
      limit_except GET { deny all; }
      add_header Cache-Control no-store;
    }
  }
}
CONF
}

# A port nobody listens on, tried until nginx gets one (another program may take it first).
# It lies below the range the system hands out for port 0 and for the source ports of
# outgoing connections (32768 and up), where a port nobody listens on may still be taken.
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 12768))
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
  write_config "$port"
  "$nginx" -p "$state" -c "$state/nginx.conf" -e "$state/error.log" < /dev/null &
  nginx_pid=$!
  for _ in $(seq 100); do
    kill -0 "$nginx_pid" 2>/dev/null || break
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "web view: http://127.0.0.1:$port/?data=/data/"
      wait "$nginx_pid"
      exit $?
    fi
    sleep 0.05
  done
  stop_nginx
  nginx_pid=
done
echo "nginx did not start (see $state/error.log)" >&2
exit 1
