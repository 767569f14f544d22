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

export RCW_SPY_READER=$sim/hnqiccard.dll RCW_SPY_SERVICE=$sim/kvinterface.dll RCW_SPY_ROLES=$sim/roles.json
RCW_SPY_LOG=$work/masked.jsonl "$wine" "$rcwcli" --sim "$spies" demo >"$work/masked.txt" 2>"$work/masked.err" ||
    fail "demo through the spies: $(cat "$work/masked.err")"
[ ! -s "$work/masked.err" ] || fail "the spies said: $(cat "$work/masked.err")"
# The first line names the backends' folder; the purchase carries the clock's
# time and a check value over it.
steady() { tail -n +2 "$1" | sed -E 's/\|[0-9]{14}\|/|(time)|/; s/check value [0-9A-F]{8}/check value (check)/'; }
cmp <(steady "$work/plain.txt") <(steady "$work/masked.txt") || fail "the transcript differs through the spies"

entries=$(grep -o '"entry":"[A-Za-z_0-9]*"' "$work/masked.jsonl" | cut -d'"' -f4 | tr '\n' ' ')
expected="IC_InitICCard IC_Open SSSE_GetRCWCardnoExtend SSSE_GetRCWCardInfoExtend SSSE_MagcardRead HNQ_GetEnvInf \
stGetPSAMID SSSE_ICGetInfo SSSE_ICPurchase SSSE_ICTransLog IC_Close IC_GetErrorMessage IC_Close "
[ "$entries" = "$expected" ] || fail "logged calls: $entries"
grep -q '"text":"H35010\*\*\*\*\*2345"' "$work/masked.jsonl" || fail "card number not masked"
! grep -q 'H35010200012345\|350102198506120018' "$work/masked.jsonl" || fail "personal data in the masked log"

RCW_SPY_FULL=1 RCW_SPY_LOG=$work/full.jsonl "$wine" "$rcwcli" --sim "$spies" demo >"$work/full.txt"
grep -q '"text":"H35010200012345"' "$work/full.jsonl" || fail "RCW_SPY_FULL=1 did not unmask"
"$wine" "$rcwcli" spy-scenario "$work/full.jsonl" >"$work/desk.json"
RCW_SPY_FULL=1 RCW_SPY_LOG=$work/replayed.jsonl "$wine" "$rcwcli" --sim "$spies" --scenario "$work/desk.json" demo \
    >"$work/replayed.txt"
cmp "$work/full.txt" "$work/replayed.txt" || fail "the replay's transcript differs"
echo "demo through the spies: same transcript, $(wc -l <"$work/masked.jsonl") calls logged, replay identical"
