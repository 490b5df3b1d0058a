#!/usr/bin/env python3
"""Packages nested hundreds deep, each folder with its own setup.py: the search for each folder's
source root, and the search for the name earlier versions gave its modules, climb through the same
ancestors with paths as long as the depth. The command line scan and one gate call each ask the
file system's probes no more than a few times what the tree's paths hold (the "[timing]
graph-roots" and "[timing] earlier-names" lines count the questions and the bytes of their paths),
and name the modules from above the topmost package. The server runs on two processors, so that
the searches that race for the same folders stay few and the count stays a count of the work."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import call_tool, check, run_script, write  # noqa: E402

BINARY = ""

DEPTH = 400
# The bytes the probes may be asked about, per byte of the tree's file paths. One search per
# folder asks a handful of questions of its own folder; a search that climbed every level above
# it again, as each did before, asks about a hundred times the tree at this depth.
BYTES_PER_TREE_BYTE = 32
WORK_LINE = r"^\[timing\] {} questions=(\d+) path-bytes=(\d+)$"
SEARCHES = ("graph-roots", "earlier-names")


def two_processors():
    allowed = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, allowed[:2])


def nested_tree(top):
    """The tree below `top`, and the bytes of its file paths as the scan spells them."""
    files = []
    folder = os.path.join(top, "grid")
    for depth in range(DEPTH + 1):
        if depth > 0:
            folder = os.path.join(folder, "p")
        files.append(os.path.join(folder, "__init__.py"))
        files.append(os.path.join(folder, "setup.py"))
    os.makedirs(folder)
    for path in files:
        write(path, "")
    # The top package imports the deepest module by its absolute name, as numpy imports its own.
    write(files[0], f"from grid{'.p' * DEPTH}.deep import helper\n\nhelper()\n")
    files.append(os.path.join(folder, "deep.py"))
    write(files[-1], "def helper():\n    return 1\n\n\ndef stale():\n    return 1\n")
    return files, sum(len(path.encode()) for path in files)


def search_work(errors, search):
    return [(int(questions), int(path_bytes))
            for questions, path_bytes in re.findall(WORK_LINE.format(search), errors, re.M)]


def test_a_deep_nesting_costs_what_its_paths_hold():
    work = os.path.realpath(tempfile.mkdtemp(prefix="ravlet-nested-"))
    try:
        root = os.path.join(work, "repo")
        files, tree_bytes = nested_tree(root)
        deep_module = "grid" + ".p" * DEPTH + ".deep"
        env = dict(os.environ, RAVLET_TIMING="1")

        done = subprocess.run([BINARY, "pilk", "--json", "--dead-code", root], env=env, capture_output=True,
                              timeout=600, preexec_fn=two_processors)
        check("pilk: status", done.returncode, 0)
        report = json.loads(done.stdout or b"{}")
        check("pilk: the deep module named from above the top package",
              [finding["module"] for finding in report.get("dead_code", [])], [deep_module])
        for search in SEARCHES:
            work_done = search_work(done.stderr.decode(), search)
            check(f"pilk: one {search} search", len(work_done), 1)
            for questions, path_bytes in work_done:
                check(f"pilk: {search} questions, and the files", (questions <= 8 * len(files), questions,
                      len(files)), (True, questions, len(files)))
                check(f"pilk: {search} bytes asked, and the tree's", (path_bytes <= BYTES_PER_TREE_BYTE * tree_bytes,
                      path_bytes, tree_bytes), (True, path_bytes, tree_bytes))

        transcript = os.path.join(work, "transcript.jsonl")
        write(transcript, json.dumps({"type": "assistant", "message": {"content": [
            {"type": "tool_use", "name": "Write", "input": {"file_path": files[-1], "content": "..."}}]}}) + "\n")
        server = subprocess.Popen([BINARY, "mcp", "serve"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, preexec_fn=two_processors)
        try:
            answer = call_tool(server, 1, "pilk_gate",
                               {"path": root, "session_id": "s", "transcript_path": transcript}, timeout=600)
        finally:
            server.stdin.close()
            server.wait(timeout=600)
            errors = server.stderr.read().decode()
            server.stdout.close()
            server.stderr.close()
        decision = json.loads(answer["result"]["content"][0]["text"]) if answer else {}
        check("gate: blocks on the deep module", f"dead_code/function {deep_module}::stale" in
              decision.get("reason", ""), True)
        for search in SEARCHES:
            work_done = search_work(errors, search)
            check(f"gate: a {search} search", len(work_done) >= 1, True)
            for questions, path_bytes in work_done:
                check(f"gate: {search} questions, and the files", (questions <= 8 * len(files), questions,
                      len(files)), (True, questions, len(files)))
                check(f"gate: {search} bytes asked, and the tree's", (path_bytes <= BYTES_PER_TREE_BYTE * tree_bytes,
                      path_bytes, tree_bytes), (True, path_bytes, tree_bytes))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
