#!/usr/bin/env bash
# Runs the whole suite N times from the existing build (no rebuild), as scripts/test.sh runs it, and prints
# each run's count and time and every test that failed in any run with its reason. Run it before merging a
# change that touches tests or timing: a test whose verdict depends on how busy the machine is shows here.
#
#   scripts/suite-runs.sh [--busy] [--cpus LIST] N [-- CTEST ARGS]
#     --busy        keeps every core busy meanwhile (a busy loop a core, ended when the script ends)
#     --cpus LIST   runs the suite on those cores only (taskset -c LIST), e.g. 0,1
#     CTEST ARGS    go to each CTest run, e.g. -- -R Desk
# The exit status is 0 when every run passed. Each run's output is kept in build/suite-runs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
busy=0 cpus= runs=
while [ $# -gt 0 ]; do
  case $1 in
    --busy) busy=1; shift ;;
    --cpus) cpus=$2; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) [[ $1 =~ ^[0-9]+$ ]] || { echo "unknown argument: $1" >&2; exit 2; }; runs=$1; shift ;;
  esac
done
[ -n "$runs" ] && [ "$runs" -ge 1 ] || { echo "usage: $0 [--busy] [--cpus LIST] N [-- CTEST ARGS]" >&2; exit 2; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "no build in $build: run scripts/build.sh first" >&2; exit 2; }

busy_pids=()
end_busy() {
  [ ${#busy_pids[@]} -eq 0 ] || kill "${busy_pids[@]}" 2>/dev/null || true
  busy_pids=()
}
trap end_busy EXIT
trap 'end_busy; exit 130' INT TERM
if [ $busy -eq 1 ]; then
  # Every core of the machine, not only those the suite may use.
  for _ in $(seq "$(getconf _NPROCESSORS_ONLN)"); do
    ( while :; do :; done ) &
    busy_pids+=($!)
  done
fi

runner=("$root/scripts/run-tests.sh")
[ -z "$cpus" ] || runner=(taskset -c "$cpus" "${runner[@]}")

logs=$build/suite-runs
mkdir -p "$logs"
rm -f "$logs"/run-*.log "$logs"/failed-*.txt
echo "$runs run(s) of the suite from $build$([ $busy -eq 1 ] && echo ', every core busy')$([ -n "$cpus" ] && echo ", on cores $cpus")"

# The failed tests of a run's output: a line "name<TAB>status<TAB>reason" each. The reason is each failed
# assertion (its line and message) or, without one, the end of the test's output.
failures() {
  awk '
    function flush(   r, n, i, k, start) {
      if (name == "") return
      r = ""
      for (i = 1; i <= nb; i++)
        if (block[i] ~ /: Failure$/ || block[i] ~ /^no desktop for /) {
          r = r (r == "" ? "" : " | ") block[i]
          for (k = i + 1; k <= nb && k <= i + 6 && block[k] !~ /^\[/ && block[k] !~ /: Failure$/; k++)
            r = r " / " block[k]
        }
      if (r == "") {
        start = nb - 4; if (start < 1) start = 1
        for (i = start; i <= nb; i++) if (block[i] != "") r = r (r == "" ? "" : " / ") block[i]
      }
      gsub(/[ \t]+/, " ", r)
      if (length(r) > 600) r = substr(r, 1, 600) "..."
      printf "%s\t%s\t%s\n", name, status, r
      name = ""
    }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      flush()
      nb = 0
      line = $0
      sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", line)
      if (line ~ /[ .]Passed +[0-9.]+ sec$/ || line ~ /\*\*\*Skipped/) next
      name = line; sub(/ .*/, "", name)
      status = line; sub(/^[^ ]+ \.*/, "", status); sub(/ +[0-9.]+ sec$/, "", status); gsub(/\*/, "", status)
      next
    }
    /^[0-9]+% tests passed/ || /^The following tests/ { flush(); next }
    /^ +Start +[0-9]+: / { next }
    name != "" { block[++nb] = $0 }
    END { flush() }
  ' "$1"
}

status=0
declare -A seen=()
for run in $(seq "$runs"); do
  log=$logs/run-$run.log
  start=$(date +%s)
  rc=0
  "${runner[@]}" "$@" > "$log" 2>&1 || rc=$?
  secs=$(( $(date +%s) - start ))
  total=$(awk '/tests failed out of/ { n += $NF } END { print n + 0 }' "$log")
  failures "$log" > "$logs/failed-$run.txt"
  nfailed=$(wc -l < "$logs/failed-$run.txt")
  [ "$rc" -eq 0 ] && [ "$nfailed" -eq 0 ] || status=1
  printf 'run %d of %d: %d tests, %d failed, %d s%s\n' "$run" "$runs" "$total" "$nfailed" "$secs" \
    "$([ "$rc" -ne 0 ] && [ "$nfailed" -eq 0 ] && echo " (CTest said $rc; see $log)")"
  while IFS=$'\t' read -r name st _; do
    seen[$name]="${seen[$name]:-} $run"
    printf '    %s (%s)\n' "$name" "$st"
  done < "$logs/failed-$run.txt"
done
end_busy

if [ ${#seen[@]} -eq 0 ]; then
  echo "every run passed"
else
  echo
  echo "failed in some run:"
  for name in $(printf '%s\n' "${!seen[@]}" | sort); do
    echo "$name: failed in run(s)${seen[$name]}"
    for run in ${seen[$name]}; do
      awk -F'\t' -v n="$name" -v r="$run" '$1 == n { printf "    run %s, %s: %s\n", r, $2, $3 }' \
        "$logs/failed-$run.txt"
    done
  done
fi
exit $status
