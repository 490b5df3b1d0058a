#!/usr/bin/env python3
"""`init` and `tolvin report` on files of millions of numbers under a memory limit: each rewrites
its file, or ends with an error and leaves the file as it was; none aborts. A scan under every
limit of a wide range leaves out a module whose parse finds no memory, and never aborts. Every run
has a memory limit, so a reader without bound fails at once instead of taking the machine's
memory."""
import json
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


def run(args, cwd, home, limit, processors=None):
    """Status and standard error; with `processors`, standard output too, and the run may use those
    processors only."""
    env = {key: value for key, value in os.environ.items() if not key.startswith("RAVLET_")}
    env.update(HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8")

    def start():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        if processors:
            os.sched_setaffinity(0, processors)

    done = subprocess.run([BINARY, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=240, preexec_fn=start)
    if processors:
        return done.returncode, done.stdout.decode(), done.stderr.decode()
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


# A list of 1.9 million comment lines: at its closing bracket tree-sitter gathers them in one array
# that grows to 24 MiB, so under some limits the system refuses a block larger than what any
# reserve held back, and tree-sitter cannot be told of a refusal. Whatever the limit, the module is
# parsed or left out with its diagnostic, and the rest of the project is reported.
def test_a_scan_never_aborts_whatever_its_memory_limit():
    with tempfile.TemporaryDirectory() as folder:
        write(os.path.join(folder, "pkg", "__init__.py"), "")
        write(os.path.join(folder, "pkg", "a.py"), "import pkg.b\n")
        write(os.path.join(folder, "pkg", "b.py"), "import pkg.a\n")
        write(os.path.join(folder, "notes.py"), "NOTES = [\n" + "#\n" * 1_900_000 + "]\n")
        one_processor = sorted(os.sched_getaffinity(0))[:1]
        for megabytes in range(440, 641, 8):
            status, out, err = run(["pilk", "--json", "."], folder, folder, megabytes * 1_000_000, one_processor)
            label = f"limit {megabytes} MB"
            check(f"{label}: status", status, 0)
            check(f"{label}: parsed or left out", err in ("", "[ravlet] parse: ./notes.py: parsing ./notes.py: out of memory\n"),
                  True)
            cycles = json.loads(out)["cycles"] if status == 0 and out else []
            check(f"{label}: the rest", [sorted(cycle["modules"]) for cycle in cycles], [["pkg.a", "pkg.b"]])


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
