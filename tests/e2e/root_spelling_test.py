#!/usr/bin/env python3
"""A scan root that is itself a package finds the same however it is typed: from inside it as "."
or from a folder below it as "..", relative from beside it, by its absolute path, or through a
link. The package keeps its own name in every module name, so its imports resolve and its cycle
and dead code show."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, pilk_report, report_findings, run_script, write  # noqa: E402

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


# A checkout whose top folder is itself a package, reached through a link of another name: the
# modules take the name of the folder the link leads to, as they do from inside it, where the
# working folder is always the real one. `kestrove` follows imports by module name, so through the
# link it selects what the real path does.
def test_a_package_reached_through_a_link_is_named_after_its_folder():
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        app = os.path.join(work, "x", "app")
        shutil.copytree(os.path.join(FIXTURES, "root_package", "app"), app)
        link = os.path.join(work, "link")
        os.symlink(app, link)
        for cwd, typed in [(work, "link"), (work, link), (work, "link/"), (work, "./link/."), (link, "."),
                           (os.path.join(link, "notes"), ".."), (os.path.join(work, "x"), "../link")]:
            check(f"{typed!r} in {os.path.relpath(cwd, work)}",
                  report_findings(pilk_report(BINARY, cwd, typed), typed), EXPECTED)

        plug = os.path.join(work, "plug")
        write(os.path.join(plug, "__init__.py"), "")
        write(os.path.join(plug, "util.py"), "def value():\n    return 1\n")
        write(os.path.join(plug, "tests", "test_util.py"),
              "from plug.util import value\n\n\ndef test_value():\n    assert value() == 1\n")
        write(os.path.join(plug, "tests", "test_other.py"), "def test_nothing():\n    pass\n")
        git = ["git", "-c", "user.name=t", "-c", "user.email=t@example.invalid", "-c", "commit.gpgsign=false"]
        for args in (["init", "-q", "-b", "main"], ["add", "-A"], ["commit", "-q", "-m", "base"]):
            subprocess.run(git + args, cwd=plug, check=True, capture_output=True, timeout=60)
        plug_link = os.path.join(work, "plug-link")
        os.symlink(plug, plug_link)
        for root in (plug, plug_link):
            done = subprocess.run([BINARY, "kestrove", "--changed-file", "util.py", "--json", root], cwd=root,
                                  capture_output=True, timeout=120)
            name = f"kestrove in {os.path.basename(root)}"
            check(f"{name}: status and standard error", (done.returncode, done.stderr.decode()), (0, ""))
            plan = json.loads(done.stdout) if done.returncode == 0 else {}
            check(f"{name}: selected",
                  [os.path.relpath(test["file"], plan["repository"]) for test in plan.get("selected", [])],
                  ["tests/test_util.py"])

if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", "fixtures"))
