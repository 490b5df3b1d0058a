#!/usr/bin/env python3
"""A stop-hook gate call on a repository shaped like a clone with a long release branch beside
HEAD, as every clone of a project with maintenance branches has under refs/remotes: the call's
Git work should follow what the session changed, not that history.

    bench/gate_release_clone.py [--binary B ...] [--rounds R] [--files N] [--scenario S ...] [--make-clone P]

Scenarios (the repository from `shared/tools/make-release-clone`, made once per scenario):
  maintenance  one release branch of 5,000 commits; the agent appends a function to N modules,
               commits, and a formatter pass then changes the texts (uncommitted)
  side         one side branch of 100,000 commits; the agent appends a function to N modules and a
               formatter pass changes the texts, nothing committed

In both the edits' texts are gone from the files, so the gate asks Git which lines since the
session's start are the agent's. For each binary, R rounds in fresh server processes on a fresh copy
(alternating binaries): the medians of the second call's wall time and of the Git processes it
started (counted by a `git` first on the search path that notes each run), how many findings it
blocked on, and whether it said it guessed.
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "mcp"))
from gate_mailmap import call, write  # noqa: E402
from gate_test import git_counter  # noqa: E402
# The shared tools stand beside the repository's checkout, or beside the folder of worktrees.
CLONE_TOOLS = [os.path.join(HERE, *[".."] * up, "shared", "tools", "make-release-clone") for up in (2, 3)]
NEW = "def new(items):\n    items.append(2)\n"
FORMATTED = "def new(items) -> None:\n    items.append(2)\n"
SCENARIOS = {"maintenance": (5000, True), "side": (100000, False)}


def one_round(binary, template, work, files, commits, bin_folder, git_runs, began):
    root = os.path.join(work, "repo")
    shutil.copytree(template, root, symlinks=True)
    transcript = os.path.join(work, "transcript.jsonl")
    began = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(began))

    def edit(path, new, old):
        return {"type": "assistant", "timestamp": began, "message": {"content": [
            {"type": "tool_use", "name": "Edit", "input": {"file_path": path, "old_string": old, "new_string": new}}]}}

    other = os.path.join(root, "pkg", "m0.py")
    with open(other) as text:
        module0 = text.read()
    uses = [edit(other, "    return x + 100\n", "    return x + 0\n")]
    write(other, module0.replace("    return x + 0\n", "    return x + 100\n", 1))
    write(transcript, "".join(json.dumps(use) + "\n" for use in uses))
    env = dict(os.environ, GIT_AUTHOR_NAME="agent", GIT_AUTHOR_EMAIL="agent@example.invalid",
               GIT_COMMITTER_NAME="agent", GIT_COMMITTER_EMAIL="agent@example.invalid",
               PATH=bin_folder + os.pathsep + os.environ["PATH"])
    server = subprocess.Popen([binary, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=env)
    arguments = {"path": root, "session_id": "bench", "transcript_path": transcript}
    call(server, 1, arguments)

    modules = [os.path.join(root, "pkg", f"m{index}.py") for index in range(1, files + 1)]
    texts = {}
    for path in modules:
        with open(path) as text:
            texts[path] = text.read()
        write(path, texts[path] + NEW)
        uses.append(edit(path, NEW, ""))
    if commits:
        subprocess.run(["git", "-C", root, "commit", "-q", "-a", "-m", "new"], check=True, capture_output=True,
                       env=env)
    for path in modules:
        write(path, texts[path] + FORMATTED)
    write(transcript, "".join(json.dumps(use) + "\n" for use in uses))

    runs = git_runs()
    started = time.monotonic()
    answer = call(server, 2, arguments)
    wall = time.monotonic() - started
    runs = git_runs() - runs
    server.stdin.close()
    server.wait(timeout=600)
    shutil.rmtree(root)
    reason = json.loads(answer).get("reason", "")
    findings = int(reason.split(" ")[2]) if reason.startswith("ravlet gate: ") else 0
    return {"wall": wall, "runs": runs, "findings": findings, "guessed": "The gate guessed" in answer}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", action="append")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--files", type=int, default=24)
    parser.add_argument("--scenario", action="append", choices=sorted(SCENARIOS))
    parser.add_argument("--make-clone", default=next((path for path in CLONE_TOOLS if os.path.exists(path)), None))
    options = parser.parse_args()
    binaries = options.binary or [os.path.join(HERE, "..", "build", "release", "ravlet")]
    print(f"{options.files} edited files, {options.rounds} round(s); medians of the second call")
    print("| scenario | binary | wall s | Git processes | findings | guessed in rounds |")
    print("|---|---|---|---|---|---|")
    for scenario in options.scenario or sorted(SCENARIOS):
        side, commits = SCENARIOS[scenario]
        with tempfile.TemporaryDirectory() as work:
            template = os.path.join(work, "template")
            subprocess.run([sys.executable, options.make_clone, template, "--side", str(side), "--branches", "1"], check=True,
                           capture_output=True)
            bin_folder, git_runs = git_counter(work)
            # The session begins once the clone is made: its checkout is no move of the session's.
            began = int(time.time()) + 1
            time.sleep(2)
            results = {binary: [] for binary in binaries}
            for _ in range(options.rounds):
                for binary in binaries:
                    results[binary].append(one_round(binary, template, work, options.files, commits, bin_folder,
                                                     git_runs, began))
            for binary, rounds in results.items():
                wall = statistics.median(figure["wall"] for figure in rounds)
                runs = statistics.median(figure["runs"] for figure in rounds)
                findings = "/".join(sorted({str(figure["findings"]) for figure in rounds}))
                guessed = sum(figure["guessed"] for figure in rounds)
                print(f"| {scenario} | {binary} | {wall:.2f} | {runs:g} | {findings} | {guessed} of {len(rounds)} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
