#!/usr/bin/env bash
# Every build tree holds both programs in one folder, bin/, as an install does: the app finds the
# native host beside itself and names it in the browser's manifest, in whatever tree it was built.
# Checked on this tree's built programs, and on a tree of the release preset's build type, configured
# only (CMake's file API tells where its programs would go), which the README's run command starts.
# Usage: build_layout_test.sh SOURCE_DIR BUILD_DIR APP HOST (APP and HOST: this tree's programs)
set -euo pipefail
src=$1
build=$2
app=$3
host=$4
work=$(mktemp -d /tmp/qv-build-layout.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$app" ] && [ -x "$host" ] || fail "this tree's programs are not built: $app $host"
[ "$(dirname "$app")" = "$build/bin" ] || fail "this tree's app is in $(dirname "$app"), not $build/bin"
[ "$(dirname "$host")" = "$build/bin" ] || fail "this tree's host is in $(dirname "$host"), not $build/bin"

# Where a configured tree puts each program, relative to the tree: "name path" lines.
artifacts() {
  local tree=$1
  python3 - "$tree" <<'EOF'
import json, pathlib, sys
reply = pathlib.Path(sys.argv[1]) / ".cmake/api/v1/reply"
index = json.loads(max(reply.glob("index-*.json")).read_text())
model = json.loads((reply / index["reply"]["codemodel-v2"]["jsonFile"]).read_text())
for target in model["configurations"][0]["targets"]:
    if target["name"] in ("quorvelline_app", "quorvelline_native_host"):
        detail = json.loads((reply / target["jsonFile"]).read_text())
        print(target["name"], detail["artifacts"][0]["path"])
EOF
}

release_type=$(python3 -c 'import json, sys
presets = json.load(open(sys.argv[1]))["configurePresets"]
print(next(p for p in presets if p["name"] == "release")["cacheVariables"]["CMAKE_BUILD_TYPE"])' \
  "$src/CMakePresets.json")
for type in "$release_type" MinSizeRel; do
  tree="$work/$type"
  mkdir -p "$tree/.cmake/api/v1/query"
  : >"$tree/.cmake/api/v1/query/codemodel-v2"
  cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DQUORVELLINE_BUILD_TESTS=OFF \
    -DQUORVELLINE_BUILD_BENCH=OFF >"$tree.log" 2>&1 || { cat "$tree.log"; fail "$type does not configure"; }
  got=$(artifacts "$tree" | LC_ALL=C sort)
  want=$'quorvelline_app bin/quorvelline_app\nquorvelline_native_host bin/quorvelline_native_host'
  [ "$got" = "$want" ] || fail "a $type tree puts the programs elsewhere:"$'\n'"$got"
done

# The run command starts the app of the release preset's tree, where the host lies beside it.
grep -qF 'app="$here/build/release/bin/quorvelline_app"' "$src/scripts/run.sh" ||
  fail "scripts/run.sh does not start build/release/bin/quorvelline_app"
echo "both programs are built into bin/ of every build tree"
