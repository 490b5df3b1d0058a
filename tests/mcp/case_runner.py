"""Runs every test_* function of a test script and prints one line per case and a summary."""

import sys


def run_cases(scope, failures):
    """`scope` is the script's globals; `failures` the list its checks append messages to."""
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
