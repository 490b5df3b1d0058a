#!/usr/bin/env python3
"""A scan root that is itself a package finds the same however it is typed: from inside it as "."
or from a folder below it as "..", relative from beside it, or by its absolute path. The package
keeps its own name in every module name, so its imports resolve and its cycle and dead code show."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, pilk_report, report_findings, run_script  # noqa: E402

BINARY = ""
FIXTURES = ""

EXPECTED = {
    "cycles": [["app.b -> app.a b.py:1", "app.a -> app.b a.py:1"]],
    "dead_code": ["app.b::unused b.py:8 High", "app.a::run a.py:4 Medium"],
    "duplication": [["export.py:1-11", "report.py:1-11"]],
    "smells": ["mutated_parameter legacy.py:1 remember"],
}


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
            check(f"{typed!r} in {os.path.relpath(cwd, work)}",
                  report_findings(pilk_report(BINARY, cwd, typed), typed), EXPECTED)


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", "fixtures"))
