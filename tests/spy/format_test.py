#!/usr/bin/env python3
"""The recording format, as docs/spy.md writes it down (the JSON Schema after
its "recording format" marker): the recorder's lines, the scenarios
spy-scenario makes of them and the scenarios the simulator reads all follow
it."""
import json
import os
import re
import subprocess
import sys

import jsonschema

rcwcli, spies, sim, docs = sys.argv[1:5]
text = open(docs, encoding="utf-8").read()
block = re.search(r"<!-- recording format -->\s*```json\n(.*?)```", text, re.S)
if not block:
    sys.exit("FAILED: docs/spy.md holds no recording format")
schema = json.loads(block.group(1))
jsonschema.Draft202012Validator.check_schema(schema)
line_format = jsonschema.Draft202012Validator(schema)
scenario_format = jsonschema.Draft202012Validator(
    {"$schema": schema["$schema"], "$defs": schema["$defs"], "$ref": "#/$defs/scenario"})
failures = []


def run(words, environment=None):
    return subprocess.run(words, env=dict(os.environ, **(environment or {})), capture_output=True, text=True)


def record(name, command, full=False):
    log = f"spy-format-{name}.jsonl"
    if os.path.exists(log):
        os.remove(log)
    environment = {"RCW_SPY_READER": os.path.join(sim, "libhnqiccard.so"),
                   "RCW_SPY_SERVICE": os.path.join(sim, "libkvinterface.so"), "RCW_SPY_LOG": log}
    if full:
        environment["RCW_SPY_FULL"] = "1"
    done = run([rcwcli, "--sim", spies] + command, environment)
    if done.returncode not in (0, 1):
        failures.append(f"{name}: rcwcli ended with {done.returncode}: {done.stderr}")
    return log


def check(validator, document, where):
    for error in validator.iter_errors(document):
        failures.append(f"{where}: {error.json_path}: {error.message[:200]}")


open_reader = ["rcw_opendevice", "i:0", "i:1", "i:2", "s:350102", "i:0", "m", "then"]
logs = [
    record("masked", ["demo"]),
    record("full", ["demo"], full=True),
    record("calls", ["call"] + open_reader + [
        "rcw_readopencard4442_local", "i:0", "i:8", "b:8", "i:0", "m", "then",
        "rcw_checkpasswordopencard4442_local", "x:FFFFFF", "i:0", "m", "then",
        "rcw_readopencardno_local", "s:350102", "s:0009", "b:32", "i:32", "b:8", "i:8", "m", "then",
        "rcw_GetBindInfo", "b:49", "b:33", "p:-1", "i:0"], full=True),
]
for log in logs:
    with open(log, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            check(line_format, json.loads(line), f"{log} line {number}")

# spy-scenario's scenarios follow the format, and the simulator reads them.
for log in logs[1:]:
    made = run([rcwcli, "spy-scenario", log])
    scenario = json.loads(made.stdout)
    check(scenario_format, scenario, f"spy-scenario {log}")
    path = log + ".scenario.json"
    with open(path, "w", encoding="utf-8") as f:
        f.write(made.stdout)
    replay = run([rcwcli, "--scenario", path, "demo"])
    if "rcwsim: scenario" in replay.stderr:
        failures.append(f"the simulator refused spy-scenario's {path}: {replay.stderr}")

# Every form the format gives an answer, read by the simulator.
every_form = {"comment": "every form", "replay": {
    "stGetPSAMID": [{"result": 0, "outputs": [{"word": 1, "text": "PSAM", "size_word": 2}],
                     "inputs": [{"word": 2, "value": 32}]}],
    "SSSE_MagcardRead": [{"result": 1, "outputs": [{"word": 2, "hex": "3b3600", "size": 100},
                                                   {"word": 3, "byte": 2}, {"word": 5, "int": 0}]}],
    "SSSE_GetRCWCardnoExtend": [{"result": 4, "message": "查无此卡", "inputs": [{"word": 1, "text": "350102"}]}],
    "IC_GetErrorMessage": [{"result": 1, "text": "读卡器错误",
                            "outputs": [{"word": 1, "text": "读卡器错误", "size": 500, "size_extra": 0}]}],
}}
check(scenario_format, every_form, "the scenario of every form")
with open("spy-format-every-form.json", "w", encoding="utf-8") as f:
    json.dump(every_form, f, ensure_ascii=False)
replay = run([rcwcli, "--scenario", "spy-format-every-form.json", "call", "rcw_getpsamid", "b:32", "i:32", "i:0", "m"])
if "rcwsim: scenario" in replay.stderr or "PSAM" not in replay.stdout:
    failures.append(f"the simulator did not read every form: {replay.stdout} {replay.stderr}")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
