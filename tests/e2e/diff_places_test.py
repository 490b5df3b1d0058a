#!/usr/bin/env python3
"""A diff's files are where Git means them: `git diff ... | ravlet pilk . --diff-from -`, written
every way Git writes a diff (prefixes of any kind, the same on both sides too, context, quoted
names, renames, `--relative`), finds on a change what `--diff`, the agent's scan and the stop-hook
gate find on it, at the repository's top and in a project with its own configuration that is a
folder of the repository; a changed file that is not UTF-8 changes nothing."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, failures, report_findings, run_script  # noqa: E402

BINARY = ""


def nested(name, comment=""):
    """A function whose three nested ifs are a smell, its `def` line carrying `comment`."""
    return (f"def {name}(a, b, c, d):{comment}\n    if a:\n        if b:\n            if c:\n"
            "                return d\n    return None\n\n\n")


class Repository:
    """A repository whose project `libs/proj` and top-level `tools` both change; the change is staged,
    so that `git diff --cached` and `git diff HEAD` name what `--diff` finds."""

    def __init__(self):
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix="diff-places-"))
        self.top = os.path.join(self.folder, "repo")
        self.project = os.path.join(self.top, "libs", "proj")
        home = os.path.join(self.folder, "home")
        os.makedirs(home)
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("RAVLET_", "GIT_", "XDG_"))}
        self.env.update(HOME=home, GIT_CONFIG_GLOBAL=os.path.join(home, ".gitconfig"), GIT_CONFIG_NOSYSTEM="1",
                        GIT_CEILING_DIRECTORIES=self.folder, LANG="C.UTF-8",
                        GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@example.invalid",
                        GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@example.invalid")
        pkg = os.path.join(self.project, "pkg").encode()
        self.write(os.path.join(pkg, b"__init__.py"), b"")
        self.write(os.path.join(self.project, "ravlet.toml").encode(), b"")
        self.write(os.path.join(pkg, b"core.py"), "".join(nested(f"f{i}") for i in range(4)).encode())
        self.write(os.path.join(pkg, b"a b.py"), b"def g0():\n    return 0\n\n\n")
        self.write(os.path.join(pkg, b"caf\xe9.py"), nested("h0").encode())
        self.write(os.path.join(pkg, b"old.py"), (nested("m0") + nested("m1")).encode())
        self.write(os.path.join(self.top, "tools", "t.py").encode(), nested("t0").encode())
        self.write(os.path.join(self.top, "notes.txt").encode(), b"Caf\xe9 \x96 first draft\n")
        self.git("-c", "init.defaultBranch=main", "init", "-q")
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "base")
        # Two `def` lines, a new function, a name that is not UTF-8, a rename with a change, a
        # top-level tool and notes in another encoding.
        self.write(os.path.join(pkg, b"core.py"),
                   "".join(nested(f"f{i}", "  # changed" if i in (1, 3) else "") for i in range(4)).encode())
        self.write(os.path.join(pkg, b"a b.py"), b"def g0():\n    return 0\n\n\n" + nested("g1").encode())
        self.write(os.path.join(pkg, b"caf\xe9.py"), nested("h0", "  # changed").encode())
        os.remove(os.path.join(pkg, b"old.py"))
        self.write(os.path.join(pkg, b"moved.py"), (nested("m0") + nested("m1", "  # changed")).encode())
        self.write(os.path.join(self.top, "tools", "t.py").encode(), nested("t0", "  # changed").encode())
        self.write(os.path.join(self.top, "notes.txt").encode(), b"Caf\xe9 \x96 second draft\n")
        self.git("add", "-A")

    @staticmethod
    def write(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(data)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def git(self, *args, cwd=None):
        done = subprocess.run(["git", *args], cwd=cwd or self.top, env=self.env, capture_output=True, timeout=60)
        assert done.returncode == 0, (args, done.stderr.decode())
        return done.stdout

    def pilk(self, cwd, *args, diff=None):
        """The findings and standard error of `pilk --json --all . ARGS` in `cwd`, the diff on stdin."""
        done = subprocess.run([BINARY, "pilk", "--json", "--all", ".", *args], cwd=cwd, env=self.env, input=diff,
                              capture_output=True, timeout=120)
        if done.returncode != 0:
            failures.append(f"pilk {args} in {cwd}: status {done.returncode}, {done.stderr.decode()!r}")
            return None, done.stderr
        return report_findings(json.loads(done.stdout), "."), done.stderr

    def call_tool(self, name, arguments):
        """The result of one call of an agent tool, from a server of its own."""
        lines = [
            {"jsonrpc": "2.0", "id": 1, "method": "initialize",
             "params": {"protocolVersion": "2025-03-26", "capabilities": {},
                        "clientInfo": {"name": "t", "version": "1"}}},
            {"jsonrpc": "2.0", "method": "notifications/initialized"},
            {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": name, "arguments": arguments}},
        ]
        done = subprocess.run([BINARY, "mcp", "serve"], input="".join(json.dumps(line) + "\n" for line in lines),
                              env=self.env, capture_output=True, text=True, timeout=120)
        for line in done.stdout.splitlines():
            response = json.loads(line)
            if response.get("id") == 2:
                return response["result"]
        failures.append(f"no answer to {name} {arguments}: {done.stderr!r}")
        return None

    def sniff(self, cwd):
        """What the agent's scan of the working tree's changes finds."""
        result = self.call_tool("pilk_sniff", {"path": cwd, "diff": True, "limit": 100})
        if result is None:
            return None
        # The report, after any notice about the scan.
        report = [item["text"] for item in result["content"] if item["text"].startswith("{")]
        return report_findings(json.loads(report[-1]), cwd)

    def gate(self, cwd):
        """How many findings the stop-hook gate blocks on, started in `cwd` without a transcript, and
        the (symbol, line) of those it names."""
        result = self.call_tool("pilk_gate", {"path": cwd})
        if result is None:
            return None, []
        decision = json.loads(result["content"][0]["text"])
        if decision.get("decision") != "block":
            return 0, []
        count = int(re.search(r"(\d+) diff finding", decision["reason"]).group(1))
        shown = decision["reason"].split(" Top findings: ", 1)[1].split("; ")
        return count, sorted((item.split(" ")[1], int(item.rsplit(":", 1)[1])) for item in shown)


# Every way of writing the change: the arguments of `git`, run at the top or in the project.
AT_TOP = [
    ["diff", "--cached"],
    ["diff", "HEAD", "--unified=0"],
    ["diff", "HEAD", "--unified=10"],
    ["diff", "--cached", "--no-prefix"],
    ["diff", "--cached", "--src-prefix=x/", "--dst-prefix=y/"],
    ["diff", "--cached", "--src-prefix=", "--dst-prefix=new/"],
    # The same prefix on both sides looks like a folder of the repository until no file is there.
    ["diff", "--cached", "--src-prefix=x/", "--dst-prefix=x/"],
    ["diff", "--cached", "--src-prefix=a/", "--dst-prefix=a/"],
    ["-c", "diff.mnemonicPrefix=true", "diff", "--cached"],
    ["-c", "diff.noprefix=true", "diff", "--cached"],
    ["-c", "core.quotePath=false", "diff", "--cached"],
]
IN_PROJECT = AT_TOP + [
    ["diff", "--cached", "--relative"],
    ["diff", "--cached", "--relative", "--no-prefix"],
    ["diff", "--cached", "--relative", "--src-prefix=b/", "--dst-prefix=b/"],
    ["-c", "diff.relative=true", "diff", "--cached", "--src-prefix=x/", "--dst-prefix=y/"],
]

PROJECT_SMELLS = [
    "unnecessary_nested_if pkg/a b.py:5 g1",
    "unnecessary_nested_if pkg/caf\ufffd.py:1 h0",
    "unnecessary_nested_if pkg/core.py:9 f1",
    "unnecessary_nested_if pkg/core.py:25 f3",
    "unnecessary_nested_if pkg/moved.py:9 m1",
]


def test_every_way_git_writes_the_change_finds_what_the_diff_option_finds():
    repository = Repository()
    try:
        places = [
            ("at the top", repository.top, AT_TOP, sorted(
                [smell.replace(" pkg/", " libs/proj/pkg/") for smell in PROJECT_SMELLS] +
                ["unnecessary_nested_if tools/t.py:1 t0"])),
            ("in the project", repository.project, IN_PROJECT, PROJECT_SMELLS),
        ]
        for place, cwd, ways, smells in places:
            expected, expected_errors = repository.pilk(cwd, "--diff")
            if expected is None:
                continue
            check(f"--diff {place}", sorted(expected["smells"]), sorted(smells))
            check(f"pilk_sniff {place}", repository.sniff(cwd), expected)
            for way in ways:
                text = repository.git(*way, cwd=cwd)
                got, errors = repository.pilk(cwd, "--diff-from", "-", diff=text)
                check(f"git {' '.join(way)} | pilk --diff-from - {place}", got, expected)
                check(f"git {' '.join(way)} | pilk --diff-from - {place}: stderr", errors, expected_errors)
        # The gate judges the repository's whole change, each file by the project it belongs to,
        # wherever it starts: what `--diff` finds at the top. It records its scans in the
        # repository, so it comes last, and each call starts without the memory of the one before,
        # which would not block twice on the same work.
        whole, _ = repository.pilk(repository.top, "--diff")
        if whole is not None:
            # "kind file:line symbol", the file perhaps holding a space.
            everything = sorted((smell.rsplit(" ", 1)[1], int(smell.rsplit(" ", 1)[0].rsplit(":", 1)[1]))
                                for smell in whole["smells"])
            for place, cwd in (("at the top", repository.top), ("in the project", repository.project)):
                for memory in (repository.top, repository.project):
                    shutil.rmtree(os.path.join(memory, ".ravlet"), ignore_errors=True)
                count, shown = repository.gate(cwd)
                check(f"pilk_gate {place}: findings", count, len(everything))
                check(f"pilk_gate {place}: named", [item for item in shown if item not in everything], [])
    finally:
        repository.close()


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
