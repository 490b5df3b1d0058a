#!/usr/bin/env python3
"""Where a checkout sits never changes what a scan finds: the same project (a cycle, a clone, dead
code, a smell and a test) inside folders whose names the built-in globs know, scanned by absolute
path, by relative path, from inside and by an agent, gives the findings it gives in a neutral
folder; the patterns a user configures match below the root as well as on the whole path."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, failures, pilk_report, report_findings, run_script  # noqa: E402

BINARY = ""
FIXTURES = ""

# Folder names the built-in globs of dead code, cycles, duplication and smells match; "work" is neutral.
FOLDERS = ["tests", "test", "docs", "examples", "migrations", "versions", "work"]

EXPECTED = {
    "cycles": [["pkg.orders -> pkg.billing pkg/orders.py:1", "pkg.billing -> pkg.orders pkg/billing.py:1"]],
    "dead_code": ["pkg.helpers::unused pkg/helpers.py:5 High", "pkg.orders::place pkg/orders.py:5 High"],
    "duplication": [["pkg/export.py:1-11", "pkg/report.py:1-11"]],
    "smells": ["mutated_parameter pkg/legacy.py:1 remember"],
}


def place(work, folder, config=None):
    """A copy of the project at work/<folder>/proj; returns its absolute path."""
    root = os.path.join(work, folder, "proj")
    shutil.copytree(os.path.join(FIXTURES, "checkout_place"), root)
    if config is not None:
        with open(os.path.join(root, "ravlet.toml"), "w") as out:
            out.write(config)
    return root


def sniff(root):
    """The report an agent gets: the scan tool of `mcp serve`, given the absolute path."""
    lines = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize",
         "params": {"protocolVersion": "2025-03-26", "capabilities": {}, "clientInfo": {"name": "t", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "notifications/initialized"},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
         "params": {"name": "pilk_sniff", "arguments": {"path": root}}},
    ]
    completed = subprocess.run([BINARY, "mcp", "serve"], input="".join(json.dumps(line) + "\n" for line in lines),
                               capture_output=True, text=True, timeout=120)
    for line in completed.stdout.splitlines():
        response = json.loads(line)
        if response.get("id") == 2:
            return json.loads(response["result"]["content"][0]["text"])
    failures.append(f"no answer to pilk_sniff {root}: {completed.stderr!r}")
    return {"cycles": [], "dead_code": [], "duplication": [], "smells": []}


def test_every_place_and_spelling_finds_the_same():
    with tempfile.TemporaryDirectory() as work:
        for folder in FOLDERS:
            root = place(work, folder)
            spellings = [
                ("absolute", work, root),
                ("relative", work, os.path.join(folder, "proj")),
                ("from inside", root, "."),
            ]
            for spelling, cwd, typed in spellings:
                check(f"{folder}/proj {spelling}", report_findings(pilk_report(BINARY, cwd, typed), typed), EXPECTED)
            check(f"{folder}/proj by an agent", report_findings(sniff(root), root), EXPECTED)


def without(section, text):
    return {key: [item for item in value if key != section or text not in str(item)] for key, value in EXPECTED.items()}


def test_configured_patterns_match_below_the_root_and_on_the_whole_path():
    cases = [
        ("[cycles]\nexclude = [\"pkg/*.py\"]\n", without("cycles", "pkg.")),
        ("[cycles]\nexclude = [\"tests/proj/pkg/*.py\"]\n", without("cycles", "pkg.")),
        ("[duplication]\nexclude = [\"pkg/export.py\"]\n", without("duplication", "pkg/")),
        ("[dead_code]\nentry_points = [\"pkg/helpers.py\"]\n", without("dead_code", "pkg.helpers")),
        ("[smells]\nexclude = [\"pkg/legacy.py\"]\n", without("smells", "legacy")),
        # A user's pattern that names a folder above the root still matches there, as it always has.
        ("[smells]\nexclude = [\"tests/**\"]\n", without("smells", "legacy")),
        # The built-in ones written out again stay built-in.
        ("[cycles]\nexclude = [\"**/tests/**\"]\n", EXPECTED),
    ]
    for config, expected in cases:
        with tempfile.TemporaryDirectory() as work:
            place(work, "tests", config)
            typed = os.path.join("tests", "proj")
            check(f"tests/proj with {config!r}", report_findings(pilk_report(BINARY, work, typed), typed), expected)


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", "fixtures"))
