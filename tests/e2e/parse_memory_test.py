#!/usr/bin/env python3
"""The memory of the syntax trees, through the real binary, under an address-space limit that each
run sets for itself: modules that fit one at a time but not all at once, and modules on either side
of the tree limit, on every thread count the machine has (the data-parallel pool takes as many
threads as the process may use processors); modules whose parses stop for memory and are parsed
again alone; a module whose tree does not fit at all, on every road that parses it; modules whose
trees are small though building them asks for far more than they keep; and an agent server whose
memory stays where its first scan put it."""
import json
import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import CycleRepository, check, run_script, write  # noqa: E402

BINARY = ""


def limited(address_space, processors):
    def start():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        os.sched_setaffinity(0, processors)
    return start


def list_module(digit, repeats):
    """A generated table that is one list literal: some 380 bytes of tree per element."""
    return "DATA = [" + f"{digit},{digit},{digit}, " * repeats + "]\n"


def calls_module(digit, size):
    """`size` bytes of calls, one a line: some 100 bytes of tree per byte."""
    line = f'print("hello{digit}", x{digit}, y{digit})\n'
    return line * (size // len(line))


# Tables on either side of the tree limit: tree-sitter asks for 368 bytes of tree for each element,
# so the first holds 530 MB and the second 541 MB, against 512 MiB (537 MB).
UNDER_THE_LIMIT = "TABLE = [" + "8," * 1_440_000 + "]\n"
OVER_THE_LIMIT = "TABLE = [" + "9," * 1_470_000 + "]\n"
OVER = "./edge/over.py"
OVER_MESSAGE = f"parsing {OVER}: source of 2940011 bytes needs a syntax tree over 512 MiB; skipping (DoS guard)"


class Project(CycleRepository):
    """The cycle repository with `extra` beside it."""

    def __init__(self, extra):
        super().__init__("ravlet-parse-memory-", files=extra)

    def ravlet(self, limit, *args):
        done = subprocess.run([BINARY, *args], cwd=self.root, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=900, preexec_fn=limit)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def serve(self, limit, calls, cache=True, peaks=None):
        """The agent server's answers to `calls` pilk_sniff calls of the project, and its status.
        With `peaks`, the most address space the server has taken, in bytes, is added to it after
        each answer."""
        env = {**self.env, "RAVLET_ANALYSIS_CACHE": "1" if cache else "0"}
        server = subprocess.Popen([BINARY, "mcp", "serve"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, preexec_fn=limit)
        answers = []
        try:
            for number in range(1, calls + 1):
                message = {"jsonrpc": "2.0", "id": number, "method": "tools/call",
                           "params": {"name": "pilk_sniff",
                                      "arguments": {"path": self.root, "record": False, "diff": False}}}
                server.stdin.write(json.dumps(message).encode() + b"\n")
                server.stdin.flush()
                answers.append(json.loads(server.stdout.readline() or b"null"))
                if peaks is not None:
                    peaks.append(address_space_peak(server.pid))
        except BrokenPipeError:
            answers.append(None)
        finally:
            try:
                server.stdin.close()
            except BrokenPipeError:
                pass
            status = server.wait(timeout=300)
        return answers, status


def address_space_peak(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmPeak:"):
                return int(line.split()[1]) * 1024
    return 0


def cycle_modules(report):
    return sorted({edge["from_module"] for cycle in report["cycles"] for edge in cycle["edges"]})


def report_of(status, out):
    return json.loads(out) if status == 0 and out else {"meta": {}, "cycles": []}


def sniffed_report(answer):
    text = ((answer or {}).get("result") or {}).get("content", [{}])[0].get("text")
    return json.loads(text) if text else {"cycles": []}


# Each module alone takes some 460 MB of tree, under the limit of one file; four at once took more
# than the 2.5 GB the scans may use here, and tree-sitter's refused allocation aborted the process.
# Beside them, whether a table near the tree limit is over it is a property of the table: counted
# by what the allocator handed out, it was over or under as the thread count had it.
def test_modules_that_fit_one_at_a_time_give_one_report_on_every_thread_count():
    tables = {f"tables/t{digit}.py": list_module(digit, 400_000) for digit in range(1, 9)}
    project = Project({**tables, "edge/under.py": UNDER_THE_LIMIT, "edge/over.py": OVER_THE_LIMIT})
    try:
        available = sorted(os.sched_getaffinity(0))
        reports = {}
        for threads in (1, 2, 4, 8):
            if threads > len(available):
                continue
            status, out, err = project.ravlet(limited(2_500_000_000, available[:threads]), "pilk", "--json", "--all", ".")
            check(f"{threads} threads: status", (status, err), (0, f"[ravlet] parse: {OVER}: {OVER_MESSAGE}\n"))
            reports[threads] = report_of(status, out)
        for threads, report in reports.items():
            check(f"{threads} threads: every module under the limit", report["meta"].get("analyzed_files"), 13)
            check(f"{threads} threads: the one over it", report["meta"].get("issues"),
                  [{"stage": "parse", "file": OVER, "message": OVER_MESSAGE}])
            check(f"{threads} threads: the same report as on one", report, reports[1])
        check("the cycle beside them", cycle_modules(reports[1]), ["pkg.a", "pkg.b"])
    finally:
        project.close()


# One module alone holds some 250 MB of tree; under this limit four parses at once do not fit. The
# parses that stopped for memory gave their trees back, and each, parsed again alone, gets that
# memory: the workers' own heaps kept it, and four or five of the six were left out.
def test_parses_stopped_for_memory_get_it_back_when_parsed_again_alone():
    project = Project({f"calls/m{digit}.py": calls_module(digit, 2_300_000) for digit in range(1, 7)})
    try:
        processors = sorted(os.sched_getaffinity(0))[:4]
        status, out, err = project.ravlet(limited(900_000_000, processors), "pilk", "--json", "--all", ".")
        check(f"{len(processors)} threads: status", (status, err), (0, ""))
        check(f"{len(processors)} threads: every module", report_of(status, out)["meta"].get("analyzed_files"), 10)
    finally:
        project.close()


BIG = "./big.py"
BIG_OUT_OF_MEMORY = "parsing ./big.py: out of memory"


# A tree within the limit of one file that the memory left to the process cannot hold: the file is
# left out with its diagnostic wherever it is parsed, and the rest is reported.
def test_a_tree_that_memory_cannot_hold_is_that_files_diagnostic_on_every_road():
    big = "import importlib\nimportlib.import_module('pkg.b')\nDATA = [" + "1, " * 933_000 + "]\n"
    project = Project({"big.py": big})
    try:
        one_processor = limited(400_000_000, sorted(os.sched_getaffinity(0))[:1])
        for command in (["pilk"], ["pilk", "sniff"]):
            status, out, err = project.ravlet(one_processor, *command, "--json", "--all", ".")
            check(f"{' '.join(command)}: status", status, 0)
            report = report_of(status, out)
            check(f"{' '.join(command)}: the file's diagnostic", report["meta"].get("issues"),
                  [{"stage": "parse", "file": BIG, "message": BIG_OUT_OF_MEMORY}])
            check(f"{' '.join(command)}: the rest", cycle_modules(report), ["pkg.a", "pkg.b"])

        write(os.path.join(project.root, "pkg", "b.py"), "import pkg.a\nX = 1\n")
        status, out, err = project.ravlet(one_processor, "kestrove", "--plan", "--json", ".")
        check("kestrove: status", (status, err), (0, ""))
        plan = json.loads(out) if status == 0 else {}
        check("kestrove: an unparsed file could hide an affected test",
              (plan.get("full_suite"), plan.get("fallback_reasons")),
              (True, ["incomplete parsing could hide an affected test"]))

        answers, status = project.serve(one_processor, 2)
        for number, answer in enumerate(answers, 1):
            check(f"pilk_sniff {number}: answered", (answer or {}).get("error"), None)
            check(f"pilk_sniff {number}: the rest", cycle_modules(sniffed_report(answer)), ["pkg.a", "pkg.b"])
        check("server status", status, 0)
    finally:
        project.close()


# Building these trees asks the allocator for far more than they keep (610 MB for a 361 MB tree,
# 808 MB for one of 1 MB): they are within the limit of one file.
def test_trees_are_limited_by_what_they_hold():
    calls = 'print("hello", x, y)\n' * 166_667
    project = Project({"calls.py": calls, "execs.py": "exec print " * 5_000})
    try:
        status, out, err = project.ravlet(limited(2_000_000_000, sorted(os.sched_getaffinity(0))[:2]),
                                          "pilk", "--json", "--all", ".")
        check("status", (status, err), (0, ""))
        report = report_of(status, out)
        check("every file parsed", (report["meta"].get("analyzed_files"), report["meta"].get("issues")), (6, None))
    finally:
        project.close()


# Scans on ever more of the server's threads gave each of them a heap of its own, each holding
# 64 MiB of address space, so every call took more than the last, and under a limit a later call
# ran out. Ten identical calls stay within a little of what the first took.
def test_the_agent_server_holds_what_its_first_scan_took():
    modules = {f"app/m{index}.py": "".join(
        f"def f{index}_{number}(a, b):\n    if a > b:\n        return [a, b, {number}]\n    return {{'k': a}}\n\n"
        for number in range(40)) for index in range(200)}
    project = Project({"app/__init__.py": "", **modules})
    try:
        peaks = []
        answers, status = project.serve(limited(4_000_000_000, sorted(os.sched_getaffinity(0))[:4]), 10, cache=False,
                                        peaks=peaks)
        for number, answer in enumerate(answers, 1):
            check(f"call {number}: the cycle", cycle_modules(sniffed_report(answer)), ["pkg.a", "pkg.b"])
        check("server status", status, 0)
        check(f"address space after each call, MiB, within 128 MiB of the first ({[peak >> 20 for peak in peaks]})",
              max(peaks) - peaks[0] <= 128 << 20, True)
    finally:
        project.close()


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
