"""Runs every test_* function of a test script and prints one line per case and a summary, with
the command line, the check and the file writer that the scripts share."""

import argparse
import os
import shutil
import sys

# What the checks of the running script found wrong, one message each.
failures = []


def check(name, got, want):
    if got != want:
        failures.append(f"{name}:\n  got  {got!r}\n  want {want!r}")


def write(path, text):
    """`text` as the file at `path`, its folders made first."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as handle:
        handle.write(text)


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
