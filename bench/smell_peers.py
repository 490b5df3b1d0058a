#!/usr/bin/python3
"""The complexity, size and argument-count smells beside the checks a Python user knows.

    bench/smell_peers.py [--binary B] [--samples N] corpus ...

Copies each corpus to a temporary folder with a ravlet.toml that switches on the kinds that are
off by default (cyclomatic complexity, long function, long parameter list, too many returns),
scans it with `ravlet pilk --smells --json --all`, then runs radon cc, mccabe and pylint's design
checks on the same .py files (the scan's default excludes applied by hand: test and migration
folders, vendored and generated folders, hidden folders) at the scan's default thresholds.
Prints, per pair of checks, how many functions each flags and how many both flag, matched by file
and line, and a few functions flagged by one side only, to read by hand.

Run it with Debian's python3 (radon, mccabe and pylint come from python3-radon, python3-mccabe
and pylint).
"""
import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = """[smells]
cyclomatic_complexity = true
long_function = true
long_parameter_list = true
too_many_returns = true
"""
EXCLUDED_FOLDERS = {"tests", "test", "alembic", "migrations", "versions", "node_modules", ".venv", "venv",
                    "target", "dist", "build", "vendor", "_vendor", "vendors", "generated", "docs"}
# Our thresholds are "more than N"; each peer's option is given so that it flags the same.
MAX_CYCLOMATIC, MAX_PARAMS, MAX_RETURNS, MAX_LINES = 10, 5, 4, 50
PYLINT_CHECKS = {
    "too-many-branches": f"--max-branches={MAX_CYCLOMATIC - 1}",
    "too-many-arguments": f"--max-args={MAX_PARAMS}",
    "too-many-return-statements": f"--max-returns={MAX_RETURNS}",
    "too-many-statements": f"--max-statements={MAX_LINES}",
    "too-many-locals": "--max-locals=15",
}


def scanned_files(root):
    files = []
    for folder, folders, names in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in EXCLUDED_FOLDERS and not f.startswith("."))
        for name in sorted(names):
            path = os.path.join(folder, name)
            if (not name.endswith(".py") or name == "conftest.py" or name.startswith("test_")
                    or name.endswith("_test.py") or os.path.islink(path)):
                continue
            files.append(os.path.relpath(path, root))
    return files


def ours(root, binary):
    with open(os.path.join(root, "ravlet.toml"), "w") as config:
        config.write(CONFIG)
    out = subprocess.run([binary, "pilk", ".", "--smells", "--json", "--all"], cwd=root, capture_output=True,
                         text=True, check=False).stdout
    found = collections.defaultdict(dict)
    for smell in json.loads(out)["smells"]:
        found[smell["kind"]][(smell["file"].removeprefix("./"), smell.get("line"))] = (smell["symbol"], smell["metric"])
    return found


def radon(root, files):
    out = subprocess.run([sys.executable, "-m", "radon", "cc", "-j", *files], cwd=root,
                         capture_output=True, text=True, check=False).stdout
    found = {}
    for path, blocks in json.loads(out).items():
        if not isinstance(blocks, list):
            continue
        stack = list(blocks)
        while stack:
            block = stack.pop()
            if not isinstance(block, dict):
                continue
            stack.extend(block.get("methods", []) + block.get("closures", []))
            if block.get("type") in ("function", "method") and block["complexity"] > MAX_CYCLOMATIC:
                found[(path, block["lineno"])] = (block["name"], block["complexity"])
    return found


def mccabe(root, files):
    import ast
    import mccabe as checker  # Debian's python3-mccabe, as flake8 runs it

    found = {}
    for path in files:
        try:
            with open(os.path.join(root, path), "rb") as source:
                tree = compile(source.read(), path, "exec", ast.PyCF_ONLY_AST)
        except (SyntaxError, ValueError):
            continue
        visitor = checker.PathGraphingAstVisitor()
        visitor.preorder(tree, visitor)
        for graph in visitor.graphs.values():
            # Module-level statements get graphs of their own ("If 305"); only functions compare.
            if graph.entity == graph.name or graph.complexity() <= MAX_CYCLOMATIC:
                continue
            found[(path, graph.lineno)] = (graph.entity, graph.complexity())
    return found


def pylint(root, files):
    command = [sys.executable, "-m", "pylint", "--disable=all", f"--enable={','.join(PYLINT_CHECKS)}",
               *PYLINT_CHECKS.values(), "--output-format=json", "--jobs=2", "--persistent=n", *files]
    out = subprocess.run(command, cwd=root, capture_output=True, text=True, check=False).stdout
    found = collections.defaultdict(dict)
    for message in json.loads(out or "[]"):
        found[message["symbol"]][(message["path"], message["line"])] = (message["obj"], message["message"])
    return found


def compare(label, left_name, left, right_name, right, samples):
    both = left.keys() & right.keys()
    print(f"| {label} | {left_name} {len(left)} | {right_name} {len(right)} | both {len(both)} "
          f"| only {left_name} {len(left) - len(both)} | only {right_name} {len(right) - len(both)} |")
    notes = []
    for name, side, other in ((left_name, left, right), (right_name, right, left)):
        for key in sorted(side.keys() - other.keys())[:samples]:
            notes.append(f"  only {name}: {key[0]}:{key[1]} {side[key]}")
    return notes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "release", "ravlet"))
    parser.add_argument("--samples", type=int, default=4)
    parser.add_argument("corpora", nargs="+")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    for corpus in args.corpora:
        with tempfile.TemporaryDirectory(prefix="ravlet-smell-peers-") as work:
            root = os.path.join(work, os.path.basename(corpus.rstrip("/")))
            shutil.copytree(corpus, root, symlinks=True, ignore=shutil.ignore_patterns("__pycache__"))
            files = scanned_files(root)
            mine = ours(root, binary)
            peers = {"radon cc": radon(root, files), "mccabe": mccabe(root, files)}
            checks = pylint(root, files)
        print(f"\n### {os.path.basename(corpus.rstrip('/'))}: {len(files)} .py files\n")
        print("| check | ours | peer | both | only ours | only peer |")
        print("|---|---|---|---|---|---|")
        notes = []
        for name, found in peers.items():
            notes += compare(f"cyclomatic > {MAX_CYCLOMATIC}", "high_complexity", mine["high_complexity"], name,
                             found, args.samples)
        pairs = [("high_complexity", "too-many-branches"), ("long_parameter_list", "too-many-arguments"),
                 ("too_many_returns", "too-many-return-statements"), ("long_function", "too-many-statements")]
        for kind, check in pairs:
            notes += compare(f"{kind} / {check}", kind, mine[kind], check, checks[check], args.samples)
        print(f"| too-many-locals | - | too-many-locals {len(checks['too-many-locals'])} | | | |")
        print("\nSamples flagged by one side only:\n```")
        print("\n".join(notes))
        print("```")


if __name__ == "__main__":
    main()
