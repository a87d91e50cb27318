#!/usr/bin/env bash
# Times `quillmere-cli diff` against GNU diff and `git diff --no-index` on
# generated script pairs (best of three wall times, output to /dev/null).
#
# usage: bench/diff/run.sh [QUILLMERE_CLI] [DATA_DIR]
# Build the program first in Release, e.g.
#   cmake -S . -B build-diff -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-diff --target quillmere-cli
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../../build-diff/cli/quillmere-cli}
data=${2:-${TMPDIR:-/tmp}/quillmere-bench-diff}
[ -x "$cli" ] || { echo "no quillmere-cli at $cli" >&2; exit 1; }
mkdir -p "$data"

# lines percent ("unrelated": two scripts sharing only blank lines, GO, ...)
# Targets, as ratios to GNU diff: unrelated within 2x, 10 % changed within
# 3x, at most 1x from 100k lines with up to 1 % changed.
cases=("10000 0.1" "10000 1" "100000 0.1" "100000 1" "1000000 0.1" "1000000 1"
       "10000 10" "100000 10" "1000000 10"
       "10000 unrelated" "100000 unrelated" "1000000 unrelated")

# Best of three wall times of a command, in seconds.
best_of_3() {
  local best="" t0 t1 ms
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || [ $? -eq 1 ]   # diff tools exit 1 on differences
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.4f", us / 1e6 }'
}

printf '%-9s %9s %10s %10s %10s %9s %9s %8s\n' \
  lines changed quillmere gnu-diff git-diff 'q/gnu' 'q/git' records
for c in "${cases[@]}"; do
  read -r lines pct <<<"$c"
  a=$data/a_${lines}_${pct}.txt
  b=$data/b_${lines}_${pct}.txt
  [ -s "$a" ] && [ -s "$b" ] || python3 "$here/gen.py" "$lines" "$pct" 1 "$a" "$b"
  tq=$(best_of_3 "$cli" diff "$a" "$b")
  tg=$(best_of_3 diff "$a" "$b")
  tgit=$(best_of_3 git diff --no-index --no-color --no-ext-diff "$a" "$b")
  records=$({ "$cli" diff "$a" "$b" || [ $? -eq 1 ]; } | wc -l)
  [ "$pct" = unrelated ] && shown=$pct || shown="$pct%"
  printf '%-9s %9s %10s %10s %10s %9s %9s %8s\n' "$lines" "$shown" "$tq" "$tg" "$tgit" \
    "$(awk -v q="$tq" -v g="$tg" 'BEGIN { printf "%.2f", q / g }')" \
    "$(awk -v q="$tq" -v g="$tgit" 'BEGIN { printf "%.2f", q / g }')" "$records"
done
