#!/usr/bin/env python3
"""The memory of the syntax trees, through the real binary, under an address-space limit that each
run sets for itself: modules that fit one at a time but not all at once, on every thread count the
machine has (the data-parallel pool takes as many threads as the process may use processors); a
module whose tree does not fit at all, on every road that parses it; and modules whose trees are
small though building them asks for far more than they keep."""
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


class Project(CycleRepository):
    """The cycle repository with `extra` beside it."""

    def __init__(self, extra):
        super().__init__("ravlet-parse-memory-", files=extra)

    def ravlet(self, limit, *args):
        done = subprocess.run([BINARY, *args], cwd=self.root, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=900, preexec_fn=limit)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def serve(self, limit, calls):
        """The agent server's answers to `calls` pilk_sniff calls of the project, and its status."""
        server = subprocess.Popen([BINARY, "mcp", "serve"], env={**self.env, "RAVLET_ANALYSIS_CACHE": "1"},
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  preexec_fn=limit)
        answers = []
        try:
            for number in range(1, calls + 1):
                message = {"jsonrpc": "2.0", "id": number, "method": "tools/call",
                           "params": {"name": "pilk_sniff",
                                      "arguments": {"path": self.root, "record": False, "diff": False}}}
                server.stdin.write(json.dumps(message).encode() + b"\n")
                server.stdin.flush()
                answers.append(json.loads(server.stdout.readline() or b"null"))
        except BrokenPipeError:
            answers.append(None)
        finally:
            try:
                server.stdin.close()
            except BrokenPipeError:
                pass
            status = server.wait(timeout=300)
        return answers, status


def cycle_modules(report):
    return sorted({edge["from_module"] for cycle in report["cycles"] for edge in cycle["edges"]})


def report_of(status, out):
    return json.loads(out) if status == 0 and out else {"meta": {}, "cycles": []}


def sniffed_report(answer):
    text = ((answer or {}).get("result") or {}).get("content", [{}])[0].get("text")
    return json.loads(text) if text else {"cycles": []}


# Each module alone takes some 460 MB of tree, under the limit of one file; four at once took more
# than the 2.5 GB the scans may use here, and tree-sitter's refused allocation aborted the process.
def test_modules_that_fit_one_at_a_time_give_one_report_on_every_thread_count():
    project = Project({f"tables/t{digit}.py": list_module(digit, 400_000) for digit in range(1, 9)})
    try:
        available = sorted(os.sched_getaffinity(0))
        reports = {}
        for threads in (1, 2, 4, 8):
            if threads > len(available):
                continue
            status, out, err = project.ravlet(limited(2_500_000_000, available[:threads]), "pilk", "--json", "--all", ".")
            check(f"{threads} threads: status", (status, err), (0, ""))
            reports[threads] = report_of(status, out)
        for threads, report in reports.items():
            check(f"{threads} threads: every module", report["meta"].get("analyzed_files"), 12)
            check(f"{threads} threads: the same report as on one", report, reports[1])
        check("the cycle beside them", cycle_modules(reports[1]), ["pkg.a", "pkg.b"])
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


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
