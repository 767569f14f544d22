#!/usr/bin/env python3
"""rcwd.exe under Wine: the desk sequence, a refused origin, a simulated
backend that crashes, a clean stop, the log as it happens. Requests go
through WINE_CLIENT_EXE, a Windows program in the same Wine session: rcwd
serves only its own user's processes, and Wine names a connection's owning
process only for its own processes. A client on the Linux side of the
loopback is such an unknown peer, and is refused.

usage: rcwd_wine_test.py RCWD_EXE SCENARIO_JSON WINE_CLIENT_EXE
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

RCWD, SCENARIO, CLIENT = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []
client = None  # the Windows client, started once the port is known


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def request(port, path, body=None, headers=None):
    ask = {"method": "GET" if body is None else "POST", "path": path, "headers": headers or {}}
    if body is not None:
        ask["body"] = json.dumps(body)
    client.stdin.write(json.dumps(ask) + "\n")
    client.stdin.flush()
    answer = json.loads(client.stdout.readline())
    return answer["status"], json.loads(answer["body"] or "null") if answer["status"] else answer["body"]


def from_linux(port, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=60) as response:
            return response.status, json.loads(response.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"null")


def outputs(result):
    return {o["arg"]: o.get("text", o.get("hex", o.get("value"))) for o in result["outputs"]}


DESK = [
    ("rcw_opendevice", ["i:0", "i:1", "i:2", "s:350102", "i:0", "m"]),
    ("rcw_readopencardno_local", ["s:350102", "s:0001", "b:64", "i:64", "b:16", "i:16", "m"]),
    ("rcw_readopencardinfo_local", ["s:350102", "s:0001", "b:32", "i:32", "b:8", "i:8", "b:32", "i:32",
                                    "b:16", "i:16", "b:32", "i:32", "b:128", "i:128", "b:32", "i:32", "m"]),
    ("rcw_MagicBankCard_ReadNo", ["i:20", "b:128", "m"]),
    ("rcw_GetBindInfo", ["b:64", "b:64", "p:0", "i:0"]),
    ("rcw_getpsamid", ["b:64", "i:64", "i:0", "m"]),
    ("RCW_ICGetInfo", ["b:64", "i:64", "p:0", "p:0", "m"]),
    ("RCW_ICPurchase", ["i:1250", "s:T0002", "s:20261212120000", "s:123456", "p:0",
                        "b:16", "i:16", "b:16", "i:16", "i:0", "i:0", "m"]),
    ("RCW_ICTransLog", ["b:4096", "i:4096", "p:0", "m"]),
    ("rcw_closedevice", ["b:512", "m"]),
]


def desk_sequence(port, desk, round_name):
    """One call per request, as a page's buttons do; checks against the scenario."""
    got = {}
    for name, args in DESK:
        status, reply = request(port, "/call", {"id": name, "export": name, "args": args})
        if status != 200 or reply.get("return") != 0:
            check(False, f"{round_name}: {name} answered {status} {reply}")
            return
        got[name] = outputs(reply)
    card, holder, finance = desk["card"], desk["card"]["holder"], desk["finance"]
    check(got["rcw_readopencardno_local"][3] == card["number"], f"{round_name}: card number")
    info = got["rcw_readopencardinfo_local"]
    check([info[3], info[5], info[7], info[11], info[13]] ==
          [holder["name"], holder["sex"], holder["nation"], holder["id_number"], holder["address"]],
          f"{round_name}: holder record in Chinese")
    check(got["rcw_MagicBankCard_ReadNo"][2] == card["bank_card_no"], f"{round_name}: bank-card number")
    check(got["rcw_GetBindInfo"][1] == desk["binding"]["bank_card_no"], f"{round_name}: binding information")
    check(got["rcw_getpsamid"][1] == desk["psam"]["id"], f"{round_name}: PSAM identifier")
    check(got["RCW_ICGetInfo"][3] == finance["balance"], f"{round_name}: balance")
    check(got["RCW_ICPurchase"][5] == finance["balance"] - 1250, f"{round_name}: balance after the purchase")
    check(got["RCW_ICTransLog"][3] == len(finance["log"]) + 1, f"{round_name}: log entries")


def main():
    with open(SCENARIO, encoding="utf-8") as f:
        desk = json.load(f)
    # The PSAM version query, no step of the desk sequence, crashes its process.
    desk["inject"] = {"SSSE_GetPSAMVersion": {"crash": True}}
    # A holder whose name has a character of four bytes in GB18030 (U+20000).
    desk["card"]["holder"]["name"] = "王\U00020000"
    work = tempfile.mkdtemp(prefix="rcwd-wine-")
    scenario = os.path.join(work, "crashing.json")
    with open(scenario, "w", encoding="utf-8") as f:
        json.dump(desk, f, ensure_ascii=False)

    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(os.path.abspath(RCWD)), "wineprefix"))
    env.update(WINEARCH="win32", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    log_path = os.path.join(work, "rcwd.log")
    with open(log_path, "w") as log:
        rcwd = subprocess.Popen(["wine", RCWD, "--port", "0", "--scenario", "Z:" + scenario],
                                stdout=subprocess.PIPE, stderr=log, env=env, text=True)
    try:
        line = rcwd.stdout.readline()
        check("listening on 127.0.0.1:" in line, f"rcwd.exe starts: {line.strip()!r}")
        if failures:
            return
        port = int(line.rsplit(":", 1)[1])
        global client
        client = subprocess.Popen(["wine", CLIENT, str(port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=env, text=True)

        status, reply = from_linux(port, "/health")
        check(status == 403 and reply["error"]["code"] == "forbidden",
              f"a peer Wine cannot name is refused: {status} {reply}")
        time.sleep(0.5)
        with open(log_path) as f:
            check("GET /health 403 error=forbidden" in f.read(), "the log line is on standard error as it happens")

        status, health = request(port, "/health")
        check(status == 200 and health["library"] == "bound", f"bound beside rcwclient.dll: {health}")
        first_worker = health["worker"]["pid"]

        desk_sequence(port, desk, "desk sequence")

        # The contract's checks hold on Windows as on Linux: a text for the
        # port and a number for a buffer are refused, and no worker dies.
        status, reply = request(port, "/call", {"export": "rcw_opendevice", "args": ["i:0", "s:abc", "i:2", "s:350102", "i:0", "m"]})
        check(status == 400 and reply["error"].get("param") == "port", f"no text for the port: {reply}")
        status, reply = request(port, "/call", {"export": "rcw_getpsamid", "args": ["i:1094795585", "i:64", "i:0", "m"]})
        check(status == 400 and reply["error"].get("param") == "psamId", f"no number as an address: {reply}")
        status, health = request(port, "/health")
        check(health["worker"]["pid"] == first_worker, f"the worker lives on: {health}")

        status, reply = request(port, "/health", headers={"Origin": "http://evil.example"})
        check(status == 403 and reply["error"]["code"] == "forbidden", f"another origin is refused: {status} {reply}")

        status, reply = request(port, "/call", {"id": 9, "export": "rcw_GetPSAMVersion", "args": ["b:64", "i:64"]})
        check(status == 502 and reply["error"]["code"] == "worker_failed", f"the crash is answered: {status} {reply}")
        status, health = request(port, "/health")
        check(health["worker"]["restarts"] == 1 and health["worker"]["pid"] != first_worker,
              f"a fresh worker took its place: {health}")
        desk_sequence(port, desk, "after the crash")

        # Ctrl-C (Wine turns SIGINT into the console's event): a clean stop.
        rcwd.send_signal(signal.SIGINT)
        try:
            code = rcwd.wait(timeout=60)
        except subprocess.TimeoutExpired:
            code = None
        with open(log_path) as f:
            log = f.read()
        check(code == 0 and "rcwd: stopped" in log and "library unloaded" in log,
              f"stops cleanly (exit {code}), the worker unloads the library")
        # The log holds no patient's data.
        check(desk["card"]["holder"]["name"] not in log and desk["card"]["number"] not in log, "nothing personal logged")
    finally:
        if client is not None:
            client.stdin.close()
            client.wait()
        if rcwd.poll() is None:
            rcwd.kill()
            rcwd.wait()


main()
print("rcwd under Wine: " + (f"{len(failures)} checks failed" if failures else "every check passed"))
sys.exit(1 if failures else 0)
