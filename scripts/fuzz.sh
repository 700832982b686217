#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan + UBSan) and runs each for a given time.
#
#   scripts/fuzz.sh [-t SECONDS] [-r RUNS] [-j PARALLEL] [TARGET...]
#
# -t  seconds per target (default 60; 0: no limit); -r  stop a target after this many executions;
# -j  targets run at once (default 1). Without targets, all run.
# Each target keeps its corpus in build/fuzz/fuzz/corpus/<target> between runs (seeds are read, never
# written), findings go to build/fuzz/fuzz/findings/<target>/ and the log to build/fuzz/fuzz/logs/.
# Copy a finding into fuzz/regressions/<target>/ once its fault is fixed: every smoke run replays it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

seconds=60
parallel=1
runs=-1
while getopts "t:r:j:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    r) runs=$OPTARG ;;
    j) parallel=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-r RUNS] [-j PARALLEL] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${QV_BUILD_JOBS:-4}"

out="$here/build/fuzz/fuzz"
manifest="$out/targets.txt"
mapfile -t lines <"$manifest"
if [ $# -gt 0 ]; then
  wanted=" $* "
  picked=()
  for line in "${lines[@]}"; do
    [[ $wanted == *" ${line%%|*} "* ]] && picked+=("$line")
  done
  lines=("${picked[@]}")
fi
if [ ${#lines[@]} -eq 0 ]; then
  echo "no such target; the targets: $(cut -d'|' -f1 "$manifest" | tr '\n' ' ')" >&2
  exit 2
fi

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local name=$1 dict=$2 dirs=$3
  local corpus="$out/corpus/$name" findings="$out/findings/$name" log="$out/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$out/logs"
  local args=(-max_total_time="$seconds" -runs="$runs" -timeout=30 -rss_limit_mb=3072 -print_final_stats=1
              -artifact_prefix="$findings/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  local seed_dirs=()
  IFS=';' read -ra seed_dirs <<<"$dirs"
  local existing=()
  for d in "${seed_dirs[@]}"; do [ -d "$d" ] && existing+=("$d"); done
  local rc=0
  "$out/fuzz_$name" "${args[@]}" "$corpus" "${existing[@]}" >"$log" 2>&1 || rc=$?
  local execs cov ft
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | awk '{print $2}')
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | awk '{print $2}')
  if [ $rc -eq 0 ]; then
    printf '%-14s ok     execs %-10s cov %-6s ft %-6s corpus %s\n' "$name" "${execs:-?}" "${cov:-?}" \
      "${ft:-?}" "$(find "$corpus" -type f | wc -l)"
  else
    printf '%-14s FAILED (exit %s): see %s and %s\n' "$name" "$rc" "$log" "$findings"
  fi
  return $rc
}

status=0
pids=()
for line in "${lines[@]}"; do
  IFS='|' read -r name dict dirs <<<"$line"
  run_one "$name" "$dict" "$dirs" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
