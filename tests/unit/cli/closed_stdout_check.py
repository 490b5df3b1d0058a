#!/usr/bin/env python3
"""Runs `ravlet pilk explain` with standard output on outputs that refuse the text.

A pipe whose reader has already closed makes every write fail as a broken pipe, deterministically
(unlike `| head -1`, where the whole listing may fit into the pipe buffer before head exits): the
command must still end with status 0 and write nothing to standard error. A full device is a real
write error: the command must stop and report it as a fatal error with status 1.
"""
import os
import subprocess
import sys


def closed_pipe():
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


def full_device():
    return os.open("/dev/full", os.O_WRONLY)


CASES = [
    ("closed pipe", closed_pipe, 0, b""),
    ("full device", full_device, 1, b"Error: No space left on device (os error 28)\n"),
]


def main():
    binary = sys.argv[1]
    failures = 0
    for name, open_stdout, status, stderr in CASES:
        if open_stdout is full_device and not os.path.exists("/dev/full"):
            continue
        stdout = open_stdout()
        completed = subprocess.run([binary, "pilk", "explain"], stdout=stdout, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, timeout=30)
        os.close(stdout)
        if completed.returncode != status or completed.stderr != stderr:
            print(f"{name}: status {completed.returncode}, stderr {completed.stderr!r}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
