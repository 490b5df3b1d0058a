#!/usr/bin/env python3
"""A stop-hook gate call that must ask Git whose lines are whose, on a repository that keeps a
large `.mailmap` in its working tree, as a repository that maps every contributor's old addresses
might. Git's blame reads that file whatever its settings say; the gate's own figures should not
depend on it.

    bench/gate_mailmap.py [--binary B ...] [--megabytes N] [--rounds R]

The session's first call keeps where it started; a teammate's commit then comes in, and the
agent's text is edited over, so the second call asks Git which lines since the start are the
session's. For each binary, R rounds in fresh server processes on a fresh copy (alternating
binaries): the medians of the second call's wall time and of the CPU time of the server and the Git
runs it waited for (/proc/PID/stat utime, stime, cutime, cstime), and whether it blocked on the
agent's function alone.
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

START = "from typing import Any\n\n\ndef make_str(value):\n    return str(value)\n"
MATE = "\n\ndef _flatten_rows(rows: Any) -> Any:\n    return rows\n"
TYPED = "def make_str(value: Any) -> Any:"


def git(root, *args, who="agent"):
    env = dict(os.environ, GIT_AUTHOR_NAME=who, GIT_AUTHOR_EMAIL=f"{who}@example.invalid", GIT_COMMITTER_NAME=who,
               GIT_COMMITTER_EMAIL=f"{who}@example.invalid")
    subprocess.run(["git", "-C", root, "-c", "gc.auto=0", *args], check=True, capture_output=True, env=env)


def write(path, text):
    with open(path, "w") as out:
        out.write(text)


def build_template(template, size):
    """The repository before the session: a module, and `size` bytes of author map lines."""
    os.makedirs(os.path.join(template, "pkg"))
    write(os.path.join(template, "pkg", "__init__.py"), "")
    write(os.path.join(template, "pkg", "utils.py"), START)
    write(os.path.join(template, "pkg", "other.py"), "VALUE = 1\n")
    write(os.path.join(template, "main.py"), "from pkg.other import VALUE\nfrom pkg.utils import _flatten_rows, "
                                             "make_str\n\nprint(make_str(1), _flatten_rows(2), VALUE)\n")
    with open(os.path.join(template, ".mailmap"), "w") as out:
        written = index = 0
        while written < size:
            line = f"Person {index} <person{index}@example.invalid> <old{index}@example.invalid>\n"
            out.write(line)
            written += len(line)
            index += 1
    git(template, "init", "-q", "-b", "main")
    git(template, "add", "-A")
    git(template, "commit", "-q", "-m", "start")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return sum(int(field) for field in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def call(server, call_id, arguments):
    message = {"jsonrpc": "2.0", "id": call_id, "method": "tools/call",
               "params": {"name": "pilk_gate", "arguments": arguments}}
    server.stdin.write((json.dumps(message) + "\n").encode())
    server.stdin.flush()
    return json.loads(server.stdout.readline())["result"]["content"][0]["text"]


def one_round(binary, template, work):
    root = os.path.join(work, "repo")
    shutil.copytree(template, root, symlinks=True)
    utils, other = os.path.join(root, "pkg", "utils.py"), os.path.join(root, "pkg", "other.py")
    transcript = os.path.join(work, "transcript.jsonl")

    def edit(path, new, old):
        return {"name": "Edit", "input": {"file_path": path, "old_string": old, "new_string": new}}

    uses = [edit(other, "VALUE = 2", "VALUE = 1")]
    write(other, "VALUE = 2\n")
    write(transcript, "".join(json.dumps(use) + "\n" for use in uses))
    env = dict(os.environ, GIT_AUTHOR_NAME="agent", GIT_AUTHOR_EMAIL="agent@example.invalid",
               GIT_COMMITTER_NAME="agent", GIT_COMMITTER_EMAIL="agent@example.invalid")
    server = subprocess.Popen([binary, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=env)
    arguments = {"path": root, "session_id": "bench", "transcript_path": transcript}
    call(server, 1, arguments)

    git(root, "checkout", "-q", "-b", "mate")
    write(utils, START + MATE)
    git(root, "commit", "-q", "-a", "-m", "flatten", who="mate")
    git(root, "checkout", "-q", "main")
    git(root, "merge", "-q", "--ff-only", "mate")
    write(utils, (START + MATE).replace("def make_str(value):", TYPED))
    uses += [edit(utils, "def make_str(value: Any):", "def make_str(value):"),
             edit(utils, TYPED, "def make_str(value: Any):")]
    write(transcript, "".join(json.dumps(use) + "\n" for use in uses))

    cpu = cpu_seconds(server.pid)
    began = time.monotonic()
    answer = call(server, 2, arguments)
    wall = time.monotonic() - began
    cpu = cpu_seconds(server.pid) - cpu
    server.stdin.close()
    server.wait(timeout=600)
    shutil.rmtree(root)
    decision = json.loads(answer)
    top = decision.get("reason", "").split("Top findings: ")[-1]
    return {"wall": wall, "cpu": cpu, "agents_alone": top == f"smell/loose_typing make_str {utils}:4"}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", action="append")
    parser.add_argument("--megabytes", type=int, default=112)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    binaries = options.binary or [os.path.join(os.path.dirname(__file__), "..", "build", "release", "ravlet")]
    results = {binary: [] for binary in binaries}
    with tempfile.TemporaryDirectory() as work:
        template = os.path.join(work, "template")
        build_template(template, options.megabytes * 1_000_000)
        for _ in range(options.rounds):
            for binary in binaries:
                results[binary].append(one_round(binary, template, work))
    print(f".mailmap {options.megabytes} MB, {options.rounds} round(s); medians of the second call")
    print("| binary | wall s | CPU s (with Git) | the agent's function alone in rounds |")
    print("|---|---|---|---|")
    for binary, rounds in results.items():
        wall = statistics.median(figure["wall"] for figure in rounds)
        cpu = statistics.median(figure["cpu"] for figure in rounds)
        alone = sum(figure["agents_alone"] for figure in rounds)
        print(f"| {binary} | {wall:.2f} | {cpu:.2f} | {alone} of {len(rounds)} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
