#!/usr/bin/env python3
"""A stop-hook gate call on a long table of repeated rows, beside 64 branches from before the
session, as a release clone has them: what the gate's look for squash merges costs in time and
memory as the table grows.

    bench/gate_table.py [--binary B ...] [--rows N ...] [--rounds R] [--scenario S ...] [--memory-limit MB]

The table is in sections of a hundred lines, a heading and 99 rows that repeat a block of four, every
section's rows alike: each run of rows stands wherever another does.

Scenarios, each on a repository of its own made once per size:
  restored  main took the rows out, keeping the headings, after the 64 branches left it; the agent
            writes the rows back and commits, and one of its texts is gone, so the gate asks Git
            whose the lines are: every branch holds the rows beyond the start, and none added them
            itself
  squashed  one of the 64 added the rows itself; the user squash-merges it, and the agent edits a
            line below the table twice, so the gate asks Git: the branch's rows stand whole among
            the session's lines and are left out, said to be guessed
For each binary, R rounds in a fresh server on a fresh copy (alternating binaries): the medians of
the call's wall time and of the server's peak memory, and what it answered. Each server may take
MB of address space at most (4096 by default), so that a build whose look grows with the square of
the table fails alone rather than take the machine's memory.
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gate_mailmap import call, write  # noqa: E402

LONG_AGO = "2001-02-03T04:05:06+0000"
BRANCHES = 64
ENV = dict(os.environ, GIT_AUTHOR_NAME="agent", GIT_AUTHOR_EMAIL="agent@example.invalid",
           GIT_COMMITTER_NAME="agent", GIT_COMMITTER_EMAIL="agent@example.invalid")


def git(root, *args, date=None, text_input=None):
    env = dict(ENV, GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date) if date else ENV
    return subprocess.run(["git", "-C", root, "-c", "commit.gpgsign=false", *args], check=True, capture_output=True,
                          env=env, input=text_input).stdout.decode()


def table(count, rows=True):
    """`count` lines of table in sections of a heading and 99 rows; with the headings alone where
    `rows` is false."""
    lines = ["TABLE = ["]
    for section in range(count // 100):
        lines.append(f"    # section {section}")
        if rows:
            lines.extend(f"    ({index % 4}, {index % 4 + 1})," for index in range(99))
    return "\n".join(lines) + "\n]\n\nVALUE = 1\n"


def build_template(template, scenario, count):
    """The repository before the session: the table in full at the start ("restored", then cut to one
    row on main) or of one row ("squashed", and a branch that adds the rest), and 64 branches."""
    os.makedirs(os.path.join(template, "pkg"))
    write(os.path.join(template, "pkg", "__init__.py"), "")
    write(os.path.join(template, "pkg", "table.py"), table(count, rows=scenario == "restored"))
    write(os.path.join(template, "main.py"), "from pkg.table import TABLE, VALUE\n\nprint(len(TABLE), VALUE)\n")
    git(template, "init", "-q", "-b", "main")
    git(template, "add", "-A")
    git(template, "commit", "-q", "-m", "start", date=LONG_AGO)
    start = git(template, "rev-parse", "HEAD").strip()
    stream = []
    for branch in range(BRANCHES):
        path, text = f"pkg/release_{branch}.py", f"RELEASE = {branch}\n"
        if scenario == "squashed" and branch == 0:
            path, text = "pkg/table.py", table(count)
        data = text.encode()
        stream.append(b"commit refs/remotes/origin/release-%d\n" % branch)
        stream.append(b"committer mate <mate@example.invalid> %d +0000\n" % (1000000000 + branch))
        stream.append(b"data 7\nrelease\nfrom %s\n" % start.encode())
        stream.append(b"M 100644 inline %s\ndata %d\n%s\n" % (path.encode(), len(data), data))
    git(template, "fast-import", "--quiet", text_input=b"".join(stream))
    if scenario == "restored":
        write(os.path.join(template, "pkg", "table.py"), table(count, rows=False))
        git(template, "commit", "-q", "-a", "-m", "the headings alone", date=LONG_AGO)


def peak_bytes(pid):
    with open(f"/proc/{pid}/status") as counters:
        return next(int(line.split()[1]) for line in counters if line.startswith("VmHWM:")) * 1024


def one_round(binary, template, work, scenario, count, began, memory_limit):
    root = os.path.join(work, "repo")
    shutil.copytree(template, root, symlinks=True)
    module = os.path.join(root, "pkg", "table.py")
    transcript = os.path.join(work, "transcript.jsonl")
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(began))

    def edit(new, old):
        return {"type": "assistant", "timestamp": stamp, "message": {"content": [
            {"type": "tool_use", "name": "Edit", "input": {"file_path": module, "old_string": old, "new_string": new}}]}}

    if scenario == "restored":
        write(module, table(count) + "TEMP = 1\n")
        uses = [edit(table(count) + "TEMP = 1\n", table(count, rows=False))]
        git(root, "commit", "-q", "-a", "-m", "the rows back")
        write(module, table(count))
        uses.append(edit("", "TEMP = 1\n"))
    else:
        git(root, "merge", "-q", "--squash", "refs/remotes/origin/release-0")
        git(root, "commit", "-q", "-m", "the rows")
        write(module, table(count).replace("VALUE = 1", "VALUE = 3"))
        uses = [edit("VALUE = 2", "VALUE = 1"), edit("VALUE = 3", "VALUE = 2")]
    write(transcript, "".join(json.dumps(use) + "\n" for use in uses))
    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (memory_limit << 20, memory_limit << 20))

    server = subprocess.Popen([binary, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=ENV, preexec_fn=limit_memory)
    started = time.monotonic()
    try:
        answer = call(server, 1, {"path": root, "session_id": "bench", "transcript_path": transcript})
    except (ValueError, KeyError):
        answer = "(no answer)"
    wall = time.monotonic() - started
    peak = peak_bytes(server.pid) if server.poll() is None else 0
    server.stdin.close()
    server.wait(timeout=600)
    shutil.rmtree(root)
    kind = "block" if '"decision":"block"' in answer else ("allow" if answer.startswith("{") else answer)
    if "The gate guessed" in answer:
        kind += ", guessed"
    return {"wall": wall, "peak": peak, "answer": kind}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", action="append")
    parser.add_argument("--rows", type=int, action="append")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--scenario", action="append", choices=["restored", "squashed"])
    parser.add_argument("--memory-limit", type=int, default=4096)
    options = parser.parse_args()
    binaries = options.binary or [os.path.join(HERE, "..", "build", "release", "ravlet")]
    print(f"{BRANCHES} branches from before the session, {options.rounds} round(s); medians of the call")
    print("| scenario | rows | binary | wall s | peak MB | answer |")
    print("|---|---|---|---|---|---|")
    for scenario in options.scenario or ["restored", "squashed"]:
        for count in options.rows or [8000, 16000]:
            with tempfile.TemporaryDirectory() as work:
                template = os.path.join(work, "template")
                build_template(template, scenario, count)
                # The session begins once the repository is made.
                time.sleep(2)
                began = int(time.time()) - 1
                results = {binary: [] for binary in binaries}
                for _ in range(options.rounds):
                    for binary in binaries:
                        results[binary].append(one_round(binary, template, work, scenario, count, began,
                                                         options.memory_limit))
                for binary, rounds in results.items():
                    wall = statistics.median(figure["wall"] for figure in rounds)
                    peak = statistics.median(figure["peak"] for figure in rounds) / (1 << 20)
                    answers = "/".join(sorted({figure["answer"] for figure in rounds}))
                    print(f"| {scenario} | {count} | {binary} | {wall:.2f} | {peak:.0f} | {answers} |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
