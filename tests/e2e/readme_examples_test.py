#!/usr/bin/env python3
"""The README's examples run as written. Each fenced block that follows a marker comment
`<!-- example ... -->` is run on a copy of the example project made ready by the README's own
set-up block, with the built program first on PATH under its own name:

  example: set-up            the one `sh` block that makes a copy of the project what the examples
                             expect: every line runs with bash in the copy and exits 0
  example                    a `sh` block: every line runs with bash in the project's root and exits 0,
                             or with N when its comment says "exit status N"
  example: output of "CMD"   a `text` block: a run of lines that CMD, shown in a `sh` block, prints
  example: ravlet.toml       a `toml` block: written as ravlet.toml (or appended to pyproject.toml for
  example: pyproject.toml    `pyproject.toml`); the scan takes it without a configuration line on
                             standard error, and its report differs from the one without it
  example: ravlet.toml, set aside
                             a `toml` block that the scan sets aside: one configuration line on standard
                             error and the report of the built-in defaults
  example: ravlet.toml, told a `toml` block that the scan takes with configuration lines on standard
                             error and the report of the built-in defaults: what it holds accepts nothing
  example: standard error    a `text` block: the lines the set-aside or told block before it printed

Every `sh` block with a `ravlet` command and every `toml` block must carry a marker."""
import functools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, failures, run_script  # noqa: E402

BINARY = ""
FIXTURE = ""
README = ""

MARKER = re.compile(r"^<!-- example(?:: (?P<kind>.*?))? -->$")
FENCE = re.compile(r"^```(?P<language>\w*)$")
EXPECTED_STATUS = re.compile(r"\s#\s.*\bexit status (\d+)")
COMMENT = re.compile(r"\s+#\s.*$")
OUTPUT_OF = re.compile(r'^output of "(?P<command>.+)"$')
CONFIG_LINE = "[ravlet] config:"

class Block:
    def __init__(self, kind, language, lines, line_number):
        self.kind = kind  # None when the block has no marker
        self.language = language
        self.lines = lines
        self.line_number = line_number

    def name(self):
        return f"README.md:{self.line_number} ({self.kind or 'no marker'})"


def read_blocks(text):
    """Every fenced block of the README with the marker that stands on the line before it."""
    blocks = []
    lines = text.splitlines()
    index = 0
    while index < len(lines):
        fence = FENCE.match(lines[index])
        if not fence:
            index += 1
            continue
        marker = MARKER.match(lines[index - 1]) if index > 0 else None
        kind = (marker.group("kind") or "example") if marker else None
        start = index
        index += 1
        body = []
        while index < len(lines) and lines[index] != "```":
            body.append(lines[index])
            index += 1
        blocks.append(Block(kind, fence.group("language"), body, start + 1))
        index += 1
    return blocks


def environment(home):
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("RAVLET_", "GIT_", "XDG_", "CLICOLOR")) and key != "NO_COLOR"}
    env.update(PATH=os.path.dirname(BINARY) + os.pathsep + env.get("PATH", ""), HOME=home,
               GIT_CONFIG_GLOBAL=os.path.join(home, ".gitconfig"), GIT_CONFIG_NOSYSTEM="1", LANG="C.UTF-8",
               GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@example.invalid",
               GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@example.invalid")
    return env


class Project:
    """A fresh copy of the example project after the README's set-up block, with origin/main at
    the commit it made for the example that runs in CI."""

    def __init__(self):
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix="ravlet-readme-"))
        self.root = os.path.join(self.folder, "project")
        home = os.path.join(self.folder, "home")
        os.makedirs(home)
        self.env = environment(home)
        shutil.copytree(FIXTURE, self.root)
        for line in setup_commands():
            status, out, err = self.shell(line)
            if status != 0:
                raise RuntimeError(f"README set-up: `{line}` exited {status}\n{out}{err}")
        subprocess.run(["git", "update-ref", "refs/remotes/origin/main", "HEAD"], cwd=self.root, env=self.env,
                       check=True, capture_output=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.folder, ignore_errors=True)

    def shell(self, line):
        done = subprocess.run(["bash", "-o", "pipefail", "-c", line], cwd=self.root, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def scan(self):
        status, out, err = self.shell("ravlet pilk . --json --all")
        return status, json.loads(out) if status == 0 else None, err.splitlines()

    def configure(self, kind, lines):
        text = "\n".join(lines) + "\n"
        if kind.startswith("pyproject.toml"):
            with open(os.path.join(self.root, "pyproject.toml"), "a") as handle:
                handle.write("\n" + text)
        else:
            with open(os.path.join(self.root, "ravlet.toml"), "w") as handle:
                handle.write(text)


def commands(block):
    return [line for line in block.lines if line.strip() and not line.lstrip().startswith("#")]


@functools.cache
def readme_blocks():
    with open(README, encoding="utf-8") as handle:
        return read_blocks(handle.read())


def blocks_of(predicate):
    return [block for block in readme_blocks() if block.kind is not None and predicate(block.kind)]


def setup_commands():
    blocks = blocks_of(lambda kind: kind == "set-up")
    if len(blocks) != 1 or blocks[0].language != "sh":
        raise RuntimeError(f"README: {len(blocks)} `sh` set-up blocks, expected one")
    return commands(blocks[0])


def test_every_example_is_marked():
    for block in readme_blocks():
        shows_command = block.language == "sh" and any(line.startswith("ravlet ") for line in block.lines)
        if (shows_command or block.language == "toml") and block.kind is None:
            failures.append(f"{block.name()}: a {block.language} block without an example marker")
    check("example blocks found", len(blocks_of(lambda kind: True)) > 0, True)


def test_commands_exit_as_their_comments_say():
    for block in blocks_of(lambda kind: kind == "example"):
        check(f"{block.name()} language", block.language, "sh")
        with Project() as project:
            for line in commands(block):
                expected = EXPECTED_STATUS.search(line)
                status, out, err = project.shell(line)
                if status != (int(expected.group(1)) if expected else 0):
                    failures.append(f"{block.name()}: `{line}` exited {status}\n{out}{err}")


def test_outputs_are_what_the_commands_print():
    shown = {COMMENT.sub("", line) for block in blocks_of(lambda kind: kind == "example") for line in commands(block)}
    for block in blocks_of(lambda kind: kind.startswith("output of")):
        command = OUTPUT_OF.match(block.kind).group("command")
        if command not in shown:
            failures.append(f"{block.name()}: `{command}` is not shown in an example block")
            continue
        with Project() as project:
            status, out, err = project.shell(command)
        printed = out.splitlines()
        runs = [printed[at:at + len(block.lines)] for at in range(len(printed) - len(block.lines) + 1)]
        if block.lines not in runs:
            failures.append(f"{block.name()}: `{command}` (exit {status}) printed\n{out}{err}")


def test_configurations_are_taken_or_set_aside():
    with Project() as project:
        _, defaults, _ = project.scan()
    last_printed = None
    for block in readme_blocks():
        if block.kind is None:
            continue
        if block.kind == "standard error":
            check(f"{block.name()} follows a set-aside or told configuration", last_printed is not None, True)
            check(f"{block.name()} lines", block.lines, last_printed)
            continue
        if not block.kind.endswith((".toml", "set aside", "told")):
            continue
        with Project() as project:
            project.configure(block.kind, block.lines)
            status, report, err = project.scan()
        config_lines = [line for line in err if line.startswith(CONFIG_LINE)]
        check(f"{block.name()} status", status, 0)
        if block.kind.endswith("set aside"):
            check(f"{block.name()} configuration lines", len(config_lines), 1)
            check(f"{block.name()} report is the default one", report == defaults, True)
            last_printed = config_lines
        elif block.kind.endswith("told"):
            check(f"{block.name()} configuration lines", len(config_lines) > 0, True)
            check(f"{block.name()} report is the default one", report == defaults, True)
            last_printed = config_lines
        else:
            check(f"{block.name()} configuration lines", config_lines, [])
            check(f"{block.name()} report differs from the default one", report != defaults, True)
            if block.kind == "pyproject.toml":
                check_same_as_ravlet_toml(block, report)
            check_every_accepted_text(block, defaults)


def count_findings(report):
    return sum(len(report[section]) for section in ("cycles", "dead_code", "boundaries", "duplication", "smells"))


def check_same_as_ravlet_toml(block, report):
    """Tables under `tool.ravlet` in pyproject.toml read as the same tables in ravlet.toml."""
    prefix = re.compile(r"^(\[\[?)tool\.ravlet\.")
    lines = [prefix.sub(r"\1", line) for line in block.lines]
    with Project() as project:
        project.configure("ravlet.toml", lines)
        _, standalone, err = project.scan()
    config_lines = [line for line in err if line.startswith(CONFIG_LINE)]
    check(f"{block.name()} as ravlet.toml: configuration lines", config_lines, [])
    check(f"{block.name()} as ravlet.toml: same report", standalone == report, True)


def check_every_accepted_text(block, defaults):
    """Each text of an `[accept]` table accepts a finding of the example project on its own."""
    accept = tomllib.loads("\n".join(block.lines)).get("accept", {})
    for key, texts in accept.items():
        for text in texts:
            with Project() as project:
                project.configure("ravlet.toml", ["[accept]", f"{json.dumps(key)} = [{json.dumps(text)}]"])
                _, report, _ = project.scan()
            check(f"{block.name()} accepts {key} = {text}", count_findings(report) < count_findings(defaults), True)


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", "fixture", "readme"))
