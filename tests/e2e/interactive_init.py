#!/usr/bin/env python3
"""Answers the questions of `ravlet init` through a pseudo-terminal, as a person would.

Standard input and standard error are the terminal, standard output a pipe, so only the questions
reach the terminal and the summary can be compared on its own.
"""
import argparse
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

DOWN = "\x1b[B"


class Session:
    def __init__(self, binary, args, cwd, home):
        self.master, slave = pty.openpty()
        env = {key: value for key, value in os.environ.items() if not key.startswith("RAVLET_")}
        env.update(HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.process = subprocess.Popen([binary] + args, cwd=cwd, env=env, stdin=slave, stderr=slave,
                                        stdout=subprocess.PIPE)
        os.close(slave)
        self.screen = b""

    def expect(self, text):
        wanted = text.encode()
        deadline = time.monotonic() + 20
        while wanted not in self.screen:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"never saw {text!r}; the terminal showed {self.screen!r}")
            ready, _, _ = select.select([self.master], [], [], remaining)
            if ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"terminal closed before {text!r}; it showed {self.screen!r}")
                self.screen += chunk
        self.screen = self.screen[self.screen.index(wanted) + len(wanted):]

    def send(self, keys):
        os.write(self.master, keys.encode())

    def finish(self):
        stdout, _ = self.process.communicate(timeout=60)
        os.close(self.master)
        return self.process.returncode, stdout.decode()


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def menu_then_questions(binary, scratch):
    """Codex from the menu, self-improvement declined, configuration kept in pyproject.toml."""
    repo = os.path.join(scratch, "repo")
    os.makedirs(os.path.join(repo, ".git"))
    with open(os.path.join(repo, "pyproject.toml"), "w") as handle:
        handle.write('[project]\nname = "demo"\n')
    session = Session(binary, ["init"], repo, os.path.join(scratch, "home"))
    session.expect("Which coding agent will use Ravlet here?")
    for label in ("Claude Code", "Cursor", "Cline", "Codex", "OpenCode", "Pi", "Other / none"):
        session.expect(label)
    session.send(DOWN * 3)
    session.expect("Codex")
    session.send("\r")
    session.expect("Enable ravlet self-improvement?")
    session.expect("ravlet still works fully. [Y/n] ")
    session.send("  No \n")
    session.expect("instead of creating ravlet.toml? [y/N] ")
    session.send("y\n")
    status, stdout = session.finish()
    check(status == 0, f"exit status {status}")
    check(stdout.endswith("is configured in pyproject.toml [tool.ravlet].\nRestart your agent to pick up the MCP server.\n"),
          stdout)
    check("registered Ravlet MCP server as `ravlet` in " in stdout and ".codex/config.toml" in stdout, stdout)
    pyproject = read(os.path.join(repo, "pyproject.toml"))
    check(pyproject.startswith('[project]\nname = "demo"\n\n') and "[tool.ravlet.self_improvement]\n" in pyproject
          and "\nenabled = false\n" in pyproject, pyproject)
    # A commented header that a user uncomments must configure the program, as the others do.
    commented = [line for line in pyproject.splitlines() if line.startswith("# [")]
    check(len(commented) == 4 and all(line.startswith(("# [tool.ravlet.", "# [[tool.ravlet.")) for line in commented),
          commented)
    check(not os.path.exists(os.path.join(repo, "ravlet.toml")), "ravlet.toml written")


def defaults_and_gate(binary, scratch):
    """The menu's default agent, the gate accepted, the default self-improvement answer."""
    repo = os.path.join(scratch, "gate")
    os.makedirs(os.path.join(repo, ".git"))
    session = Session(binary, ["init"], repo, os.path.join(scratch, "home"))
    session.expect("Other / none")
    session.send("\r")
    session.expect("If disabled, the agent will still be able to use the SKILL that is configured.) [y/N] ")
    session.send("YES\n")
    session.expect("[Y/n] ")
    session.send("\n")
    status, stdout = session.finish()
    check(status == 0, f"exit status {status}")
    check("  \u2022 installed session-scoped Claude Code gate hook\n" in stdout, stdout)
    check("\nenabled = true\n" in read(os.path.join(repo, "ravlet.toml")), "self-improvement off")


def cancelled_menu(binary, scratch):
    repo = os.path.join(scratch, "cancel")
    os.makedirs(os.path.join(repo, ".git"))
    session = Session(binary, ["init", "--yes"], repo, os.path.join(scratch, "home"))
    session.expect("Other / none")
    session.send("q")
    session.expect("Error: selection cancelled")
    status, stdout = session.finish()
    check(status == 1 and stdout == "", f"exit status {status}, output {stdout!r}")
    check(not os.path.exists(os.path.join(repo, "ravlet.toml")), "written after a cancelled menu")


def global_install_declined(binary, scratch):
    outside = os.path.join(scratch, "outside")
    home = os.path.join(scratch, "empty-home")
    os.makedirs(outside)
    os.makedirs(home)
    session = Session(binary, ["init", "--agent", "cursor"], outside, home)
    session.expect(f"Install Ravlet globally for Cursor instead?\nThis will configure {home}/.cursor/mcp.json and "
                   "make Ravlet available in every project. [y/N] ".replace("\n", "\r\n"))
    session.send("\n")
    status, stdout = session.finish()
    check(status == 0 and stdout == "Ravlet was not installed.\n", f"exit status {status}, output {stdout!r}")
    check(os.listdir(home) == [], "home changed")


def unexpected_answer(binary, scratch):
    repo = os.path.join(scratch, "answer")
    os.makedirs(os.path.join(repo, ".git"))
    session = Session(binary, ["init", "--agent", "pi"], repo, os.path.join(scratch, "home"))
    session.expect("[Y/n] ")
    session.send("ja\n")
    session.expect("Error: expected y or n, got 'ja'")
    status, _ = session.finish()
    check(status == 1, f"exit status {status}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    options = parser.parse_args()
    failed = False
    for scenario in (menu_then_questions, defaults_and_gate, cancelled_menu, global_install_declined,
                     unexpected_answer):
        with tempfile.TemporaryDirectory(prefix="ravlet-pty-") as scratch:
            scratch = os.path.realpath(scratch)
            os.makedirs(os.path.join(scratch, "home"))
            try:
                scenario(os.path.abspath(options.binary), scratch)
            except AssertionError as failure:
                print(f"{scenario.__name__}: {failure}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
