#!/usr/bin/env bash
# Runs one fuzz target for a fixed time and fails on any crash, sanitizer
# report or divergence (the targets abort on one). The corpus is a copy of
# the committed seeds, or the directory LOANCHECK_FUZZ_CORPUS names, which
# then keeps what the run found (it is seeded first when empty). Options
# after SECONDS go to libFuzzer, e.g. -jobs=2 -workers=2.
# Usage: fuzz/run.sh TARGET SECONDS [LIBFUZZER_OPTION...]
# Needs the fuzz build: cmake --preset fuzz && cmake --build --preset fuzz -j2
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=${1:?usage: run.sh TARGET SECONDS [LIBFUZZER_OPTION...]}
seconds=${2:?usage: run.sh TARGET SECONDS [LIBFUZZER_OPTION...]}
shift 2
build=$(cd "$here/.." && pwd)/build/fuzz
program=$build/fuzz/$target
case $target in
  reader_fuzz) options=(-max_len=8192 "-dict=$here/reader_fuzz.dict") ;;
  engine_fuzz) options=(-max_len=129) ;;
  table_fuzz) options=(-max_len=4096 "-dict=$here/table_fuzz.dict") ;;
  *) echo "run.sh: unknown target $target" >&2; exit 2 ;;
esac
[ -x "$program" ] || { echo "run.sh: $program not built" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=${LOANCHECK_FUZZ_CORPUS:-$work/corpus}
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
  cp "$here/corpus/$target"/* "$corpus"/
fi
# A failing input stays here; "PROGRAM FILE" runs it again.
artifacts=$build/artifacts
mkdir -p "$artifacts"

status=0
(cd "$work" && "$program" "${options[@]}" -max_total_time="$seconds" -timeout=60 \
  -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$@" "$corpus" >log 2>&1) ||
  status=$?
# With -jobs each job logs to its own file.
cat "$work"/fuzz-*.log >>"$work/log" 2>/dev/null || true
if [ "$status" -ne 0 ] || grep -q -e '^==[0-9]*== *ERROR' -e 'runtime error' "$work/log"; then
  tail -n 60 "$work/log"
  echo "FAIL: $target (status $status); failing inputs in $artifacts" >&2
  exit 1
fi
runs=$(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "$work/log")
printf '%s: %s executions in %s s, %s corpus units, no failure\n' \
  "$target" "$runs" "$seconds" "$(ls "$corpus" | wc -l)"
