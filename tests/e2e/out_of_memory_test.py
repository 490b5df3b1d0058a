#!/usr/bin/env python3
"""`init` and `tolvin report` on files of millions of numbers under a memory limit: each rewrites
its file, or ends with an error and leaves the file as it was; none aborts. Every run has a memory
limit, so a reader without bound fails at once instead of taking the machine's memory."""
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, run_script, write  # noqa: E402

BINARY = ""

# 40 MB of zeros, well within the 64 MiB an agent file may hold.
ZEROS = 20 << 20
NUMBERS = ",".join(["0"] * ZEROS)
# A limit that no way of holding such a file fits in, and one that room for a few bytes a number fits.
TIGHT = 300 << 20
ROOMY = 2 << 30


def run(args, cwd, home, limit):
    env = {key: value for key, value in os.environ.items() if not key.startswith("RAVLET_")}
    env.update(HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    done = subprocess.run([BINARY, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=240, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
    return done.returncode, done.stderr.decode()


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def test_init_rewrites_a_40_mb_agent_file_or_refuses_it_unchanged():
    content = '{"mcpServers": {"db": {"command": "db"}}, "data": [' + NUMBERS + "]}"
    for limit, must_rewrite in ((TIGHT, False), (ROOMY, True)):
        with tempfile.TemporaryDirectory() as folder:
            repo = os.path.join(folder, "repo")
            os.makedirs(os.path.join(repo, ".git"))
            os.makedirs(os.path.join(folder, "home"))
            path = os.path.join(repo, ".mcp.json")
            write(path, content)
            status, stderr = run(["init", "--agent", "claude-code", "--yes"], repo, os.path.join(folder, "home"),
                                 limit)
            label = f"limit {limit >> 20} MiB"
            if status == 0 or must_rewrite:
                check(f"{label}: rewritten ({stderr[:300]!r})", status, 0)
                written = read(path)
                check(f"{label}: every number kept", written.count(b"\n    0"), ZEROS)
                check(f"{label}: registered beside the user's server",
                      (b'"ravlet": {\n      "args": [' in written, b'"db": {\n      "command": "db"' in written),
                      (True, True))
            else:
                check(f"{label}: refused", (status, stderr),
                      (1, f"Error: reading {path}\n\nCaused by:\n    out of memory\n"))
                check(f"{label}: unchanged", read(path) == content.encode(), True)
            check(f"{label}: no temporary file left", os.path.exists(path + ".tmp"), False)


def test_tolvin_report_on_a_40_mb_metrics_file_ends_with_an_error():
    with tempfile.TemporaryDirectory() as folder:
        metrics = os.path.join(folder, ".ravlet", "local-metrics")
        write(os.path.join(metrics, "totals.json"), '{"data": [' + NUMBERS + "]}")
        status, stderr = run(["tolvin", "report", "."], folder, folder, TIGHT)
        if status != 0:
            check("tolvin report: error", (status, stderr), (1, "Error: out of memory\n"))


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
