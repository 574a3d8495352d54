#!/usr/bin/env bash
# What the web view's server script lets out, against real nginx on loopback: the regular
# files of the page's folder and of the data directory, by GET and HEAD only; never what a
# link planted in either folder points to (a file only root may read, a file anyone may
# read, /etc/shadow, the root folder), never a name beginning with a dot. Started as root,
# nginx runs as another account, and the script refuses folders that account cannot read
# and a state folder others may write.
# Usage: serve-web-bounds-check.sh
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
serve_pid=
cleanup() {
  if [ -n "$serve_pid" ]; then
    kill -TERM "$serve_pid" 2>/dev/null
    wait "$serve_pid" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
# Run as root, the script serves as an unprivileged account, which must reach the folders.
chmod 0711 "$scratch"
fail() { echo "serve-web bounds check: $*" >&2; exit 1; }

# Files whose content must never come out, each with a mark of its own: one only root may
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

VZ_NGINX=/usr/sbin/nginx bash "$source_dir/scripts/serve-web.sh" "$scratch/state" "$scratch/web" "$scratch/data" \
  > "$scratch/out" 2>&1 &
serve_pid=$!
for _ in $(seq 1 200); do
  grep -q '^web view: ' "$scratch/out" && break
  kill -0 "$serve_pid" 2>/dev/null || break
  sleep 0.05
done
port=$(sed -n 's|^web view: http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$scratch/out")
[ -n "$port" ] || fail "the script did not serve: $(cat "$scratch/out")"

# One request over HTTP/1.0; prints the whole answer, status line first.
http() {
  local method=$1 target=$2 body=${3:-}
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n%s' "$method" "$target" "${#body}" "$body" >&3
  tr -d '\r' <&3
  exec 3<&-
}
status_of() { head -n 1 <<<"$1" | cut -d' ' -f2; }

# Refused: a 403 or 404, and none of the file's content. /etc/shadow and /etc/passwd begin
# with root's entry.
refused=(
  "/data/secret|$marker"              # link to a file only root may read
  "/data/public|$marker"              # link to a file anyone may read
  "/public.html|$marker"              # the same in the page's folder
  "/data/shadow|root:"                # link to /etc/shadow
  "/data/root/etc/passwd|root:"       # link to the root folder
  "/data/root/etc/shadow|root:"
  "/data/.htpasswd|$marker"           # dotfiles and dot folders of either folder
  "/data/%2ehtpasswd|$marker"
  "/data/.git/config|$marker"
  "/data/./.git/config|$marker"
  "/.htpasswd|$marker"
  "/.git/config|$marker"
)
for case in "${refused[@]}"; do
  target=${case%%|*} secret=${case#*|}
  for method in GET HEAD; do
    answer=$(http "$method" "$target")
    status=$(status_of "$answer")
    [[ "$status" = 403 || "$status" = 404 ]] || fail "$method $target answered $status, not 403 or 404"
    if grep -qF -- "$secret" <<<"$answer"; then fail "$method $target let out the file's content"; fi
  done
done

# Served: the page, its modules and the export, by GET and HEAD.
answer=$(http GET /)
if [ "$(status_of "$answer")" != 200 ] || ! grep -q 'js/main.js' <<<"$answer"; then fail "the page is not served: $answer"; fi
[ "$(status_of "$(http GET /js/main.js)")" = 200 ] || fail "the page's modules are not served"
answer=$(http GET /data/DURexp.xml)
if [ "$(status_of "$answer")" != 200 ] || ! grep -qF "<DUR-Record>$marker</DUR-Record>" <<<"$answer"; then
  fail "the export is not served: $answer"
fi
answer=$(http HEAD /data/DURexp.xml)
[ "$(status_of "$answer")" = 200 ] || fail "HEAD of the export answered $(status_of "$answer")"
if grep -qF "$marker" <<<"$answer"; then fail "HEAD sent the export's body"; fi

# Any other method is refused, and changes nothing.
for method in PUT POST DELETE PATCH OPTIONS PROPFIND MKCOL; do
  for target in /data/DURexp.xml /data/new.xml /index.html; do
    status=$(status_of "$(http "$method" "$target" '<DUR-Record>forged</DUR-Record>')")
    [[ "$status" = 403 || "$status" = 405 ]] || fail "$method $target answered $status, not 403 or 405"
  done
done
grep -qxF "<DUR-Record>$marker</DUR-Record>" "$scratch/data/DURexp.xml" || fail "a refused method changed the export"
[ ! -e "$scratch/data/new.xml" ] || fail "a refused method made a file"

# The process that answered: nginx, under the caller's account, and never under root's.
pid=$(cat "$scratch/state/run/nginx.pid" 2>/dev/null) || fail "nginx wrote no pid file"
[ "$(cat "/proc/$pid/comm" 2>/dev/null)" = nginx ] || fail "process $pid of the pid file is not nginx"
read -r _ ruid euid suid fsuid < <(grep '^Uid:' "/proc/$pid/status")
read -r _ rgid egid sgid fsgid < <(grep '^Gid:' "/proc/$pid/status")
if [ "$(id -u)" -eq 0 ]; then
  for id in "$ruid" "$euid" "$suid" "$fsuid" "$rgid" "$egid" "$sgid" "$fsgid"; do
    [ "$id" -ne 0 ] || fail "nginx runs as root (Uid: $ruid $euid $suid $fsuid, Gid: $rgid $egid $sgid $fsgid)"
  done
  [ -z "$(grep '^Groups:' "/proc/$pid/status" | cut -f2 | tr -d ' ')" ] || fail "nginx kept supplementary groups"
else
  [ "$euid" -eq "$(id -u)" ] || fail "nginx runs as uid $euid, not as the caller $(id -u)"
fi

kill -TERM "$serve_pid"
wait "$serve_pid" 2>/dev/null
serve_pid=
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then fail "nginx still listens on $port"; fi

# As root, folders the unprivileged account cannot read, or a state folder others could
# swap for links, are refused at once with the reason, and nginx never starts.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -m 0700 "$scratch/closed" "$scratch/closed/data"
  mkdir -m 0777 "$scratch/open-state"
  starts=(
    "$scratch/state|$scratch/closed/data|cannot read the data directory $scratch/closed/data"
    "$scratch/state|$scratch/closed|cannot read the data directory $scratch/closed"
    "$scratch/closed/state|$scratch/data|cannot read the state folder $scratch/closed/state"
    "$scratch/open-state|$scratch/data|state folder $scratch/open-state must belong to root and be writable by root alone"
  )
  for case in "${starts[@]}"; do
    IFS='|' read -r state data message <<<"$case"
    if timeout 20 bash "$source_dir/scripts/serve-web.sh" "$state" "$scratch/web" "$data" > "$scratch/refused.out" 2>&1; then
      fail "the script served $data from $state"
    fi
    grep -qF "$message" "$scratch/refused.out" || fail "no reason given for $data from $state: $(cat "$scratch/refused.out")"
    if grep -q '^web view' "$scratch/refused.out"; then fail "the script announced a web view for $data"; fi
  done
  # The page's folder where the account cannot read it.
  cp -r "$scratch/web" "$scratch/closed/web"
  if timeout 20 bash "$source_dir/scripts/serve-web.sh" "$scratch/state" "$scratch/closed/web" "$scratch/data" > "$scratch/refused.out" 2>&1; then
    fail "the script served a page folder its account cannot read"
  fi
  grep -qF "cannot read the web folder's page" "$scratch/refused.out" || fail "no reason given: $(cat "$scratch/refused.out")"
fi
echo "serve-web bounds check: passed"
