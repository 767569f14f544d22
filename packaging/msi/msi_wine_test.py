#!/usr/bin/env python3
"""The desk MSI under Wine, as IT would push it: a silent install with
ALLOWORIGINS of an older build, an upgrade to this build without it, rcwd
started by the logon entry's command answering /health and serving the
origins given (and those of an rcwd.json that IT puts beside rcwd.exe), the
64-bit library loading its worker from the installed folders, and a silent
uninstall that leaves nothing behind.

Requests to rcwd go through WINE_CLIENT_EXE (bridge/tests/windows/wine_client.cpp),
a Windows program in the same Wine session: rcwd serves only its own user's
processes, and under Wine only Wine's own can be named.

usage: msi_wine_test.py OLD.msi NEW.msi NEW_VERSION WIN32_BUILD WIN64_BUILD WINE_CLIENT_EXE
"""
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

OLD_MSI, NEW_MSI, VERSION, WIN32, WIN64, CLIENT = sys.argv[1:7]
ORIGINS = ["https://his.example", "https://lab.example"]
RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


work = tempfile.mkdtemp(prefix="msi-")
env = dict(os.environ, WINEPREFIX=os.path.join(work, "wine"), WINEARCH="win64", WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
for name in ("DISPLAY", "WAYLAND_DISPLAY", "RCW_WORKER32", "RCW_WORKER32_SIM", "RCW_SIM_SCENARIO"):
    env.pop(name, None)
program_files = os.path.join(env["WINEPREFIX"], "drive_c", "Program Files", "rcwclient")
INSTALLED = ["bin/rcwclient.dll", "bin/DesAlgo.dll", "bin/rcwclient-worker32.exe", "bin/rcwcli.exe", "bin/rcwd.exe",
             "bin64/rcwclient.dll", "share/rcwclient/web/rcw.js", "share/rcwclient/web/rcw.d.ts",
             "share/rcwclient/web/desk.html", "share/doc/rcwclient/manual/index.html", "README.md", "WINDOWS.txt"]


def wine(*args, **kw):
    # Output through a file: Wine's helper processes (started by the first
    # program of a prefix) would hold a pipe open long after the program.
    with tempfile.TemporaryFile() as out:
        r = subprocess.run(["wine"] + list(args), env=kw.get("env", env), stdin=subprocess.DEVNULL,
                           stdout=out, stderr=subprocess.STDOUT, timeout=kw.get("timeout", 300))
        out.seek(0)
        return r.returncode, out.read().decode("utf-8", "replace").replace("\r", "")


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def reg_value(key, name):
    rc, out = wine("reg", "query", key, "/v", name, "/reg:64")
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[0] == name and parts[1].startswith("REG_"):
            return parts[2]
    return None


def products():
    """(name, version) of every installed product named rcwclient."""
    rc, out = wine("reg", "query", UNINSTALL_KEY, "/s", "/reg:64")
    found, entry = [], {}
    for line in out.splitlines() + [""]:
        if line.startswith("HKEY_"):
            if entry.get("DisplayName") == "rcwclient":
                found.append(entry.get("DisplayVersion"))
            entry = {}
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[1].startswith("REG_"):
            entry[parts[0]] = parts[2]
    if entry.get("DisplayName") == "rcwclient":
        found.append(entry.get("DisplayVersion"))
    return found


def request(client, path, origin=None):
    ask = {"method": "GET", "path": path, "headers": {"Origin": origin} if origin else {}}
    client.stdin.write(json.dumps(ask) + "\n")
    client.stdin.flush()
    answer = json.loads(client.stdout.readline())
    body = answer["body"]
    return answer["status"], json.loads(body) if answer["status"] and body else body


def run_logon_entry(allowed, refused):
    """Starts rcwd with the logon entry's command (on a free port, beside any
    other rcwd of this machine), checks /health and the origins, stops it."""
    command = reg_value(RUN_KEY, "rcwd")
    args = shlex.split(command.replace("\\", "/"))
    args[0] = args[0].replace("/", "\\")
    log = open(os.path.join(work, "rcwd.log"), "a")
    rcwd = subprocess.Popen(["wine"] + args + ["--port", "0"], stdout=subprocess.PIPE, stderr=log, env=env, text=True)
    try:
        line = rcwd.stdout.readline()
        if not check("listening on 127.0.0.1:" in line, f"the logon entry starts rcwd: {line.strip()!r}"):
            return
        port = int(line.rsplit(":", 1)[1])
        client = subprocess.Popen(["wine", CLIENT, str(port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=env, text=True)
        try:
            status, health = request(client, "/health")
            check(status == 200 and "version" in health, f"rcwd answers /health: {health}")
            for origin in allowed:
                status, _ = request(client, "/health", origin)
                check(status == 200, f"{origin} is served")
            for origin in refused:
                status, _ = request(client, "/health", origin)
                check(status == 403, f"{origin} is refused")
        finally:
            client.stdin.close()
            client.wait()
    finally:
        rcwd.send_signal(signal.SIGINT)
        try:
            rcwd.wait(timeout=60)
        except subprocess.TimeoutExpired:
            rcwd.kill()
            rcwd.wait()


def main():
    os.makedirs(env["WINEPREFIX"])
    subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    wine("wineboot.exe")

    print("== install of an older build, ALLOWORIGINS given")
    rc, _ = wine("msiexec", "/i", winpath(OLD_MSI), "/qn", "ALLOWORIGINS=" + ",".join(ORIGINS))
    check(rc == 0, f"msiexec /i {os.path.basename(OLD_MSI)} /qn: exit {rc}")
    missing = [f for f in INSTALLED if not os.path.isfile(os.path.join(program_files, f))]
    check(not missing, "the files in Program Files\\rcwclient" + (f" (missing {missing})" if missing else ""))
    entry = reg_value(RUN_KEY, "rcwd")
    check(entry is not None and "rcwclient\\bin\\rcwd.exe" in entry and ",".join(ORIGINS) in entry,
          f"logon entry: {entry}")
    old_versions = products()
    print(f"     installed: rcwclient {old_versions}")

    print("== upgrade to this build, no properties")
    rc, _ = wine("msiexec", "/i", winpath(NEW_MSI), "/qn")
    check(rc == 0, f"msiexec /i {os.path.basename(NEW_MSI)} /qn: exit {rc}")
    versions = products()
    check(versions == [VERSION] and old_versions != versions, f"one product, version {VERSION}: {versions}")
    entry = reg_value(RUN_KEY, "rcwd")
    check(entry is not None and ",".join(ORIGINS) in entry, f"the origins stay in the logon entry: {entry}")
    missing = [f for f in INSTALLED if not os.path.isfile(os.path.join(program_files, f))]
    check(not missing, "the files after the upgrade" + (f" (missing {missing})" if missing else ""))

    print("== rcwd from the logon entry")
    run_logon_entry(ORIGINS, ["https://evil.example"])
    beside = os.path.join(program_files, "bin", "rcwd.json")
    with open(beside, "w") as f:
        json.dump({"allow_origins": ["https://it.example"]}, f)
    run_logon_entry(ORIGINS + ["https://it.example"], ["https://evil.example"])
    os.remove(beside)  # IT withdraws its file

    print("== a 64-bit host loads bin64\\rcwclient.dll, whose worker is bin\\rcwclient-worker32.exe")
    host = os.path.join(work, "host64")
    os.makedirs(host)
    shutil.copy(os.path.join(WIN64, "desk64.exe"), host)
    host_env = dict(env, RCW_WORKER32_SIM=winpath(os.path.join(WIN32, "rcwclient-sim")),
                    PATH=os.environ["PATH"], WINEPATH="C:\\Program Files\\rcwclient\\bin64")
    rc, out = wine(os.path.join(host, "desk64.exe"), env=host_env)
    print("    " + out.strip().replace("\n", "\n    "))
    check(rc == 0 and "card number: H35010200012345" in out, "the desk sequence through the installed files")

    print("== uninstall")
    rc, _ = wine("msiexec", "/x", winpath(NEW_MSI), "/qn")
    check(rc == 0, f"msiexec /x /qn: exit {rc}")
    left = []
    for folder, _, files in os.walk(program_files):
        left += [os.path.join(folder, f) for f in files]
    check(not os.path.exists(program_files), "Program Files\\rcwclient is gone" + (f" (left: {left})" if left else ""))
    check(reg_value(RUN_KEY, "rcwd") is None, "the logon entry is gone")
    check(reg_value(r"HKLM\Software\rcwclient", "AllowOrigins") is None, "the remembered settings are gone")
    check(products() == [], "no product entry is left")


try:
    main()
finally:
    subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
print("msi: ok" if not failures else f"msi: {len(failures)} failed (prefix in {work})")
sys.exit(1 if failures else 0)
