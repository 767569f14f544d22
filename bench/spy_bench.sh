#!/usr/bin/env bash
# bench/spy_bench.sh BUILD: the desk recorder's added cost per call, in each
# mode, and the memory of rcwcli's spy commands on a 100 MB recording.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export RCW_SPY_READER=$build/rcwclient-sim/libhnqiccard.so RCW_SPY_SERVICE=$build/rcwclient-sim/libkvinterface.so
bench() { "$build/rcw_spy_bench" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null | grep '^"' |
          awk -F, -v mode="$1" '{gsub(/"/, "", $1); printf "| %s | %s | %.0f | %.0f |\n", mode, $1, $3, $4}'; }
echo "| mode | call | ns per call (wall) | ns per call (CPU) |"
echo "|---|---|---|---|"
SPY_BENCH_FOLDER=$build/rcwclient-sim bench "simulated backends, no spy"
SPY_BENCH_FOLDER=$build/rcwclient-spy RCW_SPY_LOG=/dev/null bench "through the spies, log refused" 2>/dev/null
SPY_BENCH_FOLDER=$build/rcwclient-spy RCW_SPY_LOG=$work/masked.jsonl bench "through the spies, masked log"
SPY_BENCH_FOLDER=$build/rcwclient-spy RCW_SPY_LOG=$work/full.jsonl RCW_SPY_FULL=1 bench "through the spies, full log"

# A 100 MB recording: the demo's calls, as many times as it takes.
RCW_SPY_LOG=$work/demo.jsonl "$build/rcwcli" --sim "$build/rcwclient-spy" demo > /dev/null
python3 - "$work/demo.jsonl" "$work/big.jsonl" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
header, calls = lines[0], [json.loads(line) for line in lines[1:]]
with open(sys.argv[2], "w", encoding="utf-8") as out:
    out.write(header + "\n")
    seq = 0
    while out.tell() < 100 * 1024 * 1024:
        for call in calls:
            seq += 1
            call["seq"] = seq
            out.write(json.dumps(call, ensure_ascii=False, separators=(",", ":")) + "\n")
PY
echo
echo "| command on a $(( $(stat -c %s "$work/big.jsonl") / 1024 / 1024 )) MB recording | peak memory (MB) | seconds |"
echo "|---|---|---|"
for command in "spy-log big.jsonl" "spy-scenario big.jsonl" "spy-diff big.jsonl big.jsonl"; do
    /usr/bin/time -f "%M %e" -o time.txt "$build/rcwcli" $command > /dev/null 2>&1 || true
    read -r kb seconds < time.txt
    echo "| \`rcwcli $command\` | $(( kb / 1024 )) | $seconds |"
done
