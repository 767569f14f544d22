#!/usr/bin/env bash
# windows_demo.sh WINE RCWCLI SIM_FOLDER SPY_FOLDER: the desk demo through the
# spy backends under Wine: the same transcript as without them, every call
# logged, personal data masked; a full recording replayed on an empty desk
# gives the same transcript, byte for byte.
set -euo pipefail
wine=$1 rcwcli=$2 sim=$3 spies=$4
work=spy-windows
rm -rf "$work" && mkdir "$work"
fail() { echo "FAILED: $*"; exit 1; }

"$wine" "$rcwcli" demo >"$work/plain.txt"

export RCW_SPY_READER=$sim/hnqiccard.dll RCW_SPY_SERVICE=$sim/kvinterface.dll
RCW_SPY_LOG=$work/masked.jsonl "$wine" "$rcwcli" --sim "$spies" demo >"$work/masked.txt" 2>"$work/masked.err" ||
    fail "demo through the spies: $(cat "$work/masked.err")"
[ ! -s "$work/masked.err" ] || fail "the spies said: $(cat "$work/masked.err")"
# The first line names the backends' folder; the purchase carries the clock's
# time and a check value over it.
steady() { tail -n +2 "$1" | sed -E 's/\|[0-9]{14}\|/|(time)|/; s/check value [0-9A-F]{8}/check value (check)/'; }
cmp <(steady "$work/plain.txt") <(steady "$work/masked.txt") || fail "the transcript differs through the spies"

entries=$(grep -o '"entry":"[A-Za-z_0-9]*"' "$work/masked.jsonl" | cut -d'"' -f4 | tr '\n' ' ')
head -1 "$work/masked.jsonl" | grep -q '^{"recording":"rcwspy".*"mode":"masked"' || fail "no header line"
expected="IC_InitICCard IC_Open SSSE_GetRCWCardnoExtend SSSE_GetRCWCardInfoExtend SSSE_MagcardRead HNQ_GetEnvInf \
stGetPSAMID SSSE_ICGetInfo SSSE_ICPurchase SSSE_ICTransLog IC_Close IC_GetErrorMessage IC_Close "
[ "$entries" = "$expected" ] || fail "logged calls: $entries"
grep -q '"masked":"card_number","length":15,"hash":"[0-9a-f]\{8\}","shown":"H35010\*\*\*\*\*2345"' "$work/masked.jsonl" ||
    fail "card number not masked"
for value in H35010200012345 350102198506120018 6230580000123456789 13800000000 19850612 6210350102000123; do
    ! grep -q "$value" "$work/masked.jsonl" || fail "$value in the masked log"
done

RCW_SPY_FULL=1 RCW_SPY_LOG=$work/full.jsonl "$wine" "$rcwcli" --sim "$spies" demo >"$work/full.txt"
grep -q '"text":"H35010200012345"' "$work/full.jsonl" || fail "RCW_SPY_FULL=1 did not unmask"
"$wine" "$rcwcli" spy-scenario "$work/full.jsonl" >"$work/desk.json"
RCW_SPY_FULL=1 RCW_SPY_LOG=$work/replayed.jsonl "$wine" "$rcwcli" --sim "$spies" --scenario "$work/desk.json" demo \
    >"$work/replayed.txt"
cmp "$work/full.txt" "$work/replayed.txt" || fail "the replay's transcript differs"
# A log that is no file, and a full recording into a masked log: refused
# with one line, the demo unchanged.
mkdir "$work/folder.jsonl"
for case in "folder.jsonl:" "masked.jsonl:1"; do
    log=${case%%:*} full=${case#*:}
    RCW_SPY_FULL=$full RCW_SPY_LOG=$work/$log "$wine" "$rcwcli" --sim "$spies" demo >"$work/refused.txt" 2>"$work/refused.err"
    [ "$(grep -c '^rcwspy: log .*; calls go on unlogged' "$work/refused.err")" = 1 ] &&
        [ "$(wc -l <"$work/refused.err")" = 1 ] || fail "$log: $(cat "$work/refused.err")"
    cmp <(steady "$work/plain.txt") <(steady "$work/refused.txt") || fail "$log: the transcript differs"
done
grep -q 'holds a masked recording' "$work/refused.err" || fail "a full recording was let into a masked log"

echo "demo through the spies: same transcript, $(wc -l <"$work/masked.jsonl") calls logged, replay identical"
