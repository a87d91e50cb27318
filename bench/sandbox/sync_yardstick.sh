#!/usr/bin/env bash
# The sync of two generated databases against the python3 + SQLite yardstick,
# as CPU seconds of each and their ratio.
# usage: sync_yardstick.sh CLI NORMALIZE OBJECTS ROW_TABLES ROWS [WORKDIR]
# The yardstick scripts are looked up in $YARDSTICK (default ../shared/bench).
# The generated changes drop and narrow columns on purpose, hence --allow-data-loss
# (the loss check still runs and counts in the sandbox's time).
set -euo pipefail
cli=$1 normalize=$2 n=$3 tables=$4 rows=$5
work=${6:-$(mktemp -d)}
yard=${YARDSTICK:-$(cd "$(dirname "$0")/../../../shared/bench" && pwd)}
mkdir -p "$work/db"
rowargs=()
[ "$tables" -gt 0 ] && rowargs=(--rows "$tables" "$rows")
python3 "$yard/gen_schema.py" "$n" "$work/db" "${rowargs[@]}" >/dev/null
"$normalize" "$work/db" >/dev/null
python3 "$yard/sqlite_ref.py" prep "$work/ref.sqlite" "$n" "$tables" "$rows" >/dev/null
cpu() { /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$work/out" 2>&1 || true; awk '{printf "%.2f %d\n", $1 + $2, $3}' "$work/time"; }
read -r qcpu qmem < <(cpu "$cli" sync --source "server=sandbox:$work/db;database=Src" \
    --dest "server=sandbox:$work/db;database=Dst" --yes --allow-data-loss)
tail -2 "$work/out" | sed 's/^/  cli: /'
read -r scpu smem < <(cpu python3 "$yard/sqlite_ref.py" sync "$work/ref.sqlite" "$n")
echo "objects=$n rows=${tables}x${rows} sandbox_cpu_s=$qcpu sandbox_maxrss_kb=$qmem sqlite_cpu_s=$scpu ratio=$(awk -v a="$qcpu" -v b="$scpu" 'BEGIN{printf "%.2f", a / b}')"
if [ "$tables" -gt 0 ]; then
    python3 "$yard/rowcounts.py" "$work/db/Dst.sql" | sed "s/^/  Dst after the sync: /"
fi
