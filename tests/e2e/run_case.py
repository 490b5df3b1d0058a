#!/usr/bin/env python3
"""Runs the built ravlet binary for one end-to-end case and compares its output exactly.

A case is a folder:
  args       one command-line argument per line (after the program name)
  fixture    optional: name of a folder under tests/fixtures, copied into the work folder
  setup.sh   optional: run with bash inside the work folder first (git repositories, odd files)
  stdin      optional: fed to standard input (otherwise standard input is empty)
  env        optional: NAME=VALUE lines added to the environment
  stdout, stderr, status   the exact expected standard output, standard error and exit status
  files/     optional: files the command must leave in the work folder, compared exactly
  home_files/  optional: the same for the temporary home folder
  absent     optional: paths that must not exist afterwards, one a line, relative to the folder that
             holds the work folder ("work/...") and the home folder ("home/...")
  memory_limit  optional: the most bytes of address space the command may take, so that a case
             about memory fails at once instead of taking the machine's memory; not set under
             wine, whose own reservations it would bind
  cpu_limit  optional: the most seconds of processor time the command may take, so that a case
             about work growing with the product of two inputs fails at once instead of running
             for minutes; set far above what the command needs, it measures nothing. Not set
             under wine either
  mask       optional: lines of REGEX<TAB>REPLACEMENT (Python re.sub syntax) applied to the actual
             standard output and standard error before comparing or updating, for values that vary
             between runs (timings); the expected files hold the masked text

The command runs inside a fresh temporary work folder, so relative paths in the output stay stable.
Paths that vary per machine are replaced in the output and in the compared files before comparing:
the binary's own path by {BINARY}, the work folder by {WORK} and the home folder by {HOME}.
setup.sh finds the binary in RAVLET_E2E_BINARY, so it can run the command a first time, and the
test child program (tests/helpers/test_child.cpp, built for the same platform) in
RAVLET_E2E_TEST_CHILD, to stand in for a test runner.
With RAVLET_E2E_UPDATE=1 the expected files are rewritten from what the binary printed.

With --wine the binary is the Windows program, run under wine with the same case files. Its paths
name the build machine's root as the drive Z:, so their Windows forms (either separator, and with
backslashes doubled as JSON writes them) become the same placeholders. Windows writes every path
with backslashes: before its output is compared with a common file, the separators of the paths
that start at a placeholder or at "." or ".." are swapped ("\\" or its JSON form "\\\\" becomes
"/", and "/" becomes "\\"), so such a path matches only when it is spelled the Windows way
throughout. Where Windows output differs by nature (the system's error texts, a TOML string
holding a backslash, paths that start elsewhere), the case holds it in stdout.windows,
stderr.windows, status.windows or files.windows/ beside the common one, compared as it is. A case
that cannot exist on Windows has a file `windows` whose first line reads "skip: <reason>"; the
runner prints the reason and exits with status 77, which the test registration reports as skipped.
"""
import argparse
import difflib
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as handle:
        return handle.read()


def read_masks(path):
    masks = []
    for line in read(path, b"").decode("utf-8").splitlines():
        if line:
            pattern, _, replacement = line.partition("\t")
            masks.append((re.compile(pattern.encode()), replacement.encode()))
    return masks


def apply_masks(masks, data):
    for pattern, replacement in masks:
        data = pattern.sub(replacement, data)
    return data


SKIPPED = 77


def windows_forms(path):
    """The Windows spellings of a path of the build machine, as wine shows it."""
    backslashed = "Z:" + path.replace("/", "\\")
    return [backslashed.replace("\\", "\\\\"), backslashed, "Z:" + path]


def substitute_paths(data, replacements):
    for path, placeholder in replacements:
        data = data.replace(path.encode(), placeholder.encode())
    return data


# A path from a placeholder or from a relative root, to the first byte that no name of the
# fixtures holds: white space, quotes, ":" before a line number, list punctuation.
ANCHORED_PATH = re.compile(rb"(?:\{WORK\}|\{HOME\}|(?<![\w.\\/])\.\.?(?=[\\/]))(?:(?:\\\\|\\|/)[^\s\x22'\\/:,;()\[\]]*)+")
SEPARATOR = re.compile(rb"\\\\|\\|/")


def swap_separators(data):
    """Anchored paths in the Windows spelling turned into the Linux one, and the reverse."""
    def swap(match):
        return SEPARATOR.sub(lambda separator: b"\\" if separator.group(0) == b"/" else b"/", match.group(0))
    return ANCHORED_PATH.sub(swap, data)


def compare_tree(expected_root, actual_root, replacements, swap=None):
    failed = False
    for folder, _, names in os.walk(expected_root):
        for name in names:
            expected_path = os.path.join(folder, name)
            relative = os.path.relpath(expected_path, expected_root)
            actual_bytes = read(os.path.join(actual_root, relative))
            if actual_bytes is None:
                print(f"expected file {relative} was not written")
                failed = True
                continue
            actual_bytes = substitute_paths(actual_bytes, replacements)
            if swap:
                actual_bytes = swap(actual_bytes)
            if actual_bytes != read(expected_path):
                show_diff(relative, read(expected_path), actual_bytes)
                failed = True
    return failed


def show_diff(name, expected, actual):
    expected_lines = expected.decode("utf-8", "replace").splitlines(keepends=True)
    actual_lines = actual.decode("utf-8", "replace").splitlines(keepends=True)
    diff = difflib.unified_diff(expected_lines, actual_lines, f"expected {name}", f"actual {name}")
    sys.stdout.write("".join(diff))
    if expected_lines == actual_lines:
        sys.stdout.write(f"{name}: differs only in bytes not shown (line ends or encoding)\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--wine", help="run the binary, a Windows program, under this wine")
    parser.add_argument("--test-child", help="the test child program, for setup.sh as RAVLET_E2E_TEST_CHILD")
    options = parser.parse_args()
    if options.wine:
        options.wine = shutil.which(options.wine) or options.wine

    case = options.case
    platform_suffix = ".windows" if options.wine else ""
    if options.wine:
        marker = read(os.path.join(case, "windows"), b"").decode("utf-8").strip()
        if marker.startswith("skip:"):
            print(f"not run on Windows: {marker[5:].strip()}")
            return SKIPPED
    args_text = read(os.path.join(case, "args"), b"").decode("utf-8")
    args = [line for line in args_text.split("\n")]
    if args and args[-1] == "":
        args.pop()

    update = os.environ.get("RAVLET_E2E_UPDATE") == "1"
    # Test runners started by a case print more under CI markers; cases must read the same everywhere.
    env = {key: value for key, value in os.environ.items()
           if not key.startswith("RAVLET_")
           and key not in ("NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "CI", "BUILD_NUMBER")}
    env["LANG"] = "C.UTF-8"
    env["LC_ALL"] = "C.UTF-8"
    env["GIT_CONFIG_NOSYSTEM"] = "1"
    env["GIT_AUTHOR_NAME"] = env["GIT_COMMITTER_NAME"] = "Test"
    env["GIT_AUTHOR_EMAIL"] = env["GIT_COMMITTER_EMAIL"] = "test@example.invalid"

    with tempfile.TemporaryDirectory(prefix="ravlet-e2e-") as scratch:
        work = os.path.join(scratch, "work")
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        env["HOME"] = home
        fixture_name = read(os.path.join(case, "fixture"))
        if fixture_name:
            shutil.copytree(os.path.join(options.fixtures, fixture_name.decode().strip()), work, symlinks=True)
        else:
            os.makedirs(work)
        # wine keeps HOME and PATH for itself and hands the program WINEHOME as its HOME and
        # WINEPATH at the end of its PATH.
        renamed = {"HOME": "WINEHOME", "PATH": "WINEPATH"} if options.wine else {}
        if options.wine:
            env["WINEHOME"] = windows_forms(home)[1]
        for line in read(os.path.join(case, "env"), b"").decode("utf-8").splitlines():
            if line.strip():
                name, _, value = line.partition("=")
                env[renamed.get(name, name)] = value
        setup_binary = options.binary
        if options.wine:
            setup_binary = os.path.join(scratch, "ravlet")
            with open(setup_binary, "w") as handle:
                handle.write(f'#!/bin/sh\nexec "{options.wine}" "{os.path.abspath(options.binary)}" "$@"\n')
            os.chmod(setup_binary, 0o755)
        if os.path.exists(os.path.join(case, "setup.sh")):
            setup_env = dict(env, RAVLET_E2E_BINARY=setup_binary, RAVLET_E2E_TEST_CHILD=options.test_child or "")
            subprocess.run(["bash", os.path.join(case, "setup.sh")], cwd=work, env=setup_env, check=True,
                           stdout=subprocess.DEVNULL)
        binary = os.path.abspath(options.binary)
        replacements = []
        for path, placeholder in ((binary, "{BINARY}"), (work, "{WORK}"), (home, "{HOME}")):
            for form in dict.fromkeys((os.path.realpath(path), path)):
                if options.wine:
                    replacements.extend((windows_form, placeholder) for windows_form in windows_forms(form))
                replacements.append((form, placeholder))
        command = [options.binary]
        if options.wine:
            command = [options.wine, binary]

        if options.wine and "WINEPREFIX" not in env:
            # Otherwise wine would build a prefix of its own in each case's home folder.
            print("--wine needs WINEPREFIX set to a prepared wine prefix")
            return 1

        stdin = read(os.path.join(case, "stdin"), b"")
        masks = read_masks(os.path.join(case, "mask"))
        limits = []
        for name, kind in (("memory_limit", resource.RLIMIT_AS), ("cpu_limit", resource.RLIMIT_CPU)):
            limit = read(os.path.join(case, name))
            if limit and not options.wine:
                limits.append((kind, int(limit.decode().strip())))

        def apply_limits():
            for kind, limit in limits:
                resource.setrlimit(kind, (limit, limit))
        completed = subprocess.run(command + args, cwd=work, env=env, input=stdin,
                                   preexec_fn=apply_limits if limits else None,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=100)
        outputs = {"stdout": completed.stdout, "stderr": completed.stderr}
        if options.wine:
            # The program names itself by the file it was started as.
            outputs = {name: value.replace(b"ravlet.exe", b"ravlet") for name, value in outputs.items()}
        actual = {
            "stdout": apply_masks(masks, substitute_paths(outputs["stdout"], replacements)),
            "stderr": apply_masks(masks, substitute_paths(outputs["stderr"], replacements)),
            "status": f"{completed.returncode}\n".encode(),
        }

        def expected_file(name):
            specific = os.path.join(case, name + platform_suffix)
            return specific if platform_suffix and os.path.exists(specific) else os.path.join(case, name)

        def as_compared(value, expected_path):
            """Windows output compared with a common file has its paths' separators swapped."""
            common = not platform_suffix or not expected_path.endswith(platform_suffix)
            return swap_separators(value) if options.wine and common else value

        if update:
            for name, value in actual.items():
                target = expected_file(name)
                # Under wine only what differs from the common file gets a Windows file.
                if options.wine and target == os.path.join(case, name) and read(target) != as_compared(value, target):
                    target += platform_suffix
                if read(target) != as_compared(value, target):
                    with open(target, "wb") as handle:
                        handle.write(as_compared(value, target))
            print(f"updated {case}")
            return 0

        failed = False
        for name, value in actual.items():
            expected_path = expected_file(name)
            expected = read(expected_path)
            value = as_compared(value, expected_path)
            if expected is None:
                print(f"missing expected file {name} in {case}")
                failed = True
            elif expected != value:
                show_diff(name, expected, value)
                failed = True

        for folder_name, root in (("files", work), ("home_files", home)):
            expected_root = os.path.join(case, folder_name)
            common = True
            if platform_suffix and os.path.isdir(expected_root + platform_suffix):
                expected_root += platform_suffix
                common = False
            swap = swap_separators if options.wine and common else None
            if os.path.isdir(expected_root) and compare_tree(expected_root, root, replacements, swap):
                failed = True
        for relative in read(os.path.join(case, "absent"), b"").decode("utf-8").splitlines():
            if relative and os.path.lexists(os.path.join(scratch, relative)):
                print(f"{relative} should not exist")
                failed = True
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
