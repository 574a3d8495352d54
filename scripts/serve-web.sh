#!/usr/bin/env bash
# Serves the web view and a data directory read-only with nginx on a free loopback port,
# from a configuration, pid file and logs of its own, until it gets a stop signal.
#   serve-web.sh STATE_DIR WEB_DIR DATA_DIR
# The page is at / and the data directory at /data/; once nginx listens it prints
#   web view: http://127.0.0.1:PORT/?data=/data/
# and it ends nginx when it ends itself.
#
# nginx never serves as root: started as root, the script runs it as the account named by
# VZ_WEB_ACCOUNT (default nobody, which owns no files). It serves no link inside the
# two folders (the web server's account may write the data directory, and a link planted
# there would reach any file nginx can open) and no file or folder whose name begins with
# a dot.
set -euo pipefail
usage="usage: serve-web.sh STATE_DIR WEB_DIR DATA_DIR"
fail() { echo "serve-web.sh: $*" >&2; exit 1; }
[ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
[ -d "$2" ] || fail "the web folder $2 is no directory"
[ -d "$3" ] || fail "the data directory $3 is no directory"
# Physical paths: the configuration names the folders themselves, not links to them.
state=$(mkdir -p "$1" && cd "$1" && pwd -P)
web=$(cd "$2" && pwd -P)
data=$(cd "$3" && pwd -P)
nginx=${VZ_NGINX:-/usr/sbin/nginx}
# What nginx writes (pid file, error log, temporary folders) lives apart from its
# configuration, in a folder of the account it runs as.
run="$state/run"

# As root: the unprivileged account, and a command that becomes it for good before nginx
# starts (no groups, no capabilities, no way back through set-user-ID programs).
as_server=()
# Where nginx finds the three folders, and what starts it there: the folders themselves,
# unless a mount namespace shows them elsewhere (below).
seen_state=$state seen_web=$web seen_data=$data
launch=()
view=
nginx_pid=
# nginx may have ended already (a port it could not bind): neither step may end the script.
stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  return 0
}
# The folder of the mount namespace is empty outside it: rmdir, never a removal of contents.
# shellcheck disable=SC2317 # run by the EXIT trap
end_all() {
  stop_nginx
  if [ -n "$view" ]; then rmdir "$view/state" "$view/web" "$view/data" "$view" 2>/dev/null || true; fi
  return 0
}
trap end_all EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

if [ "$(id -u)" -eq 0 ]; then
  account=${VZ_WEB_ACCOUNT:-nobody}
  entry=$(getent passwd "$account") || fail "there is no account $account to run nginx as (VZ_WEB_ACCOUNT)"
  uid=$(cut -d: -f3 <<<"$entry")
  gid=$(cut -d: -f4 <<<"$entry")
  [ "$uid" -ne 0 ] || fail "nginx does not serve as root, and the account $account is root (VZ_WEB_ACCOUNT)"
  as_server=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --inh-caps=-all --no-new-privs --)
  # Root works in the state folder, nginx's account in its run folder below it; so that
  # nobody else can swap either for a link, the state folder is root's alone.
  read -r state_owner state_mode < <(stat -c '%u %a' "$state")
  if [ "$state_owner" -ne 0 ] || (( 8#$state_mode & 8#022 )); then
    fail "the state folder $state must belong to root and be writable by root alone"
  fi
  # A run folder left by another account (an earlier start by someone else) is made anew:
  # nginx could neither write its files there nor remove its pid file. Root touches nothing
  # inside it.
  if [ -L "$run" ] || { [ -e "$run" ] && [ "$(stat -c %u "$run")" != "$uid" ]; }; then rm -rf "$run"; fi
  install -d -o "$uid" -g "$gid" -m 0700 "$run"
  # nginx's account must reach the folders, but a checkout or a temporary folder often lies
  # below one closed to others (/root, a private temporary folder). Where the system allows
  # it, nginx therefore gets a mount namespace of its own in which the three folders are also
  # found below an open folder of this script's: the page and the data read-only, the state
  # folder as it is. The mounts end with nginx; outside, the folder stays empty.
  if unshare --mount --propagation private true 2>/dev/null; then
    view=$(mktemp -d "${TMPDIR:-/tmp}/voroziver-web.XXXXXX")
    chmod 0711 "$view"
    mkdir "$view/state" "$view/web" "$view/data"
    seen_state=$view/state seen_web=$view/web seen_data=$view/data
    # shellcheck disable=SC2016 # the inner script's own arguments
    launch=(unshare --mount --propagation private -- bash -c \
      'mount --bind "$1" "$4/state" && mount --bind -o ro "$2" "$4/web" && mount --bind -o ro "$3" "$4/data" \
       && shift 4 && exec "$@"' mounts "$state" "$web" "$data" "$view")
  fi
  # nginx opens nothing as root, so it must be able to reach and read both folders and its
  # configuration: say which one it cannot, rather than answer 403 for every file.
  for need in "$seen_web/index.html|$web/index.html|the web folder's page" "$seen_data/.|$data|the data directory" \
              "$seen_state/.|$state|the state folder"; do
    IFS='|' read -r seen real what <<<"$need"
    if ! "${launch[@]}" "${as_server[@]}" test -r "$seen" -a \( -f "$seen" -o -x "$seen" \); then
      fail "nginx runs as the account $account, which cannot read $what $real (it, or a folder on its way such as a private temporary or home folder, is closed to others); give others search permission on those folders or choose a folder they can read"
    fi
  done
else
  mkdir -p "$run"
fi
seen_run=$seen_state/run
"${launch[@]}" "${as_server[@]}" mkdir -p "$seen_run/temp"


# The rules of both locations: GET and HEAD only; no link followed below the served folder
# (a link the web server's account planted would reach any file nginx can read; from= lets
# the folder itself lie below links); names beginning with a dot (.htpasswd, .git/) are
# unknown here, whatever the method.
write_config() {
  local port=$1
  cat > "$state/nginx.conf.new" <<CONF
# One process that answers GET and HEAD only; nothing below these folders is writable
# through it, and no link is followed out of them.
daemon off;
master_process off;
pid $seen_run/nginx.pid;
error_log $seen_run/error.log warn;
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
  # The page asks every few seconds for files that may be missing (the parameter file, the
  # data file of a young set): a 404 it expects is no error to log.
  log_not_found off;
  server_tokens off;
  client_body_temp_path $seen_run/temp/body;
  proxy_temp_path $seen_run/temp/proxy;
  fastcgi_temp_path $seen_run/temp/fastcgi;
  uwsgi_temp_path $seen_run/temp/uwsgi;
  scgi_temp_path $seen_run/temp/scgi;
  server {
    listen 127.0.0.1:$port;
    autoindex off;
    location / {
      root $seen_web;
      disable_symlinks on from=\$document_root;
      limit_except GET { deny all; }
      location ~ /\\. { return 404; }
    }
    location /data/ {
      alias $seen_data/;
      disable_symlinks on from=\$document_root;
      limit_except GET { deny all; }
      add_header Cache-Control no-store;
      location ~ /\\. { return 404; }
    }
  }
}
CONF
  # Readable by the account nginx runs as; replaced whole, never written through a link.
  chmod 0644 "$state/nginx.conf.new"
  mv -f "$state/nginx.conf.new" "$state/nginx.conf"
}

# A port nobody listens on, tried until nginx gets one (another program may take it first).
# It lies below the range the system hands out for port 0 and for the source ports of
# outgoing connections (32768 and up), where a port nobody listens on may still be taken.
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 12768))
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
  write_config "$port"
  "${launch[@]}" "${as_server[@]}" "$nginx" -p "$seen_run" -c "$seen_state/nginx.conf" -e "$seen_run/error.log" \
    < /dev/null &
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
echo "nginx did not start (see $run/error.log)" >&2
exit 1
