#!/usr/bin/env python3
"""Packages nested D deep, each folder with an __init__.py and a setup.py (2 x D tiny files): the
search for each folder's source root climbs through the same ancestors, with paths as long as the
depth, and the module names are D components long.

    bench/nested_packages.py [--binary B ...] [--depth D] [--rounds R]

For each binary, R rounds alternating between the binaries: `ravlet pilk TREE --json --all`, and
one stop-hook gate call (`pilk_gate` with a transcript that wrote the deepest file) in a fresh
server. The medians of the wall and CPU time (user + system) of each, and the work the graph's
source-root searches and the search for the names earlier versions gave the modules counted
("[timing] graph-roots" and "[timing] earlier-names": the questions asked of the file system's
probes and the bytes of their paths) beside the bytes of the tree's file paths.
"""

import argparse
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

WORK_LINE = re.compile(r"^\[timing\] (graph-roots|earlier-names) questions=(\d+) path-bytes=(\d+)$", re.M)


def build_tree(top, depth):
    files = []
    folder = top
    for _ in range(depth):
        folder = os.path.join(folder, "p")
        os.makedirs(folder, exist_ok=True)
        for name in ("__init__.py", "setup.py"):
            path = os.path.join(folder, name)
            open(path, "w").close()
            files.append(path)
    return files


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_pilk(binary, tree, env):
    before = children_cpu()
    start = time.monotonic()
    done = subprocess.run([binary, "pilk", tree, "--json", "--all"], env=env, capture_output=True, check=True)
    return time.monotonic() - start, children_cpu() - before, done.stderr.decode()


def run_gate(binary, tree, transcript, env):
    before = children_cpu()
    start = time.monotonic()
    server = subprocess.Popen([binary, "mcp", "serve"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    message = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
               "params": {"name": "pilk_gate",
                          "arguments": {"path": tree, "session_id": "bench", "transcript_path": transcript}}}
    server.stdin.write((json.dumps(message) + "\n").encode())
    server.stdin.flush()
    server.stdout.readline()
    wall = time.monotonic() - start
    server.stdin.close()
    errors = server.stderr.read().decode()
    server.wait()
    server.stdout.close()
    server.stderr.close()
    return wall, children_cpu() - before, errors


def work_of(errors):
    found = {}
    for search, questions, path_bytes in WORK_LINE.findall(errors):
        found.setdefault(search, (int(questions), int(path_bytes)))
    return "; ".join(f"{search} {found[search][0]:,} questions, {found[search][1]:,} bytes" if search in found
                     else f"no {search} line" for search in ("graph-roots", "earlier-names"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", action="append")
    parser.add_argument("--depth", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    binaries = options.binary or [os.path.join(os.path.dirname(__file__), "..", "build", "release", "ravlet")]
    work = tempfile.mkdtemp(prefix="ravlet-nested-bench-")
    try:
        tree = os.path.join(work, "tree")
        files = build_tree(tree, options.depth)
        transcript = os.path.join(work, "transcript.jsonl")
        with open(transcript, "w") as out:
            out.write(json.dumps({"type": "assistant", "message": {"content": [
                {"type": "tool_use", "name": "Write", "input": {"file_path": files[-1], "content": "..."}}]}}) + "\n")
        tree_bytes = sum(len(path.encode()) for path in files)
        print(f"depth {options.depth}: {len(files)} files, {tree_bytes:,} bytes of file paths")
        env = dict(os.environ, RAVLET_TIMING="1")
        results = {binary: {"pilk": [], "gate": []} for binary in binaries}
        work_seen = {}
        for _ in range(options.rounds):
            for binary in binaries:
                wall, cpu, errors = run_pilk(binary, tree, env)
                results[binary]["pilk"].append((wall, cpu))
                work_seen[(binary, "pilk")] = work_of(errors)
                wall, cpu, errors = run_gate(binary, tree, transcript, env)
                results[binary]["gate"].append((wall, cpu))
                work_seen[(binary, "gate")] = work_of(errors)
        for binary in binaries:
            for what in ("pilk", "gate"):
                runs = results[binary][what]
                print(f"{binary} {what}: wall {statistics.median(run[0] for run in runs):.2f} s, "
                      f"CPU {statistics.median(run[1] for run in runs):.2f} s; {work_seen[(binary, what)]}")
    finally:
        # Deeper than Python's recursion limit lets shutil.rmtree go.
        subprocess.run(["rm", "-rf", "--", work], check=False)


if __name__ == "__main__":
    sys.exit(main())
