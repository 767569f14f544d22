#!/usr/bin/env python3
"""The 64-bit rcwclient.dll against the 32-bit one, under Wine.

  compare_test.py --win32-build DIR --win64-build DIR --expected FILE... compare CASES
      runs every case of CASES through the 32-bit library in-process
      (rcwcompare.exe of the windows build) and through the 64-bit library and
      its worker (rcwcompare.exe of the win64 build), both against the
      simulated backends, and holds the transcripts against each other byte
      for byte; cases marked only64 (a worker that crashes, an unbound
      library, a number wider than 32 bits) are held against their expect
      lines instead. Every export must be called by a compared case.
  ... desk       the C first program built for x86-64 runs the desk sequence
  ... lifetime   the worker ends with its process; threads calling at once are
                 served one after another with the single-threaded answers

Case file: `case NAME [only64] [unbound] [noworker]`, `scenario JSON` (merged over the
demo scenario), `open` (rcw_opendevice for region 350102), `call EXPORT
ARG...`, and for only64 cases `expect CALL rc=N [msg=TEXT_ID] [as CASE
CALL]`: the call's return code, its message buffer holding that text (the
tests' own copies, converted here), every other output as the call left it
untouched, or, with `as`, the line the 32-bit library gave for that call.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

OPEN = "call rcw_opendevice i:0 i:1 i:2 s:350102 i:0 m"
FILL = "a5"
MESSAGE_SIZE = 1024


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def merge(base, patch):
    for key, value in patch.items():
        if isinstance(value, dict) and isinstance(base.get(key), dict):
            merge(base[key], value)
        else:
            base[key] = value
    return base


def read_texts(files):
    texts = {}
    for name in files:
        with open(name, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line and not line.startswith("#") and "\t" in line:
                    key, text = line.split("\t", 1)
                    texts[key] = text.encode("gbk")
    return texts


class Case:
    def __init__(self, name, flags):
        self.name, self.flags = name, flags
        self.scenario = None
        self.calls = []      # (export, args)
        self.expects = {}    # call number -> words


def read_cases(path):
    cases = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "case":
                cases.append(Case(words[1], set(words[2:])))
            elif words[0] == "scenario":
                cases[-1].scenario = json.loads(line.split(None, 1)[1])
            elif words[0] == "open":
                cases[-1].calls.append((OPEN.split()[1], OPEN.split()[2:]))
            elif words[0] == "call":
                cases[-1].calls.append((words[1], words[2:]))
            elif words[0] == "expect":
                cases[-1].expects[int(words[1])] = words[2:]
            else:
                sys.exit(f"{path}:{number}: {line.strip()}")
    return cases


def write_host_cases(cases, demo, work):
    """The cases as the hosts read them: full scenario files, calls spelled out."""
    lines = []
    for case in cases:
        flags = " ".join(sorted(case.flags))
        lines.append(f"case {case.name} {flags}")
        if case.scenario is not None:
            scenario = merge(json.loads(json.dumps(demo)), case.scenario)
            file = os.path.join(work, case.name + ".scenario.json")
            with open(file, "w", encoding="utf-8") as f:
                json.dump(scenario, f, ensure_ascii=False)
            lines.append("scenario " + winpath(file))
        for export, args in case.calls:
            lines.append("call " + export + " " + " ".join(args))
    path = os.path.join(work, "cases.host.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return path


def run(command, env, timeout=900):
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return result.returncode, result.stdout.decode("utf-8", "replace").replace("\r", ""), \
        result.stderr.decode("utf-8", "replace").replace("\r", "")


def transcript(path):
    lines = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            case, call, export, rest = line.rstrip("\n").split(" ", 3)
            lines[(case, int(call))] = (export, rest)
    return lines


def untouched(args, texts, message_text=None, rc=None):
    """The transcript line of a call that changed nothing but its return code
    and, when given, its message buffer."""
    shown = [f"rc={rc}"]
    for i, arg in enumerate(args, 1):
        if arg.startswith("b:"):
            shown.append(f"a{i}=" + FILL * int(arg[2:]))
        elif arg == "m" or arg.startswith("m:"):
            start = arg[2:].encode("gbk") + b"\0" if len(arg) > 2 else b"\0"
            if message_text is not None:
                start = message_text + b"\0" + start[len(message_text) + 1:]
            body = start.hex() + FILL * (MESSAGE_SIZE - len(start))
            shown.append(f"a{i}=" + body)
        elif arg.startswith("p:"):
            shown.append(f"a{i}={int(arg[2:], 0)}")
    return " ".join(shown)


def describe_difference(a, b):
    for i, (x, y) in enumerate(zip(a.split(), b.split())):
        if x != y:
            return f"first difference in {x.split('=')[0]}: 32-bit {x[:120]}... 64-bit {y[:120]}..."
    return "lengths differ"


def compare(args, env):
    work = tempfile.mkdtemp(prefix="compare-", dir=args.win64_build)
    demo = json.load(open(os.path.join(args.source, "sim", "scenarios", "demo.json"), encoding="utf-8"))
    cases = read_cases(args.cases)
    host_cases = write_host_cases(cases, demo, work)
    texts = read_texts(args.expected)

    # A worker whose library cannot bind: the 32-bit library, DesAlgo and the
    # worker beside a reader driver and no card service.
    unbound = os.path.join(work, "unbound")
    os.makedirs(unbound)
    for name in ("rcwclient.dll", "DesAlgo.dll", "rcwclient-worker32.exe"):
        subprocess.run(["cp", os.path.join(args.win32_build, name), unbound], check=True)
    for name in ("hnqiccard.dll", "librcwsim.dll"):
        subprocess.run(["cp", os.path.join(args.win32_build, "rcwclient-sim", name), unbound], check=True)

    out32, out64 = os.path.join(work, "t32.txt"), os.path.join(work, "t64.txt")
    env32 = dict(env, RCW_COMPARE_SIM=winpath(os.path.join(args.win32_build, "rcwclient-sim")))
    rc, _, err = run([args.wine, os.path.join(args.win32_build, "rcwcompare.exe"), winpath(host_cases), winpath(out32)], env32)
    if rc != 0:
        sys.exit(f"32-bit host failed ({rc}): {err}")
    env64 = dict(env, RCW_COMPARE_UNBOUND_WORKER=winpath(os.path.join(unbound, "rcwclient-worker32.exe")))
    rc, _, err = run([args.wine, os.path.join(args.win64_build, "rcwcompare.exe"), winpath(host_cases), winpath(out64)], env64)
    if rc != 0:
        sys.exit(f"64-bit host failed ({rc}): {err}")
    t32, t64 = transcript(out32), transcript(out64)

    failures, compared, called = [], 0, set()
    for case in cases:
        for number, (export, call_args) in enumerate(case.calls, 1):
            key = (case.name, number)
            if key not in t64:
                failures.append(f"{case.name} call {number}: no 64-bit answer")
                continue
            got = t64[key][1]
            if "only64" not in case.flags:
                want = t32[key][1]
                called.add(export)
                where = "32-bit library"
            elif number in case.expects:
                words = case.expects[number]
                rc_word = [w for w in words if w.startswith("rc=")][0]
                if "as" in words:
                    other = words[words.index("as") + 1:]
                    want = t32[(other[0], int(other[1]))][1]
                    where = f"32-bit library in {other[0]} call {other[1]}"
                else:
                    msg = [w[4:] for w in words if w.startswith("msg=")]
                    want = untouched(call_args, texts, texts[msg[0]] if msg else None, int(rc_word[3:]))
                    where = "expectation"
            else:
                continue
            compared += 1
            if got != want:
                failures.append(f"{case.name} call {number} {export}: differs from the {where}: "
                                + describe_difference(want, got))
    with open(os.path.join(args.header_names), encoding="ascii") as f:
        exports = [line.strip() for line in f if line.strip()]
    missing = [e for e in exports if e not in called]
    if missing:
        failures.append("exports no compared case calls: " + ", ".join(missing))
    for failure in failures:
        print("FAIL", failure)
    print(f"{compared} calls compared over {len(cases)} cases; {len(called)} of {len(exports)} exports "
          f"called in both; transcripts in {work}")
    return 1 if failures else 0


def desk(args, env):
    rc, out, err = run([args.wine, os.path.join(args.win64_build, "desk64.exe")], env)
    print(out, end="")
    if rc != 0 or "card number: H35010200012345" not in out or not out.rstrip().endswith("读卡器已关闭"):
        print(f"desk64.exe: exit {rc}\n{err}")
        return 1
    return 0


def lifetime(args, env):
    host = os.path.join(args.win64_build, "rcwcompare.exe")
    status = 0
    for command in ([host, "--exit-check"], [host, "--threads", "4", "100"]):
        rc, out, err = run([args.wine] + command, env)
        print(out + err, end="")
        status |= rc != 0
    return status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win32-build", required=True)
    parser.add_argument("--win64-build", required=True)
    parser.add_argument("--expected", action="append", default=[])
    parser.add_argument("--wine", default="wine")
    parser.add_argument("what", choices=["compare", "desk", "lifetime"])
    parser.add_argument("cases", nargs="?")
    args = parser.parse_args()
    args.source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args.header_names = os.path.join(args.win64_build, "generated", "exports.txt")
    sim = os.path.join(args.win32_build, "rcwclient-sim")
    env = dict(os.environ,
               RCW_WORKER32=winpath(os.path.join(args.win32_build, "rcwclient-worker32.exe")),
               RCW_WORKER32_SIM=winpath(sim))
    env.pop("RCW_SIM_SCENARIO", None)
    sys.exit({"compare": compare, "desk": desk, "lifetime": lifetime}[args.what](args, env))


if __name__ == "__main__":
    main()
