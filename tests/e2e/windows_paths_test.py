#!/usr/bin/env python3
"""`ravlet.exe` under wine on the paths a Windows user writes: drive-letter and verbatim roots,
`kestrove --changed-file` in every spelling, and folders whose names end in a dot or a space.
Every path the program prints must be spelled with backslashes and keep the names exactly."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, run_script, write  # noqa: E402

BINARY = ""
WINE = ""


def windows_form(path):
    """A path of the build machine as the Windows program sees it: on the drive Z:."""
    return "Z:" + path.replace("/", "\\")


def ravlet(args, cwd):
    env = {key: value for key, value in os.environ.items() if not key.startswith("RAVLET_")}
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", GIT_CONFIG_NOSYSTEM="1", RAVLET_ANALYSIS_CACHE="0")
    done = subprocess.run([WINE, BINARY, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=100)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def git(root, *args):
    subprocess.run(["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@example.invalid",
                    "-c", "commit.gpgsign=false", *args], check=True, timeout=60, stdout=subprocess.DEVNULL)


def make_repository(root):
    git(root, "init", "-q", "-b", "main")
    # As Git for Windows sets it up: no executable bits to compare.
    git(root, "config", "core.filemode", "false")
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "base")


# pkg.a and pkg.b import each other; pkg.b.never_called is dead.
CYCLE_PROJECT = {
    "pkg/__init__.py": "",
    "pkg/a.py": "from pkg import b\n\n\ndef run():\n    return b.helper()\n",
    "pkg/b.py": "from pkg import a\n\n\ndef helper():\n    return 1\n\n\ndef never_called():\n    return a\n",
    "main.py": "from pkg.a import run\n\nrun()\n",
}


def make_project(root, files):
    for relative, text in files.items():
        write(os.path.join(root, relative), text)


def finding_files(report):
    files = [edge["file"] for cycle in report["cycles"] for edge in cycle["edges"]]
    files += [finding["file"] for finding in report["dead_code"]]
    return sorted(set(files))


def test_verbatim_and_drive_letter_roots_scan_alike():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(os.path.realpath(work), "proj")
        make_project(root, CYCLE_PROJECT)
        drive = windows_form(root)
        for name, typed, shown in [
            ("drive letter", drive, drive),
            ("drive letter with slashes", "Z:" + root, drive),
            ("verbatim", "\\\\?\\" + drive, "\\\\?\\" + drive),
        ]:
            status, out, err = ravlet(["pilk", typed, "--json"], work)
            check(f"{name}: status", status, 0)
            check(f"{name}: standard error", err, "")
            report = json.loads(out) if status == 0 else {"meta": {}, "cycles": [], "dead_code": []}
            check(f"{name}: files analysed", report["meta"].get("analyzed_files"), 4)
            check(f"{name}: cycles", report["meta"].get("cycles_total"), 1)
            check(f"{name}: dead functions", [f["symbol"] for f in report["dead_code"]], ["never_called"])
            check(f"{name}: paths", finding_files(report), [shown + "\\pkg\\a.py", shown + "\\pkg\\b.py"])


def test_a_relative_root_reads_with_backslashes_on_both_streams():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "proj")
        make_project(root, dict(CYCLE_PROJECT, **{"ravlet.toml": "no_such_setting = 1\n"}))
        status, out, err = ravlet(["pilk", "--cycles"], root)
        check("status", status, 0)
        check("cycle lines", [line.strip() for line in out.splitlines() if ".py:" in line],
              [".\\pkg\\b.py:1  pkg.b \u2192 pkg.a", ".\\pkg\\a.py:1  pkg.a \u2192 pkg.b"])
        check("standard error", err,
              "[ravlet] config: .\\ravlet.toml: unknown config key(s): no_such_setting (ignored)\n")


def test_the_agent_server_scans_and_records_a_verbatim_root():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(os.path.realpath(work), "proj")
        make_project(root, CYCLE_PROJECT)
        make_repository(root)
        # A change to pkg/a.py, so the scan scoped to the working tree's changes reports the cycle.
        write(os.path.join(root, "pkg", "a.py"), CYCLE_PROJECT["pkg/a.py"] + "\n\ndef more():\n    return 2\n")
        verbatim = "\\\\?\\" + windows_form(root)
        env = {key: value for key, value in os.environ.items() if not key.startswith("RAVLET_")}
        request = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                   "params": {"name": "pilk_sniff", "arguments": {"path": verbatim}}}
        # Input stays open until the answer is in: the server gives an answer that is still being
        # worked on when its input ends only a few seconds, which a loaded machine can outlast.
        server = subprocess.Popen([WINE, BINARY, "mcp", "serve"], cwd=work, env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            server.stdin.write(json.dumps(request) + "\n")
            server.stdin.flush()
            line = server.stdout.readline()
            out, err = server.communicate(timeout=100)
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
        check("server status", server.returncode, 0)
        check("server diagnostics", err, "ravlet MCP server running on stdio\n")
        answer = json.loads(line) if line else {}
        check("scan answered", answer.get("result", {}).get("isError"), False)
        text = answer.get("result", {}).get("content", [{}])[0].get("text", "{}")
        report = json.loads(text) if text.startswith("{") else {"cycles": [], "dead_code": []}
        check("files below the verbatim root", finding_files(report), [verbatim + "\\pkg\\a.py", verbatim + "\\pkg\\b.py"])
        store = os.path.join(root, ".ravlet", "local-metrics")
        check("metrics recorded", sorted(os.listdir(store)) if os.path.isdir(store) else [],
              ["events.jsonl", "flush.lock", "last-scan.json", "last-scan.lock", "totals.json"])


# The scan root is the package itself: its modules are named after it.
ROOT_PACKAGE = {
    "__init__.py": "",
    "a.py": "from shopkit import b\n\n\ndef run():\n    return b.helper()\n",
    "b.py": "from shopkit import a\n\n\ndef helper():\n    return 1\n\n\ndef unused():\n    return a\n",
}


def test_a_package_root_in_any_letter_case_or_drive_relative_finds_the_same():
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = os.path.join(work, "shopkit")
        make_project(root, ROOT_PACKAGE)
        drive = windows_form(root)
        for cwd, typed in [
            (work, drive),
            (work, "z" + drive[1:]),
            (work, "\\\\?\\" + drive),
            (work, drive[:-len("shopkit")] + "SHOPKIT"),
            (work, drive.upper()),
            (work, "ShopKit"),
            (work, "Z:shopkit"),
            (root, "."),
            (os.path.join(root, "notes"), ".."),
        ]:
            os.makedirs(cwd, exist_ok=True)
            status, out, err = ravlet(["pilk", typed, "--json"], cwd)
            check(f"{typed}: status and standard error", (status, err), (0, ""))
            report = json.loads(out) if status == 0 else {"cycles": [], "dead_code": []}
            check(f"{typed}: cycles", [sorted(cycle["modules"]) for cycle in report["cycles"]],
                  [["shopkit.a", "shopkit.b"]])
            check(f"{typed}: dead code", [f"{f['module']}::{f['symbol']}" for f in report["dead_code"]],
                  ["shopkit.b::unused", "shopkit.a::run"])


# pkg.core is imported by two tests; tests/test_other.py imports nothing of the package.
KESTROVE_PROJECT = {
    "pkg/__init__.py": "",
    "pkg/core.py": "def value():\n    return 1\n",
    "pkg/wrap.py": "from pkg.core import value\n\n\ndef wrapped():\n    return value()\n",
    "tests/test_core.py": "from pkg.core import value\n\n\ndef test_value():\n    assert value() == 1\n",
    "tests/test_wrap.py": "from pkg.wrap import wrapped\n\n\ndef test_wrapped():\n    assert wrapped() == 1\n",
    "tests/test_other.py": "def test_nothing():\n    assert True\n",
}


def test_kestrove_joins_every_spelling_of_a_changed_file_onto_the_top():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(os.path.realpath(work), "repo")
        make_project(root, KESTROVE_PROJECT)
        make_repository(root)
        top = windows_form(root)
        core = top + "\\pkg\\core.py"
        both = [top + "\\tests\\test_core.py", top + "\\tests\\test_wrap.py"]
        cases = [
            ("relative", "pkg/core.py", core, both),
            ("other case and backslashes", "PKG\\CORE.PY", core, both),
            ("absolute", core, core, both),
            ("absolute with slashes", "Z:" + root + "/pkg/core.py", core, both),
            ("a changed test", "tests\\test_other.py", top + "\\tests\\test_other.py", [top + "\\tests\\test_other.py"]),
        ]
        for name, typed, changed, selected in cases:
            # From a folder below the top: relative paths still start at the top.
            status, out, err = ravlet(["kestrove", "--changed-file", typed, "--json"], os.path.join(root, "pkg"))
            check(f"{name}: status", status, 0)
            plan = json.loads(out) if status == 0 and out else {}
            check(f"{name}: repository", plan.get("repository"), top)
            check(f"{name}: changed files", plan.get("changed_files"), [changed])
            check(f"{name}: selected", [test["file"] for test in plan.get("selected", [])], selected)
            check(f"{name}: full suite", plan.get("full_suite"), False)
            check(f"{name}: runner tests", [r["tests"] for r in plan.get("runners", [])], [selected])


# One function copied into three folders whose names differ only by a trailing dot or space.
COPIED = ("def invoice_total(order, rates):\n    total = 0\n    for line in order.lines:\n"
          "        price = line.price * line.quantity\n        if line.discount:\n"
          "            price = price - price * line.discount / 100\n        total += price\n"
          "    tax = total * rates.get(order.region, 0.2)\n    if total > 1000:\n        total = total - 50\n"
          "    return round(total + tax, 2)\n")


def test_names_ending_in_a_dot_or_a_space_stay_apart():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(os.path.realpath(work), "proj")
        # Each copy has its own number of lines, so a file read twice or under another name shows.
        make_project(root, {
            "pkg/z.py": COPIED,
            "pkg./y.py": COPIED + "\n\nY = 1\n",
            "pkg /x.py": COPIED + "\n\nX = 1\nX2 = 2\n",
        })
        top = windows_form(root)
        for name, typed, shown in [("drive letter", top, top), ("relative", ".", "."),
                                   ("verbatim", "\\\\?\\" + top, "\\\\?\\" + top)]:
            status, out, err = ravlet(["pilk", typed, "--json"], root)
            check(f"{name}: status", status, 0)
            check(f"{name}: standard error", err, "")
            report = json.loads(out) if status == 0 else {"meta": {}, "duplication": []}
            check(f"{name}: files analysed", report["meta"].get("analyzed_files"), 3)
            check(f"{name}: lines", report["meta"].get("source_lines"), 43)
            check(f"{name}: copies", [[o["file"] for o in group["occurrences"]] for group in report["duplication"]],
                  [[shown + "\\pkg\\z.py", shown + "\\pkg \\x.py", shown + "\\pkg.\\y.py"]])


# pkg.a and pkg.b import each other below src, itself a package: only a configured root named
# src gives them these names, so that their imports resolve.
CONFIGURED_ROOT_PROJECT = {
    "src/__init__.py": "",
    "src/pkg/__init__.py": "",
    "src/pkg/a.py": CYCLE_PROJECT["pkg/a.py"],
    "src/pkg/b.py": CYCLE_PROJECT["pkg/b.py"],
}


def test_a_configured_root_in_another_letter_case_finds_its_folder():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(os.path.realpath(work), "proj")
        make_project(root, CONFIGURED_ROOT_PROJECT)
        for typed in ["src", "SRC", "Src", "./SRC/", windows_form(root) + "\\SRC"]:
            write(os.path.join(root, "ravlet.toml"), f"roots = [{json.dumps(typed)}]\n")
            status, out, err = ravlet(["pilk", ".", "--json"], root)
            check(f"{typed}: status and standard error", (status, err), (0, ""))
            report = json.loads(out) if status == 0 else {"cycles": [], "dead_code": []}
            check(f"{typed}: cycles", [sorted(cycle["modules"]) for cycle in report["cycles"]], [["pkg.a", "pkg.b"]])
            check(f"{typed}: dead code", [f"{f['module']}::{f['symbol']}" for f in report["dead_code"]],
                  ["pkg.b::never_called", "pkg.a::run"])


class DriveOf:
    """A drive letter of wine's prefix for `folder`, removed again on close."""

    def __init__(self, folder):
        devices = os.path.join(os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")), "dosdevices")
        letter = next(letter for letter in "yxwvutsrq" if not os.path.lexists(os.path.join(devices, letter + ":")))
        self.link = os.path.join(devices, letter + ":")
        os.symlink(folder, self.link)
        self.drive = letter.upper() + ":"

    def close(self):
        os.remove(self.link)


def in_folder(drive_folder, args):
    """`args` run by cmd after it made `drive_folder` the current folder of its drive."""
    return [WINE, "cmd", "/c", f"cd /d {drive_folder} & {windows_form(BINARY)} " + " ".join(args)]


def test_a_bare_drive_letter_is_that_drives_current_folder():
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        top = os.path.join(work, "drive")
        root = os.path.join(top, "proj")
        test_file = "from pkg.a import run\n\n\ndef test_run():\n    run()\n"
        make_project(root, dict(CYCLE_PROJECT, **{"tests/test_a.py": test_file}))
        make_repository(root)
        # Beside the project on the drive: a scan of the drive's root would find it.
        write(os.path.join(top, "elsewhere", "stray.py"), "def stray():\n    return 1\n")
        mapped = DriveOf(top)
        try:
            drive, folder = mapped.drive, mapped.drive + "\\proj"
            env = {key: value for key, value in os.environ.items() if not key.startswith("RAVLET_")}
            env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", GIT_CONFIG_NOSYSTEM="1", RAVLET_ANALYSIS_CACHE="0")

            def run(args, **more):
                return subprocess.run(in_folder(folder, args), cwd=work, env=env, capture_output=True, timeout=100,
                                      **more)

            done = run(["pilk", drive, "--json"], stdin=subprocess.DEVNULL)
            check("pilk: status and standard error", (done.returncode, done.stderr.decode()), (0, ""))
            report = json.loads(done.stdout) if done.returncode == 0 else {"meta": {}, "cycles": [], "dead_code": []}
            shown = drive + ".\\pkg\\"
            check("pilk: files analysed", report["meta"].get("analyzed_files"), 5)
            check("pilk: paths", finding_files(report), [shown + "a.py", shown + "b.py"])
            check("pilk: dead code", [f"{f['module']}::{f['symbol']}" for f in report["dead_code"]],
                  ["pkg.b::never_called"])

            request = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                       "params": {"name": "pilk_sniff", "arguments": {"path": drive, "diff": False, "record": False}}}
            # Input stays open until the answer is in, as the agent server test explains.
            server = subprocess.Popen(in_folder(folder, ["mcp", "serve"]), cwd=work, env=env, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                server.stdin.write(json.dumps(request) + "\n")
                server.stdin.flush()
                line = server.stdout.readline()
                server.communicate(timeout=100)
            finally:
                if server.poll() is None:
                    server.kill()
                    server.wait()
            answer = json.loads(line) if line else {}
            text = answer.get("result", {}).get("content", [{}])[-1].get("text", "{}")
            sniffed = json.loads(text) if text.startswith("{") else {"cycles": [], "dead_code": []}
            check("pilk_sniff: paths", finding_files(sniffed), [shown + "a.py", shown + "b.py"])

            done = run(["kestrove", "--changed-file", "pkg\\b.py", "--json", drive], stdin=subprocess.DEVNULL)
            plan = json.loads(done.stdout) if done.returncode == 0 else {}
            check("kestrove: selected", [test["file"] for test in plan.get("selected", [])],
                  [folder + "\\tests\\test_a.py"])

            done = run(["init", drive, "--agent", "claude-code", "--yes"], stdin=subprocess.DEVNULL)
            check("init: status", done.returncode, 0)
            check("init: in the project, not the drive's root",
                  (os.path.exists(os.path.join(root, ".mcp.json")), os.path.exists(os.path.join(top, ".mcp.json"))),
                  (True, False))
        finally:
            mapped.close()


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", programs=("wine",)))
