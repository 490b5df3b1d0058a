#!/usr/bin/env python3
"""SIGKILLs `ravlet mcp serve` at random moments of recorded scans over real fixes, undos, branch
switches and merges, and after each kill checks the value report against a ledger kept by hand:
every fix and every reintroduction booked once, nothing lost, nothing doubled, both halves of the
report equal, no temporary file left.

Each step does one thing to a small Git project (the dead function `forgotten`, the clone group of
`total` and `subtotal`, the mutated parameter of `ship`) and commits it: fixes or brings back one
finding on the branch checked out, switches to another branch (made from this one the first time),
merges another branch in, either taking its fixes in or taking its code as it is (as a
fast-forward, a rebase or a squash would), or makes a new branch from this one and fixes or brings
back one finding there before its first scan. A project holds at most 12 branches, as many as the
ledger keeps: a new branch past that starts a new project. Then it starts a server, asks it for a recorded
`pilk_sniff` and kills it after a random delay. A second server then records a scan (booking what
the killed one did not) and answers `tolvin_report`. The killed server runs with a preloaded
library that sleeps at every open and rename of a store file, so that kills land between the
store's writes as often as within the scan; the step says where the kill landed, read from the
files it left.

The hand's ledger books as the README says: per branch, what left its code is a fix unless
another branch holds that fix; what comes back where it was fixed is a reintroduction, and ends
that fix on every branch; a new branch starts with the ledger of the branch it was made from, its
findings and its fixes, and its first scan counts what came back of those fixes, nothing else.

    bench/ledger_kills.py [--binary B] [--kills 200] [--seed 1] [--slow-ms 15] [--corpus DIR]

`--corpus` copies a real tree beside the project's package, so that the scan costs what a real
one does. Exits 1 when any step found a figure wrong.
"""

import argparse
import collections
import json
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The project the agent-server tests book fixes in: a clone, a mutated parameter and a dead function.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mcp"))
from case_runner import write  # noqa: E402
from ledger_test import CLONE_BODY, FORGOTTEN, SHIP, git, preload_library, store_path  # noqa: E402

QUIET_SHIP = 'def ship(order):\n    return report.summary(dict(order, shipped=True))\n'
DETECTORS = {"dead": "dead_code/function", "clone": "duplication", "mutated": "smells/mutated_parameter"}

SLOW_LIBRARY = r'''
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Sleeps LEDGER_SLOW_MS at each open and rename of a file of the metrics store. */
static void slow(const char* path) {
  const char* ms = getenv("LEDGER_SLOW_MS");
  if (!ms || !path || !strstr(path, "/.ravlet/local-metrics/")) return;
  long value = atol(ms);
  struct timespec pause = {value / 1000, (value % 1000) * 1000000L};
  nanosleep(&pause, 0);
}
#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))
static mode_t mode_of(int flags, va_list list) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(list, int) : 0;
}
int open(const char* path, int flags, ...) {
  va_list list; va_start(list, flags); mode_t mode = mode_of(flags, list); va_end(list);
  slow(path);
  return REAL("open", int (*)(const char*, int, ...))(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list list; va_start(list, flags); mode_t mode = mode_of(flags, list); va_end(list);
  slow(path);
  return REAL("open64", int (*)(const char*, int, ...))(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  va_list list; va_start(list, flags); mode_t mode = mode_of(flags, list); va_end(list);
  slow(path);
  return REAL("openat", int (*)(int, const char*, int, ...))(dir, path, flags, mode);
}
int rename(const char* from, const char* to) {
  slow(from);
  return REAL("rename", int (*)(const char*, const char*))(from, to);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  slow(from);
  return REAL("renameat", int (*)(int, const char*, int, const char*))(from_dir, from, to_dir, to);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  slow(from);
  return REAL("renameat2", int (*)(int, const char*, int, const char*, unsigned))(from_dir, from, to_dir, to, flags);
}
'''


def project_files(fixed):
    """The project with the findings in `fixed` fixed."""
    orders = "from shop import report\n\n\ndef total" + CLONE_BODY + "\n\n"
    orders += QUIET_SHIP if "mutated" in fixed else SHIP
    if "dead" not in fixed:
        orders += "\n\n" + FORGOTTEN
    summary = "def summary(order):\n    return str(order)\n"
    if "clone" in fixed:
        main = "from shop import orders\n\nprint(orders.total([], 0, 'eu'), orders.ship({}))\n"
        return {"shop/orders.py": orders, "shop/report.py": summary, "main.py": main}
    main = ("from shop import orders, report\n\nprint(orders.total([], 0, 'eu'), orders.ship({}), "
            "report.subtotal([], 0, 'us'))\n")
    return {"shop/orders.py": orders, "shop/report.py": summary + "\n\ndef subtotal" + CLONE_BODY, "main.py": main}


def make_project(work, corpus, name="project"):
    root = os.path.join(work, name)
    write(os.path.join(root, "shop", "__init__.py"), "")
    for path, text in project_files(set()).items():
        write(os.path.join(root, path), text)
    if corpus:
        shutil.copytree(corpus, os.path.join(root, "vendor", os.path.basename(corpus.rstrip("/"))),
                        ignore=shutil.ignore_patterns("__pycache__"))
    git(root, "init", "-q", "-b", "main")
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "start")
    return root


class Server:
    def __init__(self, binary, env=None):
        self.process = subprocess.Popen([binary, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=dict(os.environ, **(env or {})))
        self.next_id = 1

    def send(self, tool, arguments):
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": "tools/call",
                   "params": {"name": tool, "arguments": arguments}}
        self.next_id += 1
        self.process.stdin.write((json.dumps(message) + "\n").encode())
        self.process.stdin.flush()

    def answer(self, timeout=300):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if not ready:
            raise TimeoutError("no answer")
        return json.loads(self.process.stdout.readline())["result"]

    def call(self, tool, arguments):
        self.send(tool, arguments)
        result = self.answer()
        if result["isError"]:
            raise RuntimeError(result["content"][-1]["text"])
        return result["content"][-1]["text"]

    def answered(self):
        ready, _, _ = select.select([self.process.stdout], [], [], 0)
        return bool(ready)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=60)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=120)


def read_bytes(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        return b""


def where_the_kill_landed(root, ledger_before, answered):
    """Where the killed server stopped, read from what it left."""
    if answered:
        return "after the answer"
    ledger = read_bytes(store_path(root, "last-scan.json"))
    if ledger == ledger_before:
        return "before the ledger was written"
    booking = json.loads(ledger).get("booking")
    log = read_bytes(store_path(root, "events.jsonl"))
    lines = [json.loads(line) for line in log.decode().splitlines() if line.strip()]
    if booking is not None and booking["event"] not in lines:
        return "between the ledger and the log"
    totals = read_bytes(store_path(root, "totals.json"))
    if totals and json.loads(totals).get("log_bytes", len(log)) < len(log):
        return "between the log and the totals"
    return "after the store was written"


BRANCHES = ("main", "feature", "topic")
# The branches a project may hold: the ledger keeps as many.
MAX_BRANCHES = 12


def commit_files(root, fixed, message):
    for path, text in project_files(fixed).items():
        write(os.path.join(root, path), text)
    git(root, "add", "-A")
    git(root, "commit", "-q", "--allow-empty", "-m", message)


# What the hand booked of the steps this loop is about, for the summary.
TALLY = collections.Counter()


def hand_book(ledger, hand, branch, present, made_from):
    """One recorded scan of `branch` whose code holds the findings `present`, booked by hand;
    `made_from` is the branch it was made from, which a branch's first scan starts from."""
    entry = ledger.get(branch)
    if entry is None:
        start = ledger.get(made_from, {"open": set(), "fixes": set()})
        ledger[branch] = {"open": set(present), "fixes": set(start["fixes"])}
        for finding in present & start["fixes"]:
            hand["reintroduced"][finding] += 1
            TALLY["returns at a new branch's first scan"] += 1
            for each in ledger.values():
                each["fixes"].discard(finding)
        return
    for finding in present & entry["fixes"]:
        hand["reintroduced"][finding] += 1
        for each in ledger.values():
            each["fixes"].discard(finding)
    for finding in entry["open"] - present:
        if not any(finding in other["fixes"] for name, other in ledger.items() if name != branch):
            if hand["reintroduced"][finding]:
                TALLY["fixes of a finding that had come back"] += 1
            hand["resolved"][finding] += 1
        entry["fixes"].add(finding)
    entry["open"] = set(present)


def counts(section):
    return {detector: entry["count"] for detector, entry in section.items() if entry["count"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(__file__), "..", "build", "release",
                                                         "ravlet"))
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--slow-ms", type=int, default=15)
    parser.add_argument("--corpus")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    rng = random.Random(options.seed)

    with tempfile.TemporaryDirectory() as work:
        library = preload_library(work, "slow_store", SLOW_LIBRARY)
        slow = {"LEDGER_SLOW_MS": str(options.slow_ms), "LD_PRELOAD": library}
        root = make_project(work, options.corpus)
        sniff = {"path": root, "diff": False, "record": True}

        first = Server(binary)
        first.call("pilk_sniff", sniff)
        first.close()
        # How long a recorded scan takes a slowed server from its start: the kills fall within it.
        durations = []
        for _ in range(3):
            timed = Server(binary, slow)
            started = time.monotonic()
            timed.call("pilk_sniff", sniff)
            durations.append(time.monotonic() - started)
            timed.close()
        window = max(durations) * 1.1

        projects = 1
        branches = {"main": set()}  # each branch's fixed findings, as committed
        made_from = {}  # each branch made from another: that one
        current = "main"
        ledger = {"main": {"open": set(DETECTORS), "fixes": set()}}
        hand = {"resolved": collections.Counter(), "reintroduced": collections.Counter()}
        # What the projects before this one booked, by hand.
        earlier = {"resolved": 0, "reintroduced": 0}
        kinds = collections.Counter()
        landed = collections.Counter()
        wrong = []
        started = time.monotonic()
        for step in range(1, options.kills + 1):
            others = sorted(name for name in branches if name != current)
            kind = rng.choices(["fix or undo", "switch", "merge", "new branch"], weights=[6, 2, 2, 3])[0]
            if kind == "merge" and not others:
                kind = "fix or undo"
            kinds[kind] += 1
            if kind == "new branch" and len(branches) >= MAX_BRANCHES:
                # The ledger would let the least recently scanned branch go: a new project instead.
                for counted in earlier:
                    earlier[counted] += sum(hand[counted].values())
                projects += 1
                root = make_project(work, options.corpus, f"project{projects}")
                sniff = {"path": root, "diff": False, "record": True}
                first = Server(binary)
                first.call("pilk_sniff", sniff)
                first.close()
                branches, made_from, current = {"main": set()}, {}, "main"
                ledger = {"main": {"open": set(DETECTORS), "fixes": set()}}
                hand = {"resolved": collections.Counter(), "reintroduced": collections.Counter()}
            if kind == "fix or undo":
                branches[current] ^= {rng.choice(sorted(DETECTORS))}
                commit_files(root, branches[current], "fix or undo")
            elif kind == "switch":
                targets = set(branches) if len(branches) >= MAX_BRANCHES else set(branches) | set(BRANCHES)
                target = rng.choice(sorted(targets - {current}))
                if target in branches:
                    git(root, "checkout", "-q", target)
                else:
                    git(root, "checkout", "-q", "-b", target)
                    branches[target] = set(branches[current])
                    made_from[target] = current
                current = target
            elif kind == "merge":
                other = rng.choice(others)
                git(root, "merge", "-q", "--no-ff", "--no-commit", "-s", "ours", other)
                if rng.random() < 0.5:
                    branches[current] = branches[current] | branches[other]
                else:
                    branches[current] = set(branches[other])
                commit_files(root, branches[current], f"merge {other}")
            else:
                # Made from this branch, and one finding fixed or brought back before its first scan.
                target = f"b{len(branches)}"
                git(root, "checkout", "-q", "-b", target)
                branches[target] = branches[current] ^ {rng.choice(sorted(DETECTORS))}
                made_from[target] = current
                current = target
                commit_files(root, branches[current], "fix or undo on a new branch")
            hand_book(ledger, hand, current, set(DETECTORS) - branches[current], made_from.get(current))

            ledger_before = read_bytes(store_path(root, "last-scan.json"))
            killed = Server(binary, slow)
            killed.send("pilk_sniff", sniff)
            time.sleep(rng.uniform(0, window))
            answered = killed.answered()
            killed.kill()
            landed[where_the_kill_landed(root, ledger_before, answered)] += 1

            after = Server(binary)
            after.call("pilk_sniff", sniff)
            report = json.loads(after.call("tolvin_report", {"path": root}))
            after.close()
            got = (counts(report["all_time"]["resolved_by_detector"]),
                   counts(report["all_time"]["reintroduced_by_detector"]))
            want = ({DETECTORS[name]: number for name, number in hand["resolved"].items() if number},
                    {DETECTORS[name]: number for name, number in hand["reintroduced"].items() if number})
            recent = report["recent_30d"]
            problems = []
            if got != want:
                problems.append(f"{kind} on {current}: booked {got}, by hand {want}")
            if (report["mean_resolution_days"], report["fix_reintroductions_by_detector"]) != (
                    recent["mean_resolution_days"], recent["fix_reintroductions_by_detector"]):
                problems.append("all_time and recent_30d differ")
            left = [name for name in os.listdir(os.path.dirname(store_path(root, "x"))) if name.endswith(".tmp")]
            if left:
                problems.append(f"left behind: {left}")
            if problems:
                wrong.append((step, problems))
                print(f"step {step}: " + "; ".join(problems), flush=True)
                # Go on from what the store says, so that one fault is reported once.
                names = {detector: name for name, detector in DETECTORS.items()}
                hand = {"resolved": collections.Counter({names[key]: value for key, value in got[0].items()}),
                        "reintroduced": collections.Counter({names[key]: value for key, value in got[1].items()})}

        print(f"{options.kills} kills in {time.monotonic() - started:.0f} s, each within {window:.2f} s of the "
              f"call's start ({options.slow_ms} ms at each open and rename of a store file)")
        print("steps: " + ", ".join(f"{number} {kind}" for kind, number in kinds.most_common()))
        for place, number in landed.most_common():
            print(f"  {number:4d} {place}")
        print(", ".join(f"{number} {what}" for what, number in sorted(TALLY.items())))
        print(f"{projects} project(s); fixes {earlier['resolved'] + sum(hand['resolved'].values())}, "
              f"reintroductions {earlier['reintroduced'] + sum(hand['reintroduced'].values())}; "
              f"steps with a wrong figure: {len(wrong)}")
        return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
