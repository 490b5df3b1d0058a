"""Runs every test_* function of a test script and prints one line per case and a summary, with
the command line, the check, the file writer and the fingerprints that the scripts share."""

import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile

# What the checks of the running script found wrong, one message each.
failures = []


def check(name, got, want):
    if got != want:
        failures.append(f"{name}:\n  got  {got!r}\n  want {want!r}")


# --- fingerprints, computed here independently of the program ----------------------------------

MASK = (1 << 64) - 1


def _rotl(value, bits):
    return ((value << bits) | (value >> (64 - bits))) & MASK


def siphash13_zero_key(data):
    v0, v1, v2, v3 = 0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573

    def rounds(count):
        nonlocal v0, v1, v2, v3
        for _ in range(count):
            v0 = (v0 + v1) & MASK; v1 = _rotl(v1, 13); v1 ^= v0; v0 = _rotl(v0, 32)
            v2 = (v2 + v3) & MASK; v3 = _rotl(v3, 16); v3 ^= v2
            v0 = (v0 + v3) & MASK; v3 = _rotl(v3, 21); v3 ^= v0
            v2 = (v2 + v1) & MASK; v1 = _rotl(v1, 17); v1 ^= v2; v2 = _rotl(v2, 32)

    whole = len(data) - len(data) % 8
    for start in range(0, whole, 8):
        word = int.from_bytes(data[start:start + 8], "little")
        v3 ^= word
        rounds(1)
        v0 ^= word
    last = ((len(data) & 0xFF) << 56) | int.from_bytes(data[whole:], "little")
    v3 ^= last
    rounds(1)
    v0 ^= last
    v2 ^= 0xFF
    rounds(3)
    return v0 ^ v1 ^ v2 ^ v3


def fingerprint(*texts):
    """A finding's fingerprint text over its key texts, as every version computes it."""
    return format(siphash13_zero_key(b"".join(text.encode() + b"\xff" for text in texts)), "x")


def write(path, text):
    """`text` as the file at `path`, its folders made first."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as handle:
        handle.write(text)


def call_tool(process, id_, tool, arguments, timeout=120):
    """One tools/call to a running server and its answer line, parsed; None when the server closed
    its output. A server that waits (on a pipe a transcript names, say) fails here instead of
    hanging the suite."""
    message = {"jsonrpc": "2.0", "id": id_, "method": "tools/call", "params": {"name": tool, "arguments": arguments}}
    process.stdin.write((json.dumps(message) + "\n").encode())
    process.stdin.flush()
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    if not ready:
        process.kill()
        raise TimeoutError(f"no answer to {tool}")
    line = process.stdout.readline()
    return json.loads(line) if line else None


def below_root(path, root):
    """The finding's path with the root as the scan spelled it taken off."""
    prefix = root.rstrip("/") + "/"
    for start in (prefix, prefix.replace("/./", "/")):
        if path.startswith(start):
            return path[len(start):]
    return path


def report_findings(report, root):
    """What a JSON report found, each finding with its path below the root."""
    return {
        "cycles": [[f"{edge['from_module']} -> {edge['to_module']} {below_root(edge['file'], root)}:{edge['line']}"
                    for edge in cycle["edges"]] for cycle in report["cycles"]],
        "dead_code": [f"{item['module']}::{item['symbol']} {below_root(item['file'], root)}:{item['line']} "
                      f"{item['confidence']}" for item in report["dead_code"]],
        "duplication": [[f"{below_root(copy['file'], root)}:{copy['start_row']}-{copy['end_row']}"
                         for copy in group["occurrences"]] for group in report["duplication"]],
        "smells": [f"{item['kind']} {below_root(item['file'], root)}:{item['line']} {item['symbol']}"
                   for item in report["smells"]],
    }


def pilk_report(binary, cwd, root):
    """The JSON report of `pilk --all root` run in `cwd`; a failed run or any diagnostic is a failure."""
    completed = subprocess.run([binary, "pilk", "--json", "--all", root], cwd=cwd, capture_output=True, timeout=120)
    if completed.returncode != 0 or completed.stderr:
        failures.append(f"pilk {root} in {cwd}: status {completed.returncode}, {completed.stderr.decode()!r}")
        return {"cycles": [], "dead_code": [], "duplication": [], "smells": []}
    return json.loads(completed.stdout)


class CycleRepository:
    """A Git repository in a folder of its own with an import cycle `pkg.a` <-> `pkg.b`, a test that
    imports one side of it, and `files` and `links` (name to target) beside them; Git and the
    program see only the folder's own home and configuration."""

    def __init__(self, prefix, files=None, links=None):
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix=prefix))
        self.root = os.path.join(self.folder, "repo")
        home = os.path.join(self.folder, "home")
        os.makedirs(home)
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("RAVLET_", "GIT_", "XDG_"))}
        self.env.update(HOME=home, GIT_CONFIG_GLOBAL=os.path.join(home, ".gitconfig"), GIT_CONFIG_NOSYSTEM="1",
                        GIT_CEILING_DIRECTORIES=self.folder, LANG="C.UTF-8", RAVLET_SCAN_DIAGNOSTICS="1",
                        GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@example.invalid",
                        GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@example.invalid")
        write(os.path.join(self.root, "pkg", "__init__.py"), "")
        write(os.path.join(self.root, "pkg", "a.py"), "import pkg.b\n")
        write(os.path.join(self.root, "pkg", "b.py"), "import pkg.a\n")
        write(os.path.join(self.root, "test_a.py"), "import pkg.a\n\n\ndef test_a():\n    pass\n")
        for name, text in (files or {}).items():
            write(os.path.join(self.root, name), text)
        for name, target in (links or {}).items():
            os.symlink(target, os.path.join(self.root, name))
        self.git("-c", "init.defaultBranch=main", "init", "-q")
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "base")

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def git(self, *args):
        done = subprocess.run(["git", *args], cwd=self.root, env=self.env, capture_output=True, timeout=60)
        assert done.returncode == 0, (args, done.stderr.decode())


def run_cases(scope):
    """`scope` is the script's globals."""
    tests = [value for name, value in sorted(scope.items()) if name.startswith("test_")]
    failed_tests = 0
    for test in tests:
        before = len(failures)
        try:
            test()
        except Exception as error:  # noqa: BLE001 - a crash is one more failure to report
            failures.append(f"{test.__name__} crashed: {error!r}")
        failed_tests += len(failures) > before
        print(f"{'FAIL' if len(failures) > before else 'ok  '} {test.__name__}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(tests) - failed_tests} passed, {failed_tests} failed")
    return 1 if failures else 0


def run_script(scope, *paths, programs=()):
    """The main of a test script, `scope` its globals. Each name in `paths` and `programs` is a
    required option (--binary, --fixtures, --wine) whose value becomes the script's global of that
    name in capitals: a path made absolute, a program found on PATH. Then the cases run; returns
    the exit status."""
    parser = argparse.ArgumentParser()
    for name in (*paths, *programs):
        parser.add_argument(f"--{name}", required=True)
    options = parser.parse_args()
    for name in paths:
        scope[name.upper()] = os.path.abspath(getattr(options, name))
    for name in programs:
        value = getattr(options, name)
        scope[name.upper()] = shutil.which(value) or value
    return run_cases(scope)
