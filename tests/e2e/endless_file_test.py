#!/usr/bin/env python3
"""A committed link to a file that reports size 0 and never ends (/proc/self/pagemap): the command
line scan, the test selection and the agent server each read it no further than the input limit,
report it as that one file's problem and the rest of the repository as usual. Every run has a
memory limit, so a reader without bound fails at once instead of taking the machine's memory."""
import json
import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import CycleRepository, check, run_script, write  # noqa: E402

BINARY = ""

# Far above what these scans need, and far below what a read to the end of the link would take.
MEMORY_LIMIT = 2 << 30

ENDLESS_READ = "reading ./pkg/x.py: input exceeds the limit of 128 MiB (134217728 bytes)"


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


class Repository(CycleRepository):
    """The cycle repository with the committed link."""

    def __init__(self):
        super().__init__("ravlet-endless-", links={"pkg/x.py": "/proc/self/pagemap"})

    def ravlet(self, *args):
        done = subprocess.run([BINARY, *args], cwd=self.root, env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=240, preexec_fn=limit_memory)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def sniff(self):
        """One pilk_sniff of the agent server, and how the server ended."""
        server = subprocess.Popen([BINARY, "mcp", "serve"], env=self.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, preexec_fn=limit_memory)
        message = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                   "params": {"name": "pilk_sniff", "arguments": {"path": self.root, "record": False, "diff": False}}}
        try:
            server.stdin.write(json.dumps(message).encode() + b"\n")
            server.stdin.flush()
            response = json.loads(server.stdout.readline() or b"null")
        finally:
            server.stdin.close()
            status = server.wait(timeout=240)
        return response, status


def cycle_modules(report):
    return sorted({edge["from_module"] for cycle in report["cycles"] for edge in cycle["edges"]})


def test_every_command_reads_the_endless_file_to_the_limit_and_reports_the_rest():
    repository = Repository()
    try:
        status, out, err = repository.ravlet("pilk", "--json", "--all", ".")
        check("pilk: status", (status, err.count("std::bad_alloc")), (0, 0))
        report = json.loads(out) if status == 0 else {"meta": {}, "cycles": []}
        check("pilk: the file's problem", report["meta"].get("issues"),
              [{"stage": "parse", "file": "./pkg/x.py", "message": ENDLESS_READ}])
        check("pilk: the rest's findings", cycle_modules(report), ["pkg.a", "pkg.b"])

        response, status = repository.sniff()
        text = (response or {}).get("result", {}).get("content", [{}])[0].get("text")
        check("pilk_sniff: answer", (response or {}).get("error"), None)
        report = json.loads(text) if text else {"cycles": []}
        check("pilk_sniff: the rest's findings", cycle_modules(report), ["pkg.a", "pkg.b"])
        check("pilk_sniff: server status", status, 0)

        write(os.path.join(repository.root, "pkg", "b.py"), "import pkg.a\nX = 1\n")
        status, out, err = repository.ravlet("kestrove", "--plan", ".")
        check("kestrove --plan: status", (status, err.count("std::bad_alloc")), (0, 0))
        check("kestrove --plan: the test is selected", "test_a.py" in out, True)
    finally:
        repository.close()


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
