#!/usr/bin/env python3
"""The stop-hook gate through `ravlet mcp serve`: real transcripts in, exact hook decisions out."""

import difflib
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from case_runner import call_tool, check, fingerprint, run_script

BINARY = ""
# Whom Git names in the commits of the tests, the agent's included, and the server's Git too: the
# repository's user. A teammate commits under a name of its own (`git_as`).
os.environ.update(GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.invalid", GIT_COMMITTER_NAME="t",
                  GIT_COMMITTER_EMAIL="t@example.invalid")
BANNER = "ravlet MCP server running on stdio\n"
ALLOW = {"content": [{"text": "{}", "type": "text"}], "isError": False}
FIXED_REASON = (
    "diff finding(s) need attention. Fix findings your change introduced or worsened; briefly note intentional "
    "debt and continue. The gate will not keep blocking the same unchanged work."
)


def dead_functions(names):
    return "".join(f"def {name}():\n    return 1\n\n\n" for name in names)


def make_project(work, name="proj", config=None):
    """A package whose one used function is called from main.py: no finding until an edit adds one."""
    root = os.path.join(work, name)
    os.makedirs(os.path.join(root, "app"))
    files = {
        "app/__init__.py": "",
        "app/core.py": "def used():\n    return 1\n",
        "main.py": "from app.core import used\n\nprint(used())\n",
    }
    if config is not None:
        files["ravlet.toml"] = config
    for path, text in files.items():
        write(os.path.join(root, path), text)
    return root


def write(path, text):
    with open(path, "w") as out:
        out.write(text)


def commit_all(root):
    git = ["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t"]
    for args in (["init", "-q", "-b", "main"], ["add", "-A"], ["commit", "-q", "-m", "start"]):
        subprocess.run(git + args, check=True, timeout=60, capture_output=True)


def edit_use(file_path, new_string, old_string="x"):
    return {"type": "assistant", "message": {"content": [
        {"type": "tool_use", "name": "Edit", "input": {"file_path": file_path, "old_string": old_string,
                                                        "new_string": new_string}}]}}


def multi_edit_use(file_path, edits):
    return {"type": "assistant", "message": {"content": [
        {"type": "tool_use", "name": "MultiEdit", "input": {"file_path": file_path, "edits": edits}}]}}


def write_use(file_path):
    """A Write as older transcripts keep it: no patch beside its result."""
    return {"type": "assistant", "message": {"content": [
        {"type": "tool_use", "name": "Write", "input": {"file_path": file_path, "content": "..."}}]}}


def structured_patch(before, after):
    """The hunks a Write's result records: three lines of context, each line without its line feed."""
    hunks = []
    for line in difflib.unified_diff(before.splitlines(), after.splitlines(), n=3, lineterm=""):
        match = re.match(r"@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@", line)
        if match:
            old_start, old_lines, new_start, new_lines = match.groups()
            hunks.append({"oldStart": int(old_start), "oldLines": int(old_lines or 1), "newStart": int(new_start),
                          "newLines": int(new_lines or 1), "lines": []})
        elif hunks:
            hunks[-1]["lines"].append(line)
    return hunks


def write_uses(file_path, before, after, use_id="toolu_write"):
    """A Write and its result as Claude Code keeps them: the tool use on the assistant's line, and
    beside the tool result on the next line, what it did ("create" without `before`) and its patch."""
    kind = "create" if before is None else "update"
    said = (f"File created successfully at: {file_path}" if before is None else
            f"The file {file_path} has been updated. Here's the result of running `cat -n` on a snippet of the "
            "edited file:\n...")
    return [
        {"type": "assistant", "message": {"role": "assistant", "content": [
            {"type": "tool_use", "id": use_id, "name": "Write", "input": {"file_path": file_path, "content": after}}]}},
        {"type": "user", "message": {"role": "user", "content": [
            {"tool_use_id": use_id, "type": "tool_result", "content": said}]},
         "toolUseResult": {"type": kind, "filePath": file_path, "content": after,
                           "structuredPatch": [] if before is None else structured_patch(before, after)}},
    ]


def transcript(root, uses, name="transcript.jsonl"):
    path = os.path.join(os.path.dirname(root), name)
    write(path, "".join(json.dumps(use) + "\n" for use in uses))
    return path


class Server:
    """One server process, answering one gate call at a time so that their order is known."""

    def __init__(self, cpu_seconds=None, env=None):
        def limit_cpu():
            resource.setrlimit(resource.RLIMIT_CPU, (cpu_seconds, cpu_seconds))
        self.process = subprocess.Popen([BINARY, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=limit_cpu if cpu_seconds else None,
                                        env=dict(os.environ, **env) if env else None)
        self.next_id = 1

    def bytes_read(self):
        """What the server has read so far, files and pipes alike (Linux)."""
        return self.counter("io", "rchar:")

    def bytes_written(self):
        """What the server has written so far, files and pipes alike (Linux)."""
        return self.counter("io", "wchar:")

    def peak_bytes(self):
        """The most memory the server has held at once (Linux)."""
        return self.counter("status", "VmHWM:") * 1024

    def counter(self, table, name):
        with open(f"/proc/{self.process.pid}/{table}") as counters:
            return next(int(line.split()[1]) for line in counters if line.startswith(name))

    def gate(self, arguments, tool="pilk_gate"):
        response = call_tool(self.process, self.next_id, tool, arguments)
        self.next_id += 1
        return response.get("result", response.get("error"))

    def close(self):
        """Ends the server; returns its standard error."""
        self.process.stdin.close()
        self.process.wait(timeout=60)
        self.process.stdout.close()
        errors = self.process.stderr.read().decode()
        self.process.stderr.close()
        return errors


def gate_once(arguments, tool="pilk_gate"):
    server = Server()
    try:
        result = server.gate(arguments, tool)
    finally:
        errors = server.close()
    return result, errors


def answer(decision):
    return {"content": [{"text": json.dumps(decision, ensure_ascii=False, separators=(",", ":")), "type": "text"}],
            "isError": False}


def guessed(files):
    return (f" The gate guessed which copy of an edited text to judge in {files}: the text stands there more than once, "
            "and what this session changed could not be told.")


def unknown_start(files):
    return (f" The gate guessed which lines of {files} this session changed: what changed there since it started "
            "could not be told.")


def block(count, top, notes="", system_message=None):
    decision = {"decision": "block", "reason": f"ravlet gate: {count} {FIXED_REASON}{notes} Top findings: {top}"}
    if system_message is not None:
        decision["systemMessage"] = system_message
    return answer(decision)


def dead_description(root, name, line):
    return f"dead_code/function app.core::{name} {root}/app/core.py:{line}"


def events(root):
    path = os.path.join(root, ".ravlet", "local-metrics", "events.jsonl")
    if not os.path.exists(path):
        return []
    with open(path) as log:
        return [json.loads(line) for line in log if line.strip()]


def test_allows_edits_that_add_no_finding():
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        write(os.path.join(root, "app", "core.py"), "def used():\n    return 1 + 1\n")
        write(os.path.join(root, "app", "more.py"), "VALUE = 1\n")
        uses = [edit_use(os.path.join(root, "app", "core.py"), "    return 1 + 1"),
                *write_uses("app/more.py", None, "VALUE = 1\n")]
        result, errors = gate_once({"path": root, "session_id": "s1", "transcript_path": transcript(root, uses),
                                    "stop_hook_active": True})
        check("clean edit allows", (result, errors), (ALLOW, BANNER))
        check("the clean edit was scanned", [event["origin"] for event in events(root)], ["gate"])

        # No edit at all: allowed before any scan.
        quiet = make_project(work, "quiet")
        reads = [{"name": "Read", "input": {"file_path": "app/core.py"}}, {"name": "edit", "input": {"file_path": "app/core.py"}}]
        result, errors = gate_once({"path": quiet, "session_id": "s1", "transcript_path": transcript(quiet, reads)})
        check("no edit allows", (result, errors), (ALLOW, BANNER))
        check("no edit, no scan", events(quiet), [])


def test_blocks_then_remembers_the_session():
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        names = [f"helper_{i}" for i in range(1, 8)]
        core = os.path.join(root, "app", "core.py")
        before = "def used():\n    return 1\n"
        write(core, before + "\n\n" + dead_functions(names))
        path = transcript(root, write_uses(core, before, before + "\n\n" + dead_functions(names)))
        top = "; ".join(dead_description(root, name, 5 + 4 * i) for i, name in enumerate(names[:5]))
        arguments = {"path": root, "session_id": "abc", "transcript_path": path, "stop_hook_active": "${stop_hook_active}"}

        result, errors = gate_once(arguments)
        check("first stop blocks", (result, errors), (block(7, top), BANNER))
        blocks = [event for event in events(root) if event["event"] == "gate_block"]
        check("block recorded for the session", [(event["scope"], len(event["fingerprints"])) for event in blocks],
              [("session:abc", 7)])

        # Another server process, same session: the event log remembers the block.
        result, errors = gate_once(arguments, tool="gate")
        check("same session allows", (result, errors), (ALLOW, BANNER))
        result, _ = gate_once(dict(arguments, session_id="other"))
        check("another session blocks", result, block(7, top))
        result, _ = gate_once(dict(arguments, session_id="${session_id}"))
        check("no session blocks", result, block(7, top))
        check("no session recorded without a scope",
              ["scope" in event for event in events(root) if event["event"] == "gate_block"], [True, True, False])


def test_repeat_limit_lets_the_stop_through():
    metrics_off = "[self_improvement]\nenabled = false\n"
    cases = [
        ("default limit", metrics_off, [True, True, False]),
        ("limit 1", metrics_off + "[gate]\nrepeat_limit = 1\n", [True, False]),
        ("limit 0", metrics_off + "[gate]\nrepeat_limit = 0\n", [False]),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, config, blocks) in enumerate(cases):
            root = make_project(work, f"proj{index}", config)
            write(os.path.join(root, "app", "core.py"), "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
            path = transcript(root, [edit_use(os.path.join(root, "app", "core.py"), "def stale():")],
                              name=f"t{index}.jsonl")
            server = Server()
            got = [server.gate({"path": root, "session_id": "s", "transcript_path": path}) != ALLOW for _ in blocks]
            check(f"{name}: blocks per stop", got, blocks)
            check(f"{name}: nothing recorded", events(root), [])
            if name == "default limit":
                # A new finding still blocks, and the reason says what was held back.
                write(os.path.join(root, "app", "core.py"),
                      "def used():\n    return 1\n\n\n" + dead_functions(["stale", "fresh"]))
                write(path, json.dumps(edit_use(os.path.join(root, "app", "core.py"), "def stale():")) + "\n" +
                      json.dumps(edit_use(os.path.join(root, "app", "core.py"), "def fresh():")) + "\n")
                note = " Auto-deferred 1 finding(s) already reported at least 2 time(s) on the same line(s)."
                check("deferral note", server.gate({"path": root, "session_id": "s", "transcript_path": path}),
                      block(1, dead_description(root, "fresh", 9), note))
            check(f"{name}: quiet server", server.close(), BANNER)


def test_configuration_notices_once_per_call():
    # The repeat limit, the scan's accept rules, the metrics switch and the configuration hash all
    # load the configuration; each call names an unknown key once.
    notice = "[ravlet] config: unknown key `colour` (ignored)\n"
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work, config="colour = 1\n")
        write(os.path.join(root, "app", "core.py"), "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        path = transcript(root, [edit_use(os.path.join(root, "app", "core.py"), "def stale():")])
        server = Server()
        arguments = {"path": root, "session_id": "s", "transcript_path": path}
        check("first stop blocks", server.gate(arguments), block(1, dead_description(root, "stale", 5)))
        check("the same session stops", server.gate(arguments), ALLOW)
        check("one notice per call", server.close(), BANNER + notice * 2)


def test_a_configuration_set_aside_is_told_to_the_user():
    # The accept list no longer holds, so the finding blocks; the user learns why beside the decision.
    config = '[duplication]\nthreshold = "60"\n[accept]\ndead_code = ["app.core::stale"]\n'
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work, config=config)
        notice = (f"[ravlet] config: {root}/ravlet.toml: parsing ravlet.toml: duplication.threshold: invalid type: "
                  'expected a non-negative integer, found string "60"')
        write(os.path.join(root, "app", "core.py"), "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        path = transcript(root, [edit_use(os.path.join(root, "app", "core.py"), "def stale():")])
        server = Server()
        arguments = {"path": root, "session_id": "s", "transcript_path": path}
        check("the stop blocks, and says why", server.gate(arguments),
              block(1, dead_description(root, "stale", 5), system_message=notice))
        check("the stop allowed says it too", server.gate(arguments), answer({"systemMessage": notice}))
        quiet = transcript(root, [{"name": "Read", "input": {"file_path": "app/core.py"}}], name="quiet.jsonl")
        check("a turn without edits says it too", server.gate(dict(arguments, transcript_path=quiet)),
              answer({"systemMessage": notice}))
        check("the server's standard error, once per call", server.close(), BANNER + (notice + "\n") * 3)


CLONE = ("def summarize(rows, rates):\n    total = 0\n    for row in rows:\n        price = row.price * row.quantity\n"
         "        if row.discount:\n            price = price - price * row.discount / 100\n        total += price\n"
         "    tax = total * rates.get(row.region, 0.2)\n    if total > 1000:\n        total = total - 50\n"
         "    return round(total + tax, 2)\n")


def test_accept_texts_that_hide_nothing_are_told_to_the_agent():
    # A key that names no detector, a copy's place and a Windows path typed between double quotes
    # hide nothing: every answer built on the configuration says so in the command line's words, and
    # the gate blocks on what they meant to accept. An answer that scans names the group there now;
    # one that does not says that a scan does.
    config = ('[accept]\nduplication = ["app/export.py:1-11"]\nsmells = ["app\\report.py"]\n'
              '"smells/mutated-parameter" = ["app.report::add"]\n')
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work, config=config)
        write(os.path.join(root, "app", "export.py"), CLONE)
        commit_all(root)
        write(os.path.join(root, "app", "report.py"), CLONE + "\n\ndef add(items):\n    items.append(1)\n")
        cli = subprocess.run([BINARY, "pilk", "."], cwd=root, capture_output=True, text=True, timeout=120)
        group = re.search(r"#([0-9a-f]{8}):", cli.stdout).group(1)
        place = (f"[ravlet] config: {root}/ravlet.toml: accept.duplication: \"app/export.py:1-11\" names a copy by its "
                 "lines, which move, so it accepts no clone group; ")
        unknown_key = f"[ravlet] config: {root}/ravlet.toml: unknown config key(s): accept.smells/mutated-parameter (ignored)"
        lines = [
            unknown_key,
            f"[ravlet] config: {root}/ravlet.toml: accept.smells: \"app\\report.py\" holds the control character \\r: "
            "between double quotes TOML reads a backslash and the letter after it as one character; write the text "
            "between single quotes, 'app\\report.py'",
            place + f"the group with a copy there is named by its label \"clone x2: app/export.py + app/report.py "
            f"#{group}\", which keeps to it",
        ]
        unscanned = [*lines[:2], place + "a scan names the group with a copy there by its label, which keeps to it"]
        in_the_folder = lambda notices: "".join(line.replace(f"{root}/", "./") + "\n" for line in notices)
        check("the command line's notices", cli.stderr, in_the_folder(lines))
        report = subprocess.run([BINARY, "tolvin", "report"], cwd=root, capture_output=True, text=True, timeout=120)
        check("the value report's", report.stderr, in_the_folder(unscanned))
        server = Server()
        sniffed = server.gate({"path": root, "diff": False}, tool="pilk_sniff")
        check("the agent's scan begins with them", [item["text"] for item in sniffed["content"][:-1]],
              ["\n".join(lines)])
        check("and shows the group", len(json.loads(sniffed["content"][-1]["text"])["duplication"]), 1)
        triaged = server.gate({"path": root, "pillar": "smells", "match": "zzz", "verdict": "debt"},
                              tool="tolvin_triage")
        check("triage, which scans, begins with them", [item["text"] for item in triaged["content"][:-1]],
              ["\n".join(lines)])
        valued = server.gate({"path": root}, tool="tolvin_report")
        check("the value report begins with them", [item["text"] for item in valued["content"][:-1]],
              ["\n".join(unscanned)])
        path = transcript(root, [write_use(os.path.join(root, "app", "report.py"))])
        arguments = {"path": root, "session_id": "s", "transcript_path": path}
        decision = json.loads(server.gate(arguments)["content"][0]["text"])
        check("the gate blocks on the group and the mutated parameter, and says why",
              (decision["decision"], "duplication " in decision["reason"],
               f"smell/mutated_parameter add {root}/app/report.py:14" in decision["reason"],
               decision.get("systemMessage")), ("block", True, True, "\n".join(lines)))
        quiet = transcript(root, [{"name": "Read", "input": {"file_path": "app/core.py"}}], name="quiet.jsonl")
        check("a turn without edits scans nothing, and tells the configuration's own",
              server.gate(dict(arguments, transcript_path=quiet)), answer({"systemMessage": "\n".join(unscanned)}))
        server.close()


def test_an_edited_file_the_scan_cannot_read_is_named():
    # Python runs a module that declares cp1252; the scan reads UTF-8 only. The gate blocks on what it
    # could judge, lets the agent stop once nothing is left, and names the file it could not judge.
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        legacy = os.path.join(root, "app", "legacy.py")
        with open(legacy, "wb") as out:
            out.write(b'# -*- coding: cp1252 -*-\n"""Caf\xe9"""\n\n\ndef price():\n    return 1\n')
        commit_all(root)
        with open(legacy, "ab") as out:
            out.write(b"\n\ndef also():\n    return 2\n")
        write(os.path.join(root, "app", "core.py"), "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        path = transcript(root, [write_use(legacy), edit_use(os.path.join(root, "app", "core.py"), "def stale():")])
        note = (f" The gate could not judge this session's edits in {legacy}: a file the scan cannot read or parse "
                "shows no finding.")
        server = Server()
        arguments = {"path": root, "session_id": "s", "transcript_path": path}
        check("blocks on what it judged, naming what it could not", server.gate(arguments),
              block(1, dead_description(root, "stale", 5), note))
        check("lets the agent stop, naming it", server.gate(arguments), answer({"systemMessage": note[1:]}))
        server.close()


def test_a_diff_scan_names_the_changed_files_it_could_not_read():
    # A cp1252 module gains a function that mutates its parameter: the scan reads UTF-8 only, so the
    # diff-scoped answer names the change it could not judge, as --fail-on-new does, and leaves an
    # unread file nobody changed alone. A full scan judges no change.
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        legacy = os.path.join(root, "app", "legacy.py")
        untouched = os.path.join(root, "app", "untouched.py")
        for path in (legacy, untouched):
            with open(path, "wb") as out:
                out.write(b'# -*- coding: cp1252 -*-\n"""Caf\xe9"""\n\n\ndef price():\n    return 1\n')
        commit_all(root)
        with open(legacy, "ab") as out:
            out.write(b"\n\ndef add(items):\n    items.append(2)\n")
        cli = subprocess.run([BINARY, "pilk", ".", "--diff", "--fail-on-new"], cwd=root, capture_output=True,
                             text=True, timeout=120)
        check("the command line fails on it", (cli.returncode, cli.stderr.splitlines()[-1]),
              (1, "[ravlet] diff: ./app/legacy.py: changed, but could not be read or parsed, so --fail-on-new fails"))
        server = Server()
        sniffed = server.gate({"path": root}, tool="pilk_sniff")
        check("the agent's scan names it before its findings",
              ([item["text"] for item in sniffed["content"][:-1]], json.loads(sniffed["content"][-1]["text"])["smells"]),
              ([f"[ravlet] diff: {legacy}: changed, but could not be read or parsed, so no finding of it is shown"], []))
        full = server.gate({"path": root, "diff": False}, tool="pilk_sniff")
        check("a full scan names no change", len(full["content"]), 1)
        server.close()


def test_unreadable_scope_allows():
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        write(os.path.join(root, "app", "core.py"), "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        good = json.dumps(write_use("app/core.py"))
        pipe = os.path.join(work, "pipe.jsonl")
        os.mkfifo(pipe)
        cases = [
            ("missing", os.path.join(work, "missing.jsonl"), None,
             f"reading Claude transcript {work}/missing.jsonl: No such file or directory (os error 2)"),
            ("unparseable line", os.path.join(work, "bad.jsonl"), good + "\n{\n",
             "parsing Claude transcript JSONL: parse error at line 1, column 2: syntax error while parsing object "
             "key - unexpected end of input; expected string literal"),
            ("not UTF-8", os.path.join(work, "latin.jsonl"), good + '\n"\xe9"\n',
             f"reading Claude transcript {work}/latin.jsonl: stream did not contain valid UTF-8"),
            ("nested too deep", os.path.join(work, "deep.jsonl"), good + "\n" + "[" * 200 + "]" * 200 + "\n",
             "parsing Claude transcript JSONL: JSON nested 128 or more levels deep"),
            ("named pipe", pipe, None, f"reading Claude transcript {pipe}: not a regular file (named pipe)"),
        ]
        for name, path, text, message in cases:
            if text is not None:
                with open(path, "wb") as out:
                    out.write(text.encode("latin-1" if name == "not UTF-8" else "utf-8"))
            result, errors = gate_once({"path": root, "session_id": "s", "transcript_path": path})
            check(name, (result, errors),
                  (ALLOW, BANNER + f"[ravlet gate] failed to resolve changed scope, allowing: {message}\n"))
        check("nothing scanned", events(root), [])
        result, errors = gate_once({"session_id": "s"})
        check("missing path", result, {"code": -32602, "message": "missing 'path' argument"})


def test_edits_outside_the_root_are_ignored():
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        outside = os.path.join(work, "outside.py")
        write(outside, dead_functions(["elsewhere"]))
        os.symlink(work, os.path.join(root, "up"))
        os.mkfifo(os.path.join(work, "pipe.py"))
        uses = [write_use(outside), write_use("../outside.py"), write_use("up/outside.py"),
                edit_use(os.path.join(work, "pipe.py"), "x")]
        result, errors = gate_once({"path": root, "session_id": "s", "transcript_path": transcript(root, uses)})
        check("outside edits allow", (result, errors), (ALLOW, BANNER))
        check("outside edits are not scanned", events(root), [])


def test_placeholders_fall_back_to_git():
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        commit_all(root)
        write(os.path.join(root, "app", "core.py"), "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        arguments = {"path": root, "stop_hook_active": "${stop_hook_active}", "session_id": "${session_id}",
                     "transcript_path": "${transcript_path}"}
        result, errors = gate_once(arguments)
        check("placeholders scope the Git diff", (result, errors), (block(1, dead_description(root, "stale", 5)), BANNER))
        check("placeholder session is no session",
              [("scope" in event, event["branch"]) for event in events(root) if event["event"] == "gate_block"],
              [(False, "main")])
        result, _ = gate_once(dict(arguments, transcript_path=""))
        check("sessionless memory", result, ALLOW)


def test_edits_made_over_again_are_placed_by_git():
    old = ("def old(x):\n    if x == 1:\n        return 1\n    if x == 2:\n        return 2\n    if x == 3:\n"
           "        return 3\n    return 0\n")
    complex_fresh = ("def fresh(y):\n    total = 0\n    for item in range(y):\n        if item % 2:\n"
                     "            total += item\n    return total\n")
    simple_fresh = "def fresh(y):\n    return y\n"
    start = "def used():\n    return 1\n\n\n" + old
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work, config="[smells]\nmax_cognitive = 2\n")
        core = os.path.join(root, "app", "core.py")
        write(core, start)
        write(os.path.join(root, "main.py"),
              "from app.core import fresh, old, used\n\nprint(used(), old(1), fresh(1))\n")
        commit_all(root)

        def smell(name, line, file="app/core.py"):
            return f"smell/high_cognitive_complexity {name} {root}/{file}:{line}"

        server = Server()
        arguments = {"path": root, "session_id": "s"}
        write(core, start + "\n\n" + complex_fresh)
        uses = [edit_use(core, complex_fresh)]
        check("the agent's complex function blocks",
              server.gate(dict(arguments, transcript_path=transcript(root, uses))), block(1, smell("fresh", 15)))
        # The agent simplifies its own function; the first edit's text is gone from the file.
        write(core, start + "\n\n" + simple_fresh)
        uses.append(edit_use(core, simple_fresh))
        check("its own fix allows", server.gate(dict(arguments, transcript_path=transcript(root, uses))), ALLOW)
        # A Write without a patch beside its result takes the lines that differ from where the
        # session started, not the user's older `old`.
        uses.append(write_use(core))
        check("a write without its patch takes the lines since the start",
              server.gate({"path": root, "session_id": "w", "transcript_path": transcript(root, uses)}), ALLOW)

        # A file Git does not know yet is new from its first line to its last.
        extra = os.path.join(root, "app", "extra.py")
        write(extra, old.replace("old", "other") + "\n\nVALUE = 2\n")
        uses = [edit_use(extra, "VALUE = 1")]
        check("an untracked file counts whole",
              server.gate({"path": root, "session_id": "t", "transcript_path": transcript(root, uses)}),
              block(1, smell("other", 1, "app/extra.py")))
        check("quiet server", server.close(), BANNER)


def test_a_reintroduced_finding_is_named_a_regression():
    # The fix is booked while the store is on. Switched off, the store keeps what it last wrote:
    # a finding brought back is still named, and nothing is written, so the same session is
    # blocked again, the regression named again. A branch made after the fix starts with the
    # fixes of the branch it was made from, on either road, and so does a stop whose booking could
    # not take the ledger's lock.
    note = (" \u26a0 REGRESSION: 1 finding(s) you are reintroducing were previously fixed \u2014 prioritize these: "
            "app.core::stale (function).")
    ON, OFF_NEW_SERVER, OFF, NO_LOCK = "on", "switched off, then a new server", "switched off", "no lock"
    cases = [
        # name, the store when the finding comes back, a branch made after the fix, the same
        # session's next stop
        ("store on", ON, False, ALLOW),
        ("store switched off, then a new server", OFF_NEW_SERVER, False, None),
        ("store switched off while the server runs", OFF, False, None),
        ("store on, a branch made after the fix", ON, True, ALLOW),
        ("store switched off, a branch made after the fix", OFF, True, None),
        ("the ledger's lock cannot be taken", NO_LOCK, False, ALLOW),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, store_then, branched, again) in enumerate(cases):
            root = make_project(work, f"proj{index}")
            commit_all(root)
            core = os.path.join(root, "app", "core.py")
            clean = "def used():\n    return 1\n"
            stale, fixed = clean + "\n\n" + dead_functions(["stale"]), clean + "\n\nVALUE = 1\n"
            server = Server()

            def gate(session, uses, transcript_name):
                return server.gate({"path": root, "session_id": session,
                                    "transcript_path": transcript(root, uses, f"{index}{transcript_name}")})

            write(core, stale)
            uses = write_uses(core, clean, stale, "w1")
            check(f"{name}: the dead function blocks", gate("a", uses, "a.jsonl"),
                  block(1, dead_description(root, "stale", 5)))
            write(core, fixed)
            uses += write_uses(core, stale, fixed, "w2")
            check(f"{name}: its removal allows", gate("a", uses, "a.jsonl"), ALLOW)
            if branched:
                subprocess.run(["git", "-C", root, "checkout", "-q", "-b", "feature"], check=True, timeout=60)
            if store_then in (OFF, OFF_NEW_SERVER):
                write(os.path.join(root, "ravlet.toml"), "[self_improvement]\nenabled = false\n")
            if store_then == OFF_NEW_SERVER:
                check(f"{name}: quiet server", server.close(), BANNER)
                server = Server()
            store = os.path.join(root, ".ravlet", "local-metrics")
            lock = os.path.join(store, "last-scan.lock")
            if store_then == NO_LOCK:
                os.remove(lock)
                os.mkdir(lock)
            def store_files():
                return {entry: open(os.path.join(store, entry), "rb").read() for entry in sorted(os.listdir(store))
                        if entry != "last-scan.lock"}

            kept = store_files()
            # Another session brings it back.
            write(core, stale)
            uses = write_uses(core, fixed, stale, "w3")
            check(f"{name}: the reintroduced finding is a regression", gate("b", uses, "b.jsonl"),
                  block(1, dead_description(root, "stale", 5), note))
            check(f"{name}: the same session's next stop", gate("b", uses, "b.jsonl"),
                  again or block(1, dead_description(root, "stale", 5), note))
            errors = server.close()
            if store_then == NO_LOCK:
                check(f"{name}: the lock named", errors.startswith(BANNER + "[ravlet metrics] saving fingerprints: ")
                      and lock in errors, True)
                check(f"{name}: the ledger as it was", open(os.path.join(store, "last-scan.json"), "rb").read(),
                      kept["last-scan.json"])
            else:
                check(f"{name}: quiet server", errors, BANNER)
            if store_then in (OFF, OFF_NEW_SERVER):
                check(f"{name}: the store as it was", store_files(), kept)


def test_multi_edits_are_the_agents_lines():
    head = "def used():\n    return 1\n\n\n"
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        core = os.path.join(root, "app", "core.py")
        write(core, head + dead_functions(["stale", "kept", "fresh"]))
        write(os.path.join(root, "main.py"), "from app.core import kept, used\n\nprint(used(), kept())\n")
        cases = [
            ("each pair placed", [{"old_string": "a", "new_string": "def stale():"},
                                  {"old_string": "b", "new_string": "def fresh():\n    return 1"}],
             block(2, "; ".join(dead_description(root, name, line) for name, line in [("stale", 5), ("fresh", 13)]))),
            ("a pair off the findings", [{"old_string": "a", "new_string": "def kept():"}], ALLOW),
            ("a pair without its text covers the file", [{"old_string": "a", "new_string": "def kept():"},
                                                         {"old_string": "b"}],
             block(2, "; ".join(dead_description(root, name, line) for name, line in [("stale", 5), ("fresh", 13)]))),
            ("no pairs cover the file", "x",
             block(2, "; ".join(dead_description(root, name, line) for name, line in [("stale", 5), ("fresh", 13)]))),
        ]
        for index, (name, edits, want) in enumerate(cases):
            path = transcript(root, [multi_edit_use(core, edits)], name=f"multi{index}.jsonl")
            result, errors = gate_once({"path": root, "session_id": f"s{index}", "transcript_path": path})
            check(name, (result, errors), (want, BANNER))


def shapes(circle_size, square_size):
    return ("from typing import Any\n\n\nclass Circle:\n    def __init__(self, size: " + circle_size + "):\n"
            "        self.size = size\n\n\nclass Square:\n    def __init__(self, size: " + square_size + "):\n"
            "        self.size = size\n")


def test_a_repeated_text_is_placed_where_the_tree_changed():
    """The agent's text stands in both classes; what the working tree changed against HEAD says where it was."""
    new_line = "    def __init__(self, size: Any):"
    circle, square = ("Circle.__init__", 5), ("Square.__init__", 10)
    cases = [
        # name, the file in HEAD (None: not committed), tool, the agent commits its work, findings shown
        ("the occurrence the agent changed", shapes("Any", "int"), "Edit", False, [square]),
        ("a pair of a MultiEdit", shapes("Any", "int"), "MultiEdit", False, [square]),
        ("every occurrence it changed", shapes("int", "int"), "Edit", False, [circle, square]),
        ("a file new to the repository", None, "Edit", False, [circle, square]),
        ("nothing changed takes the first, and says so", shapes("Any", "int"), "Edit", True, [circle]),
    ]
    git = ["git", "-c", "user.name=t", "-c", "user.email=t@t"]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, head, tool, commit_edit, shown) in enumerate(cases):
            root = os.path.join(work, f"repo{index}")
            os.makedirs(os.path.join(root, "shapes"))
            write(os.path.join(root, "shapes", "__init__.py"), "")
            write(os.path.join(root, "main.py"), "from shapes.core import Circle, Square\n\nprint(Circle(1), Square(2))\n")
            core = os.path.join(root, "shapes", "core.py")
            if head is not None:
                write(core, head)
            commit_all(root)
            write(core, shapes("Any", "Any"))
            if commit_edit:
                subprocess.run(git + ["-C", root, "commit", "-q", "-a", "-m", "edit"], check=True, timeout=60,
                               capture_output=True)
            use = (edit_use(core, new_line) if tool == "Edit"
                   else multi_edit_use(core, [{"old_string": "int", "new_string": new_line}]))
            path = transcript(root, [use], name=f"shapes{index}.jsonl")
            result, errors = gate_once({"path": root, "session_id": "s", "transcript_path": path})
            top = "; ".join(f"smell/loose_typing {symbol} {core}:{line}" for symbol, line in shown)
            check(name, (result, errors), (block(len(shown), top, guessed(core) if commit_edit else ""), BANNER))


PATTERN_HEAD = '''from typing import Any


class Pattern:
    def __init__(self, pattern: str) -> None:
        self.pattern = pattern

    def __eq__(self, other: Any) -> bool:
        same = isinstance(other, Pattern)
        return same and self.pattern == other.pattern


VALUE = 1
def older(value: Any) -> Any:
    return value
'''


def cli_findings(root, args, diff=None):
    """The findings of `pilk --json` in the gate's words, in the gate's order."""
    completed = subprocess.run([BINARY, "pilk", "--json", *args, root], input=diff, capture_output=True, timeout=120)
    report = json.loads(completed.stdout)
    return ([f"dead_code/{item['kind']} {item['module']}::{item['symbol']} {item['file']}:{item['line']}"
             for item in report["dead_code"]] +
            [f"smell/{item['kind']} {item['symbol']} {item['file']}:{item['line']}" for item in report["smells"]])


def gate_findings(result):
    """The findings a gate answer blocks on: its top findings, none when it allows."""
    decision = json.loads(result["content"][0]["text"])
    if decision.get("decision") != "block":
        return []
    return decision["reason"].split(" Top findings: ", 1)[1].split("; ")


def test_an_edit_is_judged_on_the_lines_it_changed():
    """What an Edit's old and new text share at their start and end, and the line after a new text
    that ends in a line feed, are not the agent's: the gate, `--diff` and `--diff-from` agree."""
    anchor = "        same = isinstance(other, Pattern)\n        return same and self.pattern == other.pattern"
    helper = "\n\n\ndef helper(value: Any) -> Any:\n    return Pattern(value)"
    fresh = "\n\ndef fresh(value: Any) -> Any:\n    return value\n"
    cases = [
        # name, the Edit's old and new text, what the gate blocks on
        ("anchored on the lines before", anchor, anchor + helper, [("helper", 13)]),
        ("a new text ending in a line feed", "VALUE = 1\n", "VALUE = 1\n" + fresh, [("fresh", 16)]),
        ("anchored on the lines after", "def older(", "def fresh(value: Any) -> Any:\n    return value\ndef older(",
         [("fresh", 14)]),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, old, new, shown) in enumerate(cases):
            root = os.path.join(work, f"repo{index}")
            os.makedirs(os.path.join(root, "pkg"))
            write(os.path.join(root, "pkg", "__init__.py"), "")
            write(os.path.join(root, "main.py"), "from pkg.pattern import VALUE, Pattern, fresh, helper, older\n\n"
                                                 "print(Pattern('a') == Pattern('b'), VALUE, older(1), fresh(1), helper(1))\n")
            module = os.path.join(root, "pkg", "pattern.py")
            write(module, PATTERN_HEAD)
            commit_all(root)
            write(module, PATTERN_HEAD.replace(old, new, 1))
            path = transcript(root, [edit_use(module, new, old)], name=f"pattern{index}.jsonl")
            result, errors = gate_once({"path": root, "session_id": "s", "transcript_path": path})
            want = [f"smell/loose_typing {symbol} {module}:{line}" for symbol, line in shown]
            check(f"{name}: the gate", (result, errors), (block(len(shown), "; ".join(want)), BANNER))
            diff = subprocess.run(["git", "-C", root, "diff"], capture_output=True, check=True, timeout=60).stdout
            check(f"{name}: --diff", cli_findings(root, ["--diff"]), gate_findings(result))
            check(f"{name}: --diff-from", cli_findings(root, ["--diff-from", "-"], diff), gate_findings(result))


def test_a_write_is_judged_on_the_lines_it_changed():
    """`older` holds the user's findings from before the session. The agent's Write of the file adds
    one line, the function `helper`: the gate blocks on `helper` alone, as `pilk --diff` does,
    whether the transcript keeps the Write's patch (Claude Code's shape: an update), the agent
    deleted the file first and the Write created it again, or an older transcript keeps no patch.
    A Write that created a new file covers all of it."""
    committed = PATTERN_HEAD
    helper = "def helper(value: Any) -> Any: return value\n"
    cases = [
        # name, the file before the session (None: none), the Write as the transcript keeps it
        ("an update, its patch beside its result", committed, lambda path: write_uses(path, committed,
                                                                                      committed + helper)),
        ("deleted, then created again", committed, lambda path: write_uses(path, None, committed + helper)),
        ("an older transcript, no patch", committed, lambda path: [write_use(path)]),
        ("a new file", None, lambda path: write_uses(path, None, committed + helper)),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, before, uses_of) in enumerate(cases):
            root = os.path.join(work, f"repo{index}")
            os.makedirs(os.path.join(root, "pkg"))
            write(os.path.join(root, "pkg", "__init__.py"), "")
            write(os.path.join(root, "main.py"), "from pkg.pattern import VALUE, Pattern, helper, older\n\n"
                                                 "print(Pattern('a') == Pattern('b'), VALUE, older(1), helper(1))\n")
            module = os.path.join(root, "pkg", "pattern.py")
            if before is not None:
                write(module, before)
            commit_all(root)
            if before is not None:
                os.remove(module)
            write(module, committed + helper)
            path = transcript(root, uses_of(module), name=f"write{index}.jsonl")
            result, errors = gate_once({"path": root, "session_id": "s", "transcript_path": path})
            found = cli_findings(root, ["--diff"])
            if before is not None:
                check(f"{name}: the gate", (result, errors),
                      (block(1, f"smell/loose_typing helper {module}:16"), BANNER))
            else:
                check(f"{name}: the gate blocks on the whole file", (result, errors), (block(len(found), "; ".join(found)), BANNER))
            check(f"{name}: as --diff", gate_findings(result), found)


def test_an_edit_of_a_file_with_cr_lf_line_ends_is_placed_by_its_text():
    """The agent reads a file whose lines end in CR LF as lines ending in line feeds, and writes its
    Edit's texts so; the user's own uncommitted `older` is there too. The gate finds the agent's
    text and blocks on its `helper` alone, with Git on the search path or without it."""
    committed = "from typing import Any\n\n\nVALUE = 1\n\n\ndef used(value: int) -> int:\n    return value\n"
    older = "\n\ndef older(value: Any) -> Any:\n    return value\n"
    helper = "\n\ndef helper(value: Any) -> Any:\n    return value\n"
    cases = [("with Git", None), ("without Git", {"PATH": "/nonexistent"})]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, env) in enumerate(cases):
            root = os.path.join(work, f"repo{index}")
            os.makedirs(os.path.join(root, "pkg"))
            write(os.path.join(root, "pkg", "__init__.py"), "")
            write(os.path.join(root, "main.py"), "from pkg.values import VALUE, helper, older, used\n\n"
                                                 "print(VALUE, helper(1), older(2), used(3))\n")
            module = os.path.join(root, "pkg", "values.py")
            with open(module, "w", newline="\r\n") as out:
                out.write(committed)
            commit_all(root)
            with open(module, "w", newline="\r\n") as out:
                out.write(committed.replace("VALUE = 1\n", "VALUE = 1\n" + helper, 1) + older)
            path = transcript(root, [edit_use(module, "VALUE = 1\n" + helper, "VALUE = 1\n")],
                              name=f"crlf{index}.jsonl")
            server = Server(env=env)
            result = server.gate({"path": root, "session_id": "s", "transcript_path": path})
            check(name, result, block(1, f"smell/loose_typing helper {module}:7"))
            check(f"{name}: quiet server", server.close(), BANNER)


def test_a_commit_made_mid_session_keeps_the_copy_the_agent_edited():
    """The session's first call keeps where its work starts; after the agent commits, a repeated
    text is still placed at the copy it edited. Where the gate cannot know, it says it guessed."""
    new_line = "    def __init__(self, size: Any):"
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = os.path.join(work, "repo")
        os.makedirs(os.path.join(root, "shapes"))
        write(os.path.join(root, "shapes", "__init__.py"), "")
        write(os.path.join(root, "main.py"), "from shapes.core import Circle, Square\nfrom shapes.other import VALUE\n\n"
                                             "print(Circle(1), Square(2), VALUE)\n")
        core, other = (os.path.join(root, "shapes", name) for name in ("core.py", "other.py"))
        write(core, shapes("Any", "int"))
        write(other, "VALUE = 1\n")
        commit_all(root)
        server = Server()

        def gate(session, uses):
            arguments = {"path": root, "transcript_path": transcript(root, uses)}
            if session is not None:
                arguments["session_id"] = session
            return server.gate(arguments)

        write(other, "VALUE = 2\n")
        uses = [edit_use(other, "VALUE = 2", "VALUE = 1")]
        check("the session's first call", gate("s", uses), ALLOW)
        write(core, shapes("Any", "Any"))
        uses.append(edit_use(core, new_line, "    def __init__(self, size: int):"))
        subprocess.run(["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-a", "-m",
                        "square"], check=True, timeout=60, capture_output=True)
        write(other, "VALUE = 3\n")
        uses.append(edit_use(other, "VALUE = 3", "VALUE = 2"))

        # The store is the repository's: a start that is not a commit id never reaches Git, and one
        # Git does not know leaves the gate to guess.
        log = os.path.join(root, ".ravlet", "local-metrics", "events.jsonl")
        with open(log, "a") as out:
            for session, start in (("forged", "HEAD~1"), ("unknown", "0" * 40)):
                out.write(json.dumps({"event": "gate_session", "ts": 1, "session": "x", "branch": "main",
                                      "scope": f"session:{session}", "start": start}) + "\n")
        square = f"smell/loose_typing Square.__init__ {core}:10"
        circle = f"smell/loose_typing Circle.__init__ {core}:5"
        # `other.py`'s first text is gone: without a start, its lines are those against HEAD.
        cases = [
            ("after a commit, the copy the agent edited", "s", block(1, square)),
            ("without a session, a guess", None, block(1, circle, guessed(core) + unknown_start(other))),
            ("a forged start is not used", "forged", block(1, circle, guessed(core))),
            ("an unknown start is a guess", "unknown", block(1, circle, guessed(core) + unknown_start(other))),
        ]
        for name, session, want in cases:
            check(name, gate(session, uses), want)
        check("quiet server", server.close(), BANNER)
        starts = [(event["scope"], len(event["start"])) for event in events(root) if event["event"] == "gate_session"]
        check("each session's start kept once", starts,
              [("session:s", 40), ("session:forged", 6), ("session:unknown", 40), ("session:forged", 40)])


UTILS = "from typing import Any\n\n\ndef make_str(value):\n    return str(value)\n"
FLATTEN_ROWS = "\n\ndef _flatten_rows(rows: Any) -> Any:\n    return rows\n"
LONG_AGO = "2001-02-03T04:05:06+0000"


def git_as(root, *args, who="t", date=None, email=None):
    """`git` in `root` as `who`, author and committer, its commits dated `date` (None: now)."""
    email = email or f"{who}@example.invalid"
    env = dict(os.environ, GIT_AUTHOR_NAME=who, GIT_AUTHOR_EMAIL=email, GIT_COMMITTER_NAME=who,
               GIT_COMMITTER_EMAIL=email)
    if date:
        env.update(GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date)
    completed = subprocess.run(["git", "-C", root, "-c", "commit.gpgsign=false", *args], check=True, timeout=60,
                               capture_output=True, env=env)
    return completed.stdout.decode()


def guessed_lines(files):
    return (f" The gate guessed which lines of {files} this session changed: commits made there since it started "
            "may be another's, and whose could not be told.")


def test_lines_of_commits_the_session_did_not_make_are_not_the_agents():
    """A teammate's `_flatten_rows` enters `utils.py` mid-session through a rebase, a pull, a merge,
    a cherry-pick or a squash merge, written long before the session or during it. The agent's own
    text there stands twice, or was edited over since: the gate blocks on the agent's `make_str`
    alone, as `pilk --diff` names it, since the teammate's commit names the teammate as its author.
    A squash merge commits the teammate's lines as the user's: the gate finds them on the
    teammate's branch, local or fetched, whether its commits are older than the session or not, or
    where HEAD's reflog keeps them after the branch is deleted, and leaves them out, and says it
    guessed."""
    signature = "def make_str(value: Any) -> Any:"
    edit_kinds = {
        # The text stands in the agent's line and in the teammate's.
        "a repeated text": lambda utils: [edit_use(utils, ": Any) -> Any:", "):")],
        # The first text is gone: the lines are those Git reports changed since the session started.
        "an overwritten text": lambda utils: [edit_use(utils, "def make_str(value: Any):", "def make_str(value):"),
                                             edit_use(utils, signature, "def make_str(value: Any):")],
    }
    flows = [
        # name, how the teammate's commit enters, whether the agent committed first, the teammate's
        # date (None: during the session), whether the gate guesses
        ("stash, rebase onto the teammate's branch, stash pop", "rebase", False, LONG_AGO, False),
        ("a pull --rebase after the agent's commit", "pull --rebase", True, LONG_AGO, False),
        ("a merge of the teammate's branch", "merge", True, LONG_AGO, False),
        ("a cherry-pick of the teammate's commit", "cherry-pick", True, LONG_AGO, False),
        ("a teammate's commit made during the session", "rebase", False, None, False),
        ("a cherry-pick of a teammate's commit made during the session", "cherry-pick", True, None, False),
        ("a pull by URL of a teammate's commit made during the session", "pull URL", True, None, False),
        ("a squash merge of a teammate's commit made during the session", "merge --squash", True, None, True),
        ("a squash merge of a teammate's branch, then deleted", "merge --squash, then delete", True, None, True),
        ("a squash merge of a teammate's branch made before the session", "merge --squash", True, LONG_AGO, True),
        ("a squash merge of a fetched branch made before the session", "merge --squash, fetched", True, LONG_AGO,
         True),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (flow, how, agent_commits, mate_date, guesses) in enumerate(flows):
            for kind, uses_of in edit_kinds.items():
                name = f"{flow}, {kind}"
                case = os.path.join(work, f"case{index}{kind[3]}")
                root = os.path.join(case, "repo")
                os.makedirs(os.path.join(root, "pkg"))
                utils, other = os.path.join(root, "pkg", "utils.py"), os.path.join(root, "pkg", "other.py")
                write(os.path.join(root, "pkg", "__init__.py"), "")
                write(os.path.join(root, "main.py"), "from pkg.other import VALUE\nfrom pkg.utils import "
                                                     "_flatten_rows, make_str\n\n"
                                                     "print(make_str(1), _flatten_rows(2), VALUE)\n")
                write(utils, UTILS)
                write(other, "VALUE = 1\n")
                git_as(root, "init", "-q", "-b", "main")
                git_as(root, "add", "-A")
                git_as(root, "commit", "-q", "-m", "start", date=LONG_AGO)
                server = Server()
                transcript_uses = [edit_use(other, "VALUE = 2", "VALUE = 1")]
                write(other, "VALUE = 2\n")
                name_of_transcript = f"t{index}{kind[3]}.jsonl"
                first = server.gate({"path": root, "session_id": "s",
                                     "transcript_path": transcript(root, transcript_uses, name=name_of_transcript)})
                check(f"{name}: the session's first call", first, ALLOW)

                # The teammate's commit, on a branch of its own or only upstream.
                git_as(root, "checkout", "-q", "-b", "mate")
                write(utils, UTILS + FLATTEN_ROWS)
                git_as(root, "commit", "-q", "-a", "-m", "flatten", who="mate", date=mate_date)
                git_as(root, "checkout", "-q", "main")
                origin = os.path.join(case, "origin.git")
                if how.startswith("pull"):
                    git_as(root, "init", "-q", "--bare", origin)
                    git_as(root, "push", "-q", origin, "mate:main")
                    git_as(root, "branch", "-q", "-D", "mate")
                if how == "pull --rebase":
                    git_as(root, "remote", "add", "origin", origin)
                if how.endswith("fetched"):
                    # Only under refs/remotes, as a clone has the teammate's branch.
                    git_as(root, "init", "-q", "--bare", origin)
                    git_as(root, "push", "-q", origin, "mate:feature")
                    git_as(root, "branch", "-q", "-D", "mate")
                    git_as(root, "remote", "add", "origin", origin)
                    git_as(root, "fetch", "-q", "origin")
                write(utils, UTILS.replace("def make_str(value):", signature))
                if agent_commits:
                    git_as(root, "commit", "-q", "-a", "-m", "typed")
                if how == "rebase":
                    git_as(root, "stash", "-q")
                    git_as(root, "rebase", "-q", "mate")
                    git_as(root, "stash", "pop", "-q")
                elif how == "pull --rebase":
                    git_as(root, "pull", "-q", "--rebase", "origin", "main")
                elif how == "pull URL":
                    git_as(root, "pull", "-q", "--no-rebase", "--no-edit", origin, "main")
                elif how == "merge":
                    git_as(root, "merge", "-q", "--no-edit", "mate")
                elif how.startswith("merge --squash"):
                    git_as(root, "merge", "-q", "--squash", "origin/feature" if how.endswith("fetched") else "mate")
                    git_as(root, "commit", "-q", "-m", "squashed")
                    if how.endswith("delete"):
                        git_as(root, "branch", "-q", "-D", "mate")
                else:
                    git_as(root, "cherry-pick", "mate")
                check(f"{name}: the file holds both", open(utils).read(),
                      UTILS.replace("def make_str(value):", signature) + FLATTEN_ROWS)

                uses = transcript_uses + uses_of(utils)
                result = server.gate({"path": root, "session_id": "s",
                                      "transcript_path": transcript(root, uses, name=name_of_transcript)})
                notes = ""
                if guesses:
                    notes = guessed(utils) if kind == "a repeated text" else guessed_lines(utils)
                check(name, result, block(1, f"smell/loose_typing make_str {utils}:4", notes))
                if not agent_commits:
                    check(f"{name}: as --diff", gate_findings(result), cli_findings(root, ["--diff"]))
                check(f"{name}: quiet server", server.close(), BANNER)


# A Git that kills the server that runs it as it is asked to blame, and is the real Git otherwise.
KILLED_AT_BLAME = """#!/bin/sh
for argument; do
  if [ "$argument" = blame ]; then
    kill -KILL "$PPID"
    exit 1
  fi
done
exec "{git}" "$@"
"""

# A Git that, asked to blame, says so and waits until it is let go.
HELD_AT_BLAME = """#!/bin/sh
for argument; do
  if [ "$argument" = blame ]; then
    : > "{held}"
    while [ ! -e "{go}" ]; do sleep 0.05; done
  fi
done
exec "{git}" "$@"
"""


def git_on_the_path(folder, script, **fill):
    """`script` filled in as the `git` of its own folder below `folder`; the PATH that finds it first."""
    helpers = os.path.join(folder, "git-" + str(len(os.listdir(folder))))
    os.makedirs(helpers)
    write(os.path.join(helpers, "git"), script.format(git=shutil.which("git"), **fill))
    os.chmod(os.path.join(helpers, "git"), 0o755)
    return {"PATH": helpers + os.pathsep + os.environ["PATH"]}


def test_a_copy_left_by_a_call_killed_during_blame_goes_with_the_next():
    # A teammate's commit since the session started put a line in the file the agent edited over
    # again: the gate blames a copy of the file in a folder of its own. The server killed there leaves it; the
    # server started in its place removes it, and its own call leaves nothing. Another server, and
    # its call, leave a live call's folder alone: that call's Git still reads its copy.
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        temporary = os.path.join(work, "tmp")
        os.makedirs(temporary)
        root = make_project(work)
        commit_all(root)
        more, core = os.path.join(root, "app", "more.py"), os.path.join(root, "app", "core.py")
        env = {"TMPDIR": temporary}
        arguments = {"path": root, "session_id": "s"}

        write(more, "VALUE = 1\n")
        uses = write_uses(more, None, "VALUE = 1\n")
        first = Server(env=env)
        check("the session's first call", first.gate(dict(arguments, transcript_path=transcript(root, uses))), ALLOW)
        check("first: quiet server", first.close(), BANNER)
        write(core, "VERSION = 1\n\n\ndef used():\n    return 1\n")
        git_as(root, "commit", "-q", "-a", "-m", "version", who="mate")
        write(core, "VERSION = 1\n\n\ndef used():\n    return 1\n\n\n" +
              dead_functions(["stale"]).replace("stale()", "stale(x)"))
        uses += [edit_use(core, "def stale():"), edit_use(core, "def stale(x):", "def stale():")]
        arguments["transcript_path"] = transcript(root, uses)

        killed = Server(env=dict(env, **git_on_the_path(work, KILLED_AT_BLAME)))
        check("killed during blame", call_tool(killed.process, 1, "pilk_gate", arguments), None)
        killed.process.wait(timeout=60)
        check("killed by a signal", killed.process.returncode, -signal.SIGKILL)
        for stream in (killed.process.stdin, killed.process.stdout, killed.process.stderr):
            stream.close()
        left = [name for _, _, names in os.walk(temporary) for name in names]
        check("the copy Git was to blame is left", "contents" in left, True)

        second = Server(env=env)
        check("the next call judges the agent's lines", second.gate(arguments),
              block(1, dead_description(root, "stale", 8)))
        check("second: quiet server", second.close(), BANNER)
        check("nothing left", os.listdir(temporary), [])

        held, go = os.path.join(work, "held"), os.path.join(work, "go")
        live = Server(env=dict(env, **git_on_the_path(work, HELD_AT_BLAME, held=held, go=go)))
        message = {"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "pilk_gate",
                                                                              "arguments": arguments}}
        live.process.stdin.write((json.dumps(message) + "\n").encode())
        live.process.stdin.flush()
        deadline = time.time() + 60
        while not os.path.exists(held) and time.time() < deadline:
            time.sleep(0.05)
        check("the live call blames", os.path.exists(held), True)
        beside = Server(env=env)
        check("a call beside it", beside.gate(arguments), ALLOW)
        check("beside: quiet server", beside.close(), BANNER)
        write(go, "")
        # Blocked on before in this session: its Git read the copy, so the call guessed nothing.
        check("the live call's blame read its copy", json.loads(live.process.stdout.readline())["result"], ALLOW)
        check("live: quiet server", live.close(), BANNER)
        check("nothing left after them", os.listdir(temporary), [])


NEW_FUNCTION = "def new(items):\n    items.append(2)\n"


def test_the_agents_own_commits_stay_its_own():
    """The session starts on a commit of the user's, written long before. The agent appends `new`,
    which mutates its parameter; a formatter then changes the text, so the gate asks Git which
    lines are the session's. Amended into the start commit, squashed into it as a fixup, committed
    under another author, with the agent's name appended to the user's, or before the user's
    e-mail changed, committed, pushed, tagged and named by a symbolic ref under refs/remotes,
    squashed by a soft reset, or committed on a detached HEAD, the lines stay the agent's, and the
    gate blocks on `new`. So they do after an amend where a branch of another history, which HEAD
    never took in, holds the file from its first commit, and beside a teammate's branch from before
    the session whose one changed line the agent wrote too: a line is too little to tell a squash
    merge by."""
    start = "def used(items):\n    return len(items)\n"
    formatted = "\n\ndef new(items) -> None:\n    items.append(2)\n"

    def amend(root, case):
        git_as(root, "commit", "-q", "-a", "--amend", "--no-edit")

    def fixup(root, case):
        git_as(root, "commit", "-q", "-a", "--fixup", "HEAD")
        git_as(root, "-c", "sequence.editor=:", "rebase", "-q", "-i", "--autosquash", "HEAD~2")

    def push_tag_and_symbolic_ref(root, case):
        origin = os.path.join(case, "origin.git")
        git_as(root, "init", "-q", "--bare", origin)
        git_as(root, "remote", "add", "origin", origin)
        git_as(root, "commit", "-q", "-a", "-m", "new")
        git_as(root, "push", "-q", "origin", "main")
        git_as(root, "tag", "v1")
        git_as(root, "symbolic-ref", "refs/remotes/upstream/HEAD", "refs/heads/main")

    def squash_by_soft_reset(root, case):
        git_as(root, "commit", "-q", "-a", "-m", "new")
        git_as(root, "reset", "-q", "--soft", "HEAD~1")
        git_as(root, "commit", "-q", "-m", "squashed")

    def on_a_detached_head(root, case):
        git_as(root, "checkout", "-q", "--detach")
        git_as(root, "commit", "-q", "-a", "-m", "new")

    def amend_beside_another_history(root, case):
        fork = os.path.join(case, "fork")
        os.makedirs(os.path.join(fork, "pkg"))
        write(os.path.join(fork, "pkg", "items.py"), "def used(items):\n    return items\n")
        git_as(fork, "init", "-q", "-b", "main")
        git_as(fork, "add", "-A")
        git_as(fork, "commit", "-q", "-m", "rewritten", who="mate")
        git_as(root, "fetch", "-q", fork, "main:refs/remotes/fork/main")
        amend(root, case)

    def beside_an_older_branch_that_shares_a_line(root, case):
        # A teammate's branch from before the session whose one changed line is one of the agent's.
        mate = os.path.join(case, "mate")
        git_as(case, "clone", "-q", root, mate)
        write(os.path.join(mate, "pkg", "items.py"), "def used(items):\n    items.append(2)\n")
        git_as(mate, "commit", "-q", "-a", "-m", "append", who="mate", date=LONG_AGO)
        git_as(root, "fetch", "-q", mate, "main:refs/remotes/mate/main")
        git_as(root, "commit", "-q", "-a", "-m", "new")

    def beside_more_older_branches_than_are_asked(root, case):
        # A busy clone: more teammates' branches from before the session than the gate asks about,
        # none of them squashed in.
        tree = git_as(root, "rev-parse", "HEAD^{tree}").strip()
        refs = "".join(f"create refs/remotes/origin/topic{topic} "
                       f"{git_as(root, 'commit-tree', '-p', 'HEAD', '-m', f'topic {topic}', tree, who='mate', date=LONG_AGO).strip()}\n"
                       for topic in range(70))
        subprocess.run(["git", "-C", root, "update-ref", "--stdin"], input=refs.encode(), check=True, timeout=60)
        git_as(root, "commit", "-q", "-a", "-m", "new")

    def under_another_author(root, case):
        git_as(root, "commit", "-q", "-a", "-m", "new", "--author=Someone <someone@example.invalid>")

    def with_the_agents_name_appended(root, case):
        git_as(root, "commit", "-q", "-a", "-m", "new", who="t (agent)", email="t@example.invalid")

    def before_the_users_email_changed(root, case):
        git_as(root, "commit", "-q", "-a", "-m", "new", email="t.old@example.invalid")

    cases = [("an amend of the start commit", amend), ("a fixup squashed into the start commit", fixup),
             ("a commit the agent made under another author", under_another_author),
             ("a commit whose author and committer have the agent's name appended", with_the_agents_name_appended),
             ("a commit made before the user's e-mail changed", before_the_users_email_changed),
             ("the agent's own commit, pushed, tagged and named by a symbolic ref", push_tag_and_symbolic_ref),
             ("its commits squashed by a soft reset", squash_by_soft_reset),
             ("a commit on a detached HEAD", on_a_detached_head),
             ("an amend beside another history's first commit", amend_beside_another_history),
             ("a commit beside an older branch that shares one line with it", beside_an_older_branch_that_shares_a_line),
             ("a commit beside more older branches than the gate asks about",
              beside_more_older_branches_than_are_asked)]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, commit) in enumerate(cases):
            case = os.path.join(work, f"case{index}")
            root = os.path.join(case, "repo")
            os.makedirs(os.path.join(root, "pkg"))
            items, other = os.path.join(root, "pkg", "items.py"), os.path.join(root, "pkg", "other.py")
            write(os.path.join(root, "pkg", "__init__.py"), "")
            write(os.path.join(root, "main.py"), "from pkg.items import new, used\nfrom pkg.other import VALUE\n\n"
                                                 "print(new([]), used([]), VALUE)\n")
            write(other, "VALUE = 1\n")
            git_as(root, "init", "-q", "-b", "main")
            git_as(root, "add", "-A")
            git_as(root, "commit", "-q", "-m", "base", date=LONG_AGO)
            write(items, start)
            git_as(root, "add", "-A")
            git_as(root, "commit", "-q", "-m", "start", date=LONG_AGO)
            server = Server()
            uses = [edit_use(other, "VALUE = 2", "VALUE = 1")]
            write(other, "VALUE = 2\n")
            arguments = {"path": root, "session_id": "s", "transcript_path": transcript(root, uses, f"o{index}.jsonl")}
            check(f"{name}: the session's first call", server.gate(arguments), ALLOW)

            write(items, start + "\n\n" + NEW_FUNCTION)
            uses.append(edit_use(items, "\n\n" + NEW_FUNCTION, ""))
            write(items, start + formatted)
            commit(root, case)
            check(f"{name}: nothing left uncommitted", git_as(root, "status", "--porcelain", "--", "pkg/items.py"), "")
            arguments["transcript_path"] = transcript(root, uses, f"o{index}.jsonl")
            check(name, server.gate(arguments), block(1, f"smell/mutated_parameter new {items}:5"))
            check(f"{name}: quiet server", server.close(), BANNER)


def dated(uses, began):
    """The transcript's entries, each with the time Claude Code writes on it, from `began` on."""
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(began))
    return [dict(use, timestamp=stamp) for use in uses]


def git_counter(work):
    """A `git` first on the search path that notes each run in a log before it runs the real one:
    the folder to put first, and a function that counts the runs so far."""
    folder = os.path.join(work, "counting-bin")
    os.makedirs(folder)
    log = os.path.join(work, "git-runs.log")
    write(os.path.join(folder, "git"), f'#!/bin/sh\necho "run $*" >> "{log}"\nexec "{shutil.which("git")}" "$@"\n')
    os.chmod(os.path.join(folder, "git"), 0o755)

    def runs():
        if not os.path.exists(log):
            return 0
        with open(log) as lines:
            return sum(line.startswith("run ") for line in lines)
    return folder, runs


def long_branch_beside(root, commits, files):
    """`commits` old commits of a teammate's under refs/remotes/origin/release, from HEAD's first
    commit on, each changing one of `files` (paths below `root`), written by fast-import."""
    base = git_as(root, "rev-list", "--max-parents=0", "HEAD").strip()
    stream = []
    for index in range(commits):
        message = f"backport {index}".encode()
        path = files[index % len(files)]
        text = f"def backport_{index}(x):\n    return x\n".encode()
        stream.append(b"commit refs/remotes/origin/release\nmark :%d\n" % (index + 1))
        stream.append(b"committer mate <mate@example.invalid> %d +0000\n" % (1000000000 + index))
        stream.append(b"data %d\n%s\n" % (len(message), message))
        stream.append(b"from %s\n" % base.encode() if index == 0 else b"from :%d\n" % index)
        stream.append(b"M 100644 inline %s\ndata %d\n%s\n" % (path.encode(), len(text), text))
    subprocess.run(["git", "-C", root, "fast-import", "--quiet"], input=b"".join(stream), check=True, timeout=300,
                   capture_output=True, env=dict(os.environ, GIT_COMMITTER_DATE=LONG_AGO))


def test_a_calls_git_runs_do_not_grow_with_the_files_it_judges():
    """A teammate's release branch of 3,000 commits stands beside HEAD under refs/remotes. The agent
    appends a function to each of 2 or 12 modules, commits, and a formatter then changes the texts,
    so the gate asks Git which lines since the session's start are the agent's. The call blocks on
    every one of the agent's functions, with no guess, and starts as many Git processes for 12
    files as for 2: each question is asked once per repository, and no walk reaches the branch."""
    runs_by_count = {}
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        folder, git_runs = git_counter(work)
        for count in (2, 12):
            root = os.path.join(work, f"repo{count}")
            os.makedirs(os.path.join(root, "pkg"))
            modules = [f"pkg/m{index}.py" for index in range(count)]
            write(os.path.join(root, "pkg", "__init__.py"), "")
            write(os.path.join(root, "pkg", "other.py"), "VALUE = 1\n")
            for module in modules:
                write(os.path.join(root, module), "def used(items):\n    return len(items)\n")
            imports = "".join(f"from pkg.m{index} import new as new{index}\n" for index in range(count))
            write(os.path.join(root, "main.py"), imports + "from pkg.other import VALUE\n\nprint(VALUE" +
                  "".join(f", new{index}([])" for index in range(count)) + ")\n")
            git_as(root, "init", "-q", "-b", "main", date=LONG_AGO)
            git_as(root, "add", "-A", date=LONG_AGO)
            git_as(root, "commit", "-q", "-m", "start", date=LONG_AGO)
            long_branch_beside(root, 3000, modules)
            began = int(time.time()) - 5
            server = Server(env={"PATH": folder + os.pathsep + os.environ["PATH"]})
            uses = [edit_use(os.path.join(root, "pkg", "other.py"), "VALUE = 2", "VALUE = 1")]
            write(os.path.join(root, "pkg", "other.py"), "VALUE = 2\n")
            arguments = {"path": root, "session_id": "s", "transcript_path": transcript(root, dated(uses, began))}
            check(f"{count} files: the session's first call", server.gate(arguments), ALLOW)
            for module in modules:
                path = os.path.join(root, module)
                write(path, "def used(items):\n    return len(items)\n\n\n" + NEW_FUNCTION)
                uses.append(edit_use(path, "\n\n" + NEW_FUNCTION, ""))
            git_as(root, "commit", "-q", "-a", "-m", "new")
            for module in modules:
                write(os.path.join(root, module),
                      "def used(items):\n    return len(items)\n\n\ndef new(items) -> None:\n    items.append(2)\n")
            arguments["transcript_path"] = transcript(root, dated(uses, began))
            before = git_runs()
            found = sorted(f"smell/mutated_parameter new {root}/{module}:5" for module in modules)
            check(f"{count} files: every function of the agent's", server.gate(arguments),
                  block(count, "; ".join(found[:5])))
            runs_by_count[count] = git_runs() - before
            check(f"{count} files: quiet server", server.close(), BANNER)
    check("Git processes for 12 files as for 2", runs_by_count[12], runs_by_count[2])


def test_a_first_turn_that_commits_is_judged():
    """The agent's first turn writes or edits a module and commits it before the session's first
    stop. Where the session began is where HEAD stood at the transcript's first entry, as HEAD's
    reflog tells: the gate blocks on the agent's function, whether a Write created the file (its
    content is the agent's), a Write keeps no result, or an Edit's text is gone. A transcript
    without times starts at the first stop's HEAD, and a file a Write created is then judged
    whole; the same turn without the commit blocks alike."""
    fresh = "def fresh(items):\n    items.append(1)\n"
    edited_over = "def fresh(items):\n    items.append(0)\n"
    cases = [
        # name, the first turn's uses of pkg/fresh.py, whether it commits, whether the entries are dated
        ("a created file, committed", lambda path: write_uses(path, None, fresh), True, True),
        ("a Write without its result, committed", lambda path: [write_use(path)], True, True),
        # A formatter changed the Edit's text before the commit.
        ("an Edit whose text is gone, committed", lambda path: [edit_use(path, edited_over, "pass\n")], True, True),
        ("a created file, committed, no times", lambda path: write_uses(path, None, fresh), True, False),
        ("a created file, not committed", lambda path: write_uses(path, None, fresh), False, True),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, uses_of, commits, times) in enumerate(cases):
            root = os.path.join(work, f"case{index}", "repo")
            os.makedirs(os.path.join(root, "pkg"))
            write(os.path.join(root, "pkg", "__init__.py"), "")
            write(os.path.join(root, "main.py"), "from pkg.fresh import fresh\n\nprint(fresh([]))\n")
            if name.startswith("an Edit"):
                write(os.path.join(root, "pkg", "fresh.py"), "pass\n")
            git_as(root, "init", "-q", "-b", "main", date=LONG_AGO)
            git_as(root, "add", "-A", date=LONG_AGO)
            git_as(root, "commit", "-q", "-m", "start", date=LONG_AGO)
            began = int(time.time()) - 5
            path = os.path.join(root, "pkg", "fresh.py")
            write(path, fresh)
            if commits:
                git_as(root, "add", "-A")
                git_as(root, "commit", "-q", "-m", "fresh")
            uses = uses_of(path)
            result, errors = gate_once({"path": root, "session_id": "s",
                                        "transcript_path": transcript(root, dated(uses, began) if times else uses)})
            check(name, (result, errors), (block(1, f"smell/mutated_parameter fresh {path}:1"), BANNER))


def items_project(root, items_text):
    """A package whose `items.py` holds `items_text`, used from main.py, committed long ago; returns
    the path of `items.py`."""
    os.makedirs(os.path.join(root, "pkg"))
    items = os.path.join(root, "pkg", "items.py")
    write(os.path.join(root, "pkg", "__init__.py"), "")
    write(os.path.join(root, "main.py"), "from pkg.items import new, used\nfrom pkg.other import VALUE\n\n"
                                         "print(new([]), used([]), VALUE)\n")
    write(items, items_text)
    write(os.path.join(root, "pkg", "other.py"), "VALUE = 1\n")
    git_as(root, "init", "-q", "-b", "main")
    git_as(root, "add", "-A")
    git_as(root, "commit", "-q", "-m", "start", date=LONG_AGO)
    return items


def first_call(server, root, name, transcript_name):
    """The session's first call, after an edit of `other.py`: its uses and arguments so far."""
    other = os.path.join(root, "pkg", "other.py")
    uses = [edit_use(other, "VALUE = 2", "VALUE = 1")]
    write(other, "VALUE = 2\n")
    arguments = {"path": root, "session_id": "s", "transcript_path": transcript(root, uses, transcript_name)}
    check(f"{name}: the session's first call", server.gate(arguments), ALLOW)
    return uses, arguments


def test_where_blame_fails_the_agents_lines_are_judged_and_said_guessed():
    """The agent appends `new` and commits it, and a formatter's pass is committed after it; a
    teammate's branch made during the session, which the user merges, put `_flatten_rows` at the
    top of the same file, so blame must tell its lines apart. Where Git cannot tell
    whose the lines since the session's start are (the user's list of commits for blame to pass
    over names a missing file, the temporary folder cannot be written, a ref names a missing
    object), the gate judges them as the agent's and says it guessed; where it can, it blocks on
    `new` with no guess."""
    start = "def used(items):\n    return len(items)\n"
    formatted = "\n\ndef new(items) -> None:\n    items.append(2)\n"

    def ignore_list(root):
        git_as(root, "config", "blame.ignoreRevsFile", ".git-blame-ignore-revs")
        return None

    def missing_object_ref(root):
        write(os.path.join(root, ".git", "refs", "heads", "broken"), "1" * 40 + "\n")
        return None

    cases = [
        ("Git can tell", lambda root: None, ""),
        ("blame passes over a missing list of commits", ignore_list, "guessed"),
        # A folder where nobody, root included, may make one.
        ("a temporary folder that cannot be written", lambda root: {"TMPDIR": "/proc"}, "guessed"),
        ("a ref to a missing object", missing_object_ref, "guessed"),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, break_git, notes) in enumerate(cases):
            root = os.path.join(work, f"case{index}", "repo")
            items = items_project(root, start)
            server = Server(env=break_git(root))
            uses, arguments = first_call(server, root, name, f"b{index}.jsonl")

            flatten = "def _flatten_rows(rows):\n    return rows\n\n\n"
            git_as(root, "checkout", "-q", "-b", "mate")
            write(items, flatten + start)
            git_as(root, "commit", "-q", "-a", "-m", "flatten", who="mate")
            git_as(root, "checkout", "-q", "main")
            write(items, start + "\n\n" + NEW_FUNCTION)
            uses.append(edit_use(items, "\n\n" + NEW_FUNCTION, ""))
            git_as(root, "commit", "-q", "-a", "-m", "new")
            git_as(root, "merge", "-q", "--no-edit", "mate")
            write(items, flatten + start + formatted)
            git_as(root, "commit", "-q", "-a", "-m", "format")
            arguments["transcript_path"] = transcript(root, uses, f"b{index}.jsonl")
            check(name, server.gate(arguments),
                  block(1, f"smell/mutated_parameter new {items}:9", guessed_lines(items) if notes else ""))
            check(f"{name}: quiet server", server.close(), BANNER)


def test_a_branch_switched_to_brings_none_of_the_users_old_code():
    """The session starts on main, whose last commit took out the user's old `legacy`; the agent
    switches to the user's older branch, which still has it, appends `new` there and edits it over.
    The gate blocks on `new` alone: `legacy` is older than the session, though the start lacks it.
    Switched to a new branch from the start, the agent's lines are judged alike."""
    legacy = "\n\ndef legacy(items):\n    items.append(0)\n"
    start = "def used(items):\n    return len(items)\n"
    cases = [("the user's older branch", "older", 9), ("a new branch from the start", "-b fresh", 5)]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, switch, line) in enumerate(cases):
            root = os.path.join(work, f"case{index}", "repo")
            items = items_project(root, start + legacy)
            git_as(root, "branch", "older")
            write(items, start)
            git_as(root, "commit", "-q", "-a", "-m", "drop legacy", date=LONG_AGO)
            server = Server()
            uses, arguments = first_call(server, root, name, f"w{index}.jsonl")

            git_as(root, "stash", "-q")
            git_as(root, "checkout", "-q", *switch.split())
            git_as(root, "stash", "pop", "-q")
            text = open(items).read()
            write(items, text + "\n\n" + NEW_FUNCTION.replace("2", "3"))
            uses.append(edit_use(items, "\n\n" + NEW_FUNCTION.replace("2", "3"), ""))
            write(items, text + "\n\n" + NEW_FUNCTION)
            uses.append(edit_use(items, NEW_FUNCTION, NEW_FUNCTION.replace("2", "3")))
            arguments["transcript_path"] = transcript(root, uses, f"w{index}.jsonl")
            check(name, server.gate(arguments), block(1, f"smell/mutated_parameter new {items}:{line}"))
            check(f"{name}: quiet server", server.close(), BANNER)


def allowed(message):
    """The answer that lets the agent stop and tells the user `message`."""
    return answer({"systemMessage": message})


def a_second_later():
    """The time a session that begins now writes on its transcript's first entry: a second after
    every move of HEAD made so far, so that they are before it, and before what is done next."""
    time.sleep(2.1)
    return int(time.time()) - 1


def stamped(entry, at):
    return dict(entry, timestamp=time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(at)))


def turn(began, uses, ended=None):
    """One turn of the agent's as Claude Code dates it: the user's prompt at `began`, then the agent's
    uses, the last at `ended` (None: at `began`)."""
    ended = began if ended is None else ended
    prompt = {"type": "user", "message": {"role": "user", "content": "go on"}}
    return [stamped(prompt, began)] + [stamped(use, ended if index == len(uses) - 1 else began)
                                       for index, use in enumerate(uses)]


REGRESSION_OF_STALE = (" \u26a0 REGRESSION: 1 finding(s) you are reintroducing were previously fixed \u2014 prioritize "
                       "these: app.core::stale (function).")


def test_a_branch_is_squash_merged_for_what_its_own_commits_added():
    """A release branch left main long ago with a release note of its own in `core.py`; main then
    took the dead `stale` out, a fix the ledger booked. The agent writes `stale` back and commits,
    and one of its texts is gone, so the gate asks Git which lines are the session's. The branch
    holds `stale` only because it left before `stale` was taken out, which no squash merge of it
    brings back: the gate blocks on `stale` and names the regression, as without the branch. Where
    a squash merge of that branch brought all the lines Git tells of, the gate lets the agent stop
    and says it guessed."""
    start = "def used():\n    return 1\n\n\nVALUE = 1\n"
    stale = "\n\ndef stale():\n    return 1\n"
    release_note = 'RELEASE = "stable"\nVERSION = "1.0.1"\n'
    cases = [
        # name, a release branch beside HEAD, what the session does
        ("restored beside a release branch that left before it was taken out", True, "restore"),
        ("restored without a release branch", False, "restore"),
        ("a squash merge of the release branch is all that changed", True, "squash"),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, release, session) in enumerate(cases):
            root = make_project(work, f"proj{index}")
            core, main_py = os.path.join(root, "app", "core.py"), os.path.join(root, "main.py")
            write(core, start + stale)
            git_as(root, "init", "-q", "-b", "main")
            git_as(root, "add", "-A")
            git_as(root, "commit", "-q", "-m", "start", date=LONG_AGO)
            if release:
                git_as(root, "checkout", "-q", "-b", "release")
                write(core, release_note + start + stale)
                git_as(root, "commit", "-q", "-a", "-m", "release note", who="mate", date=LONG_AGO)
                git_as(root, "update-ref", "refs/remotes/origin/release-1", "release")
                git_as(root, "checkout", "-q", "main")
                git_as(root, "branch", "-q", "-D", "release")
            # An earlier session: the scans before and after `stale` is taken out book its fix.
            server = Server()
            earlier = {"path": root, "session_id": "earlier",
                       "transcript_path": transcript(root, [edit_use(main_py, "print(used())")], f"e{index}.jsonl")}
            check(f"{name}: before the fix", server.gate(earlier), ALLOW)
            write(core, start)
            git_as(root, "commit", "-q", "-a", "-m", "drop stale", date=LONG_AGO)
            check(f"{name}: after the fix", server.gate(earlier), ALLOW)

            began = a_second_later()
            if session == "restore":
                write(core, start + stale + "\n\nTEMP = 1\n")
                uses = [edit_use(core, stale + "\n\nTEMP = 1\n", "")]
                git_as(root, "commit", "-q", "-a", "-m", "stale")
                write(core, start + stale)
                uses.append(edit_use(core, "", "\n\nTEMP = 1\n"))
                want = block(1, dead_description(root, "stale", 8), REGRESSION_OF_STALE)
            else:
                git_as(root, "merge", "-q", "--squash", "refs/remotes/origin/release-1")
                git_as(root, "commit", "-q", "-m", "release note")
                write(core, release_note + "def used():\n    return 1\n")
                uses = [edit_use(core, "", "\n\n\nVALUE = 1\n")]
                want = allowed(guessed_lines(core).strip())
            arguments = {"path": root, "session_id": "s",
                         "transcript_path": transcript(root, dated(uses, began), f"s{index}.jsonl")}
            check(name, server.gate(arguments), want)
            check(f"{name}: quiet server", server.close(), BANNER)


def package_modules(root, count, text):
    """`count` modules beside `items.py` holding `text`, each named at length."""
    for index in range(count):
        write(os.path.join(root, "pkg", f"module_a_formatter_touched_with_a_long_name_{index:03}.py"), text)


def test_the_squash_look_asks_only_about_the_files_it_judges():
    """The agent appends `new` to `items.py` and commits; a formatter's pass then changes its text
    and every module of the package, which the user commits: 400 modules whose names no command
    line holds, or ten. A teammate's branch from before the session stands beside HEAD. The gate
    asks what that branch holds in the one file it judges, and blocks on `new` with no guess."""
    start = "def used(items):\n    return len(items)\n"
    formatted = "\n\ndef new(items) -> None:\n    items.append(2)\n"
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for count in (10, 400):
            name = f"{count} modules formatted"
            root = os.path.join(work, f"case{count}", "repo")
            items = items_project(root, start)
            package_modules(root, count, "VALUE = 1\n")
            git_as(root, "add", "-A")
            git_as(root, "commit", "-q", "-m", "modules", date=LONG_AGO)
            git_as(root, "checkout", "-q", "-b", "older")
            write(os.path.join(root, "pkg", "other.py"), "VALUE = 3\n")
            git_as(root, "commit", "-q", "-a", "-m", "older", who="mate", date=LONG_AGO)
            git_as(root, "checkout", "-q", "main")
            began = a_second_later()
            write(items, start + "\n\n" + NEW_FUNCTION)
            uses = [edit_use(items, "\n\n" + NEW_FUNCTION, "")]
            git_as(root, "commit", "-q", "-a", "-m", "new")
            write(items, start + formatted)
            package_modules(root, count, "VALUE = ( 1 )\n")
            git_as(root, "commit", "-q", "-a", "-m", "format")
            result, errors = gate_once({"path": root, "session_id": "s",
                                        "transcript_path": transcript(root, dated(uses, began), f"f{count}.jsonl")})
            check(name, (result, errors), (block(1, f"smell/mutated_parameter new {items}:5"), BANNER))


def git_runs_of(log, before, subcommand):
    """How many of the runs noted in `log` after the first `before` ran `subcommand`."""
    with open(log) as lines:
        return sum(f" {subcommand} " in line.split("credential.helper=", 1)[-1] + " "
                   for line in list(lines)[before:])


def test_blame_runs_only_where_a_line_of_the_session_is_anothers_too():
    """A teammate's branch made during the session puts `LIMIT` at the top of the three modules the
    agent appends `new` to; a formatter's pass then changes the agent's texts, so the gate asks Git
    whose the lines since the session's start are. Beside HEAD, the branch shares no line with the
    session, and no file is blamed; merged, its lines are among the session's, and each file is
    blamed to tell them apart. Either way the call lists Git's configuration once, and the gate
    blocks on the agent's three functions alone."""
    start = "def used(items):\n    return len(items)\n"
    top = "LIMIT = 3\n\n\n"
    cases = [
        # name, whether the user merges the teammate's branch, how many files are blamed
        ("a teammate's branch beside HEAD", False, 0),
        ("a teammate's branch merged", True, 3),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        folder, git_runs = git_counter(work)
        log = os.path.join(work, "git-runs.log")
        for index, (name, merged, blamed) in enumerate(cases):
            root = os.path.join(work, f"case{index}", "repo")
            os.makedirs(os.path.join(root, "pkg"))
            modules = [os.path.join(root, "pkg", f"m{number}.py") for number in range(3)]
            write(os.path.join(root, "pkg", "__init__.py"), "")
            for module in modules:
                write(module, start)
            write(os.path.join(root, "main.py"), "".join(f"from pkg.m{number} import new as new{number}\n"
                                                         for number in range(3)) +
                  "\nprint(" + ", ".join(f"new{number}([])" for number in range(3)) + ")\n")
            git_as(root, "init", "-q", "-b", "main")
            git_as(root, "add", "-A")
            git_as(root, "commit", "-q", "-m", "start", date=LONG_AGO)
            began = a_second_later()
            git_as(root, "checkout", "-q", "-b", "mate")
            for module in modules:
                write(module, top + start)
            git_as(root, "commit", "-q", "-a", "-m", "mate", who="mate")
            git_as(root, "checkout", "-q", "main")
            uses = []
            for module in modules:
                write(module, start + "\n\n" + NEW_FUNCTION)
                uses.append(edit_use(module, "\n\n" + NEW_FUNCTION, ""))
            git_as(root, "commit", "-q", "-a", "-m", "new")
            if merged:
                git_as(root, "merge", "-q", "--no-edit", "mate")
            for module in modules:
                write(module, (top if merged else "") + start + "\n\ndef new(items) -> None:\n    items.append(2)\n")
            server = Server(env={"PATH": folder + os.pathsep + os.environ["PATH"]})
            before = git_runs()
            line = 5 + (len(top.splitlines()) if merged else 0)
            found = sorted(f"smell/mutated_parameter new {module}:{line}" for module in modules)
            check(name, server.gate({"path": root, "session_id": "s",
                                     "transcript_path": transcript(root, dated(uses, began), f"m{index}.jsonl")}),
                  block(3, "; ".join(found)))
            check(f"{name}: files blamed", git_runs_of(log, before, "blame"), blamed)
            check(f"{name}: configuration listings", git_runs_of(log, before, "config"), 1)
            check(f"{name}: quiet server", server.close(), BANNER)


def test_an_amended_first_commit_stays_the_agents():
    """In a repository of one commit the agent appends `new`, and a formatter's pass changes its
    text: committed on top of that commit or amended into it, the lines are the agent's, and the
    gate blocks on `new`."""
    start = "def used(items):\n    return len(items)\n"
    formatted = "\n\ndef new(items) -> None:\n    items.append(2)\n"
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, commit) in enumerate([("committed on top", ["-m", "new"]),
                                                ("amended into the first commit", ["--amend", "--no-edit"])]):
            root = os.path.join(work, f"case{index}", "repo")
            items = items_project(root, start)
            began = a_second_later()
            write(items, start + "\n\n" + NEW_FUNCTION)
            uses = [edit_use(items, "\n\n" + NEW_FUNCTION, "")]
            write(items, start + formatted)
            git_as(root, "commit", "-q", "-a", *commit)
            check(f"{name}: one commit", git_as(root, "rev-list", "--count", "HEAD").strip(), "2" if index == 0 else "1")
            result, errors = gate_once({"path": root, "session_id": "s",
                                        "transcript_path": transcript(root, dated(uses, began), f"a{index}.jsonl")})
            check(name, (result, errors), (block(1, f"smell/mutated_parameter new {items}:5"), BANNER))


def test_the_users_own_commits_between_the_agents_turns_are_the_users():
    """The agent appends `new` in its first turn. Between its turns the user appends `hand` by hand
    and commits both; in the second turn the agent changes `new`'s first line, so its first text is
    gone and the gate asks Git. The transcript dates the turns and HEAD's reflog the commit: made
    while no turn ran, the commit is the user's, and the gate blocks on `new` alone. The agent's own
    commit made in its turn stays its own; so does a file the agent's `Write` created that the user
    committed between the turns, whose text the transcript holds."""
    start = "def used(items):\n    return len(items)\n"
    hand = "\n\ndef hand(items):\n    items.append(0)\n"
    cases = [
        # name, who commits what: the agent in its turn, or the user between the turns
        ("a hand commit between the turns", "user appends"),
        ("the agent's own commit in its turn", "agent commits"),
        ("a created file the user commits between the turns", "user commits the created file"),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, flow) in enumerate(cases):
            root = os.path.join(work, f"case{index}", "repo")
            items = items_project(root, start)
            fresh = os.path.join(root, "pkg", "fresh.py")
            write(os.path.join(root, "main.py"), "from pkg.fresh import fresh\nfrom pkg.items import hand, new, used\n"
                                                 "from pkg.other import VALUE\n\n"
                                                 "print(fresh([]), hand([]), new([]), used([]), VALUE)\n")
            git_as(root, "commit", "-q", "-a", "-m", "main", date=LONG_AGO)
            first = a_second_later()
            if flow == "user commits the created file":
                created = "def fresh(items):\n    items.append(1)\n"
                write(fresh, created)
                uses = write_uses(fresh, None, created)
                want = block(1, f"smell/mutated_parameter fresh {fresh}:1")
            else:
                write(items, start + "\n\n" + NEW_FUNCTION)
                uses = [edit_use(items, "\n\n" + NEW_FUNCTION, "")]
                want = block(1, f"smell/mutated_parameter new {items}:5")
            if flow == "agent commits":
                git_as(root, "commit", "-q", "-a", "-m", "new")
            turns = turn(first, uses, int(time.time()))
            time.sleep(1.1)
            if flow == "user appends":
                write(items, start + "\n\n" + NEW_FUNCTION + hand)
                git_as(root, "commit", "-q", "-a", "-m", "hand")
            elif flow == "user commits the created file":
                git_as(root, "add", "-A")
                git_as(root, "commit", "-q", "-m", "fresh")
            time.sleep(1.1)
            second = int(time.time())
            if flow == "user commits the created file":
                other = os.path.join(root, "pkg", "other.py")
                write(other, "VALUE = 2\n")
                later = [edit_use(other, "VALUE = 2", "VALUE = 1")]
            else:
                text = open(items).read()
                write(items, text.replace("def new(items):", "def new(items) -> None:"))
                later = [edit_use(items, "def new(items) -> None:", "def new(items):")]
            turns += turn(second, later)
            result, errors = gate_once({"path": root, "session_id": "s",
                                        "transcript_path": transcript(root, turns, f"t{index}.jsonl")})
            check(name, (result, errors), (want, BANNER))


NESTED_SHAPES = ("from typing import Any\n\n\ndef first(value: Any) -> Any:\n    return value\n\n\n"
                 "def second(value: int) -> int:\n    return value\n")


def test_a_file_of_a_nested_repository_is_placed_by_that_repositorys_git():
    """An agent at the top edits `second` in a repository nested in the top, whose new text stands
    in `first` too: the gate asks that repository's Git, from where the session started there, and
    blocks on `second` alone, as `pilk --diff` there and the gate started there do."""
    typed = "(value: Any) -> Any:"
    cases = [
        # name, how the inner repository is made, the agent commits there between two stops
        ("a submodule", "submodule", False),
        ("a repository nested in the top", "nested", False),
        ("a submodule the agent commits in mid-session", "submodule", True),
    ]
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        for index, (name, how, commits_inside) in enumerate(cases):
            root = make_project(os.path.join(work, f"case{index}"), "repo")
            inner = os.path.join(root, "libs", "sub")
            made = os.path.join(work, f"case{index}", "sub") if how == "submodule" else inner
            os.makedirs(os.path.join(made, "pkg"))
            write(os.path.join(made, "pkg", "__init__.py"), "")
            write(os.path.join(made, "pkg", "shapes.py"), NESTED_SHAPES)
            write(os.path.join(made, "use.py"), "from pkg.shapes import first, second\n\nprint(first(1), second(2))\n")
            commit_all(made)
            if how == "submodule":
                git_as(root, "init", "-q", "-b", "main")
                git_as(root, "-c", "protocol.file.allow=always", "submodule", "add", "-q", made, "libs/sub")
                git_as(root, "add", "-A")
                git_as(root, "commit", "-q", "-m", "start")
            else:
                commit_all(root)
            shapes, use = os.path.join(inner, "pkg", "shapes.py"), os.path.join(inner, "use.py")
            server = Server()
            uses = []
            if commits_inside:
                write(use, "from pkg.shapes import first, second\n\nprint(first(1), second(3))\n")
                uses.append(edit_use(use, "second(3)", "second(2)"))
                check(f"{name}: the session's first call there",
                      server.gate({"path": root, "session_id": "s",
                                   "transcript_path": transcript(root, uses, name=f"n{index}.jsonl")}), ALLOW)
            write(shapes, NESTED_SHAPES.replace("(value: int) -> int:", typed))
            if commits_inside:
                git_as(inner, "commit", "-q", "-a", "-m", "typed")
            uses.append(edit_use(shapes, typed, "(value: int) -> int:"))
            second = f"smell/loose_typing second {shapes}:8"
            check(name, server.gate({"path": root, "session_id": "s",
                                     "transcript_path": transcript(root, uses, name=f"n{index}.jsonl")}),
                  block(1, second))
            if not commits_inside:
                check(f"{name}: the gate started there", server.gate(
                    {"path": inner, "session_id": "there",
                     "transcript_path": transcript(root, uses, name=f"n{index}.jsonl")}), block(1, second))
                check(f"{name}: as --diff there", cli_findings(inner, ["--diff"]), [second])
            check(f"{name}: quiet server", server.close(), BANNER)
            check(f"{name}: the session's start in each repository, kept at the top",
                  [(event["scope"], event.get("repository")) for event in events(root)
                   if event["event"] == "gate_session"], [("session:s", "libs/sub")])


def test_a_subfolder_is_judged_by_the_repositorys_configuration():
    accepted = '[accept]\ndead_code = ["app.core::stale"]\n'
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work, config=accepted)
        os.makedirs(os.path.join(root, "tools"))
        # A project of its own inside the repository keeps its own configuration.
        inner = os.path.join(root, "inner")
        os.makedirs(os.path.join(inner, "app"))
        for name, text in {"app/__init__.py": "", "main.py": "from app.core import used\n\nprint(used())\n",
                           "ravlet.toml": "[gate]\nrepeat_limit = 3\n"}.items():
            write(os.path.join(inner, name), text)
        write(os.path.join(inner, "app", "core.py"), "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        commit_all(root)
        core = os.path.join(root, "app", "core.py")
        write(core, "def used():\n    return 1\n\n\n" + dead_functions(["stale", "fresh"]))
        inner_core = os.path.join(inner, "app", "core.py")
        cases = [
            ("the accepted finding from a subfolder", os.path.join(root, "app"), core, "def stale():", ALLOW),
            ("an edit elsewhere in the repository", os.path.join(root, "tools"), core, "def fresh():",
             block(1, dead_description(root, "fresh", 9))),
            ("a relative path names the agent's folder", os.path.join(root, "app"), "core.py", "def fresh():",
             block(1, dead_description(root, "fresh", 9))),
            ("a project with its own configuration", inner, inner_core, "def stale():",
             block(1, dead_description(inner, "stale", 5))),
        ]
        for index, (name, folder, edited, text, want) in enumerate(cases):
            path = transcript(root, [edit_use(edited, text)], name=f"sub{index}.jsonl")
            result, errors = gate_once({"path": folder, "session_id": f"s{index}", "transcript_path": path})
            check(name, (result, errors), (want, BANNER))
        check("recorded where the gate scanned", [os.path.exists(os.path.join(folder, ".ravlet"))
                                                  for folder in (root, os.path.join(root, "app"), inner)],
              [True, False, True])


def test_a_nested_project_judges_its_files_wherever_the_agent_started():
    """`libs/shapes` has its own configuration, the repository's top has none."""
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work, "repo")
        shapes = os.path.join(root, "libs", "shapes")
        broken = os.path.join(root, "libs", "broken")
        for project, config in ((shapes, '[accept]\ndead_code = ["shapes.core::stale"]\n'),
                                (broken, '[duplication]\nthreshold = "60"\n')):
            package = os.path.basename(project)
            os.makedirs(os.path.join(project, package))
            for name, text in {f"{package}/__init__.py": "", "ravlet.toml": config,
                               f"use_{package}.py": f"from {package}.core import used\n\nprint(used())\n"}.items():
                write(os.path.join(project, name), text)
        os.makedirs(os.path.join(root, "tools"))
        commit_all(root)
        body = "def used():\n    return 1\n\n\n" + dead_functions(["stale", "fresh"])
        top_core, shapes_core, broken_core = (os.path.join(folder, package, "core.py") for folder, package in
                                              ((root, "app"), (shapes, "shapes"), (broken, "broken")))
        for core in (top_core, shapes_core, broken_core):
            write(core, body)
        notice = (f"[ravlet] config: {broken}/ravlet.toml: parsing ravlet.toml: duplication.threshold: invalid type: "
                  'expected a non-negative integer, found string "60"')

        def nested(name, project=shapes, line=9):
            package = os.path.basename(project)
            return f"dead_code/function {package}.core::{name} {project}/{package}/core.py:{line}"

        cases = [
            # name, the agent's folder, its edits, the answer
            ("accepted where it started at the top", root, [(shapes_core, "def stale():")], ALLOW),
            ("accepted where it started in a folder without configuration", os.path.join(root, "tools"),
             [(shapes_core, "def stale():")], ALLOW),
            ("accepted where it started in the project", shapes, [(shapes_core, "def stale():")], ALLOW),
            ("named as in the project", root, [(shapes_core, "def fresh():")], block(1, nested("fresh"))),
            ("each root's findings, section by section", shapes,
             [(shapes_core, "def fresh():"), (top_core, "def fresh():"), (broken_core, "def fresh():")],
             block(3, "; ".join([dead_description(root, "fresh", 9), nested("fresh", broken), nested("fresh")]),
                   system_message=notice)),
            ("without a transcript, what changed against HEAD", os.path.join(root, "tools"), None,
             block(5, "; ".join([dead_description(root, "stale", 5), dead_description(root, "fresh", 9),
                                 nested("stale", broken, 5), nested("fresh", broken),
                                 nested("fresh")]), system_message=notice)),
        ]
        for index, (name, folder, edits, want) in enumerate(cases):
            arguments = {"path": folder, "session_id": f"s{index}"}
            if edits is not None:
                arguments["transcript_path"] = transcript(root, [edit_use(edited, text) for edited, text in edits],
                                                          name=f"nested{index}.jsonl")
            result, errors = gate_once(arguments)
            check(name, (result, errors), (want, BANNER + (notice + "\n" if "systemMessage" in want["content"][0]["text"]
                                                           else "")))

        # The project's memory of the session is the same wherever the agent starts.
        path = transcript(root, [edit_use(shapes_core, "def fresh():")], name="again.jsonl")
        check("blocked once in the session", gate_once({"path": shapes, "session_id": "s3", "transcript_path": path}),
              (ALLOW, BANNER))
        check("recorded in each project", [sorted({event["event"] for event in events(folder)})
                                           for folder in (root, shapes, broken, os.path.join(root, "tools"))],
              [["gate_block", "gate_session", "scan"], ["gate_block", "gate_session", "scan"], ["gate_block", "scan"],
               []])


SHAPES = ("def shape_report(items, scale):\n    lines = []\n    for item in items:\n        width = item.width * scale\n"
          "        height = item.height * scale\n        if width > height:\n            lines.append(('wide', width, height))\n"
          "        elif width < height:\n            lines.append(('tall', width, height))\n        else:\n"
          "            lines.append(('square', width, height))\n    return sorted(lines, key=lambda line: line[1])\n")


def described(report):
    """A JSON report's findings as the gate describes them, section by section."""
    return {
        "dead_code": [f"dead_code/{item['kind']} {item['module']}::{item['symbol']} {item['file']}:{item['line']}"
                      for item in report["dead_code"]],
        "cycles": [f"cycle {' -> '.join(item['modules'])}" for item in report["cycles"]],
        "boundaries": [f"boundary {item['from_module']} -> {item['to_module']} {item['file']}:{item['line']}"
                       for item in report["boundaries"]],
        "duplication": ["duplication {} token(s) at {}".format(group["token_length"], ", ".join(
            f"{copy['file']}:{copy['start_row']}" for copy in group["occurrences"])) for group in report["duplication"]],
        "smells": [f"smell/{item['kind']} {item['symbol']} {item['file']}:{item['line']}" for item in report["smells"]],
    }


def first_place(description):
    """The file a described finding names first."""
    place = description.split(" at ", 1)[1].split(", ")[0] if description.startswith("duplication ") else \
        description.rsplit(" ", 1)[1]
    return place.rsplit(":", 1)[0]


def test_a_monorepo_is_judged_as_pilk_judges_each_project():
    """The top of a repository and three projects with configurations of their own: `alpha` inside
    the top, `beta` inside `alpha`, `gamma` beside `alpha`. Each project's files are judged as
    `pilk --diff` run in that project reports them, also where that needs the projects inside it:
    a copy of the top's new function in `alpha` and a use of the top's new helper from `alpha`."""
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work, "repo", config="[gate]\nrepeat_limit = 5\n")
        alpha = os.path.join(root, "libs", "alpha")
        beta = os.path.join(alpha, "plugins", "beta")
        gamma = os.path.join(root, "libs", "gamma")
        configs = {alpha: '[accept]\ndead_code = ["alpha.core::accepted"]\n', beta: "[gate]\nrepeat_limit = 3\n",
                   gamma: '[accept]\ndead_code = ["gamma.core::stale"]\n'}
        for project, config in configs.items():
            package = os.path.basename(project)
            os.makedirs(os.path.join(project, package))
            for name, text in {"ravlet.toml": config, f"{package}/__init__.py": "",
                               f"{package}/core.py": "def used():\n    return 1\n",
                               f"use_{package}.py": f"from {package}.core import used\n\nprint(used())\n"}.items():
                write(os.path.join(project, name), text)
        write(os.path.join(alpha, "alpha", "shapes.py"), SHAPES)
        write(os.path.join(alpha, "use_top.py"), "from app.core import helper\n\nprint(helper())\n")
        commit_all(root)
        body = "def used():\n    return 1\n\n\n"
        write(os.path.join(root, "app", "core.py"), body + dead_functions(["stale", "helper"]))
        write(os.path.join(root, "app", "shapes.py"), SHAPES)
        write(os.path.join(alpha, "alpha", "core.py"), body + dead_functions(["accepted", "stale"]))
        write(os.path.join(beta, "beta", "core.py"), body + dead_functions(["stale"]))
        write(os.path.join(gamma, "gamma", "core.py"), body + dead_functions(["stale", "fresh"]))

        # What `pilk --diff` reports in each project for the files that are that project's own.
        judges = [root, alpha, beta, gamma]
        sections = {}
        for project in judges:
            inner = [other for other in judges if other != project and other.startswith(project + "/")]
            completed = subprocess.run([BINARY, "pilk", project, "--diff", "--json"], capture_output=True, timeout=120)
            for section, texts in described(json.loads(completed.stdout)).items():
                own = [text for text in texts if not any(first_place(text).startswith(other + "/") for other in inner)]
                sections.setdefault(section, []).extend(own)
        expected = [text for section in ("dead_code", "cycles", "boundaries", "duplication", "smells")
                    for text in sections.get(section, [])]
        check("the projects' own findings", len(expected), 5)
        for index, folder in enumerate((root, beta)):
            result, errors = gate_once({"path": folder, "session_id": f"mono{index}"})
            check(f"started in {os.path.relpath(folder, work)}", (result, errors),
                  (block(len(expected), "; ".join(expected)), BANNER))


def test_an_oversized_nested_configuration_is_set_aside():
    """A nested project's ravlet.toml one byte past what a configuration is read to: it is set aside
    unread, so its accept entry hides nothing, the user is told, and the gate judges on."""
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work, "repo")
        inner = os.path.join(root, "libs", "inner")
        os.makedirs(os.path.join(inner, "inner"))
        settings = '[accept]\ndead_code = ["inner.core::stale"]\n#'
        for name, text in {"inner/__init__.py": "", "inner/core.py": "def used():\n    return 1\n",
                           "use_inner.py": "from inner.core import used\n\nprint(used())\n",
                           "ravlet.toml": settings + "x" * ((1 << 20) + 1 - len(settings) - 1) + "\n"}.items():
            write(os.path.join(inner, name), text)
        commit_all(root)
        core = os.path.join(inner, "inner", "core.py")
        write(core, "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        notice = (f"[ravlet] config: {inner}/ravlet.toml: reading ravlet.toml: input exceeds the limit of 1 MiB "
                  "(1048576 bytes)")
        result, errors = gate_once({"path": root, "session_id": "s",
                                    "transcript_path": transcript(root, [edit_use(core, "def stale():")])})
        check("judged on the built-in configuration, and told", (result, errors),
              (block(1, f"dead_code/function inner.core::stale {core}:5", system_message=notice),
               BANNER + notice + "\n"))


def layered_projects(work, name, levels, nested):
    """`levels` projects in one repository, each with its own configuration and a package of six
    modules, each project inside the one before or all side by side; then each gains a function
    nothing calls. Returns the repository's top. The metrics store is off: it would record each
    project's whole report and read it back, which for an outer project holds the inner ones'
    findings too, as a scan run there records them."""
    top = os.path.join(work, name)
    projects = []
    for level in range(levels):
        project = os.path.join(projects[-1] if nested and projects else top, f"level{level}")
        package = os.path.join(project, f"p{level}")
        os.makedirs(package)
        projects.append(project)
        write(os.path.join(project, "ravlet.toml"), "[gate]\nrepeat_limit = 5\n[self_improvement]\nenabled = false\n")
        write(os.path.join(package, "__init__.py"), "")
        for index in range(6):
            after = (index + 1) % 6
            # Sources large enough that reading them is most of what a call reads.
            steps = "".join(f"\n\ndef step{index}_{k}(values):\n    total = {k}\n    for value in values:\n"
                            f"        if value % {k + 2}:\n            total += value * {index + 1}\n    return total\n"
                            for k in range(20))
            write(os.path.join(package, f"m{index}.py"),
                  f"from p{level} import m{after}\n\n\nclass Shape{index}:\n    def __init__(self, size):\n"
                  f"        self.size = size\n\n    def area(self):\n        return self.size * {index + 2}\n\n\n"
                  f"def build{index}(count):\n    return [m{after}.Shape{after}(n) for n in range(count)]\n" + steps)
    commit_all(top)
    for level, project in enumerate(projects):
        with open(os.path.join(project, f"p{level}", "m1.py"), "a") as module:
            module.write("\n\ndef added():\n    return 1\n")
    return top


def test_nested_projects_cost_what_side_by_side_ones_do():
    """One gate call over six configured projects, each inside the one before: each judges its own
    files by a scan of everything below it, as `pilk` run there does, yet every file is read and
    parsed once for the whole call, as when the projects stand side by side."""
    levels = 6
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        tops = {layout: layered_projects(work, layout, levels, layout == "nested") for layout in ("nested", "side")}
        parsed, read = {}, {}
        for layout, top in tops.items():
            # Files parsed, from the analysis cache's line of each scan: reused of sources.
            server = Server(env={"RAVLET_TIMING": "1", "RAVLET_ANALYSIS_CACHE": "on"})
            server.gate({"path": top, "session_id": "parsed"})
            lines = [line.split()[2] for line in server.close().splitlines() if line.startswith("[timing] parse-cache ")]
            parsed[layout] = sum(int(total) - int(reused) for reused, total in (pair[len("reused="):].split("/")
                                                                                for pair in lines))
            check(f"{layout}: one scan per project", len(lines), levels)
            # Without the cache, the bytes the call read: each source's text, Git's answers.
            server = Server()
            server.gate({"path": top, "session_id": "read"})
            read[layout] = server.bytes_read()
            server.close()
        check("files parsed by one call, nested and side by side", (parsed["nested"], parsed["side"]),
              (7 * levels, 7 * levels))
        check("bytes read by one call, nested against side by side", read["nested"] < 1.25 * read["side"], True)


def shipped_event_log(root, size):
    """`size` bytes of valid events of other sessions, all recent, as a repository may ship them."""
    now = int(time.time())
    lines = []
    written = index = 0
    while written < size:
        head = f'"ts":{now - 3600 + index % 3600},"session":"{index % 97}-1","branch":"main"'
        if index % 3 == 0:
            prints = ",".join(f'"{(index * 7919 + k) % (1 << 64):x}"' for k in range(5))
            line = f'{{"event":"gate_block",{head},"scope":"session:other{index % 1000}","fingerprints":[{prints}]}}\n'
        elif index % 3 == 1:
            line = (f'{{"event":"scan",{head},"ms":41,"origin":"gate","reported":{{"dead_code/function":{index % 7}}},'
                    '"resolved":{},"reintroduced":{},"files":300,"loc":10000}\n')
        else:
            line = f'{{"event":"gate_session",{head},"scope":"session:other{index}","start":"{index:040x}"}}\n'
        lines.append(line)
        written += len(line)
        index += 1
    path = os.path.join(root, ".ravlet", "local-metrics", "events.jsonl")
    os.makedirs(os.path.dirname(path))
    write(path, "".join(lines))
    return os.path.getsize(path)


def test_a_large_event_log_is_read_once_a_call():
    """A repository ships 32 MB of valid, recent events of other sessions. Each gate call reads the
    log once, parsing the session's own records alone; keeping the session's start writes no more
    than its own lines, with the call's one flush; the log is neither compacted nor held whole.
    The session's next call finds its block and its start there."""
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        commit_all(root)
        size = shipped_event_log(root, 32 << 20)
        core = os.path.join(root, "app", "core.py")
        write(core, "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        arguments = {"path": root, "session_id": "s",
                     "transcript_path": transcript(root, [edit_use(core, "def stale():")])}
        server = Server()
        answers, reads, writes = [], [], []
        for _ in range(2):
            read, written = server.bytes_read(), server.bytes_written()
            answers.append(server.gate(arguments))
            reads.append(server.bytes_read() - read)
            writes.append(server.bytes_written() - written)
        peak = server.peak_bytes()
        check("the session's block, then its memory", answers, [block(1, dead_description(root, "stale", 5)), ALLOW])
        check("each call reads the log once", [read < size + (2 << 20) for read in reads], [True, True])
        check("each call writes its own records only", [written < (1 << 20) for written in writes], [True, True])
        check("the log is never held whole", peak < size, True)
        check("quiet server", server.close(), BANNER)
        mine = [event["event"] for event in events(root) if event.get("scope") == "session:s"]
        check("the session's records, its start kept once", mine, ["gate_session", "gate_block"])


def aged_event_log(root, size, ahead):
    """The line `ahead`, then `size` bytes of valid events of other sessions that aged out 50 days
    ago, written a block of lines at a time."""
    now = int(time.time())
    lines = []
    written = index = 0
    while written < (1 << 20):
        head = f'"ts":{now - 50 * 86400 + index % 3600},"session":"{index % 97}-1","branch":"main"'
        if index % 2 == 0:
            prints = ",".join(f'"{(index * 7919 + k) % (1 << 64):x}"' for k in range(5))
            line = f'{{"event":"gate_block",{head},"scope":"session:other{index % 1000}","fingerprints":[{prints}]}}\n'
        else:
            line = f'{{"event":"gate_session",{head},"scope":"session:other{index}","start":"{index:040x}"}}\n'
        lines.append(line)
        written += len(line)
        index += 1
    block = "".join(lines).encode()
    path = os.path.join(root, ".ravlet", "local-metrics", "events.jsonl")
    os.makedirs(os.path.dirname(path))
    with open(path, "wb") as log:
        log.write(ahead.encode())
        for _ in range(-(-size // len(block))):
            log.write(block)
    return os.path.getsize(path)


def test_an_event_log_of_any_size_is_read_and_compacted():
    """A repository ships 257 MiB of events that aged out long ago, behind one dated a year ahead.
    The session's second stop finds its block and its start there; the first stop's write leaves the
    log with the event ahead and the session's own records. The log is read in pieces, never held
    whole: read to judge the session, and once more to be compacted."""
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        commit_all(root)
        ahead = ('{"event":"gate_block","ts":%d,"session":"1-1","branch":"main","scope":"session:ahead",'
                 '"fingerprints":["1"]}\n') % (int(time.time()) + 365 * 86400)
        size = aged_event_log(root, 257 << 20, ahead)
        core = os.path.join(root, "app", "core.py")
        write(core, "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        arguments = {"path": root, "session_id": "s",
                     "transcript_path": transcript(root, [edit_use(core, "def stale():")])}
        server = Server()
        answers, reads = [], []
        for _ in range(2):
            read = server.bytes_read()
            answers.append(server.gate(arguments))
            reads.append(server.bytes_read() - read)
        peak = server.peak_bytes()
        check("the session's block, then its memory", answers, [block(1, dead_description(root, "stale", 5)), ALLOW])
        check("the log read to judge and to compact, then what is left of it",
              [reads[0] < 2 * size + (4 << 20), reads[1] < (4 << 20)], [True, True])
        check("the log is never held whole", peak < size // 4, True)
        check("quiet server", server.close(), BANNER)
        left = [(event["event"], event.get("scope", event.get("origin"))) for event in events(root)]
        check("what is left: the event ahead and the session's own records",
              (left[:1], sorted(left[1:]) if len(left) < 10 else f"{len(left)} events"),
              ([("gate_block", "session:ahead")],
               [("gate_block", "session:s"), ("gate_session", "session:s"), ("scan", "gate"), ("scan", "gate")]))


def test_a_long_comment_block_answers_in_time():
    """A function whose body holds 25,000 comment lines, then edits inside the block and at its end:
    the server scans it three times within a CPU time far below what the agent's client waits for
    one answer, where reading the block again from each of its lines took minutes."""
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        core = os.path.join(root, "app", "core.py")
        head = "def used():\n    x = 1\n"
        comments = "".join(f"# {line:05d} a line of a long commented-out note\n" for line in range(25000))
        tail = "    return x\n"
        arguments = {"path": root, "session_id": "s", "transcript_path": transcript(root, [write_use(core)])}
        server = Server(cpu_seconds=20)
        write(core, head + comments + tail)
        first = server.gate(arguments)
        # A function in the middle of the block ends `used` there and takes the rest of the block and
        # its last line.
        write(core, head + comments.replace("# 12345", "def inner():\n    return 2\n# 12345", 1) + tail)
        inside = server.gate(arguments)
        write(core, head + comments + "def unused():\n    return 1\n" + tail)
        at_end = server.gate(arguments)
        # Outside Git, a Write without its patch takes the whole file, and says it guessed.
        note = unknown_start(core)
        check("answers", (first, inside, at_end),
              (block(1, f"smell/narrating_code used {core}:1", note),
               block(2, f"{dead_description(root, 'inner', 12348)}; smell/narrating_code inner {core}:12348", note),
               block(1, dead_description(root, "unused", 25003), note)))
        check("quiet server", server.close(), BANNER)



def test_modules_of_continuation_lines_answer_in_time():
    """Twenty modules that each hold 40,000 lines of only a backslash, with tabs, form feeds, carriage
    returns and blank lines between, then an edit inside the run of one of them: the server scans
    them twice within a CPU time far below what the agent's client waits for one answer, where each
    module took seconds to be left out."""
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        kinds = ["\\\n", "\t\\\n", "\f\\\n", "\\\r\n", "\n", "\\\n"]
        run = "".join(kinds[line % len(kinds)] for line in range(40000))
        for index in range(19):
            write(os.path.join(root, "app", f"generated{index:02d}.py"), "X = 1\n" + run)
        core = os.path.join(root, "app", "core.py")
        head = "def used():\n    return 1\n"
        tail = "\n\ndef unused():\n    return 1\n"
        arguments = {"path": root, "session_id": "s", "transcript_path": transcript(root, [write_use(core)])}
        server = Server(cpu_seconds=20)
        write(core, head + run + tail)
        first = server.gate(arguments)
        middle = run.index("\\\n", len(run) // 2)
        write(core, head + run[:middle] + "def inner():\n    return 2\n" + run[middle:] + tail)
        inside = server.gate(arguments)
        note = unknown_start(core)
        check("answers", (first, inside),
              (block(1, dead_description(root, "unused", 40005), note),
               block(1, dead_description(root, "inner", 20003), note)))
        check("quiet server", server.close(), BANNER)


def test_a_setup_file_in_the_top_package_marks_no_project():
    # The package holds its own setup.py, as numpy's does: the gate names its modules as Python
    # imports them, from above the package, as the command line does.
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        write(os.path.join(root, "app", "setup.py"), "from setuptools import setup\n\nsetup(name='app')\n")
        write(os.path.join(root, "app", "core.py"), "def used():\n    return 1\n\n\n" + dead_functions(["stale"]))
        path = transcript(root, [edit_use(os.path.join(root, "app", "core.py"), "def stale():")])
        result, errors = gate_once({"path": root, "session_id": "s", "transcript_path": path})
        check("blocks on the module's own name", (result, errors), (block(1, dead_description(root, "stale", 5)), BANNER))
        command_line = subprocess.run([BINARY, "pilk", "--json", root], capture_output=True, timeout=120)
        check("the command line names it so", [(finding["module"], finding["symbol"])
                                              for finding in json.loads(command_line.stdout)["dead_code"]],
              [("app.core", "stale")])


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


def test_every_file_keeps_its_module_on_the_agent_road():
    # Two handler.py in folders without __init__.py, compiled submodules beside a package's sources,
    # a top folder that is itself a package keeping its pyproject.toml, modules below a conftest.py
    # that import each other through the folder pytest puts on the module path, and an Ansible
    # collection worked on in its own folder that imports itself from above it: the agent's scan
    # finds what the command line finds, and the gate blocks on the second handler's folder by its
    # name and on the collection's helper that nothing uses.
    def findings(report):
        return {section: report[section] for section in ("cycles", "dead_code", "boundaries")}

    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        roots = {}
        for fixture, below in (("same_name_plain_folders", ""), ("compiled_submodules", ""),
                               ("root_package_project", "proj"), ("conftest_folders", ""),
                               ("collection_own_folder", os.path.join("ansible_collections", "acme", "tools"))):
            shutil.copytree(os.path.join(FIXTURES, fixture), os.path.join(work, fixture))
            roots[fixture] = os.path.join(work, fixture, below)
        server = Server()
        try:
            for fixture, root in roots.items():
                sniffed = server.gate({"path": root, "diff": False}, tool="pilk_sniff")
                command_line = subprocess.run([BINARY, "pilk", "--json", "--all", root], capture_output=True,
                                              timeout=120)
                check(f"{fixture}: the agent's scan finds what the command line finds",
                      findings(json.loads(sniffed["content"][-1]["text"])), findings(json.loads(command_line.stdout)))
            sniffed = json.loads(server.gate({"path": roots["same_name_plain_folders"], "diff": False},
                                             tool="pilk_sniff")["content"][-1]["text"])
            check("each shared.py is a module of its own",
                  [(finding["module"], finding["symbol"]) for finding in sniffed["dead_code"]],
                  [("lambdas.a.shared", "unused"), ("lambdas.b.shared", "unused")])
            sniffed = json.loads(server.gate({"path": roots["compiled_submodules"], "diff": False},
                                             tool="pilk_sniff")["content"][-1]["text"])
            check("only the package whose compiled module is excluded shows a cycle",
                  [cycle["modules"] for cycle in sniffed["cycles"]], [["hidden.core", "hidden"]])
            sniffed = json.loads(server.gate({"path": roots["root_package_project"], "diff": False},
                                             tool="pilk_sniff")["content"][-1]["text"])
            check("the top package's imports of pkg.a reach it",
                  [(finding["module"], finding["symbol"]) for finding in sniffed["dead_code"]],
                  [("proj.pkg.a", "unused")])
            sniffed = json.loads(server.gate({"path": roots["conftest_folders"], "diff": False},
                                             tool="pilk_sniff")["content"][-1]["text"])
            check("imports through the conftest's folder make their cycle",
                  [cycle["modules"] for cycle in sniffed["cycles"]],
                  [["checks.suite.runner", "checks.helpers.verify"]])
            sniffed = json.loads(server.gate({"path": roots["collection_own_folder"], "diff": False},
                                             tool="pilk_sniff")["content"][-1]["text"])
            check("the collection's imports of itself from above reach its modules",
                  [(finding["module"], finding["symbol"]) for finding in sniffed["dead_code"]],
                  [("plugins.module_utils.common", "unused"), ("plugins.module_utils.helpers", "stale")])
        finally:
            server.close()

        for what, fixture, below, module in (
                ("the second shared.py by its own name", "same_name_plain_folders",
                 ("lambdas", "b", "shared.py"), "lambdas.b.shared"),
                ("the collection's new helper", "collection_own_folder",
                 ("plugins", "module_utils", "helpers.py"), "plugins.module_utils.helpers")):
            root = roots[fixture]
            edited = os.path.join(root, *below)
            with open(edited) as source:
                before = source.read()
            after = before + "\n\n" + dead_functions(["stale_too"]).rstrip("\n") + "\n"
            write(edited, after)
            path = transcript(root, write_uses(edited, before, after))
            result, errors = gate_once({"path": root, "session_id": "s", "transcript_path": path})
            check(f"the gate blocks on {what}", (result, errors),
                  (block(1, f"dead_code/function {module}::stale_too {edited}:9"), BANNER))


def test_a_verdict_on_a_module_named_from_its_package_folder_still_holds():
    # Earlier versions named app/core.py `core`, from the package folder that holds its setup.py,
    # and a verdict given then names that module: it still hides the finding the gate would block on.
    with tempfile.TemporaryDirectory() as work:
        work = os.path.realpath(work)
        root = make_project(work)
        write(os.path.join(root, "app", "setup.py"), "from setuptools import setup\n\nsetup(name='app')\n")
        write(os.path.join(root, "app", "core.py"), "def used():\n    return 1\n\n\n" + dead_functions(["stale", "fresh"]))
        os.makedirs(os.path.join(root, ".ravlet", "local-metrics"))
        write(os.path.join(root, ".ravlet", "local-metrics", "triage.json"), json.dumps({
            fingerprint("core", "stale", "function"): {
                "verdict": "false_positive", "pillar": "dead_code", "label": "core::stale (function)",
                "ts": int(time.time()) - 86400, "identity": 2, "detector": "dead_code/function"}}, indent=2))
        path = transcript(root, [edit_use(os.path.join(root, "app", "core.py"), "def stale():\n    return 1\n\n\n"
                                                                                 "def fresh():")])
        result, errors = gate_once({"path": root, "session_id": "s", "transcript_path": path})
        check("blocks on the other one only", (result, errors), (block(1, dead_description(root, "fresh", 9)), BANNER))


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
