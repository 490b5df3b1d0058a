#!/usr/bin/env python3
"""Stop-hook gate calls on a repository that ships a large event log of valid, recent events of
other sessions (`.ravlet/local-metrics/events.jsonl`), as a repository that commits its `.ravlet`
folder does. The project is small, so the call's cost is what the log costs it.

    bench/gate_event_log.py [--binary B ...] [--megabytes N] [--rounds R] [--corpus DIR] [--aged]

The default log (300 MB) is larger than 256 MiB. With --aged its events aged out 50 days ago, so
the first call's write compacts the log, and the figures are the compaction's too.

For each binary, R rounds in fresh server processes on a fresh copy (alternating binaries): the
session's first call (it keeps the session's start and blocks on a new tangled function), then its
second (its memory should let the agent stop). Per call the medians of the wall time, of the server's
CPU time (user + system), of the bytes it read and wrote (/proc/PID/io rchar and wchar); per
server its peak resident memory. With --corpus, the repository is a copy of that tree instead of
the small project, and the figures are the scan's plus the log's.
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


def shipped_event_log(path, size, aged):
    """`size` bytes of events like a working store's: scans, gate blocks and session starts of
    other sessions, all within the last hour, or an hour 50 days ago when `aged`."""
    start = int(time.time()) - 3600 - (50 * 86400 if aged else 0)
    written = index = 0
    with open(path, "w") as out:
        while written < size:
            head = f'"ts":{start + index % 3600},"session":"{index % 97}-1","branch":"main"'
            if index % 3 == 0:
                prints = ",".join(f'"{(index * 7919 + k) % (1 << 64):x}"' for k in range(5))
                line = (f'{{"event":"gate_block",{head},"scope":"session:other{index % 1000}",'
                        f'"fingerprints":[{prints}]}}\n')
            elif index % 3 == 1:
                line = (f'{{"event":"scan",{head},"ms":41,"origin":"gate",'
                        f'"reported":{{"dead_code/function":{index % 7}}},'
                        '"resolved":{},"reintroduced":{},"files":300,"loc":10000}\n')
            else:
                line = f'{{"event":"gate_session",{head},"scope":"session:other{index}","start":"{index:040x}"}}\n'
            out.write(line)
            written += len(line)
            index += 1


# What the agent adds: smells whatever the corpus's configuration.
TANGLED = """

def tangled(rows):
    total = 0
    for row in rows:
        for cell in row:
            if cell:
                if cell > 1:
                    while cell:
                        if cell % 2:
                            total += cell
                        cell -= 1
    return total
"""


def build_repository(template, corpus):
    """A Git repository with one used function, or a copy of `corpus`, committed; then a tangled
    function added in the working tree. Returns the edited file."""
    if corpus:
        shutil.copytree(corpus, template, symlinks=True)
    os.makedirs(os.path.join(template, "gate_app"), exist_ok=True)
    with open(os.path.join(template, "gate_app", "__init__.py"), "w"):
        pass
    core = os.path.join(template, "gate_app", "core.py")
    with open(core, "w") as out:
        out.write("def used():\n    return 1\n")
    with open(os.path.join(template, "gate_main.py"), "w") as out:
        out.write("from gate_app.core import used\n\nprint(used())\n")
    # No packing in the background while the template is copied.
    git = ["git", "-C", template, "-c", "user.name=b", "-c", "user.email=b@b", "-c", "gc.auto=0"]
    for args in (["init", "-q", "-b", "main"], ["add", "-A"], ["commit", "-q", "-m", "start"]):
        subprocess.run(git + args, check=True, capture_output=True)
    with open(core, "a") as out:
        out.write(TANGLED)
    return os.path.relpath(core, template)


def proc_value(pid, name, key):
    with open(f"/proc/{pid}/{name}") as lines:
        return next(int(line.split()[1]) for line in lines if line.startswith(key))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def one_round(binary, template, core, work, log_size):
    root = os.path.join(work, "repo")
    shutil.copytree(template, root, symlinks=True)
    log = os.path.join(root, ".ravlet", "local-metrics", "events.jsonl")
    os.makedirs(os.path.dirname(log))
    shutil.copyfile(os.path.join(work, "events.jsonl"), log)
    transcript = os.path.join(work, "transcript.jsonl")
    edit = {"name": "Edit", "input": {"file_path": os.path.join(root, core), "old_string": "x",
                                      "new_string": "def tangled(rows):"}}
    with open(transcript, "w") as out:
        out.write(json.dumps(edit) + "\n")
    server = subprocess.Popen([binary, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    calls = []
    for call in range(2):
        read, written = proc_value(server.pid, "io", "rchar:"), proc_value(server.pid, "io", "wchar:")
        cpu = cpu_seconds(server.pid)
        began = time.monotonic()
        message = {"jsonrpc": "2.0", "id": call + 1, "method": "tools/call",
                   "params": {"name": "pilk_gate", "arguments": {"path": root, "session_id": "bench",
                                                                 "transcript_path": transcript}}}
        server.stdin.write((json.dumps(message) + "\n").encode())
        server.stdin.flush()
        answer = json.loads(server.stdout.readline())["result"]["content"][0]["text"]
        calls.append({"wall": time.monotonic() - began, "cpu": cpu_seconds(server.pid) - cpu,
                      "read": proc_value(server.pid, "io", "rchar:") - read,
                      "written": proc_value(server.pid, "io", "wchar:") - written,
                      "blocked": answer != "{}"})
    peak = proc_value(server.pid, "status", "VmHWM:") * 1024
    server.stdin.close()
    server.wait(timeout=600)
    shutil.rmtree(root)
    return calls, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", action="append")
    parser.add_argument("--megabytes", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--corpus")
    parser.add_argument("--aged", action="store_true")
    options = parser.parse_args()
    binaries = options.binary or [os.path.join(os.path.dirname(__file__), "..", "build", "release", "ravlet")]
    log_size = options.megabytes * 1_000_000
    results = {binary: [] for binary in binaries}
    with tempfile.TemporaryDirectory() as work:
        template = os.path.join(work, "template")
        core = build_repository(template, options.corpus)
        shipped_event_log(os.path.join(work, "events.jsonl"), log_size, options.aged)
        for _ in range(options.rounds):
            for binary in binaries:
                results[binary].append(one_round(binary, template, core, work, log_size))
    print(f"event log {log_size / 1e6:.0f} MB{' of aged events' if options.aged else ''}, {options.rounds} round(s); "
          "medians")
    print("| binary | call | wall s | CPU s | read MB | written MB | peak MiB | blocked in rounds |")
    print("|---|---|---|---|---|---|---|---|")
    for binary, rounds in results.items():
        peak = statistics.median(peak for _, peak in rounds) / (1 << 20)
        for call, name in enumerate(("first (blocks)", "second (allows)")):
            figures = [calls[call] for calls, _ in rounds]

            def median(key):
                return statistics.median(figure[key] for figure in figures)
            blocked = sum(figure["blocked"] for figure in figures)
            print(f"| {binary} | {name} | {median('wall'):.2f} | {median('cpu'):.2f} | {median('read') / 1e6:.1f} | "
                  f"{median('written') / 1e6:.2f} | {peak:.0f} | {blocked} of {len(figures)} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
