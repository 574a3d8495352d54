#!/usr/bin/env bash
# What the web view's servers let out, against real nginx on loopback: the project's script
# and the nginx locations README.md gives for an installed machine. Both serve the regular
# files of the page's folder and of the data directory, by GET and HEAD only; never what a
# link planted in either folder points to (a file only root may read, a file anyone may
# read, /etc/shadow, the root folder), never a name beginning with a dot. Started as root,
# neither serves as root, and the script refuses folders its account cannot read and a
# state folder others may write.
# Usage: serve-web-bounds-check.sh
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
serve_pid=
doc_pid=
cleanup() {
  local pid
  for pid in $serve_pid $doc_pid; do
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
# Run as root, nginx serves as an unprivileged account, which must reach the folders.
chmod 0711 "$scratch"
fail() { echo "serve-web bounds check: $*" >&2; exit 1; }
source "$source_dir/scripts/simulator-port.sh"
# What the web view's address line gives of the port.
web_view_port='s|^web view: http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p'
as_root=0
[ "$(id -u)" -eq 0 ] && as_root=1

# Files whose content must never come out, each with the same mark: one only root may
# read, one anyone may read (only the rule on links keeps that one in).
marker=$RANDOM$RANDOM
printf 'root only %s\n' "$marker" > "$scratch/secret"
chmod 0600 "$scratch/secret"
printf 'anyone %s\n' "$marker" > "$scratch/public"
chmod 0644 "$scratch/public"

# A copy of the page and a data directory, each with the dotfiles a web folder tends to
# hold and the links the data directory's other writer could plant.
cp -r "$source_dir/web" "$scratch/web"
mkdir "$scratch/data"
echo "<DUR-Record>$marker</DUR-Record>" > "$scratch/data/DURexp.xml"
for dir in "$scratch/web" "$scratch/data"; do
  printf 'admin:{PLAIN}dot %s\n' "$marker" > "$dir/.htpasswd"
  mkdir "$dir/.git"
  printf '[remote "origin"]\n\turl = dot %s\n' "$marker" > "$dir/.git/config"
done
ln -s "$scratch/secret" "$scratch/data/secret"
ln -s "$scratch/public" "$scratch/data/public"
ln -s /etc/shadow "$scratch/data/shadow"
ln -s / "$scratch/data/root"
ln -s "$scratch/public" "$scratch/web/public.html"

port=
# One request over HTTP/1.0 to $port; prints the whole answer, status line first.
http() {
  local method=$1 target=$2 body=${3:-}
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n%s' "$method" "$target" "${#body}" "$body" >&3
  tr -d '\r' <&3
  exec 3<&-
}
status_of() { head -n 1 <<<"$1" | cut -d' ' -f2; }

# The cases against the server on $port, which has the page's folder at URL path $1 and the
# data directory at $2 (both ending in /); $3 names the server in messages.
check_bounds() {
  local page=$1 data=$2 name=$3 case target secret method answer status
  # Refused: a 403 or 404, and none of the file's content. /etc/shadow and /etc/passwd
  # begin with root's entry.
  local refused=(
    "${data}secret|$marker"            # link to a file only root may read
    "${data}public|$marker"            # link to a file anyone may read
    "${page}public.html|$marker"       # the same in the page's folder
    "${data}shadow|root:"              # link to /etc/shadow
    "${data}root/etc/passwd|root:"     # link to the root folder
    "${data}root/etc/shadow|root:"
    "${data}.htpasswd|$marker"         # dotfiles and dot folders of either folder
    "${data}%2ehtpasswd|$marker"
    "${data}.git/config|$marker"
    "${data}./.git/config|$marker"
    "${page}.htpasswd|$marker"
    "${page}.git/config|$marker"
  )
  for case in "${refused[@]}"; do
    target=${case%%|*} secret=${case#*|}
    for method in GET HEAD; do
      answer=$(http "$method" "$target")
      status=$(status_of "$answer")
      [[ "$status" = 403 || "$status" = 404 ]] || fail "$name: $method $target answered $status, not 403 or 404"
      if grep -qF -- "$secret" <<<"$answer"; then fail "$name: $method $target let out the file's content"; fi
    done
  done

  # Served: the page, its modules and the export, by GET and HEAD.
  answer=$(http GET "$page")
  if [ "$(status_of "$answer")" != 200 ] || ! grep -q 'js/main.js' <<<"$answer"; then fail "$name: the page is not served: $answer"; fi
  [ "$(status_of "$(http GET "${page}js/main.js")")" = 200 ] || fail "$name: the page's modules are not served"
  answer=$(http GET "${data}DURexp.xml")
  if [ "$(status_of "$answer")" != 200 ] || ! grep -qF "<DUR-Record>$marker</DUR-Record>" <<<"$answer"; then
    fail "$name: the export is not served: $answer"
  fi
  answer=$(http HEAD "${data}DURexp.xml")
  [ "$(status_of "$answer")" = 200 ] || fail "$name: HEAD of the export answered $(status_of "$answer")"
  if grep -qF "$marker" <<<"$answer"; then fail "$name: HEAD sent the export's body"; fi

  # Any other method is refused, and changes nothing.
  for method in PUT POST DELETE PATCH OPTIONS PROPFIND MKCOL; do
    for target in "${data}DURexp.xml" "${data}new.xml" "${page}index.html"; do
      status=$(status_of "$(http "$method" "$target" '<DUR-Record>forged</DUR-Record>')")
      [[ "$status" = 403 || "$status" = 405 ]] || fail "$name: $method $target answered $status, not 403 or 405"
    done
  done
  grep -qxF "<DUR-Record>$marker</DUR-Record>" "$scratch/data/DURexp.xml" || fail "$name: a refused method changed the export"
  [ ! -e "$scratch/data/new.xml" ] || fail "$name: a refused method made a file"
}

# Whether nginx process $1 runs under root's uid or gid or in root's group, where this check
# runs as root; otherwise whether it runs as the caller.
check_account() {
  local pid=$1 name=$2 ruid euid suid fsuid rgid egid sgid fsgid id groups
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = nginx ] || fail "$name: process $pid is not nginx"
  read -r _ ruid euid suid fsuid < <(grep '^Uid:' "/proc/$pid/status")
  read -r _ rgid egid sgid fsgid < <(grep '^Gid:' "/proc/$pid/status")
  if ((as_root)); then
    for id in "$ruid" "$euid" "$suid" "$fsuid" "$rgid" "$egid" "$sgid" "$fsgid"; do
      [ "$id" -ne 0 ] || fail "$name: nginx process $pid serves as root (Uid: $ruid $euid $suid $fsuid, Gid: $rgid $egid $sgid $fsgid)"
    done
    read -ra groups < <(grep '^Groups:' "/proc/$pid/status" | cut -f2)
    for id in "${groups[@]}"; do
      [ "$id" -ne 0 ] || fail "$name: nginx process $pid kept root's group among its groups"
    done
  else
    [ "$euid" -eq "$(id -u)" ] || fail "$name: nginx process $pid runs as uid $euid, not as the caller $(id -u)"
  fi
}

# The project's script: the page at /, the data directory at /data/; nginx is one process.
VZ_NGINX=/usr/sbin/nginx bash "$source_dir/scripts/serve-web.sh" "$scratch/state" "$scratch/web" "$scratch/data" \
  > "$scratch/out" 2>&1 &
serve_pid=$!
port=$(announced "$scratch/out" "$serve_pid" "$web_view_port")
[ -n "$port" ] || fail "the script did not serve: $(cat "$scratch/out")"
check_bounds / /data/ "serve-web.sh"
pid=$(cat "$scratch/state/run/nginx.pid" 2>/dev/null) || fail "serve-web.sh: nginx wrote no pid file"
check_account "$pid" "serve-web.sh"
kill -TERM "$serve_pid"
wait "$serve_pid" 2>/dev/null
serve_pid=
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then fail "nginx still listens on $port"; fi

# README.md's locations, word for word, in a server like Debian's default one, its two
# paths pointed at the folders here; as root with a master process and workers under
# nobody's account, as Debian runs its workers under www-data.
locations=$(sed -n '/^    location \/DUR\/view\/ {/,/^$/p' "$source_dir/README.md")
[ -n "$locations" ] || fail "README.md has no nginx locations beginning with 'location /DUR/view/ {'"
if ! grep -qF 'alias /usr/share/voroziver/web/;' <<<"$locations" || ! grep -qF 'alias /var/lib/voroziver/data/;' <<<"$locations"; then
  fail "README.md's nginx locations no longer serve /usr/share/voroziver/web/ and /var/lib/voroziver/data/"
fi
locations=${locations//\/usr\/share\/voroziver\/web\//$scratch/web/}
locations=${locations//\/var\/lib\/voroziver\/data\//$scratch/data/}
mkdir -p "$scratch/doc/html" "$scratch/doc/temp"
echo 'default site' > "$scratch/doc/html/index.html"
user_line=
if ((as_root)); then
  user_line="user $(id -un 65534) $(id -gn 65534);"
  chown 65534:65534 "$scratch/doc/temp"
fi
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 12768))
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
  cat > "$scratch/doc/nginx.conf" <<CONF
daemon off;
$user_line
worker_processes 2;
pid $scratch/doc/nginx.pid;
error_log $scratch/doc/error.log warn;
events { worker_connections 64; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path $scratch/doc/temp/body;
  proxy_temp_path $scratch/doc/temp/proxy;
  fastcgi_temp_path $scratch/doc/temp/fastcgi;
  uwsgi_temp_path $scratch/doc/temp/uwsgi;
  scgi_temp_path $scratch/doc/temp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $scratch/doc/html;
    index index.html;
    location / {
      try_files \$uri \$uri/ =404;
    }
$locations
  }
}
CONF
  /usr/sbin/nginx -p "$scratch/doc" -c "$scratch/doc/nginx.conf" -e "$scratch/doc/error.log" < /dev/null > "$scratch/doc.out" 2>&1 &
  doc_pid=$!
  for _ in $(seq 100); do
    kill -0 "$doc_pid" 2>/dev/null || break
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break 2
    sleep 0.05
  done
  kill -TERM "$doc_pid" 2>/dev/null
  wait "$doc_pid" 2>/dev/null
  doc_pid=
done
[ -n "$doc_pid" ] || fail "nginx did not start with README.md's locations: $(cat "$scratch/doc.out" "$scratch/doc/error.log" 2>/dev/null)"
check_bounds /DUR/view/ /DUR/Data/ "README.md's locations"
# The workers answer; the master only holds the port.
workers=()
for status_file in /proc/[0-9]*/status; do
  [ "$(awk '/^PPid:/ { print $2 }' "$status_file" 2>/dev/null)" = "$doc_pid" ] && workers+=("$(basename "$(dirname "$status_file")")")
done
[ "${#workers[@]}" -eq 2 ] || fail "README.md's locations: ${#workers[@]} nginx workers, not 2"
for pid in "${workers[@]}"; do check_account "$pid" "README.md's locations"; done
kill -TERM "$doc_pid"
wait "$doc_pid" 2>/dev/null
doc_pid=

# As root, folders the unprivileged account cannot read, or a state folder others could
# swap for links, are refused at once with the reason, and nginx never starts.
if ((as_root)); then
  mkdir -m 0700 "$scratch/closed" "$scratch/closed/data" "$scratch/closed-web" "$scratch/closed-state"
  cp -r "$scratch/web/." "$scratch/closed-web"
  mkdir -m 0777 "$scratch/open-state"
  starts=(
    "$scratch/state|$scratch/web|$scratch/closed/data|cannot read the data directory $scratch/closed/data"
    "$scratch/state|$scratch/web|$scratch/closed|cannot read the data directory $scratch/closed"
    "$scratch/state|$scratch/closed-web|$scratch/data|cannot read the web folder's page $scratch/closed-web/index.html"
    "$scratch/closed-state|$scratch/web|$scratch/data|cannot read the state folder $scratch/closed-state"
    "$scratch/open-state|$scratch/web|$scratch/data|state folder $scratch/open-state must belong to root and be writable by root alone"
  )
  for case in "${starts[@]}"; do
    IFS='|' read -r state web data message <<<"$case"
    if timeout 20 bash "$source_dir/scripts/serve-web.sh" "$state" "$web" "$data" > "$scratch/refused.out" 2>&1; then
      fail "the script served $web and $data from $state"
    fi
    grep -qF "$message" "$scratch/refused.out" || fail "no reason given for $web, $data, $state: $(cat "$scratch/refused.out")"
    if grep -q '^web view' "$scratch/refused.out"; then fail "the script announced a web view for $web, $data, $state"; fi
  done

  # Open folders below a closed one (a checkout in /root, a private temporary folder) are
  # served all the same where the system gives nginx a mount namespace of its own.
  if unshare --mount --propagation private true 2>/dev/null; then
    below="$scratch/closed/below"
    mkdir -p "$below/data"
    cp -r "$scratch/web" "$below/web"
    echo "<DUR-Record>below $marker</DUR-Record>" > "$below/data/DURexp.xml"
    bash "$source_dir/scripts/serve-web.sh" "$below/state" "$below/web" "$below/data" > "$scratch/below.out" 2>&1 &
    serve_pid=$!
    port=$(announced "$scratch/below.out" "$serve_pid" "$web_view_port")
    [ -n "$port" ] || fail "folders below a closed folder were not served: $(cat "$scratch/below.out")"
    http GET /data/DURexp.xml | grep -qF "below $marker" || fail "the data below a closed folder did not come out"
    page=$(http GET /)
    [[ ${page%%$'\n'*} == *" 200"* ]] || fail "the page below a closed folder did not come out"
    kill -TERM "$serve_pid"
    wait "$serve_pid" 2>/dev/null
    serve_pid=
  else
    echo "serve-web bounds check: no mount namespace here; folders below a closed one are not tried"
  fi
fi
echo "serve-web bounds check: passed"
