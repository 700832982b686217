#!/usr/bin/env bash
# Only builds for development look for the native host in the checkout's build tree; every
# optimised build type (the release preset is RelWithDebInfo) leaves that search out.
# Usage: build_types_test.sh SOURCE_DIR BUILD_DIR (the build tree this test belongs to, checked too)
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d /tmp/qv-build-types.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

searches() { if grep -q QUORVELLINE_CHECKOUT_HOST_SEARCH "$1/compile_commands.json"; then echo 1; else echo 0; fi; }
expected() { case "$1" in Release | RelWithDebInfo | MinSizeRel) echo 0 ;; *) echo 1 ;; esac; }

own=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$(searches "$build")" = "$(expected "$own")" ] || fail "this ${own:-untyped} build: checkout host search $(searches "$build")"
for type in RelWithDebInfo MinSizeRel; do
  cmake -S "$src" -B "$work/$type" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DQUORVELLINE_BUILD_TESTS=OFF \
    -DQUORVELLINE_BUILD_BENCH=OFF >"$work/$type.log" 2>&1 || { cat "$work/$type.log"; fail "$type does not configure"; }
  [ "$(searches "$work/$type")" = 0 ] || fail "$type builds search the checkout for the native host"
done
echo "the checkout host search is in development builds only"
