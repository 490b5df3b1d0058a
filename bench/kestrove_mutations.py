#!/usr/bin/env python3
"""Mutation check of the test selection on a project laid out as teams lay them out: a `src/`
layout named by `pyproject.toml` (with `pythonpath = ["src"]` for pytest), tests in `tests/` without
`__init__.py`, fixtures in `tests/conftest.py` and `tests/integration/conftest.py`, helpers in
`tests/helpers/` imported as `helpers.*` from every folder below `tests/`, data under `tests/data/`
opened by path from subfolders, and tests in `tests/unit/`, `tests/unit/io/`, `tests/integration/`
and `tests/integration/pricing/`.

Each mutation (source, helpers, data, conftest) is made in a fresh copy of the committed project.
The whole suite then runs with real pytest, which names the test files that fail; `ravlet kestrove
--plan --json` names those it selects, and `ravlet kestrove` runs them with real pytest. A failing
test file left out of the selection, or a selected run that does not fail, is a miss.

    bench/kestrove_mutations.py [--binary B] [--before B0] [--pytest pytest] [--keep DIR]

Each mutation is made in two layouts: with test files directly in `tests/` and with none there.

With --before, the same mutations go through a second build too (its misses are counted, not
failures of this check). Exit status 1 when the build under test misses anything.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

PROJECT = {
    "pyproject.toml": '[project]\nname = "ledger"\nversion = "0.1"\n\n'
                      '[tool.pytest.ini_options]\npythonpath = ["src"]\ntestpaths = ["tests"]\n',
    "src/ledger/__init__.py": 'VERSION = "1.4"\n',
    "src/ledger/money.py": (
        "def total(values):\n    return sum(values)\n\n\n"
        "def round_cents(value):\n    return round(value, 2)\n"),
    "src/ledger/orders.py": (
        "from ledger.money import total\n\n\n"
        "def parse_line(line):\n    name, quantity, price = line.strip().split(\",\")\n"
        "    return name, int(quantity), float(price)\n\n\n"
        "def order_total(lines):\n    return total(quantity * price for _, quantity, price in map(parse_line, lines))\n"),
    "src/ledger/tax.py": (
        "RATE = 0.2\n\n\n"
        "def apply_tax(amount, rate=RATE):\n    return amount * (1 + rate)\n"),
    "src/ledger/report.py": (
        "from ledger.money import round_cents\nfrom ledger.orders import order_total\nfrom ledger.tax import apply_tax\n\n\n"
        "def render(lines):\n    return f\"total {round_cents(apply_tax(order_total(lines))):.2f}\"\n"),
    "src/ledger/io/__init__.py": "",
    "src/ledger/io/csv_reader.py": (
        "def read_rows(path):\n    with open(path) as handle:\n"
        "        return [line for line in handle if line.strip() and not line.startswith(\"#\")]\n"),
    "tests/conftest.py": (
        "import os\n\nimport pytest\n\nfrom ledger.io.csv_reader import read_rows\n\n"
        "DATA = os.path.join(os.path.dirname(__file__), \"data\")\n\n\n"
        "@pytest.fixture\ndef sample_orders():\n    return read_rows(os.path.join(DATA, \"orders.csv\"))\n\n\n"
        "@pytest.fixture\ndef rate():\n    return 0.2\n"),
    "tests/integration/conftest.py": (
        "import pytest\n\nfrom helpers.builders import make_lines\n\n\n"
        "@pytest.fixture\ndef two_lines():\n    return make_lines([(\"tea\", 2, 1.5), (\"cake\", 1, 3.0)])\n"),
    "tests/helpers/checks.py": (
        "def check_close(value, expected, tolerance=1e-9):\n    assert abs(value - expected) <= tolerance, (value, expected)\n"),
    "tests/helpers/builders.py": (
        "def make_lines(items):\n    return [f\"{name},{quantity},{price}\" for name, quantity, price in items]\n"),
    "tests/data/orders.csv": "# name,quantity,price\ntea,2,1.5\ncake,1,3.0\n",
    "tests/data/prices.json": '{"tea": 1.5, "cake": 3.0}\n',
    "tests/data/expected.py": "ORDER_TOTAL = 6.0\nREPORT = \"total 7.20\"\n",
    "tests/test_version.py": "import ledger\n\n\ndef test_version():\n    assert ledger.VERSION == \"1.4\"\n",
    "tests/test_money.py": (
        "from helpers.checks import check_close\nfrom ledger.money import round_cents, total\n\n\n"
        "def test_total():\n    check_close(total([1.5, 2.5]), 4.0)\n\n\n"
        "def test_round_cents():\n    assert round_cents(1.234) == 1.23\n"),
    "tests/unit/test_orders.py": (
        "from helpers.builders import make_lines\nfrom helpers.checks import check_close\n"
        "from ledger.orders import order_total, parse_line\n\n\n"
        "def test_parse_line():\n    assert parse_line(\"tea,2,1.5\") == (\"tea\", 2, 1.5)\n\n\n"
        "def test_order_total():\n    check_close(order_total(make_lines([(\"tea\", 2, 1.5)])), 3.0)\n"),
    "tests/unit/test_tax.py": (
        "from helpers.checks import check_close\nfrom ledger.tax import apply_tax\n\n\n"
        "def test_apply_tax(rate):\n    check_close(apply_tax(10.0, rate), 12.0)\n"),
    "tests/unit/io/test_csv_reader.py": (
        "import os\n\nfrom ledger.io.csv_reader import read_rows\n\n"
        "HERE = os.path.dirname(__file__)\n\n\n"
        "def test_reads_rows():\n    rows = read_rows(os.path.join(HERE, \"..\", \"..\", \"data\", \"orders.csv\"))\n"
        "    assert [row.split(\",\")[0] for row in rows] == [\"tea\", \"cake\"]\n"),
    "tests/integration/test_report.py": (
        "from data.expected import ORDER_TOTAL, REPORT\nfrom helpers.checks import check_close\n"
        "from ledger.orders import order_total\nfrom ledger.report import render\n\n\n"
        "def test_order_total(sample_orders):\n    check_close(order_total(sample_orders), ORDER_TOTAL)\n\n\n"
        "def test_render(sample_orders):\n    assert render(sample_orders) == REPORT\n"),
    "tests/integration/test_pipeline.py": (
        "from ledger.report import render\n\n\n"
        "def test_two_lines(two_lines):\n    assert render(two_lines) == \"total 7.20\"\n"),
    "tests/integration/pricing/test_prices.py": (
        "import json\nimport os\n\nfrom helpers.checks import check_close\n\n"
        "HERE = os.path.dirname(__file__)\n\n\n"
        "def test_prices():\n    with open(os.path.join(HERE, \"..\", \"..\", \"data\", \"prices.json\")) as handle:\n"
        "        prices = json.load(handle)\n    check_close(prices[\"tea\"] * 2 + prices[\"cake\"], 6.0)\n"),
    "tests/integration/pricing/test_names.py": "def test_names():\n    assert \"tea\".title() == \"Tea\"\n",
}

# The project as written, and again with no test file directly in tests/, as many teams keep it:
# a data folder's readers then have no folder of their own tests on the way up.
LAYOUTS = {
    "tests in tests/ and below": {},
    "tests only in subfolders of tests/": {"tests/test_version.py": "tests/unit/test_version.py",
                                           "tests/test_money.py": "tests/unit/test_money.py"},
}

# (what is mutated, file, text replaced, replacement)
MUTATIONS = [
    ("source: package init", "src/ledger/__init__.py", '"1.4"', '"1.5"'),
    ("source: total", "src/ledger/money.py", "return sum(values)", "return sum(values) + 1"),
    ("source: round_cents", "src/ledger/money.py", "round(value, 2)", "round(value, 1)"),
    ("source: parse_line", "src/ledger/orders.py", "int(quantity)", "int(quantity) + 1"),
    ("source: order_total", "src/ledger/orders.py", "quantity * price", "quantity + price"),
    ("source: tax rate", "src/ledger/tax.py", "RATE = 0.2", "RATE = 0.25"),
    ("source: apply_tax", "src/ledger/tax.py", "amount * (1 + rate)", "amount * (1 - rate)"),
    ("source: render", "src/ledger/report.py", "total {", "sum {"),
    ("source: read_rows", "src/ledger/io/csv_reader.py", 'not line.startswith("#")', "True"),
    ("helpers: check_close", "tests/helpers/checks.py", "<= tolerance", "< -1"),
    ("helpers: make_lines", "tests/helpers/builders.py", "{quantity}", "{quantity}0"),
    ("data: orders.csv quantity", "tests/data/orders.csv", "tea,2,1.5", "tea,3,1.5"),
    ("data: orders.csv row", "tests/data/orders.csv", "cake,1,3.0\n", "cake,1,3.0\nbun,1,1.0\n"),
    ("data: prices.json", "tests/data/prices.json", '"cake": 3.0', '"cake": 3.5'),
    ("data: expected total", "tests/data/expected.py", "ORDER_TOTAL = 6.0", "ORDER_TOTAL = 6.5"),
    ("data: expected report", "tests/data/expected.py", '"total 7.20"', '"total 7.30"'),
    ("conftest: rate fixture", "tests/conftest.py", "return 0.2", "return 0.3"),
    ("conftest: data folder", "tests/conftest.py", '"orders.csv"', '"prices.json"'),
    ("conftest: integration fixture", "tests/integration/conftest.py", '("cake", 1, 3.0)', '("cake", 2, 3.0)'),
    ("test: own assertion", "tests/unit/test_tax.py", "12.0", "12.5"),
    ("source: new import cycle", "src/ledger/money.py", "def total(values):",
     "from ledger.report import render\n\n\ndef total(values):"),
    ("helpers: syntax error", "tests/helpers/builders.py", "def make_lines(items):", "def make_lines(items)"),
]

FAILED = re.compile(r"^(?:FAILED|ERROR) ([^\s:]+)", re.M)


def run(command, cwd, timeout=600):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout)


def git(cwd, *args):
    env = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
    subprocess.run(["git", "-c", "user.name=bench", "-c", "user.email=bench@example.com", *args], cwd=cwd, env=env,
                   check=True, capture_output=True)


def project(layout):
    return {LAYOUTS[layout].get(relative, relative): text for relative, text in PROJECT.items()}


def write_project(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as handle:
            handle.write(text)
    git(root, "init", "-q")
    git(root, "add", "-A")
    git(root, "commit", "-qm", "base")


def failing_files(pytest, root, files):
    """The test files that fail: those the whole suite names among its failures and errors, and
    those that fail run alone (a broken conftest.py or helper stops the whole suite before it names
    any). The whole suite's exit status comes with them."""
    done = run([pytest, "-q", "-rfE", "-p", "no:cacheprovider"], root)
    failing = set(FAILED.findall(done.stdout))
    for relative in files:
        if not os.path.basename(relative).startswith("test_"):
            continue
        alone = run([pytest, "-q", "-p", "no:cacheprovider", relative], root)
        # 5: no test collected, which a file without tests gives.
        if alone.returncode not in (0, 5):
            failing.add(relative)
    return sorted(failing), done.returncode


def selection(binary, root):
    done = run([binary, "kestrove", "--plan", "--json", "."], root)
    if done.returncode != 0:
        raise RuntimeError(f"{binary} kestrove --plan: status {done.returncode}: {done.stderr}")
    plan = json.loads(done.stdout)
    return sorted(os.path.relpath(test["file"], plan["repository"]) for test in plan["selected"]), plan["full_suite"]


def selected_run(binary, root):
    """The status of `ravlet kestrove` running its selection with real pytest."""
    return run([binary, "kestrove", ".", "--", "-q", "-p", "no:cacheprovider"], root).returncode


def check_mutation(binaries, pytest, base, files, work, mutation):
    name, relative, old, new = mutation
    root = os.path.join(work, re.sub(r"\W+", "-", name).strip("-"))
    shutil.copytree(base, root, symlinks=True)
    path = os.path.join(root, relative)
    with open(path) as handle:
        text = handle.read()
    if old not in text:
        raise RuntimeError(f"{name}: {old!r} is not in {relative}")
    with open(path, "w") as handle:
        handle.write(text.replace(old, new, 1))
    failing, status = failing_files(pytest, root, files)
    if not failing or status == 0:
        raise RuntimeError(f"{name}: the mutation fails no test")
    results = []
    for binary in binaries:
        selected, full = selection(binary, root)
        missed = [test for test in failing if test not in selected]
        run_status = selected_run(binary, root)
        results.append((selected, full, missed, run_status))
    shutil.rmtree(root)
    return failing, results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "release", "ravlet"))
    parser.add_argument("--before")
    parser.add_argument("--pytest", default=shutil.which("pytest") or "pytest")
    parser.add_argument("--keep", help="write the base project of each layout below this folder and keep it")
    options = parser.parse_args()
    binaries = [os.path.abspath(options.binary)] + ([os.path.abspath(options.before)] if options.before else [])

    work = tempfile.mkdtemp(prefix="ravlet-kestrove-mutations-")
    labels = ["this build"] + (["before"] if options.before else [])
    misses = [0] * len(binaries)
    unfailed_runs = [0] * len(binaries)
    checked = 0
    try:
        for layout in LAYOUTS:
            files = project(layout)
            base = os.path.join(options.keep, re.sub(r"\W+", "-", layout).strip("-")) if options.keep else \
                os.path.join(work, "base")
            if os.path.exists(base):
                shutil.rmtree(base)
            write_project(base, files)
            tests = len([name for name in files if os.path.basename(name).startswith("test_")])
            failing, status = failing_files(options.pytest, base, files)
            if status != 0 or failing:
                raise RuntimeError(f"the project's suite fails before any mutation: {failing}")
            print(f"\n{layout}: {len(MUTATIONS)} mutations of a project of {tests} test files; pytest: {options.pytest}")
            print("| mutation | failing test files |" + "".join(
                f" {label}: selected | {label}: missed | {label}: run fails |" for label in labels))
            print("|" + "---|" * (2 + 3 * len(labels)))
            for mutation in MUTATIONS:
                name, relative, old, new = mutation
                failing, results = check_mutation(binaries, options.pytest, base, files, work,
                                                  (name, LAYOUTS[layout].get(relative, relative), old, new))
                checked += 1
                cells = []
                for index, (selected, full, missed, run_status) in enumerate(results):
                    misses[index] += bool(missed)
                    unfailed_runs[index] += run_status == 0
                    cells.append(f" {len(selected)}{' (full)' if full else ''} |"
                                 f" {', '.join(missed) or '-'} | {'yes' if run_status != 0 else 'NO'} |")
                print(f"| {name} | {len(failing)} |" + "".join(cells))
            if not options.keep:
                shutil.rmtree(base)
        print()
        for label, missed, unfailed in zip(labels, misses, unfailed_runs):
            print(f"{label}: {missed} of {checked} mutations left a failing test out; {unfailed} selected runs passed")
        return 1 if misses[0] or unfailed_runs[0] else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
