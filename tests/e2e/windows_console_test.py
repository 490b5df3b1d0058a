#!/usr/bin/env python3
"""`ravlet.exe` in a Windows console: wine gives a program started on a terminal a console of its
own. The user's code page (850 here, as `chcp 850` sets it) is the console's when the program
ends, however it ends, and text still crosses the console whole in both directions."""
import fcntl
import json
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, run_script, write  # noqa: E402

BINARY = ""
WINE = ""

CODE_PAGE_AFTER = "Active code page: 850"
# One smell in each file; a diff of café.py's second line keeps only its own.
PROJECT = {
    "café.py": "def remember(seen, item):\n    seen.append(item)\n    return len(seen)\n",
    "plain.py": "def keep(box, item):\n    box.append(item)\n    return len(box)\n",
}
CAFE_DIFF = ("diff --git a/café.py b/café.py\r--- a/café.py\r+++ b/café.py\r@@ -1,0 +2 @@\r"
             "+    seen.append(item)\r\x1a\r")


def windows_form(path):
    return "Z:" + path.replace("/", "\\")


def program_of(session):
    """The process that runs ravlet.exe in the terminal session `session`, which is ours."""
    program = windows_form(BINARY).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat", "rb") as handle:
                # The fields after the command's name, which is in parentheses and may hold blanks.
                fields = handle.read().rsplit(b")", 1)[1].split()
            if int(fields[3]) != session:
                continue
            with open(f"/proc/{pid}/cmdline", "rb") as handle:
                if handle.read().split(b"\0")[0] == program:
                    return int(pid)
        except (OSError, IndexError, ValueError):
            continue
    return None


INTERRUPT = object()


def in_console(args, cwd, steps=()):
    """Runs ravlet.exe with `args` through cmd, on a terminal, between `chcp 850` and `chcp`. Each
    step, once the console shows its text since the step before, types its keys or gives the
    program Ctrl-C. Returns what the console showed, without escapes and carriage returns."""
    env = {key: value for key, value in os.environ.items() if not key.startswith("RAVLET_")}
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", RAVLET_ANALYSIS_CACHE="0")
    line = f"chcp 850 >nul & {windows_form(BINARY)} {' '.join(args)} & chcp"
    master, terminal = pty.openpty()
    # Wine's console reads keys only from its controlling terminal, and Ctrl-Z must reach it as a
    # key, not stop it.
    modes = termios.tcgetattr(terminal)
    modes[3] &= ~termios.ISIG
    termios.tcsetattr(terminal, termios.TCSANOW, modes)
    process = subprocess.Popen([WINE, "cmd", "/c", line], cwd=cwd, env=env, stdin=terminal, stdout=terminal,
                               stderr=terminal, start_new_session=True,
                               preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(terminal)
    screen, seen, pending = b"", 0, list(steps)
    deadline = time.monotonic() + 100
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                screen += chunk
            if pending and (at := screen.find(pending[0][0].encode(), seen)) >= 0:
                # Typed once the program runs, so that cmd does not read the keys first.
                if (pid := program_of(process.pid)) is not None:
                    time.sleep(0.5)
                    keys = pending.pop(0)[1]
                    seen = at + 1
                    if keys is INTERRUPT:
                        # As the console's Ctrl-C reaches the program, not cmd waiting for it.
                        os.kill(pid, signal.SIGINT)
                    else:
                        os.write(master, keys.encode())
            if not ready and process.poll() is not None:
                break
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        os.close(master)
    text = screen.decode("utf-8", "replace").replace("\r", "")
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)


def test_the_users_code_page_holds_on_every_road_out():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(os.path.realpath(work), "proj")
        for name, text in PROJECT.items():
            write(os.path.join(root, name), text)
        os.makedirs(os.path.join(root, "repo", ".git"))
        cases = [
            ("a report written to a file", ["pilk", ".", "--json", ">", "report.json"], [], None),
            ("a report on the console", ["pilk", "."], [], ".\\café.py:1  remember"),
            ("an error", ["pilk", "nowhere"], [], "path does not exist: nowhere"),
            ("a diff typed on the console", ["pilk", ".", "--diff-from", "-", "--json"], [("", CAFE_DIFF)],
             '"file": ".\\\\café.py"'),
            # Wine's console sends no escape sequences for the arrow keys: "j" moves down.
            ("the questions of init", ["init", "repo"],
             [("Other / none", "j"), ("Other / none", "\r"), ("[Y/n]", "n\r")], "Ravlet is set up in"),
            ("Ctrl-C", ["mcp", "serve"], [("running on stdio", INTERRUPT)], None),
        ]
        for name, args, steps, shown in cases:
            screen = in_console(args, root, steps)
            lines = [line for line in screen.splitlines() if line.strip()]
            check(f"{name}: the code page after it", lines[-1:], [CODE_PAGE_AFTER])
            if shown is not None:
                check(f"{name}: shown", shown in screen, True)
            if "diff" in name:
                check(f"{name}: only what the diff touches", "plain.py" in screen, False)
        with open(os.path.join(root, "report.json"), encoding="utf-8") as handle:
            report = json.loads(handle.read() or "{}")
        check("the report in the file", sorted(smell["file"] for smell in report.get("smells", [])),
              [".\\café.py", ".\\plain.py"])


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", programs=("wine",)))
