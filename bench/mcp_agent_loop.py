#!/usr/bin/env python3
"""Agent loop through `ravlet mcp serve` with the analysis cache: a cold scan, then the same scan
after one file was edited, each timed from request to response (the response line read, not yet
decoded), with the server's RAVLET_TIMING breakdown; then eight scans at once and a ninth that
must get the busy error.

    bench/mcp_agent_loop.py [--binary build/release/ravlet] [--record] [--git] [--warm N] [corpus]
                                                                            (default: Django)

With --record the scans are recorded in the metrics as an agent's scans are by default; with --git
the copy is a Git repository and the scans are diff-scoped; with --warm N there are N warm scans,
each after a one-line edit of another file, and the median counts.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


class Server:
    def __init__(self, binary, env):
        self.process = subprocess.Popen([binary, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.stderr = []
        threading.Thread(target=self._drain_stderr, daemon=True).start()

    def _drain_stderr(self):
        for line in self.process.stderr:
            self.stderr.append(line.decode())

    def send(self, message):
        self.process.stdin.write((json.dumps(message) + "\n").encode())
        self.process.stdin.flush()

    def receive(self):
        return json.loads(self.receive_line())

    def receive_line(self):
        return self.process.stdout.readline()

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=600)


def scan_request(id_, root, record=False, diff=False):
    return {"jsonrpc": "2.0", "id": id_, "method": "tools/call",
            "params": {"name": "pilk_sniff", "arguments": {"path": root, "diff": diff, "record": record}}}


def make_repository(root):
    env = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
    # With thousands of loose objects a commit starts `git gc --auto` in the background, whose
    # pack-objects threads would share the cores with the scans measured; a repository an agent
    # works in is packed, as a clone is, so it is packed here before any scan.
    for args in (["init", "-q"], ["add", "-A"],
                 ["-c", "gc.auto=0", "-c", "user.name=bench", "-c", "user.email=bench@example.invalid", "commit", "-qm",
                  "base"], ["gc", "--quiet"]):
        subprocess.run(["git", *args], cwd=root, env=env, check=True)


def timed_scan(server, id_, root, record, diff=False):
    mark = len(server.stderr)
    start = time.perf_counter()
    server.send(scan_request(id_, root, record, diff))
    line = server.receive_line()
    # The response is in once its line is; decoding half a megabyte of JSON here is the client's work.
    elapsed = (time.perf_counter() - start) * 1000
    response = json.loads(line)
    assert not response["result"]["isError"], response
    time.sleep(0.2)  # lets the stderr reader catch up
    timing = [line.rstrip() for line in server.stderr[mark:] if line.startswith("[timing]")]
    return elapsed, timing


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "release", "ravlet"))
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--git", action="store_true")
    parser.add_argument("--warm", type=int, default=1)
    parser.add_argument("corpus", nargs="?", default="/usr/lib/python3/dist-packages/django")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, os.path.basename(args.corpus))
        shutil.copytree(args.corpus, root, ignore_dangling_symlinks=True)
        if args.git:
            make_repository(root)
        env = dict(os.environ, RAVLET_ANALYSIS_CACHE="1", RAVLET_TIMING="")
        server = Server(args.binary, env)

        cold_ms, cold_timing = timed_scan(server, 1, root, args.record, args.git)
        sources = [os.path.join(d, f) for d, _, files in sorted(os.walk(root)) if ".git" not in d.split(os.sep)
                   for f in sorted(files) if f.endswith(".py")]
        warm = []
        for index in range(args.warm):
            with open(sources[index * 37 % len(sources)], "a") as source:
                source.write(f"\nEDITED_BY_BENCH_{index} = 1\n")
            warm.append(timed_scan(server, 100 + index, root, args.record, args.git))
        warm_ms, warm_timing = sorted(warm, key=lambda scan: scan[0])[len(warm) // 2]

        # Eight scans at once take every permit; the ninth, sent right behind them, is turned away.
        for id_ in range(10, 19):
            server.send(scan_request(id_, root, diff=args.git))
        answers = [server.receive() for _ in range(9)]
        busy = [a for a in answers if "error" in a]
        done = [a for a in answers if "result" in a and not a["result"]["isError"]]
        server.close()

    print(f"corpus {args.corpus}: cold scan {cold_ms:.0f} ms, warm scan after one edit {warm_ms:.0f} ms "
          f"({100 * warm_ms / cold_ms:.0f}% of cold)")
    if args.warm > 1:
        print(f"  the median of {args.warm} warm scans; each: " + ", ".join(f"{ms:.0f}" for ms, _ in warm))
    print("cold:\n  " + "\n  ".join(cold_timing))
    print("warm:\n  " + "\n  ".join(warm_timing))
    print(f"nine requests at once: {len(done)} scans completed, busy errors: "
          + ", ".join(f"id {a['id']} {a['error']['message']!r}" for a in busy))
    return 0 if len(done) == 8 and len(busy) == 1 else 1


if __name__ == "__main__":
    sys.exit(main())
