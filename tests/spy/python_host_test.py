#!/usr/bin/env python3
"""A Python host loads the library through the spies, as the first programs
do, and exits without unloading it: the process ends promptly (the library's
unload at exit still calls the reader driver through the spy) and the log is
complete, its last line that call. Without the spies, a host whose last
call failed on a closed reader (the simulated driver keeps its text) ends
cleanly as well; and one whose standard error is a closed pipe survives the
library's own line about backends it cannot load."""
import json
import os
import subprocess
import sys
import time

library, spies, sim = sys.argv[1:4]
log = os.path.abspath("spy-python-host.jsonl")
if os.path.exists(log):
    os.remove(log)

host = f"""
import ctypes
rcw = ctypes.CDLL({library!r})
msg = ctypes.create_string_buffer(1024)
number = ctypes.create_string_buffer(64)
region = ctypes.create_string_buffer(16)
assert rcw.rcw_opendevice(0, 1, 2, b"350102", 0, msg) == 0, msg.value
assert rcw.rcw_readopencardno_local(b"350102", b"0001", number, 64, region, 16, msg) == 0, msg.value
print(number.value.decode())
"""
environment = dict(os.environ, LD_LIBRARY_PATH=spies, RCW_SPY_LOG=log,
                   RCW_SPY_READER=os.path.join(sim, "libhnqiccard.so"),
                   RCW_SPY_SERVICE=os.path.join(sim, "libkvinterface.so"))
started = time.monotonic()
try:
    run = subprocess.run([sys.executable, "-c", host], env=environment, capture_output=True, text=True, timeout=60)
except subprocess.TimeoutExpired:
    sys.exit("FAILED: the host did not end within 60 s")
took = time.monotonic() - started
print(f"the host ended after {took:.2f} s with status {run.returncode}")
if run.returncode != 0 or run.stdout.strip() != "H35010200012345":
    sys.exit(f"FAILED: status {run.returncode}, out {run.stdout!r}, err {run.stderr!r}")
with open(log, encoding="utf-8") as f:
    lines = [json.loads(line) for line in f]
entries = [line.get("entry") for line in lines[1:]]
if lines[0].get("recording") != "rcwspy" or entries != [
        "IC_InitICCard", "IC_Open", "SSSE_GetRCWCardnoExtend", "IC_Close"]:
    sys.exit(f"FAILED: the log holds {entries}")
print("log complete:", " ".join(entries))

failed_query = f"""
import ctypes
rcw = ctypes.CDLL({library!r})
msg = ctypes.create_string_buffer(1024)
number = ctypes.create_string_buffer(64)
region = ctypes.create_string_buffer(16)
assert rcw.rcw_readopencardno_local(b"350102", b"0001", number, 64, region, 16, msg) != 0
"""
run = subprocess.run([sys.executable, "-c", failed_query], env=dict(os.environ, LD_LIBRARY_PATH=sim),
                     capture_output=True, text=True, timeout=60)
if run.returncode != 0:
    sys.exit(f"FAILED: a host whose last call failed ended with status {run.returncode}: {run.stderr!r}")
print("a host whose last call failed ended cleanly")

closed_stderr = f"""
import ctypes, signal
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
rcw = ctypes.CDLL({library!r})
msg = ctypes.create_string_buffer(1024)
print(rcw.rcw_opendevice(0, 1, 2, b"350102", 0, msg))
"""
reader, writer = os.pipe()
os.close(reader)
run = subprocess.run([sys.executable, "-c", closed_stderr], stderr=writer, capture_output=False,
                     stdout=subprocess.PIPE, text=True, timeout=60,
                     env=dict(os.environ, LD_LIBRARY_PATH=os.path.join(sim, "no-backends-here")))
os.close(writer)
if run.returncode != 0 or run.stdout.strip() != "-1":
    sys.exit(f"FAILED: with standard error a closed pipe the host ended with status {run.returncode}")
print("a host whose standard error is a closed pipe survived the library's error line")
