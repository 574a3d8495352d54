#!/usr/bin/env bash
# Builds the Debian packages (voroziver, voroziver-tools, voroziver-web) from this checkout
# and checks them with lintian, which must report no error and no warning. The build runs on
# a copy of the tree in build/deb/src, so that everything dpkg-buildpackage writes, the
# packages included, stays under build/deb/:
#   build/deb/voroziver_VERSION_ARCH.deb, voroziver-tools_..., voroziver-web_VERSION_all.deb
# Usage: build-deb.sh    (the packages' folder is printed on the last line)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=$top/build/deb
src=$out/src

for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || { echo "build-deb: $tool is missing (bash scripts/install-deps.sh test)" >&2; exit 1; }
done

# A fresh copy of what the checkout holds, edits not yet committed included, without the
# build trees and the demo's folder (.gitignore).
rm -rf "$out"
mkdir -p "$src"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Files deleted but not yet committed are left out.
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar -C "$top" --null --no-recursion -T - -cf - | tar -C "$src" -xf -
else
  tar -C "$top" --exclude=./build --exclude=./demo --exclude=./tests/web/node_modules -cf - . | tar -C "$src" -xf -
fi

(cd "$src" && dpkg-buildpackage -b -us -uc -j"$(nproc)") > "$out/build.log" 2>&1 || {
  tail -40 "$out/build.log" >&2
  echo "build-deb: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}

changes=$(ls "$out"/voroziver_*.changes)
# Every tag that lintian shows by default and the informational ones, so that they are read;
# only errors and warnings fail.
report=$(lintian --display-info --fail-on error,warning "$changes" 2>&1) && status=0 || status=$?
echo "lintian on $(basename "$changes"):"
[ -n "$report" ] && echo "$report"
if ((status)) || grep -qE '^[EW]: ' <<<"$report"; then
  echo "build-deb: lintian reports errors or warnings" >&2
  exit 1
fi
ls -l "$out"/*.deb
echo "$out"
