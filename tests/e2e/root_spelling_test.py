#!/usr/bin/env python3
"""A scan root that is itself a package finds the same however it is typed: from inside it as "."
or from a folder below it as "..", relative from beside it, or by its absolute path. The package
keeps its own name in every module name, so its imports resolve and its cycle and dead code show."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, failures, run_script  # noqa: E402

BINARY = ""
FIXTURES = ""

EXPECTED = {
    "cycles": [["app.b -> app.a b.py:1", "app.a -> app.b a.py:1"]],
    "dead_code": ["app.b::unused b.py:8 High", "app.a::run a.py:4 Medium"],
    "duplication": [["export.py:1-11", "report.py:1-11"]],
    "smells": ["mutated_parameter legacy.py:1 remember"],
}


def below(path, root):
    """The finding's path with the root as the scan spelled it taken off."""
    prefix = root.rstrip("/") + "/"
    for start in (prefix, prefix.replace("/./", "/")):
        if path.startswith(start):
            return path[len(start):]
    return path


def findings(report, root):
    return {
        "cycles": [[f"{edge['from_module']} -> {edge['to_module']} {below(edge['file'], root)}:{edge['line']}"
                    for edge in cycle["edges"]] for cycle in report["cycles"]],
        "dead_code": [f"{item['module']}::{item['symbol']} {below(item['file'], root)}:{item['line']} "
                      f"{item['confidence']}" for item in report["dead_code"]],
        "duplication": [[f"{below(copy['file'], root)}:{copy['start_row']}-{copy['end_row']}"
                         for copy in group["occurrences"]] for group in report["duplication"]],
        "smells": [f"{item['kind']} {below(item['file'], root)}:{item['line']} {item['symbol']}"
                   for item in report["smells"]],
    }


def scan(cwd, root):
    completed = subprocess.run([BINARY, "pilk", "--json", "--all", root], cwd=cwd, capture_output=True, timeout=120)
    if completed.returncode != 0 or completed.stderr:
        failures.append(f"pilk {root} in {cwd}: status {completed.returncode}, {completed.stderr.decode()!r}")
        return {"cycles": [], "dead_code": [], "duplication": [], "smells": []}
    return json.loads(completed.stdout)


def test_every_spelling_of_a_package_root_finds_the_same():
    with tempfile.TemporaryDirectory() as work:
        parent = os.path.join(os.path.realpath(work), "x")
        app = os.path.join(parent, "app")
        shutil.copytree(os.path.join(FIXTURES, "root_package", "app"), app)
        os.makedirs(os.path.join(parent, "other"))
        spellings = [
            (parent, app),
            (parent, app + "/"),
            (app, "."),
            (app, "./"),
            (os.path.join(app, "notes"), ".."),
            (parent, "app"),
            (parent, "app/"),
            (parent, "app/."),
            (parent, "./app"),
            (parent, "app/notes/.."),
            (os.path.join(parent, "other"), "../app"),
        ]
        for cwd, typed in spellings:
            check(f"{typed!r} in {os.path.relpath(cwd, work)}", findings(scan(cwd, typed), typed), EXPECTED)


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", "fixtures"))
