#!/usr/bin/env python3
"""What the value report counts, driven through `ravlet mcp serve` as an agent's day would go: only
fixes and reintroductions in the code are booked, a verdict counts once by what it is now, a
blocked finding is converted only by a fix, a kill or another writer's compaction loses or doubles
nothing, a finding is counted as shown when an answer showed it, switching branches changes no
configuration, and a fix counts once, with its age, however its commits travel between branches.

Each case plays a small Git project whose findings are known: a clone group of 74 tokens between
shop/orders.py and shop/report.py, the dead function `forgotten`, and the mutated parameter of
`ship`.
"""

import fcntl
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

from case_runner import call_tool, check, run_script, write

BINARY = ""

CLONE_BODY = '''(items, rate, region):
    result = 0
    for item in items:
        price = item["price"] * item["count"]
        if item.get("discount"):
            price = price - price * item["discount"] / 100
        if region == "eu":
            price = price * 1.2 + item.get("fee", 0)
        elif region == "us":
            price = price * 1.1 + item.get("tax", 0)
        result = result + price * (1 + rate)
    return round(result, 2)
'''
SHIP = 'def ship(order):\n    order["shipped"] = True\n    return report.summary(order)\n'
FORGOTTEN = "def forgotten():\n    return 1\n"

CLONE = "duplication"
DEAD = "dead_code/function"
MUTATED = "smells/mutated_parameter"
DAY = 86_400


def orders_text(forgotten=True, ship=SHIP):
    text = "from shop import report\n\n\ndef total" + CLONE_BODY + "\n\n" + ship
    return text + ("\n\n" + FORGOTTEN if forgotten else "")


def report_text(clone=True):
    text = "def summary(order):\n    return str(order)\n"
    return text + ("\n\ndef subtotal" + CLONE_BODY if clone else "")


def make_project(work, name="shop_project", config=None):
    root = os.path.join(work, name)
    files = {
        "shop/__init__.py": "",
        "shop/orders.py": orders_text(),
        "shop/report.py": report_text(),
        "main.py": "from shop import orders, report\n\nprint(orders.total([], 0, 'eu'), orders.ship({}), "
                   "report.subtotal([], 0, 'us'))\n",
    }
    if config is not None:
        files["ravlet.toml"] = config
    for path, text in files.items():
        write(os.path.join(root, path), text)
    git(root, "init", "-q", "-b", "main")
    commit(root, "start")
    return root


def git(root, *args):
    subprocess.run(["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t", "-c", "commit.gpgsign=false",
                    *args], check=True, timeout=60, capture_output=True)


def commit(root, message):
    git(root, "add", "-A")
    git(root, "commit", "-q", "--allow-empty", "-m", message)


def edit(root, path, text):
    write(os.path.join(root, path), text)


class Server:
    """One `ravlet mcp serve`, asked one call at a time."""

    def __init__(self, env=None):
        self.process = subprocess.Popen([BINARY, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=dict(os.environ, **(env or {})))
        self.next_id = 1

    def call(self, tool, arguments):
        response = call_tool(self.process, self.next_id, tool, arguments)
        self.next_id += 1
        return response["result"] if response else None

    def text(self, tool, arguments):
        result = self.call(tool, arguments)
        check(f"{tool} {arguments.get('pillar', '')} answered", result["isError"], False)
        return result["content"][-1]["text"]

    def record(self, root, **options):
        return self.text("pilk_sniff", dict({"path": root, "diff": False, "record": True}, **options))

    def triage(self, root, pillar, match, verdict):
        return self.text("tolvin_triage", {"path": root, "pillar": pillar, "match": match, "verdict": verdict})

    def report(self, root):
        return json.loads(self.text("tolvin_report", {"path": root}))

    def close(self):
        self.process.stdin.close()
        status = self.process.wait(timeout=60)
        self.process.stdout.close()
        self.process.stderr.close()
        return status

    def kill(self, sig):
        self.process.send_signal(sig)
        self.process.wait(timeout=60)
        self.process.stdout.close()
        self.process.stderr.close()


def report_once(root):
    server = Server()
    report = server.report(root)
    server.close()
    return report


def counts(section):
    """A per-detector {count, secs_total} map as its counts."""
    return {detector: entry["count"] for detector, entry in section.items()}


def booked(report):
    """Fixes and reintroductions of the report's all-time half."""
    return counts(report["all_time"]["resolved_by_detector"]), counts(report["all_time"]["reintroduced_by_detector"])


def both_halves(report):
    """The all-time figures and those of the last 30 days, which agree while the store is younger."""
    recent = report["recent_30d"]
    return ((report["mean_resolution_days"], report["fix_reintroductions_by_detector"],
             report["precision_by_detector"], report["all_time"]["scans"]),
            (recent["mean_resolution_days"], recent["fix_reintroductions_by_detector"],
             recent["precision_by_detector"], recent["scans"]))


def store_path(root, name):
    return os.path.join(root, ".ravlet", "local-metrics", name)


# --- what is booked -----------------------------------------------------------------------------

def test_a_configuration_change_books_nothing():
    """Raising the duplication threshold past the clone and turning a smell off hide findings; they
    are no fixes, and turning both back are no reintroductions. A fix made at the same time counts."""
    with tempfile.TemporaryDirectory() as work:
        root = make_project(work)
        server = Server()
        server.record(root)
        edit(root, "ravlet.toml", "[duplication]\nthreshold = 80\n\n[smells]\ndisabled = [\"mutated_parameter\"]\n")
        server.record(root)
        check("hidden by the configuration: nothing booked", booked(server.report(root)), ({}, {}))
        os.remove(os.path.join(root, "ravlet.toml"))
        server.record(root)
        edit(root, "shop/orders.py", orders_text(forgotten=False))
        server.record(root)
        report = server.report(root)
        check("back under the first configuration, then a real fix", booked(report), ({DEAD: 1}, {}))
        check("two configuration changes", report["config_pressure"]["changes"], 2)
        check("server status", server.close(), 0)


def test_a_sniffs_own_threshold_books_nothing():
    """A scan with its own threshold counts nothing and leaves the ledger for the next scan under the
    configured one, which counts what changed since, once."""
    with tempfile.TemporaryDirectory() as work:
        root = make_project(work)
        server = Server()
        server.record(root)
        edit(root, "shop/orders.py", orders_text(forgotten=False))
        server.record(root, threshold=100)
        check("own threshold: nothing booked", booked(server.report(root)), ({}, {}))
        server.record(root)
        server.record(root, threshold=100)
        server.record(root)
        check("the fix, once; the clone never left", booked(server.report(root)), ({DEAD: 1}, {}))
        check("server status", server.close(), 0)


def test_an_accept_text_books_nothing():
    with tempfile.TemporaryDirectory() as work:
        root = make_project(work)
        server = Server()
        server.record(root)
        edit(root, "ravlet.toml", "[accept]\nsmells = [\"shop/orders.py::ship\"]\nduplication = [\"shop/report.py\"]\n")
        shown = json.loads(server.record(root))
        check("accepted findings hidden", (shown["smells"], shown["duplication"]), ([], []))
        verdict = server.call("tolvin_triage", {"path": root, "pillar": "smells", "match": "ship", "verdict": "debt"})
        check("no verdict on what the configuration accepts", verdict["isError"], True)
        check("hiding books nothing", booked(server.report(root)), ({}, {}))
        os.remove(os.path.join(root, "ravlet.toml"))
        server.record(root)
        check("showing again books nothing", booked(server.report(root)), ({}, {}))
        check("server status", server.close(), 0)


def test_verdicts_count_once_by_what_they_are_now():
    """A debt finding deleted is a fix, booked once; a false positive that leaves is none; a verdict
    changed and then cleared leaves no count."""
    with tempfile.TemporaryDirectory() as work:
        root = make_project(work)
        server = Server()
        server.record(root)
        server.triage(root, "dead_code", "forgotten", "debt")
        server.triage(root, "duplication", "report.py", "false_positive")
        server.record(root)
        check("verdicts book nothing", booked(server.report(root)), ({}, {}))
        edit(root, "shop/orders.py", orders_text(forgotten=False))
        edit(root, "shop/report.py", report_text(clone=False))
        server.record(root)
        server.record(root)
        check("the debt paid, once; the false positive gone is no fix", booked(server.report(root)), ({DEAD: 1}, {}))

        for verdict in ("debt", "false_positive", "clear"):
            server.triage(root, "smells", "ship", verdict)
        report = server.report(root)
        check("a changed then cleared verdict counts nothing", report["precision_by_detector"].get(MUTATED), None)
        check("standing verdicts", report["precision_by_detector"],
              {CLONE: {"debt": 0, "false_positive": 1, "precision": 0.0, "resolved": 0},
               DEAD: {"debt": 1, "false_positive": 0, "precision": 1.0, "resolved": 1}})
        check("all-time and recent agree", both_halves(report)[0], both_halves(report)[1])
        check("server status", server.close(), 0)


def gate_transcript(root, texts):
    """A transcript whose Edits of shop/orders.py wrote `texts`."""
    path = os.path.join(os.path.dirname(root), "transcript.jsonl")
    uses = [{"type": "assistant", "message": {"content": [{"type": "tool_use", "name": "Edit", "input": {
        "file_path": os.path.join(root, "shop", "orders.py"), "old_string": "x", "new_string": text}}]}}
        for text in texts]
    write(path, "".join(json.dumps(use) + "\n" for use in uses))
    return path


def gate(server, root, session, *texts):
    result = server.call("pilk_gate", {"path": root, "session_id": session, "transcript_path": gate_transcript(root, texts),
                                       "stop_hook_active": "${stop_hook_active}"})
    answer = result["content"][-1]["text"]
    return {} if answer == "{}" else json.loads(answer)


def test_a_dismissed_block_is_not_converted():
    with tempfile.TemporaryDirectory() as work:
        root = make_project(work)
        server = Server()
        server.record(root)
        edit(root, "shop/orders.py", orders_text() + "\n\ndef stale():\n    return 2\n")
        check("the gate blocks", gate(server, root, "s1", "def stale():").get("decision"), "block")
        server.triage(root, "dead_code", "stale", "false_positive")
        server.record(root)
        check("dismissed, not converted", server.report(root)["gate_conversion"],
              {"blocked_findings": 1, "conversion_rate": 0.0, "resolved": 0, "still_open": 1})
        edit(root, "shop/orders.py", orders_text())
        server.record(root)
        check("deleted: no fix either", server.report(root)["gate_conversion"]["resolved"], 0)

        edit(root, "shop/orders.py", orders_text() + "\n\ndef later():\n    return 3\n")
        check("the gate blocks again", gate(server, root, "s2", "def later():").get("decision"), "block")
        edit(root, "shop/orders.py", orders_text())
        server.record(root)
        check("fixed: converted", server.report(root)["gate_conversion"],
              {"blocked_findings": 2, "conversion_rate": 0.5, "resolved": 1, "still_open": 0})
        check("server status", server.close(), 0)


def test_one_showing_is_one_showing():
    """The Stop hook's second call, which the session memory answers, shows nothing: the next turn's
    block defers nothing with the default limit of 2."""
    with tempfile.TemporaryDirectory() as work:
        root = make_project(work)
        server = Server()
        stale = orders_text() + "\n\ndef stale():\n    return 2\n"
        edit(root, "shop/orders.py", stale)
        first = gate(server, root, "s", "def stale():")
        check("first stop blocks", first.get("decision"), "block")
        check("second call of the same stop lets it go", gate(server, root, "s", "def stale():"), {})
        edit(root, "shop/orders.py", stale + "\n\ndef fresh():\n    return 3\n")
        # The session's edits, both still on their lines.
        reason = gate(server, root, "s", "def stale():", "def fresh():").get("reason", "")
        check("the next turn blocks on the new finding", "stale" not in reason and "fresh" in reason, True)
        check("nothing was shown twice", "Auto-deferred" in reason, False)
        check("server status", server.close(), 0)


def test_the_switch_holds_from_the_next_call():
    """`[self_improvement] enabled = false` saved while a server runs holds from its next call, as
    in a server started after it: scans and the gate book nothing and write nothing, and the report
    says the store is switched off. Switched on again, the next scan counts what changed in the
    code meanwhile."""
    switched_off = {"note": "this data is local-only and never transmitted in any case",
                    "self_improvement": "disabled for this repo ([self_improvement] enabled = false)"}
    with tempfile.TemporaryDirectory() as work:
        for index, (name, new_server) in enumerate([("a server started after the switch", True),
                                                    ("the server running", False)]):
            root = make_project(work, f"switch{index}")
            server = Server()
            server.record(root)
            edit(root, "shop/orders.py", orders_text(forgotten=False))
            server.record(root)
            edit(root, "ravlet.toml", "[self_improvement]\nenabled = false\n")
            if new_server:
                check(f"{name}: server status", server.close(), 0)
                server = Server()
            store = os.path.dirname(store_path(root, "x"))

            def store_files():
                return {entry: open(os.path.join(store, entry), "rb").read() for entry in sorted(os.listdir(store))}

            kept = store_files()
            edit(root, "shop/orders.py", orders_text() + "\n\ndef stale():\n    return 2\n")
            server.record(root)
            check(f"{name}: the gate still blocks", gate(server, root, "off", "def stale():").get("decision"), "block")
            check(f"{name}: the report", server.report(root), switched_off)
            check(f"{name}: the store as it was", store_files(), kept)
            os.remove(os.path.join(root, "ravlet.toml"))
            server.record(root)
            report = server.report(root)
            check(f"{name}: switched on again", booked(report) if "all_time" in report else report,
                  ({DEAD: 1}, {DEAD: 1}))
            check(f"{name}: server status", server.close(), 0)


def test_calibration_names_only_boundary_rules_that_never_fired():
    """A boundary rule whose violation six scans reported and the seventh no longer finds, fixed,
    has fired, though the count per detector is the last scan's; one whose module is misspelled
    never has."""
    never_fired = ("boundary rules are configured but have never fired in any scan \u2014 confirm their `from`/`to` "
                   "still match real modules (a typo silently never matches)")
    without_report = "from shop import orders\n\nprint(orders.total([], 0, 'eu'), orders.ship({}))\n"
    rows = [
        # name, the rule's `from`, the advice
        ("the violation fixed", "main", []),
        ("a misspelled module", "mian", [never_fired]),
    ]
    with tempfile.TemporaryDirectory() as work:
        for index, (name, source, advice) in enumerate(rows):
            root = make_project(work, f"calibration{index}",
                                config=f'[[boundaries.forbidden]]\nfrom = "{source}"\nto = "shop.report"\n')
            server = Server()
            for _ in range(6):
                server.record(root)
            edit(root, "main.py", without_report)
            server.record(root)
            report = server.report(root)
            check(f"{name}: calibration", report["calibration"], advice)
            check(f"{name}: the last scan reported no boundary finding",
                  "boundaries" in report["all_time"]["reported_by_detector"], False)
            check(f"{name}: server status", server.close(), 0)


def test_a_branch_switch_and_back_changes_no_configuration():
    with tempfile.TemporaryDirectory() as work:
        root = make_project(work, config="[duplication]\nthreshold = 60\n")
        git(root, "checkout", "-q", "-b", "other")
        edit(root, "ravlet.toml", "[duplication]\nthreshold = 70\n")
        commit(root, "other threshold")
        git(root, "checkout", "-q", "main")
        server = Server()
        for branch in ("main", "other", "main", "other", "main"):
            git(root, "checkout", "-q", branch)
            server.record(root)
        check("switches", server.report(root)["config_pressure"]["changes"], 0)
        edit(root, "ravlet.toml", "[duplication]\nthreshold = 65\n")
        server.record(root)
        check("an edit", server.report(root)["config_pressure"]["changes"], 1)
        check("server status", server.close(), 0)


# --- branches -----------------------------------------------------------------------------------

# Steps of a branch table's row besides Git's own commands: a recorded scan, the stop hook's gate
# after a turn that edited shop/orders.py (it records its scan too), and `forgotten` deleted or
# brought back in the working tree.
SCAN, GATE, DELETE, RESTORE = "scan", "gate", "delete", "restore"
COMMIT = ["commit", "-q", "-am", "forgotten deleted"]


def play(server, root, steps):
    for step in steps:
        if step == SCAN:
            server.record(root)
        elif step == GATE:
            gate(server, root, "branches", "def total")
        elif step in (DELETE, RESTORE):
            edit(root, "shop/orders.py", orders_text(forgotten=step == RESTORE))
        else:
            git(root, *step)


def test_a_fix_counts_once_across_branches_with_its_age():
    """`forgotten`, 5 days old on main, is deleted on one branch and reaches the other however Git
    carries it, the commits rewritten or copied on the way: one fix, 5 days old. A branch's first
    ledger takes the ages of the branch it came from. A fix brought back and made again is a
    second fix; brought back once, it is one return however many branches take it in."""
    take_feature = [["checkout", "-q", "main"], SCAN]
    merge = ["merge", "-q", "--no-ff", "-m", "merge", "feature"]
    moves_on = ["commit", "-q", "--allow-empty", "-m", "main moves on"]
    rows = [
        # name, the branch that deletes it, the steps from the deletion on, fixes, reintroductions,
        # mean age of the fixes in days
        ("merge --no-ff", "feature", [SCAN, COMMIT, *take_feature, merge, SCAN], 1, 0, 5.0),
        ("fast-forward", "feature", [SCAN, COMMIT, *take_feature, ["merge", "-q", "--ff-only", "feature"], SCAN],
         1, 0, 5.0),
        ("merged, then the branch deleted", "feature",
         [SCAN, COMMIT, SCAN, *take_feature, merge, ["branch", "-q", "-D", "feature"], SCAN], 1, 0, 5.0),
        ("main fixed, the branch takes main in", "main",
         [SCAN, COMMIT, ["checkout", "-q", "feature"], SCAN, ["merge", "-q", "--no-ff", "-m", "take main", "main"],
          SCAN], 1, 0, 5.0),
        ("the branch rebased onto main's fix", "main",
         [SCAN, COMMIT, ["checkout", "-q", "feature"], SCAN, ["rebase", "-q", "main"], SCAN], 1, 0, 5.0),
        # The stop hook scans after the commit; the commits that reach main are not the one it saw.
        ("amended, then merged --no-ff", "feature",
         [COMMIT, SCAN, ["commit", "-q", "--amend", "-m", "forgotten deleted, said better"], *take_feature, merge,
          SCAN], 1, 0, 5.0),
        ("rebased onto main, then fast-forwarded", "feature",
         [COMMIT, SCAN, *take_feature, moves_on, SCAN, ["checkout", "-q", "feature"], ["rebase", "-q", "main"],
          ["checkout", "-q", "main"], ["merge", "-q", "--ff-only", "feature"], SCAN], 1, 0, 5.0),
        ("squash merge", "feature",
         [COMMIT, SCAN, *take_feature, ["merge", "-q", "--squash", "feature"], ["commit", "-q", "-m", "squashed"],
          SCAN], 1, 0, 5.0),
        # Copied by another committer, as a forge does: new commits even within the same second.
        ("rebase-and-merge", "feature",
         [COMMIT, SCAN, *take_feature, ["checkout", "-q", "-b", "landing", "feature"],
          ["-c", "user.name=lander", "rebase", "-q", "--force-rebase", "main"], ["checkout", "-q", "main"],
          ["merge", "-q", "--ff-only", "landing"], ["branch", "-q", "-D", "landing"], SCAN], 1, 0, 5.0),
        ("cherry-pick", "feature", [COMMIT, SCAN, *take_feature, ["cherry-pick", "feature"], SCAN], 1, 0, 5.0),
        ("squash merge, scanned by the stop hook", "feature",
         [GATE, COMMIT, GATE, *take_feature, ["merge", "-q", "--squash", "feature"], GATE,
          ["commit", "-q", "-m", "squashed"], GATE], 1, 0, 5.0),
        # The same edit made again is the same fix: nothing tells it from a copy of the commit.
        ("deleted again on main by a commit of its own", "feature",
         [SCAN, COMMIT, *take_feature, DELETE, ["commit", "-q", "-am", "deleted here too"], SCAN], 1, 0, 5.0),
        # The control: fixed, brought back on the branch that took the fix in, fixed again there.
        ("merged, brought back on main, deleted again", "feature",
         [SCAN, COMMIT, *take_feature, merge, SCAN, RESTORE, ["commit", "-q", "-am", "back"], SCAN, DELETE,
          ["commit", "-q", "-am", "deleted again"], SCAN], 2, 1, 2.5),
        # Brought back where it was fixed, then taken in where the fix went: one return.
        ("merged, brought back on the branch, merged again", "feature",
         [SCAN, COMMIT, *take_feature, merge, SCAN, ["checkout", "-q", "feature"], RESTORE,
          ["commit", "-q", "-am", "back"], SCAN, *take_feature, merge, SCAN], 1, 1, 5.0),
    ]
    with tempfile.TemporaryDirectory() as work:
        for index, (name, fixer, steps, fixes, reintroductions, age) in enumerate(rows):
            root = make_project(work, f"branches{index}")
            server = Server()
            server.record(root)
            age_ledger(root, 5)
            git(root, "checkout", "-q", "-b", "feature")
            edit(root, "NOTES.txt", "the branch's own work\n")
            commit(root, "the branch's own work")
            server.record(root)
            git(root, "checkout", "-q", fixer)
            edit(root, "shop/orders.py", orders_text(forgotten=False))
            play(server, root, steps)
            report = server.report(root)
            check(f"{name}: fixes and reintroductions", booked(report),
                  ({DEAD: fixes}, {DEAD: reintroductions} if reintroductions else {}))
            check(f"{name}: ages", report["mean_resolution_days"].get(DEAD), age)
            check(f"{name}: all-time and recent agree", both_halves(report)[0], both_halves(report)[1])
            check(f"{name}: server status", server.close(), 0)


def test_a_branch_starts_with_the_fixes_of_the_branch_it_came_from():
    """A new branch starts with the history of the branch it was made from as well as its findings
    and ages. `forgotten`, fixed on main and brought back on a branch made after the fix, is a
    regression the gate names and a reintroduction, and deleted again there a second fix. On a
    branch made before the fix it never left: no return, and its deletion there is that fix
    arriving."""
    regression = ("\u26a0 REGRESSION: 1 finding(s) you are reintroducing were previously fixed \u2014 prioritize "
                  "these: shop.orders::forgotten (function).")
    made_after = [DELETE, COMMIT, SCAN, ["checkout", "-q", "-b", "feature"]]
    made_before = [["checkout", "-q", "-b", "feature"], ["checkout", "-q", "main"], DELETE, COMMIT, SCAN,
                   ["checkout", "-q", "feature"]]
    rows = [
        # name, the steps that make the branch, the gate names a regression, fixes, reintroductions
        ("made after the fix, the return its first scan", made_after, True, 2, 1),
        ("made after the fix, scanned before the return", made_after + [SCAN], True, 2, 1),
        ("made after the fix, scanned by the stop hook before the return", made_after + [GATE], True, 2, 1),
        ("made before the fix", made_before, False, 1, 0),
        ("made before the fix, scanned before the fix", [["checkout", "-q", "-b", "feature"], SCAN,
                                                         ["checkout", "-q", "main"], DELETE, COMMIT, SCAN,
                                                         ["checkout", "-q", "feature"]], False, 1, 0),
    ]
    with tempfile.TemporaryDirectory() as work:
        for index, (name, to_the_branch, named, fixes, reintroductions) in enumerate(rows):
            root = make_project(work, f"branched{index}")
            server = Server()
            server.record(root)
            play(server, root, to_the_branch)
            edit(root, "shop/orders.py", orders_text())
            reason = gate(server, root, f"back{index}", "def forgotten():").get("reason", "")
            check(f"{name}: the gate blocks on it", "shop.orders::forgotten" in reason, True)
            check(f"{name}: named a regression", regression in reason, named)
            play(server, root, [DELETE, SCAN])
            report = server.report(root)
            check(f"{name}: fixes and reintroductions", booked(report),
                  ({DEAD: fixes}, {DEAD: reintroductions} if reintroductions else {}))
            check(f"{name}: all-time and recent agree", both_halves(report)[0], both_halves(report)[1])
            check(f"{name}: server status", server.close(), 0)


def test_a_fix_dated_ahead_holds_nothing_past_its_window():
    """Another branch's record of the fix of `forgotten`, dated ahead of this clock (a clock that ran
    ahead, a store that came with the repository), is as far off as its date says: within 30 days
    main's deletion is that fix arriving, and it is taken as made now; further ahead it holds
    nothing back, as one older than 30 days holds nothing."""
    rows = [
        # name, the other record's date from now in days, main's deletion counts
        ("dated now", 0, False),
        ("dated 10 days ahead", 10, False),
        ("dated a year ahead", 365, True),
        ("dated 40 days ago", -40, True),
    ]
    with tempfile.TemporaryDirectory() as work:
        for index, (name, days, counts_here) in enumerate(rows):
            root = make_project(work, f"ahead{index}")
            server = Server()
            server.record(root)
            with open(store_path(root, "last-scan.json"), encoding="utf-8") as stored:
                ledger = json.load(stored)
            main = ledger["branches"]["main"]
            (print_, aged), = main["prints"]["dead_code"].items()
            fixed_at = int(time.time()) + days * DAY
            ledger["branches"]["elsewhere"] = dict(main, history={print_: {"class": aged["class"],
                                                                         "resolved_ts": fixed_at}})
            ledger["branches"]["elsewhere"]["prints"] = dict(main["prints"], dead_code={})
            with open(store_path(root, "last-scan.json"), "w", encoding="utf-8") as stored:
                stored.write(json.dumps(ledger, separators=(",", ":"), ensure_ascii=False))
            edit(root, "shop/orders.py", orders_text(forgotten=False))
            server.record(root)
            check(f"{name}: main's deletion", booked(server.report(root)), ({DEAD: 1} if counts_here else {}, {}))
            with open(store_path(root, "last-scan.json"), encoding="utf-8") as stored:
                there = json.load(stored)["branches"]["elsewhere"]["history"]
            kept = there.get(print_, {}).get("resolved_ts")
            if days > 300:
                check(f"{name}: forgotten there", kept, None)
            elif days > 0:
                check(f"{name}: taken as made now", kept is not None and kept <= time.time(), True)
            check(f"{name}: server status", server.close(), 0)


# --- a working day ------------------------------------------------------------------------------

def age_ledger(root, days):
    """The ledger as if its first scan had been `days` ago."""
    with open(store_path(root, "last-scan.json"), encoding="utf-8") as stored:
        baselines = json.load(stored)
    for entry in baselines["branches"].values():
        for pillar in entry["prints"].values():
            for aged in pillar.values():
                aged["first_seen"] -= days * DAY
    with open(store_path(root, "last-scan.json"), "w", encoding="utf-8") as stored:
        stored.write(json.dumps(baselines, separators=(",", ":"), ensure_ascii=False))


def test_a_working_day():
    """An agent's day played again, every figure against a ledger kept by hand: fixes by the agent
    and a teammate with their ages, a fix undone, new debt, verdicts given, changed and cleared, an
    accept text added and removed, a branch switch, a commit and a rebase mid-session, a
    configuration change, a sniff with its own threshold, and the server killed after a fix."""
    with tempfile.TemporaryDirectory() as work:
        root = make_project(work)
        git(root, "branch", "upstream")
        server = Server()
        server.record(root)
        age_ledger(root, 3)
        hand = {"resolved": {}, "reintroduced": {}, "ages": {}, "config_edits": 0}

        def fixed(detector, days):
            hand["resolved"][detector] = hand["resolved"].get(detector, 0) + 1
            hand["ages"].setdefault(detector, []).append(days)

        # Turn 1: the agent deletes `forgotten` (3 days old) and writes new debt; the gate records
        # the fix, blocks on the debt, and lets the Stop hook's second call through.
        stale = orders_text(forgotten=False) + "\n\ndef stale():\n    return 2\n"
        edit(root, "shop/orders.py", stale)
        check("turn 1 blocks", gate(server, root, "day", "def stale():").get("decision"), "block")
        fixed(DEAD, 3)
        check("turn 1, second call", gate(server, root, "day", "def stale():"), {})
        server.triage(root, "dead_code", "stale", "debt")
        # The clone judged a false positive, then the judgement withdrawn.
        server.triage(root, "duplication", "report.py", "false_positive")
        server.triage(root, "duplication", "report.py", "clear")

        # Turn 2: an accept text added and removed again.
        edit(root, "ravlet.toml", "[accept]\nsmells = [\"shop/orders.py::ship\"]\n")
        hand["config_edits"] += 1
        server.record(root)
        os.remove(os.path.join(root, "ravlet.toml"))
        hand["config_edits"] += 1
        server.record(root)

        # Turn 3: the mutated parameter fixed, then the fix undone.
        quiet_ship = 'def ship(order):\n    return report.summary(dict(order, shipped=True))\n'
        edit(root, "shop/orders.py", stale.replace(SHIP, quiet_ship))
        server.record(root)
        fixed(MUTATED, 3)
        edit(root, "shop/orders.py", stale)
        server.record(root)
        hand["reintroduced"][MUTATED] = 1

        # A commit mid-session, a branch switched to and back.
        commit(root, "the agent's work")
        server.record(root)
        git(root, "checkout", "-q", "-b", "feature")
        server.record(root)
        git(root, "checkout", "-q", "main")
        server.record(root)

        # A teammate's fix of the clone arrives with a rebase.
        git(root, "checkout", "-q", "upstream")
        edit(root, "shop/report.py", report_text(clone=False))
        edit(root, "main.py", "from shop import orders\n\nprint(orders.total([], 0, 'eu'), orders.ship({}))\n")
        commit(root, "a teammate's fix")
        git(root, "checkout", "-q", "main")
        git(root, "rebase", "-q", "upstream")
        server.record(root)
        fixed(CLONE, 3)

        # The configuration changed, and a sniff with its own threshold.
        edit(root, "ravlet.toml", "[smells]\ndisabled = [\"mutated_parameter\"]\n")
        hand["config_edits"] += 1
        server.record(root)
        server.record(root, threshold=100)

        # The debt paid, and the server killed right after the answer that booked it.
        edit(root, "shop/orders.py", orders_text(forgotten=False))
        server.record(root)
        fixed(DEAD, 0)
        server.kill(signal.SIGKILL)

        report = report_once(root)
        check("fixes and reintroductions", booked(report), (hand["resolved"], hand["reintroduced"]))
        ages = {detector: round(sum(days) / len(days), 2) for detector, days in hand["ages"].items()}
        every = [day for days in hand["ages"].values() for day in days]
        ages["_overall"] = round(sum(every) / len(every), 2)
        check("ages", report["mean_resolution_days"], ages)
        check("reintroduced after", report["fix_reintroductions_by_detector"],
              {MUTATED: {"mean_days_until_reintroduced": 0.0, "rate": 1.0, "reintroduced": 1, "resolved": 1}})
        check("no advice made up", report["calibration"], [])
        check("configuration edits", report["config_pressure"]["changes"], hand["config_edits"])
        check("the block converted by the fix", report["gate_conversion"],
              {"blocked_findings": 1, "conversion_rate": 1.0, "resolved": 1, "still_open": 0})
        check("all-time and recent agree", both_halves(report)[0], both_halves(report)[1])


# --- kills --------------------------------------------------------------------------------------

KILL_AT_RENAME = r'''
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Kills the process at the rename that would put a file named in LEDGER_KILL_AT in place. */
static void maybe_die(const char* from) {
  const char* name = getenv("LEDGER_KILL_AT");
  size_t length = name ? strlen(name) : 0, size = strlen(from);
  if (length && size >= length && strcmp(from + size - length, name) == 0) raise(SIGKILL);
}
int rename(const char* from, const char* to) {
  maybe_die(from);
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  maybe_die(from);
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  return real(from_dir, from, to_dir, to);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  maybe_die(from);
  int (*real)(int, const char*, int, const char*, unsigned) =
      (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  return real(from_dir, from, to_dir, to, flags);
}
'''


def preload_library(work, name, source_text):
    """`source_text` built as the library `name`.so in `work`, for LD_PRELOAD."""
    source = os.path.join(work, name + ".c")
    library = os.path.join(work, name + ".so")
    write(source, source_text)
    subprocess.run(["cc", "-shared", "-fPIC", "-o", library, source, "-ldl"], check=True, timeout=120)
    return library


def answer_then(sig):
    """The server answers the call that books the fix, then gets `sig`."""
    def stop(root, library):
        server = Server()
        server.call("pilk_sniff", {"path": root, "diff": False, "record": True})
        server.kill(sig)
    return stop


def killed_at_rename(name):
    """The server is killed by the rename that would put the file it wrote to `name` in place."""
    def stop(root, library):
        server = Server({"LD_PRELOAD": library, "LEDGER_KILL_AT": name})
        server.call("pilk_sniff", {"path": root, "diff": False, "record": True})
        server.process.wait(timeout=60)
        check(f"killed at {name}", server.process.returncode, -signal.SIGKILL)
        check(f"{name} was being put in place", os.path.exists(store_path(root, name)), True)
    return stop


def killed_waiting_for_the_log(root, library):
    """The server is killed while the test holds the log's lock: it waits there to append what it
    books, after the ledger that assumes it was written."""
    with open(store_path(root, "flush.lock"), "a") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        server = Server()
        message = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                   "params": {"name": "pilk_sniff", "arguments": {"path": root, "diff": False, "record": True}}}
        server.process.stdin.write((json.dumps(message) + "\n").encode())
        server.process.stdin.flush()
        waiting = b""
        deadline = time.time() + 60
        while b"waiting for" not in waiting and time.time() < deadline:
            ready, _, _ = select.select([server.process.stderr], [], [], 1)
            if ready:
                waiting += os.read(server.process.stderr.fileno(), 4096)
        check("the server waits for the log", b"flush.lock" in waiting, True)
        server.kill(signal.SIGKILL)
    with open(store_path(root, "events.jsonl"), encoding="utf-8") as log:
        check("the log holds the first scan only", len(log.readlines()), 1)
    with open(store_path(root, "last-scan.json"), encoding="utf-8") as ledger:
        check("the ledger holds the fix", "forgotten" in ledger.read(), False)


def test_a_kill_loses_and_doubles_nothing():
    """A fix, then a kill at each point of its booking: after the answer (SIGTERM, SIGKILL), while
    the totals are replaced, while the ledger is replaced, and between the ledger and the log. The
    fix is booked once (or, killed before its ledger was written, by the next scan), and the two
    halves of the report agree."""
    with tempfile.TemporaryDirectory() as work:
        library = preload_library(work, "kill_at_rename", KILL_AT_RENAME)
        kills = [
            # name, the kill, what the store has booked after it, its scans
            ("SIGTERM after the answer", answer_then(signal.SIGTERM), {DEAD: 1}, 2),
            ("SIGKILL after the answer", answer_then(signal.SIGKILL), {DEAD: 1}, 2),
            ("killed while replacing totals.json", killed_at_rename("totals.tmp"), {DEAD: 1}, 2),
            ("killed while replacing last-scan.json", killed_at_rename("last-scan.tmp"), {}, 1),
            ("killed between the ledger and the log", killed_waiting_for_the_log, {DEAD: 1}, 2),
        ]
        for index, (name, kill, booked_by_the_kill, scans) in enumerate(kills):
            root = make_project(work, f"killed{index}")
            first = Server()
            first.record(root)
            check(f"{name}: first server", first.close(), 0)
            edit(root, "shop/orders.py", orders_text(forgotten=False))
            kill(root, library)
            report = report_once(root)
            check(f"{name}: booked", booked(report), (booked_by_the_kill, {}))
            check(f"{name}: the halves agree", both_halves(report)[0], both_halves(report)[1])
            check(f"{name}: scans", report["all_time"]["scans"], scans)
            again = Server()
            again.record(root)
            again.record(root)
            check(f"{name}: the fix booked once", booked(again.report(root)), ({DEAD: 1}, {}))
            check(f"{name}: last server", again.close(), 0)


# --- another process's compaction ---------------------------------------------------------------

COMPACT_ONCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

/* Once, right after this process first opens the event log to read it, another writer compacts
   the log as a writer does: under flush.lock (left as it is when the lock is held), its aged first
   line dropped and the rest put in place by a rename. */
static int done;

static void compact_once(const char* path, int flags) {
  static const char kLog[] = "/.ravlet/local-metrics/events.jsonl";
  size_t length = path ? strlen(path) : 0, suffix = sizeof kLog - 1;
  if (done || (flags & O_ACCMODE) != O_RDONLY || !getenv("LEDGER_COMPACT_ONCE") || length < suffix ||
      strcmp(path + length - suffix, kLog) != 0)
    return;
  done = 1;
  char lock[4096], temp[4096], text[1 << 16];
  snprintf(lock, sizeof lock, "%.*sflush.lock", (int)(length - strlen("events.jsonl")), path);
  snprintf(temp, sizeof temp, "%.*sevents.peer", (int)(length - strlen("events.jsonl")), path);
  int held = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(lock, O_RDWR | O_CLOEXEC);
  if (held < 0) return;
  if (flock(held, LOCK_EX | LOCK_NB) == 0) {
    FILE* in = fopen(path, "r");
    FILE* out = fopen(temp, "w");
    size_t size = in ? fread(text, 1, sizeof text, in) : 0;
    char* rest = size < sizeof text ? memchr(text, '\n', size) : NULL;
    if (out && rest) fwrite(rest + 1, 1, size - (size_t)(rest + 1 - text), out);
    if (in) fclose(in);
    if (out) fclose(out);
    if (rest) rename(temp, path);
  }
  close(held);
}
static mode_t mode_of(int flags, va_list list) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(list, int) : 0;
}
#define OPENED(name, type, ...)                                              \
  va_list list;                                                              \
  va_start(list, flags);                                                     \
  mode_t mode = mode_of(flags, list);                                        \
  va_end(list);                                                              \
  int file = ((type)dlsym(RTLD_NEXT, name))(__VA_ARGS__, mode);              \
  if (file >= 0) compact_once(path, flags);                                  \
  return file
int open(const char* path, int flags, ...) { OPENED("open", int (*)(const char*, int, ...), path, flags); }
int open64(const char* path, int flags, ...) { OPENED("open64", int (*)(const char*, int, ...), path, flags); }
int openat(int dir, const char* path, int flags, ...) {
  OPENED("openat", int (*)(int, const char*, int, ...), dir, path, flags);
}
"""


def test_a_compaction_meanwhile_doubles_nothing():
    """Another writer compacts the log while a scan reads it to see whether the ledger's last
    booking reached it: the booking, logged once, stays logged once, and the fix it carries counts
    once."""
    with tempfile.TemporaryDirectory() as work:
        library = preload_library(work, "compact_once", COMPACT_ONCE)
        root = make_project(work)
        aged = '{"event":"gate_block","ts":1,"session":"1-1","branch":"main","fingerprints":[]}\n'
        write(store_path(root, "events.jsonl"), aged)
        first = Server()
        first.record(root)
        edit(root, "shop/orders.py", orders_text(forgotten=False))
        first.record(root)
        check("first server", first.close(), 0)
        second = Server({"LD_PRELOAD": library, "LEDGER_COMPACT_ONCE": "1"})
        second.record(root)
        check("second server", second.close(), 0)
        with open(store_path(root, "events.jsonl"), encoding="utf-8") as log:
            check("the log was compacted meanwhile", log.read().startswith(aged), False)
        report = report_once(root)
        check("the fix, once", booked(report), ({DEAD: 1}, {}))
        check("scans", report["all_time"]["scans"], 3)
        check("the halves agree", both_halves(report)[0], both_halves(report)[1])


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
