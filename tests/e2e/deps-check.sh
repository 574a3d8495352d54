#!/usr/bin/env bash
# The package sets of scripts/install-deps.sh: the demo and a plain install get what the
# release programs need and nothing of the tests; the test set has GoogleTest on top.
set -euo pipefail
deps="$(dirname "$0")/../../scripts/install-deps.sh"
fail() { echo "deps check: $*" >&2; exit 1; }
runtime=$(bash "$deps" --print)
tests=$(bash "$deps" --print test)
grep -qx libsystemd-dev <<<"$runtime" || fail "the plain set lacks libsystemd-dev"
! grep -qE 'gtest|gmock|benchmark|faketime|dbus|xml|clang|chromium|npm' <<<"$runtime" || fail "the plain set installs test packages: $runtime"
grep -qx nginx-light <<<"$runtime" || fail "the plain set lacks nginx-light for the demo's web view"
grep -qx libgtest-dev <<<"$tests" || fail "the test set lacks GoogleTest"
for p in chromium nodejs npm; do
  grep -qx "$p" <<<"$tests" || fail "the test set lacks $p for the web view's tests"
done
for p in prometheus prometheus-node-exporter; do
  grep -qx "$p" <<<"$tests" || fail "the test set lacks $p, which the metrics tests run"
  ! grep -qx "$p" <<<"$runtime" || fail "the plain set installs $p"
done
for p in debhelper lintian dpkg-dev fakeroot; do
  grep -qx "$p" <<<"$tests" || fail "the test set lacks $p, which the Debian packages' build and check need"
  ! grep -qx "$p" <<<"$runtime" || fail "the plain set installs $p"
done
grep -qx libsystemd-dev <<<"$tests" || fail "the test set lacks the build set"
echo "deps check passed"
