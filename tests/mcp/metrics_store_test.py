#!/usr/bin/env python3
"""The local metrics store as `ravlet mcp serve` leaves it on disk: exact bytes of every file.

Only what truly varies is read from the files first (times, durations, the process id) and
then checked for consistency; everything else is compared byte for byte.
"""

import collections
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from case_runner import check, fingerprint, run_script, siphash13_zero_key

BINARY = ""
FIXTURES = ""

DEFAULT_CONFIG_HASH = 7178204133745747295
# What decides the findings of the built-in configuration, which each branch's ledger is kept under.
DEFAULT_LEDGER_CONFIG = 6233774137128828494
# The build and its detectors' generation, as every branch baseline it writes records them.
BASELINE_VERSION = "0.3.1+detectors.5"
SERVER_BANNER = "ravlet MCP server running on stdio\n"


def mark_of(data):
    """A log's mark: its length and a digest of its last line."""
    return len(data), format(siphash13_zero_key(data[data.rfind(b"\n", 0, len(data) - 1) + 1:]), "x")


def log_mark(root):
    """Where totals.json stands in the log."""
    with open(os.path.join(root, ".ravlet", "local-metrics", "events.jsonl"), "rb") as log:
        return mark_of(log.read())


def ledger_booking(line, log_before):
    """The ledger's record of its last booking: the event of `line`, and the log's mark before it."""
    return '"booking":{"event":%s,"log_bytes":%d,"log_tail":"%s"}' % ((line,) + mark_of(log_before))


CYCLE_PRINT = fingerprint("pkg.a", "pkg.b")
DEAD_PRINT = fingerprint("pkg.c", "unused_helper", "function")
CYCLE_AGED = '{"first_seen":%d,"label":{"kind":"cycle","modules":"pkg.a \u2194 pkg.b"},"class":{"kind":"cycles"}}'
DEAD_AGED = ('{"first_seen":%d,"label":{"kind":"dead_code","module":"pkg.c","symbol":"unused_helper",'
             '"symbol_kind":"function"},"class":{"kind":"dead_code","symbol_kind":"function"}}')


# --- the server and the repositories ----------------------------------------------------------

def call(id_, arguments, tool="pilk_sniff"):
    return json.dumps({"jsonrpc": "2.0", "id": id_, "method": "tools/call",
                       "params": {"name": tool, "arguments": arguments}}) + "\n"


class Server:
    """One `ravlet mcp serve`; standard error is collected line by line while it runs."""

    def __init__(self, env=None):
        self.started = int(time.time())
        self.process = subprocess.Popen([BINARY, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=dict(os.environ, **(env or {})))
        self.errors = []
        self.reader = threading.Thread(target=self._collect_errors, daemon=True)
        self.reader.start()

    def _collect_errors(self):
        for line in self.process.stderr:
            self.errors.append(line.decode())

    def ask(self, line):
        self.process.stdin.write(line.encode())
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def close(self, timeout=60):
        self.process.stdin.close()
        status = self.process.wait(timeout=timeout)
        self.reader.join(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()
        return status

    def wait_for_error_line(self, wanted, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if wanted in self.errors:
                return True
            time.sleep(0.05)
        return False


def make_repository(parent, name):
    root = os.path.join(parent, name)
    shutil.copytree(os.path.join(FIXTURES, "mcp_metrics"), root)
    git(root, "init", "-q", "-b", "main")
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "fixture")
    return root


def git(root, *args):
    subprocess.run(["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t", *args], check=True, timeout=60,
                   stdout=subprocess.DEVNULL)


def head_of(root):
    return subprocess.run(["git", "-C", root, "rev-parse", "HEAD"], check=True, timeout=60, capture_output=True,
                          text=True).stdout.strip()


def fix_cycle(root):
    with open(os.path.join(root, "pkg", "b.py"), "w") as source:
        source.write("import json\n\n\ndef helper():\n    return json.dumps(1)\n")


def store_file(root, name):
    with open(os.path.join(root, ".ravlet", "local-metrics", name), "rb") as stored:
        return stored.read().decode()


def store_lines(root):
    path = os.path.join(root, ".ravlet", "local-metrics", "events.jsonl")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as log:
        text = log.read().decode()
    check("event log ends with a line feed", text == "" or text.endswith("\n"), True)
    return text.split("\n")[:-1]


def number(pattern, text):
    found = re.search(pattern, text)
    return int(found.group(1)) if found else -1


def scan_line(ts, session, ms):
    return ('{"event":"scan","ts":%d,"session":"%s","branch":"main","ms":%d,"origin":"tool",'
            '"reported":{"cycles":1,"dead_code/function":1},"resolved":{},"reintroduced":{},'
            '"files":4,"loc":18,"config_hash":%d}') % (ts, session, ms, DEFAULT_CONFIG_HASH)


def check_scan_line(server, line, before):
    """A scan event checked byte for byte; returns its time and duration."""
    ts = number(r'"ts":(\d+)', line)
    started = number(r'"session":"\d+-(\d+)"', line)
    ms = number(r'"ms":(\d+)', line)
    check("scan time", before <= ts <= time.time(), True)
    check("session start", server.started - 1 <= started <= ts, True)
    check("scan event line", line, scan_line(ts, f"{server.process.pid}-{started}", ms))
    return ts, ms


# --- the cases ---------------------------------------------------------------------------------

def test_scan_writes_the_store_files():
    with tempfile.TemporaryDirectory() as work:
        root = make_repository(work, "repo")
        server = Server()
        before = int(time.time())
        # The default scan shows only changed lines (none here), yet records every finding.
        shown = server.ask(call(1, {"path": root}))
        check("diff-scoped scan shows nothing", json.loads(shown["result"]["content"][0]["text"])["cycles"], [])
        server.ask(call(2, {"path": root, "diff": False, "record": False}))
        check("server status", server.close(), 0)
        check("standard error", server.errors, [SERVER_BANNER])

        lines = store_lines(root)
        check("one event", len(lines), 1)
        ts, ms = check_scan_line(server, lines[0] if lines else "", before)
        with open(os.path.join(root, ".ravlet", ".gitignore"), "rb") as ignore:
            check(".gitignore", ignore.read(), b"*\n")
        check("totals.json", store_file(root, "totals.json"), f"""{{
  "first_used": {ts},
  "last_used": {ts},
  "scans": 1,
  "searches": 0,
  "first_searches": 0,
  "searches_zero_hit": 0,
  "outcomes": {{}},
  "est_context_bytes_saved": 0,
  "reported_by_detector": {{
    "cycles": 1,
    "dead_code/function": 1
  }},
  "resolved_by_detector": {{}},
  "reintroduced_by_detector": {{}},
  "scans_by_origin": {{
    "tool": 1
  }},
  "scan_ms_total": {ms},
  "scan_files_total": 4,
  "scan_loc_total": 18,
  "config_changes": 0,
  "last_config_hash": {DEFAULT_CONFIG_HASH},
  "gate_blocks": 0,
  "branch_config_hashes": {{
    "main": {DEFAULT_CONFIG_HASH}
  }},
  "branch_config_seen": {{
    "main": {ts}
  }},
  "log_bytes": {log_mark(root)[0]},
  "log_tail": "{log_mark(root)[1]}"
}}""")
        check("last-scan.json", store_file(root, "last-scan.json"),
              '{"branches":{"main":{"updated":%d,"prints":{"cycles":{"%s":%s},"dead_code":{"%s":%s},'
              '"boundaries":{},"duplication":{},"smells":{}},"history":{},"version":"%s","config":%d,"head":"%s"}},'
              '%s}'
              % (ts, CYCLE_PRINT, CYCLE_AGED % ts, DEAD_PRINT, DEAD_AGED % ts, BASELINE_VERSION,
                 DEFAULT_LEDGER_CONFIG, head_of(root), ledger_booking(lines[0] if lines else "", b"")))
        check("store folder", sorted(os.listdir(os.path.join(root, ".ravlet", "local-metrics"))),
              ["events.jsonl", "flush.lock", "last-scan.json", "last-scan.lock", "totals.json"])


def test_flush_waits_for_a_held_lock():
    with tempfile.TemporaryDirectory() as work:
        root = make_repository(work, "repo")
        store = os.path.join(root, ".ravlet", "local-metrics")
        os.makedirs(store)
        # An existing .gitignore is the user's: it stays as it is.
        with open(os.path.join(root, ".ravlet", ".gitignore"), "w") as ignore:
            ignore.write("keep me\n")
        lock_path = os.path.join(store, "flush.lock")
        with open(lock_path, "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            server = Server()
            before = int(time.time())
            # A recorded scan writes its event before it answers, which now has to wait.
            answer = []
            asking = threading.Thread(target=lambda: answer.append(server.ask(call(1, {"path": root, "diff": False}))))
            asking.start()
            notice = f"[ravlet metrics] waiting for {lock_path}: held by another ravlet process?\n"
            check("waiting notice", server.wait_for_error_line(notice, 8), True)
            time.sleep(1.5)
            check("nothing written while the lock is held", os.path.exists(os.path.join(store, "events.jsonl")), False)
            check("no answer while the lock is held", answer, [])
            fcntl.flock(held, fcntl.LOCK_UN)
        asking.join(timeout=60)
        check("scan answered", answer[0]["result"]["isError"] if answer else None, False)
        server.process.stdin.close()
        check("server status", server.process.wait(timeout=60), 0)
        server.reader.join(timeout=10)
        check("standard error", server.errors, [SERVER_BANNER, notice])
        lines = store_lines(root)
        check("one event", len(lines), 1)
        check_scan_line(server, lines[0] if lines else "", before)
        check("totals written", '"scans": 1,' in store_file(root, "totals.json"), True)
        with open(os.path.join(root, ".ravlet", ".gitignore")) as ignore:
            check(".gitignore kept", ignore.read(), "keep me\n")


def test_background_recheck():
    """One server, five repositories: a finding fixed, a branch switched, a file touched unchanged,
    a finding fixed after an earlier version rewrote the baseline, and one fixed after the store was
    switched off."""
    with tempfile.TemporaryDirectory() as work:
        fixed, switched, touched, rewritten, off = (make_repository(work, name) for name in
                                                    ("fixed", "switched", "touched", "rewritten", "off"))
        git(switched, "checkout", "-q", "-b", "other")
        fix_cycle(switched)
        git(switched, "commit", "-q", "-am", "no cycle")
        git(switched, "checkout", "-q", "main")

        # With the analysis cache each scan leaves a file snapshot to compare contents against.
        server = Server(env={"RAVLET_ANALYSIS_CACHE": "1"})
        before = int(time.time())
        for id_, root in enumerate([fixed, switched, touched, rewritten, off]):
            check(f"scan of {root}", server.ask(call(id_, {"path": root, "diff": False}))["result"]["isError"], False)
        kept = {name: store_file(off, name) for name in ("events.jsonl", "last-scan.json", "totals.json")}
        # Switched off while the server runs: the re-check books nothing from then on.
        with open(os.path.join(off, "ravlet.toml"), "w") as config:
            config.write("[self_improvement]\nenabled = false\n")
        fix_cycle(off)
        baselines = {root: store_file(root, "last-scan.json") for root in (switched, touched)}
        # An earlier version saving another branch writes this one back without the version it
        # does not know, its time unchanged: the re-check cannot tell what its detectors found.
        earlier = json.loads(store_file(rewritten, "last-scan.json"))
        earlier["branches"]["main"].pop("version", None)
        earlier_stamp = earlier["branches"]["main"]["updated"]
        with open(os.path.join(rewritten, ".ravlet", "local-metrics", "last-scan.json"), "w",
                  encoding="utf-8") as stored:
            stored.write(json.dumps(earlier, separators=(",", ":"), ensure_ascii=False))
        fix_cycle(fixed)
        fix_cycle(rewritten)
        git(switched, "checkout", "-q", "other")
        os.utime(os.path.join(touched, "pkg", "c.py"))

        # The first tick ran at start; the next one, 30 seconds later, re-checks and flushes.
        deadline = time.time() + 90
        while len(store_lines(fixed)) < 2 and time.time() < deadline:
            time.sleep(0.5)
        check("server status", server.close(), 0)
        check("standard error", server.errors, [SERVER_BANNER])

        lines = store_lines(fixed)
        check("fixed repository: scan and re-check", len(lines), 2)
        if len(lines) != 2:
            return
        stamp, _ = check_scan_line(server, lines[0], before)
        session = re.search(r'"session":"([^"]*)"', lines[0]).group(1)
        now = number(r'"ts":(\d+)', lines[1])
        check("re-check after the tick", now >= stamp, True)
        check("auto-resolve line", lines[1],
              '{"event":"auto_resolve","ts":%d,"session":"%s","branch":"main",'
              '"resolved":{"cycles":{"count":1,"secs_total":%d}},"reintroduced":{},"fixed":["%s"]}'
              % (now, session, now - stamp, CYCLE_PRINT))
        head = head_of(fixed)
        check("fixed baseline", store_file(fixed, "last-scan.json"),
              '{"branches":{"main":{"updated":%d,"prints":{"cycles":{},"dead_code":{"%s":%s},'
              '"boundaries":{},"duplication":{},"smells":{}},"history":{"%s":{"class":{"kind":"cycles"},'
              '"resolved_ts":%d,"head":"%s"}},"version":"%s","config":%d,"head":"%s"}},%s}'
              % (now, DEAD_PRINT, DEAD_AGED % stamp, CYCLE_PRINT, now, head, BASELINE_VERSION, DEFAULT_LEDGER_CONFIG,
                 head, ledger_booking(lines[1], (lines[0] + "\n").encode())))
        totals = json.loads(store_file(fixed, "totals.json"))
        check("fixed totals", (totals["scans"], totals["resolved_by_detector"]),
              (1, {"cycles": {"count": 1, "secs_total": now - stamp}}))

        # Another branch, or the same contents: nothing is scanned again, resolved or saved.
        for root, baseline in baselines.items():
            check(f"{root}: the scan only", [line.split(",")[0] for line in store_lines(root)], ['{"event":"scan"'])
            check(f"{root}: baseline unchanged", store_file(root, "last-scan.json"), baseline)
            check(f"{root}: baseline is the scan's", '"history":{}' in baseline and CYCLE_PRINT in baseline, True)
            check(f"{root}: totals", json.loads(store_file(root, "totals.json"))["resolved_by_detector"], {})

        # The re-check takes the rewritten baseline over: the files it finds become the baseline,
        # and the cycle it no longer reports counts as fixed nowhere.
        check("rewritten: the scan only", [line.split(",")[0] for line in store_lines(rewritten)], ['{"event":"scan"'])
        taken = json.loads(store_file(rewritten, "last-scan.json"))["branches"]["main"]
        check("rewritten: taken over", (taken["updated"] > earlier_stamp, taken.get("version"),
                                        list(taken["prints"]["cycles"]), taken["history"]),
              (True, BASELINE_VERSION, [], {}))
        check("rewritten: totals", json.loads(store_file(rewritten, "totals.json"))["resolved_by_detector"], {})

        check("switched off: the store as it was",
              {name: store_file(off, name) for name in ("events.jsonl", "last-scan.json", "totals.json")}, kept)


def test_setup_files_inside_packages():
    """A `setup.py` in each subpackage, and one at the project's top or in the top package itself
    (numpy's shape): the agent's scan names modules as Python imports them, from above the top
    package, and the branch baseline an earlier detector generation recorded under the short names
    those files gave is taken over: the findings that changed names count as neither fixed nor
    new."""
    layouts = [
        # what, where the top setup.py goes, the generation and module name of the stored finding
        ("setup.py at the project's top", "setup.py", 1, "linalg"),
        ("setup.py in the top package", "grid/setup.py", 2, "array_api.linalg"),
    ]
    for what, top_setup, generation, stored_module in layouts:
        with tempfile.TemporaryDirectory() as work:
            root = os.path.join(work, "repo")
            shutil.copytree(os.path.join(FIXTURES, "nested_setup_files"), root)
            os.rename(os.path.join(root, "setup.py"), os.path.join(root, top_setup))
            git(root, "init", "-q", "-b", "main")
            git(root, "add", "-A")
            git(root, "commit", "-q", "-m", "fixture")
            day_ago = int(time.time()) - 86400
            short_name = fingerprint(stored_module, "unused_matrix_transpose", "function")
            write_store_file(root, "last-scan.json",
                             '{"branches":{"main":{"updated":%d,"prints":{"cycles":{},"dead_code":{"%s":'
                             '{"first_seen":%d,"label":{"kind":"dead_code","module":"%s",'
                             '"symbol":"unused_matrix_transpose","symbol_kind":"function"},'
                             '"class":{"kind":"dead_code","symbol_kind":"function"}}},"boundaries":{},'
                             '"duplication":{},"smells":{}},"history":{},"version":"0.3.1+detectors.%d"}}}'
                             % (day_ago, short_name, day_ago, stored_module, generation))
            server = Server()
            answer = server.ask(call(1, {"path": root, "diff": False}))["result"]
            check(f"{what}: server status", server.close(), 0)
            scan = json.loads(answer["content"][0]["text"])
            check(f"{what}: cycle", [cycle["modules"] for cycle in scan["cycles"]],
                  [["grid.core.shape_base", "grid.core.numeric"]])
            found = [(finding["module"], finding["symbol"], finding["confidence"]) for finding in scan["dead_code"]]
            check(f"{what}: dead code", found, [("grid.array_api.linalg", "unused_matrix_transpose", "High"),
                                               ("grid.core.overrides", "unused_dispatcher", "High"),
                                               ("grid.core.shape_base", "unused_block", "High"),
                                               ("grid.linalg.linalg", "unused_norm", "High")])
            totals = json.loads(store_file(root, "totals.json"))
            check(f"{what}: nothing fixed or new", (totals["resolved_by_detector"], totals["reintroduced_by_detector"]),
                  ({}, {}))
            taken = json.loads(store_file(root, "last-scan.json"))["branches"]["main"]
            check(f"{what}: baseline taken over",
                  (taken["version"], sorted(taken["prints"]["dead_code"]), taken["history"]),
                  (BASELINE_VERSION, sorted(fingerprint(*finding[:2], "function") for finding in found), {}))


def earlier_verdict(verdict, module, symbol, stamp):
    """A dead-code verdict as the version before `generation` 3 wrote it into triage.json."""
    return fingerprint(module, symbol, "function"), {
        "verdict": verdict, "pillar": "dead_code", "label": f"{module}::{symbol} (function)", "ts": stamp,
        "identity": 2, "detector": "dead_code/function"}


def earlier_aged(kind, stamp, **label):
    key = {"cycle": ("modules",), "dead_code": ("module", "symbol")}[kind]
    detector = {"kind": "cycles"} if kind == "cycle" else {"kind": "dead_code", "symbol_kind": "function"}
    full = dict(label, symbol_kind="function") if kind == "dead_code" else label
    texts = label["modules"].split(" \u2194 ") if kind == "cycle" else [label[name] for name in key] + ["function"]
    return fingerprint(*texts), {"first_seen": stamp, "label": dict({"kind": kind}, **full), "class": detector}


def commit_accepting(root, pillar, text):
    """The folder as the first commit of a repository whose configuration accepts `text` under `pillar`."""
    with open(os.path.join(root, "ravlet.toml"), "w") as config:
        config.write(f'[accept]\n{pillar} = ["{text}"]\n')
    git(root, "init", "-q", "-b", "main")
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "fixture")


def write_earlier_ledger(root, entries, then):
    """The branch baseline of main as a version of detector generation 2 wrote it at `then`."""
    prints = {pillar: {} for pillar in ("cycles", "dead_code", "boundaries", "duplication", "smells")}
    for print_, aged in entries:
        prints["cycles" if aged["class"]["kind"] == "cycles" else "dead_code"][print_] = aged
    prints = {pillar: dict(sorted(held.items())) for pillar, held in prints.items()}
    write_store_file(root, "last-scan.json", json.dumps(
        {"branches": {"main": {"updated": then, "prints": prints, "history": {}, "version": "0.3.1+detectors.2",
                               "config": DEFAULT_LEDGER_CONFIG}}}, separators=(",", ":"), ensure_ascii=False))


def test_what_an_earlier_version_stored_follows_its_renamed_modules():
    """numpy's shape after the upgrade from the version that named the modules of a package holding
    its own setup.py from the package's folder (`core.numeric` for grid/core/numeric.py, now
    `grid.core.numeric`): the verdicts it stored, an [accept] text written against its labels and
    its branch baseline follow each file's finding to its new name, on the command line and on the
    agent's road; the upgrade counts nothing, and a false positive that leaves the code later is
    still no fix."""
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "repo")
        shutil.copytree(os.path.join(FIXTURES, "nested_setup_files"), root)
        os.rename(os.path.join(root, "setup.py"), os.path.join(root, "grid", "setup.py"))
        commit_accepting(root, "cycles", "core.numeric \u2194 core.shape_base")
        # What that version left after an agent's scan and two verdicts, eight days ago.
        then = int(time.time()) - 8 * 86400
        verdicts = dict([earlier_verdict("debt", "core.overrides", "unused_dispatcher", then),
                         earlier_verdict("false_positive", "array_api.linalg", "unused_matrix_transpose", then)])
        write_store_file(root, "triage.json", json.dumps(dict(sorted(verdicts.items())), indent=2))
        entries = [earlier_aged("cycle", then, modules="core.numeric \u2194 core.shape_base")]
        entries += [earlier_aged("dead_code", then, module=module, symbol=symbol)
                    for module, symbol in [("core.shape_base", "unused_block"), ("core.overrides", "unused_dispatcher"),
                                           ("array_api.linalg", "unused_matrix_transpose"),
                                           ("linalg.linalg", "unused_norm")]]
        write_earlier_ledger(root, entries, then)

        open_now = [("grid.core.shape_base", "unused_block"), ("grid.linalg.linalg", "unused_norm")]
        done = run_command("pilk", "--json", "--all", root)
        report = json.loads(done.stdout)
        check("command line: what stays hidden", ([cycle["modules"] for cycle in report["cycles"]],
                                                 [(found["module"], found["symbol"]) for found in report["dead_code"]]),
              ([], open_now))
        server = Server()
        scan = json.loads(server.ask(call(1, {"path": root, "diff": False}))["result"]["content"][0]["text"])
        check("agent: what stays hidden", ([cycle["modules"] for cycle in scan["cycles"]],
                                          [(found["module"], found["symbol"]) for found in scan["dead_code"]]),
              ([], open_now))
        totals = json.loads(store_file(root, "totals.json"))
        check("the upgrade counts nothing", (totals["resolved_by_detector"], totals["reintroduced_by_detector"]),
              ({}, {}))
        ledger = json.loads(store_file(root, "last-scan.json"))["branches"]["main"]
        check("every finding keeps its age", sorted({aged["first_seen"] for pillar in ledger["prints"].values()
                                                     for aged in pillar.values()}), [then])
        stale = json.loads(server.ask(call(2, {"path": root}, tool="tolvin_report"))["result"]["content"][0]["text"])
        check("stale: what nothing hides", sorted(row["finding"] for row in stale["stale_findings"]),
              [f"{module}::{symbol} (function)" for module, symbol in open_now])

        # The debt verdict withdrawn, both functions leave the code: the one judged a false positive
        # is no fix.
        cleared = server.ask(call(3, {"path": root, "pillar": "dead_code", "match": "unused_dispatcher",
                                      "verdict": "clear"}, tool="tolvin_triage"))["result"]
        check("withdrawn", cleared["content"][0]["text"],
              "marked clear: core.overrides::unused_dispatcher (function) | "
              "grid.core.overrides::unused_dispatcher (function)")
        for module, symbol in [("array_api/linalg.py", "unused_matrix_transpose"), ("core/overrides.py",
                                                                                    "unused_dispatcher")]:
            path = os.path.join(root, "grid", module)
            with open(path) as source:
                text = source.read()
            with open(path, "w") as source:
                source.write(text[:text.index(f"\n\ndef {symbol}")] + "\n")
        server.ask(call(4, {"path": root, "diff": False}))
        check("server status", server.close(), 0)
        totals = json.loads(store_file(root, "totals.json"))
        check("one fix", {detector: stat["count"] for detector, stat in totals["resolved_by_detector"].items()},
              {"dead_code/function": 1})


def test_what_the_previous_version_stored_under_a_folders_plain_name():
    """A serverless function's util.py, which the previous version named `util` and which is named
    `functions.beta.util` now. What that version stored under `util` (a verdict, an [accept] text,
    the ledger's ages) follows the file while it is the only one of that plain name. Once a folder
    beside it holds another util.py, which of them the version gave the name to depended on which
    folders there were, so what it stored cannot be told to be either's: it hides neither until the
    other leaves, and a verdict given to the label of today holds whatever folders come and go. The
    ages the first scan after the upgrade kept under today's names stay."""
    helpers = "".join(f"def {name}():\n    return 1\n\n\n" for name in
                      ("used_helper", "unused_helper", "accepted_helper", "open_helper"))
    handler = "import util\n\n\ndef handle(event):\n    return util.used_helper()\n"

    def add_function(root, name):
        os.makedirs(os.path.join(root, "functions", name))
        for file, text in (("util.py", helpers), ("handler.py", handler)):
            with open(os.path.join(root, "functions", name, file), "w") as source:
                source.write(text)

    def shown(report):
        return sorted(f"{found['module']}::{found['symbol']}" for found in report["dead_code"])

    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "repo")
        os.makedirs(root)
        add_function(root, "beta")
        commit_accepting(root, "dead_code", "util::accepted_helper")
        then = int(time.time()) - 8 * 86400
        write_store_file(root, "triage.json", json.dumps(dict([earlier_verdict("false_positive", "util",
                                                                               "unused_helper", then)])))
        write_earlier_ledger(root, [earlier_aged("dead_code", then, module="util", symbol=symbol)
                                    for symbol in ("unused_helper", "accepted_helper", "open_helper")], then)

        def ages():
            ledger = json.loads(store_file(root, "last-scan.json"))["branches"]["main"]["prints"]["dead_code"]
            return sorted((f"{aged['label']['module']}::{aged['label']['symbol']}", aged["first_seen"] == then)
                          for aged in ledger.values())

        server = Server()
        try:
            def both_roads(step, expected):
                done = run_command("pilk", "--json", "--all", "--dead-code", root)
                check(f"{step}: command line", shown(json.loads(done.stdout)), expected)
                scan = server.ask(call(1, {"path": root, "diff": False}))["result"]["content"][0]["text"]
                check(f"{step}: agent", shown(json.loads(scan)), expected)

            both_roads("the only util.py", ["functions.beta.util::open_helper"])
            check("the upgrade counts nothing", json.loads(store_file(root, "totals.json"))["resolved_by_detector"], {})
            check("each keeps its age", ages(), [(f"functions.beta.util::{symbol}", True)
                                                 for symbol in ("accepted_helper", "open_helper", "unused_helper")])

            add_function(root, "alpha")
            beta = [f"functions.beta.util::{symbol}" for symbol in ("accepted_helper", "open_helper", "unused_helper")]
            alpha = [name.replace("beta", "alpha") for name in beta]
            both_roads("a second util.py beside it", sorted(alpha + beta))
            check("ages stay with their files", ages(), sorted([(name, True) for name in beta] +
                                                               [(name, False) for name in alpha]))
            check("nothing of beta's counts as fixed", json.loads(store_file(root, "totals.json"))
                  ["resolved_by_detector"], {})
            marked = server.ask(call(2, {"path": root, "pillar": "dead_code", "match": beta[2],
                                         "verdict": "false_positive"}, tool="tolvin_triage"))["result"]
            check("given again", marked["content"][0]["text"], f"marked false_positive: {beta[2]} (function)")
            both_roads("given again", sorted(alpha + beta[:2]))
            shutil.rmtree(os.path.join(root, "functions", "alpha"))
            both_roads("the other util.py gone", beta[1:2])
        finally:
            check("server status", server.close(), 0)


# --- damaged and hostile store files ----------------------------------------------------------

def deep_json(levels):
    return "[" * levels + "]" * levels


def write_store_file(root, name, text):
    store = os.path.join(root, ".ravlet", "local-metrics")
    os.makedirs(store, exist_ok=True)
    with open(os.path.join(store, name), "w") as stored:
        stored.write(text)


def run_command(*args):
    return subprocess.run([BINARY, *args], capture_output=True, timeout=120)


def triage_cycle(server, id_, root):
    arguments = {"path": root, "pillar": "cycles", "match": "pkg.a", "verdict": "false_positive"}
    return server.ask(call(id_, arguments, tool="tolvin_triage"))["result"]


def test_deep_json_in_store_files():
    """Files nested 400,000 levels deep read as damaged: every command goes on, writers keep them aside."""
    deep = deep_json(400_000)
    cases = [
        # file, its content, whether a writer replaces it (and so first keeps it aside)
        ("triage.json", deep, True),
        ("totals.json", deep, True),
        ("last-scan.json", deep, True),
        ("events.jsonl", deep + "\n", False),
    ]
    for name, content, replaced in cases:
        with tempfile.TemporaryDirectory() as work:
            root = make_repository(work, "repo")
            write_store_file(root, name, content)
            for command in (["pilk", root], ["tolvin", "report", root]):
                done = run_command(*command)
                check(f"{name}: {' '.join(command[:-1])} status", done.returncode, 0)
            server = Server()
            check(f"{name}: scan", server.ask(call(1, {"path": root, "diff": False}))["result"]["isError"], False)
            check(f"{name}: triage", triage_cycle(server, 2, root)["isError"], False)
            report = server.ask(call(3, {"path": root}, tool="tolvin_report"))["result"]
            check(f"{name}: value report", report["isError"], False)
            check(f"{name}: server status", server.close(), 0)
            if replaced:
                check(f"{name}: kept aside", store_file(root, name + ".bad") == content, True)
                check(f"{name}: written anew", store_file(root, name).startswith("{"), True)
            else:
                lines = store_lines(root)
                check(f"{name}: deep line kept, new events after it", (lines[0] == deep, len(lines)), (True, 3))


def test_kept_copies_are_never_replaced():
    """A file damaged again is kept beside the earlier copy, under the next free number."""
    damages = ["{broken once", "{broken twice", "{broken thrice"]
    for name in ("triage.json", "totals.json", "last-scan.json"):
        with tempfile.TemporaryDirectory() as work:
            root = make_repository(work, "repo")
            for round_, damage in enumerate(damages):
                write_store_file(root, name, damage)
                server = Server()
                server.ask(call(1, {"path": root, "diff": False}))
                triage_cycle(server, 2, root)
                check(f"{name}: server status", server.close(), 0)
            kept = [store_file(root, kept_name) for kept_name in (name + ".bad", name + ".bad.1", name + ".bad.2")]
            check(f"{name}: every damaged copy kept", kept, damages)


def test_unreadable_triage_file_is_named_once_per_command():
    with tempfile.TemporaryDirectory() as work:
        root = make_repository(work, "repo")
        server = Server()
        server.ask(call(1, {"path": root, "diff": False}))
        check("triage answered", triage_cycle(server, 2, root)["isError"], False)
        check("server status", server.close(), 0)
        hidden = run_command("pilk", root, "--json")
        check("triaged cycle hidden", json.loads(hidden.stdout)["cycles"], [])

        path = os.path.join(root, ".ravlet", "local-metrics", "triage.json")
        with open(path, "r+b") as triage:
            triage.truncate(os.path.getsize(path) - 1)
        notice = f"[ravlet metrics] {path} could not be read; its triage verdicts are not applied\n"
        for command in (["pilk", root, "--json"], ["tolvin", "report", root]):
            done = run_command(*command)
            label = " ".join(part for part in command if part != root)
            check(f"{label}: status", done.returncode, 0)
            check(f"{label}: one notice naming the file", done.stderr.decode(), notice)
        shown = run_command("pilk", root, "--json")
        check("cycle shown again", len(json.loads(shown.stdout)["cycles"]), 1)



def test_nothing_is_read_through_a_linked_store_folder():
    """The store's folder a link to a store elsewhere, which holds a verdict that hides the cycle and
    a ledger whose findings are a month old: no road reads either, as no writer writes through the
    link. The verdicts' file is named, the cycle shows, and the report holds no verdict and no
    stale finding."""
    with tempfile.TemporaryDirectory() as work:
        root = make_repository(work, "repo")
        server = Server()
        server.ask(call(1, {"path": root, "diff": False}))
        check("triage answered", triage_cycle(server, 2, root)["isError"], False)
        check("server status", server.close(), 0)
        ledger = json.loads(store_file(root, "last-scan.json"))
        for pillar in ledger["branches"]["main"]["prints"].values():
            for aged in pillar.values():
                aged["first_seen"] -= 30 * 86400
        write_store_file(root, "last-scan.json", json.dumps(ledger))
        elsewhere = os.path.join(work, "elsewhere")
        shutil.move(os.path.join(root, ".ravlet"), elsewhere)
        os.symlink(elsewhere, os.path.join(root, ".ravlet"))
        kept = {name: store_file(root, name) for name in ("triage.json", "last-scan.json")}

        notice = (f"[ravlet metrics] {store_path(root, 'triage.json')} could not be read; its triage verdicts are not "
                  "applied\n")
        scanned = run_command("pilk", root, "--json")
        check("pilk: the cycle shown", len(json.loads(scanned.stdout)["cycles"]), 1)
        check("pilk: the verdicts' file named", scanned.stderr.decode(), notice)
        server = Server()
        answer = server.ask(call(1, {"path": root, "diff": False}))["result"]
        check("pilk_sniff: the cycle shown", len(json.loads(answer["content"][-1]["text"])["cycles"]), 1)
        report = json.loads(server.ask(call(2, {"path": root}, tool="tolvin_report"))["result"]["content"][-1]["text"])
        check("tolvin_report: no verdict, no stale finding", (report["triaged"], report["stale_findings"]), ([], []))
        server.close()
        check("the store elsewhere as it was", {name: store_file(root, name) for name in kept}, kept)

# --- leftovers and modes of rewritten store files --------------------------------------------

def store_names(root):
    return sorted(os.listdir(os.path.join(root, ".ravlet", "local-metrics")))


def store_path(root, name):
    return os.path.join(root, ".ravlet", "local-metrics", name)


def scan_and_triage(root, label, pillar="cycles", match="pkg.a"):
    """A scan, a triage and the flush at shutdown: each store file that a writer replaces is written."""
    server = Server()
    check(f"{label}: scan", server.ask(call(1, {"path": root, "diff": False}))["result"]["isError"], False)
    arguments = {"path": root, "pillar": pillar, "match": match, "verdict": "false_positive"}
    answer = server.ask(call(2, arguments, tool="tolvin_triage"))["result"]
    check(f"{label}: triage", answer["isError"], False)
    check(f"{label}: server status", server.close(), 0)
    check(f"{label}: standard error", server.errors, [SERVER_BANNER])


def test_temporary_files_left_by_killed_writers_are_removed():
    """A writer killed before its rename leaves the temporary file; the next write of the file removes it,
    and any number of them, instead of taking the next free name."""
    replaced = ["triage.tmp", "last-scan.tmp", "totals.tmp"]
    for count in (1, 1000):
        with tempfile.TemporaryDirectory() as work:
            root = make_repository(work, "repo")
            for name in replaced:
                for number in range(count):
                    write_store_file(root, f"{name}.{number}" if number else name, "left by a killed writer")
            scan_and_triage(root, f"{count} each")
            check(f"{count} each: verdict stored", CYCLE_PRINT in store_file(root, "triage.json"), True)
            check(f"{count} each: no temporary file left", [name for name in store_names(root) if ".tmp" in name], [])


def test_two_servers_triage_one_store_at_once():
    """Leftovers are removed under the store's lock, so the temporary file of a writer running at the same
    time in another process is never taken for one."""
    with tempfile.TemporaryDirectory() as work:
        root = make_repository(work, "repo")
        servers = [Server(), Server()]
        check("scan", servers[0].ask(call(1, {"path": root, "diff": False}))["result"]["isError"], False)
        write_store_file(root, "triage.tmp", "left by a killed writer")
        answers = [[], []]

        def triage_often(index):
            for id_ in range(2, 22):
                answers[index].append(triage_cycle(servers[index], id_, root)["isError"])

        threads = [threading.Thread(target=triage_often, args=(index,)) for index in (0, 1)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=120)
        check("every triage answered without error", answers, [[False] * 20, [False] * 20])
        check("server status", [server.close() for server in servers], [0, 0])
        # Each waits for the other's lock now and then, which a loaded machine may make last a second.
        errors = [[line for line in server.errors if not line.startswith("[ravlet metrics] waiting for ")]
                  for server in servers]
        check("standard error", errors, [[SERVER_BANNER], [SERVER_BANNER]])
        check("verdict stored", CYCLE_PRINT in store_file(root, "triage.json"), True)
        check("no temporary file left", [name for name in store_names(root) if ".tmp" in name], [])


def test_the_report_reads_a_log_of_any_size():
    """Two recent scans around a line of 257 MiB that holds no event: the report counts both, the
    line passed over without being held."""
    with tempfile.TemporaryDirectory() as work:
        root = make_repository(work, "repo")
        now = int(time.time())
        path = store_path(root, "events.jsonl")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as log:
            log.write((scan_line(now - 60, "1-1", 40) + "\n").encode())
            for _ in range(257):
                log.write(b" " * (1 << 20))
            log.write(("\n" + scan_line(now - 30, "1-1", 40) + "\n").encode())
        server = Server()
        report = server.ask(call(1, {"path": root}, tool="tolvin_report"))["result"]
        check("server status", server.close(), 0)
        check("standard error", server.errors, [SERVER_BANNER])
        check("both scans counted", json.loads(report["content"][-1]["text"])["recent_30d"]["scans"], 2)


def test_a_log_past_retention_is_rewritten_now_and_then():
    """A store used for longer than the 45 days its log keeps: a few events aged out long ago, then
    one a second from just before the cutoff on, past the size at which the log is compacted. The
    first recorded scan drops what aged out; the next, seconds later, when another second's worth has
    aged out, leaves the log as it is."""
    with tempfile.TemporaryDirectory() as work:
        root = make_repository(work, "repo")
        cutoff = int(time.time()) - 45 * 86400
        path = store_path(root, "events.jsonl")
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as log:
            for ts in range(cutoff - 50 * 86400, cutoff - 49 * 86400, 3600):
                log.write(scan_line(ts, "1-1", 40) + "\n")
            ts = cutoff - 100
            while log.tell() < (6 << 20):
                log.write(scan_line(ts, "1-1", 40) + "\n")
                ts += 1
        server = Server()
        files = [os.stat(path).st_ino]
        for index in range(2):
            if index:
                time.sleep(2)
            check(f"scan {index + 1}", server.ask(call(index + 1, {"path": root}))["result"]["isError"], False)
            files.append(os.stat(path).st_ino)
        check("server status", server.close(), 0)
        check("standard error", server.errors, [SERVER_BANNER])
        check("the log rewritten by the first scan, then left", (files[1] != files[0], files[2] == files[1]),
              (True, True))
        first = number(r'"ts":(\d+)', store_lines(root)[0])
        check("what aged out is gone", cutoff - 100 < first <= cutoff + 60, True)


def test_lines_dated_ahead_hold_no_compaction_back():
    """A log that starts with events dated a year ahead, more of them than a line may hold (17
    MiB), then events that aged out 50 days ago: the first recorded scan drops the aged ones and
    keeps those dated ahead."""
    with tempfile.TemporaryDirectory() as work:
        root = make_repository(work, "repo")
        now = int(time.time())
        ahead = (scan_line(now + 365 * 86400, "1-1", 40) + "\n").encode()
        ahead_lines = (17 << 20) // len(ahead) + 1
        path = store_path(root, "events.jsonl")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as log:
            log.write(ahead * ahead_lines)
            for ts in range(now - 50 * 86400, now - 49 * 86400, 60):
                log.write((scan_line(ts, "1-1", 40) + "\n").encode())
        server = Server()
        check("scan", server.ask(call(1, {"path": root}))["result"]["isError"], False)
        check("server status", server.close(), 0)
        check("standard error", server.errors, [SERVER_BANNER])
        times = collections.Counter("ahead" if ts > now + 86400 else "aged" if ts < now - 45 * 86400 else "now"
                                    for ts in (number(r'"ts":(\d+)', line) for line in store_lines(root)))
        check("what is left", times, collections.Counter({"ahead": ahead_lines, "now": 1}))


def test_rewritten_store_files_keep_their_mode():
    modes = {"triage.json": 0o600, "last-scan.json": 0o640, "totals.json": 0o600}
    old_umask = os.umask(0o022)
    try:
        with tempfile.TemporaryDirectory() as work:
            root = make_repository(work, "repo")
            scan_and_triage(root, "first round")
            before = {}
            for name, mode in modes.items():
                os.chmod(store_path(root, name), mode)
                before[name] = os.stat(store_path(root, name)).st_ino
            # A finding with a verdict is no longer reported, so the second verdict is on another.
            scan_and_triage(root, "second round", "dead_code", "unused_helper")
            for name, mode in modes.items():
                after = os.stat(store_path(root, name))
                check(f"{name}: replaced, mode kept", (after.st_ino != before[name], oct(after.st_mode & 0o7777)),
                      (True, oct(mode)))
    finally:
        os.umask(old_umask)


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", "fixtures"))
