#!/usr/bin/env python3
"""One stop-hook gate call over configured projects nested in one another, against the same
projects side by side: each project has its own ravlet.toml and a package of modules that import
one another, and gains one function nothing calls after the commit; the gate runs without a
transcript (the working tree against HEAD) from the repository's top.

    bench/gate_nesting.py [--binary B ...] [--levels L] [--modules M] [--rounds R] [--metrics]

For each binary and layout, R calls in fresh server processes (alternating binaries and layouts),
each on a fresh copy of the tree; the medians of the call's wall time, of the server's CPU time
(user + system), of the bytes it read (/proc/PID/io rchar) and of its peak resident memory. The
metrics store is off unless --metrics: with it, each project records its whole report, which for
an outer project holds the inner ones' findings too, as a scan run there records them.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def module_text(level, index, modules):
    after = (index + 1) % modules
    steps = "".join(f"\n\ndef step{index}_{k}(values):\n    total = {k}\n    for value in values:\n"
                    f"        if value % {k + 2}:\n            total += value * {index + 1}\n    return total\n"
                    for k in range(4))
    return (f"from p{level} import m{after}\n\n\nclass Shape{index}:\n    def __init__(self, size):\n"
            f"        self.size = size\n\n    def area(self):\n        return self.size * {index + 2}\n\n\n"
            f"def build{index}(count):\n    return [m{after}.Shape{after}(n) for n in range(count)]\n" + steps)


def build_tree(top, levels, modules, nested, metrics):
    projects = []
    for level in range(levels):
        project = os.path.join(projects[-1] if nested and projects else top, f"level{level}")
        package = os.path.join(project, f"p{level}")
        os.makedirs(package)
        projects.append(project)
        config = "[gate]\nrepeat_limit = 5\n" + ("" if metrics else "[self_improvement]\nenabled = false\n")
        with open(os.path.join(project, "ravlet.toml"), "w") as out:
            out.write(config)
        open(os.path.join(package, "__init__.py"), "w").close()
        for index in range(modules):
            with open(os.path.join(package, f"m{index:03d}.py"), "w") as out:
                out.write(module_text(level, index, modules))
    git = ["git", "-C", top, "-c", "user.name=b", "-c", "user.email=b@b"]
    for args in (["init", "-q", "-b", "main"], ["add", "-A"], ["commit", "-q", "-m", "start"]):
        subprocess.run(git + args, check=True, capture_output=True)
    for level, project in enumerate(projects):
        with open(os.path.join(project, f"p{level}", "m001.py"), "a") as out:
            out.write("\n\ndef added():\n    return 1\n")


def proc_value(pid, name, key):
    with open(f"/proc/{pid}/{name}") as lines:
        for line in lines:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


def one_call(binary, top):
    server = subprocess.Popen([binary, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    message = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
               "params": {"name": "pilk_gate", "arguments": {"path": top, "session_id": "bench"}}}
    start = time.monotonic()
    server.stdin.write((json.dumps(message) + "\n").encode())
    server.stdin.flush()
    answer = json.loads(server.stdout.readline())["result"]["content"][0]["text"]
    wall = time.monotonic() - start
    with open(f"/proc/{server.pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    read = proc_value(server.pid, "io", "rchar:")
    peak = proc_value(server.pid, "status", "VmHWM:") / 1024
    server.stdin.close()
    server.wait()
    count = json.loads(answer)["reason"].split(" ")[2] if answer != "{}" else "0"
    return {"wall": wall, "cpu": cpu, "read": read, "peak": peak, "findings": count}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", action="append", default=[])
    parser.add_argument("--levels", type=int, default=20)
    parser.add_argument("--modules", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--metrics", action="store_true")
    args = parser.parse_args()
    binaries = args.binary or ["build/release/ravlet"]
    results = {}
    with tempfile.TemporaryDirectory() as work:
        masters = {}
        for layout in ("nested", "side"):
            masters[layout] = os.path.join(work, "master-" + layout)
            os.makedirs(masters[layout])
            build_tree(masters[layout], args.levels, args.modules, layout == "nested", args.metrics)
        for round_index in range(args.rounds):
            for binary in (binaries if round_index % 2 == 0 else list(reversed(binaries))):
                for layout in ("nested", "side"):
                    top = os.path.join(work, f"copy-{layout}")
                    shutil.rmtree(top, ignore_errors=True)
                    shutil.copytree(masters[layout], top, symlinks=True)
                    results.setdefault((binary, layout), []).append(one_call(os.path.abspath(binary), top))
    print(f"{args.levels} projects of {args.modules} modules, metrics store {'on' if args.metrics else 'off'}, "
          f"{args.rounds} rounds, medians")
    print("| binary | layout | findings | wall s | CPU s | read MB | peak MiB |")
    print("|---|---|---|---|---|---|---|")
    for (binary, layout), runs in results.items():
        median = {key: statistics.median(run[key] for run in runs) for key in ("wall", "cpu", "read", "peak")}
        print(f"| {binary} | {layout} | {runs[0]['findings']} | {median['wall']:.2f} | {median['cpu']:.2f} | "
              f"{median['read'] / 1e6:.2f} | {median['peak']:.0f} |")


if __name__ == "__main__":
    sys.exit(main())
