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
  mask       optional: lines of REGEX<TAB>REPLACEMENT (Python re.sub syntax) applied to the actual
             standard output and standard error before comparing or updating, for values that vary
             between runs (timings); the expected files hold the masked text

The command runs inside a fresh temporary work folder, so relative paths in the output stay stable.
Paths that vary per machine are replaced in the output and in the compared files before comparing:
the binary's own path by {BINARY}, the work folder by {WORK} and the home folder by {HOME}.
setup.sh finds the binary in RAVLET_E2E_BINARY, so it can run the command a first time.
With RAVLET_E2E_UPDATE=1 the expected files are rewritten from what the binary printed.
"""
import argparse
import difflib
import os
import re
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


def substitute_paths(data, replacements):
    for path, placeholder in replacements:
        data = data.replace(path.encode(), placeholder.encode())
    return data


def compare_tree(expected_root, actual_root, replacements):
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
    options = parser.parse_args()

    case = options.case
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
        for line in read(os.path.join(case, "env"), b"").decode("utf-8").splitlines():
            if line.strip():
                name, _, value = line.partition("=")
                env[name] = value
        if os.path.exists(os.path.join(case, "setup.sh")):
            setup_env = dict(env, RAVLET_E2E_BINARY=options.binary)
            subprocess.run(["bash", os.path.join(case, "setup.sh")], cwd=work, env=setup_env, check=True,
                           stdout=subprocess.DEVNULL)
        binary = os.path.abspath(options.binary)
        replacements = []
        for path, placeholder in ((binary, "{BINARY}"), (work, "{WORK}"), (home, "{HOME}")):
            for form in dict.fromkeys((os.path.realpath(path), path)):
                replacements.append((form, placeholder))

        stdin = read(os.path.join(case, "stdin"), b"")
        masks = read_masks(os.path.join(case, "mask"))
        completed = subprocess.run([options.binary] + args, cwd=work, env=env, input=stdin,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=100)
        actual = {
            "stdout": apply_masks(masks, substitute_paths(completed.stdout, replacements)),
            "stderr": apply_masks(masks, substitute_paths(completed.stderr, replacements)),
            "status": f"{completed.returncode}\n".encode(),
        }

        if update:
            for name, value in actual.items():
                with open(os.path.join(case, name), "wb") as handle:
                    handle.write(value)
            print(f"updated {case}")
            return 0

        failed = False
        for name, value in actual.items():
            expected = read(os.path.join(case, name))
            if expected is None:
                print(f"missing expected file {name} in {case}")
                failed = True
            elif expected != value:
                show_diff(name, expected, value)
                failed = True

        for folder_name, root in (("files", work), ("home_files", home)):
            expected_root = os.path.join(case, folder_name)
            if os.path.isdir(expected_root) and compare_tree(expected_root, root, replacements):
                failed = True
        for relative in read(os.path.join(case, "absent"), b"").decode("utf-8").splitlines():
            if relative and os.path.lexists(os.path.join(scratch, relative)):
                print(f"{relative} should not exist")
                failed = True
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
