#!/usr/bin/env python3
"""`ravlet.exe` in a Windows console: wine gives a program started on a terminal a console of its
own. The user's code page (850 here, as `chcp 850` sets it) is the console's when the program
ends, however it ends, and text still crosses the console whole in both directions. What goes to a
pipe or a file is UTF-8 at any code page."""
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
    return cmd_in_console(f"chcp 850 >nul & {windows_form(BINARY)} {' '.join(args)} & chcp", cwd, steps)[0]


def cmd_in_console(line, cwd, steps=(), piped=False):
    """Runs the cmd command `line` on a terminal, with `steps` as `in_console` takes them. Returns
    what the console showed, as `in_console` does, and, when `piped`, the bytes written to standard
    output, which is then a pipe."""
    env = {key: value for key, value in os.environ.items() if not key.startswith("RAVLET_")}
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", RAVLET_ANALYSIS_CACHE="0")
    master, terminal = pty.openpty()
    # Wine's console reads keys only from its controlling terminal, and Ctrl-Z must reach it as a
    # key, not stop it.
    modes = termios.tcgetattr(terminal)
    modes[3] &= ~termios.ISIG
    termios.tcsetattr(terminal, termios.TCSANOW, modes)
    process = subprocess.Popen([WINE, "cmd", "/c", line], cwd=cwd, env=env, stdin=terminal,
                               stdout=subprocess.PIPE if piped else terminal, stderr=terminal,
                               start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(terminal)
    screen, seen, pending, output = b"", 0, list(steps), b""
    streams = [master] + ([process.stdout.fileno()] if piped else [])
    deadline = time.monotonic() + 100
    try:
        while time.monotonic() < deadline and master in streams:
            ready, _, _ = select.select(streams, [], [], 0.2)
            for stream in ready:
                try:
                    chunk = os.read(stream, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    streams.remove(stream)
                elif stream == master:
                    screen += chunk
                else:
                    output += chunk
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
        if piped:
            # Not read to its end: a wine server this run started would hold it open.
            while select.select([process.stdout], [], [], 0.2)[0] and (chunk := os.read(process.stdout.fileno(), 4096)):
                output += chunk
            process.stdout.close()
        os.close(master)
    text = screen.decode("utf-8", "replace").replace("\r", "")
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text), output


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


def test_a_pipe_and_a_file_get_utf8_at_every_code_page():
    """What goes to a pipe or a file is UTF-8 whatever the console's code page, as JSON must be. A
    console at another page shows it garbled through `more` or `type`, as the README warns, and
    whole once `chcp 65001` has switched it to UTF-8, as the README advises."""
    program = windows_form(BINARY)
    title = "ravlet — structural maintainability report"
    finding = ".\\café.py:1  remember — mutates"
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(os.path.realpath(work), "proj")
        for name, text in PROJECT.items():
            write(os.path.join(root, name), text)
        for code_page in ("850", "437", "1252"):
            _, piped = cmd_in_console(f"chcp {code_page} >nul & {program} pilk .", root, piped=True)
            screen, _ = cmd_in_console(
                f"chcp {code_page} >nul & {program} pilk . > report.txt & type report.txt & {program} pilk . | more"
                f" & chcp 65001 >nul & type report.txt & {program} pilk . | more & chcp {code_page} >nul & chcp", root)
            with open(os.path.join(root, "report.txt"), "rb") as handle:
                saved = handle.read()
            for road, output in (("a pipe", piped), ("a file", saved)):
                text = output.decode("utf-8", "replace")
                check(f"{code_page}, {road}: the title in UTF-8", title in text, True)
                check(f"{code_page}, {road}: the finding in UTF-8", finding in text, True)
            garbled = title.encode("utf-8").decode(f"cp{code_page}")
            check(f"{code_page}: shown at the code page, garbled", screen.count(garbled), 2)
            check(f"{code_page}: shown after chcp 65001, whole", (screen.count(title), screen.count(finding)), (2, 2))
            lines = [line for line in screen.splitlines() if line.strip()]
            check(f"{code_page}: the code page set back", lines[-1:], [f"Active code page: {code_page}"])


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", programs=("wine",)))
