#!/usr/bin/env bash
# The set-up texts and scripts name no package host: apt lines are built from the mirror the machine
# already uses, and npm takes the registry its own configuration names. The only addresses they may
# spell out are the app's own on loopback and placeholders.
set -euo pipefail
src=$1
cd "$src"
files=(README.md .ci/run scripts/*)
found=$(grep -n -H -o -E 'https?://[^ <>`"'"'"')]+' "${files[@]}" |
  grep -v -E '://(127\.0\.0\.1|localhost)([:/]|$)' || true)
apt_lines=$(grep -rn -E '^[^#]*\bdeb(-src)? +(\[[^]]*\] +)?[a-z]+://' --exclude-dir=build --exclude-dir=node_modules \
  --exclude-dir=.git --exclude-dir=dist . || true)
if [ -n "$found$apt_lines" ]; then
  echo "package or other outside hosts named in the set-up:" >&2
  [ -z "$found" ] || echo "$found" >&2
  [ -z "$apt_lines" ] || echo "$apt_lines" >&2
  exit 1
fi
echo "no outside host named in README.md, .ci/run or scripts/, and no fixed apt source line"
