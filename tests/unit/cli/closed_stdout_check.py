#!/usr/bin/env python3
"""Runs `ravlet pilk explain` with standard output on a pipe whose reader has already closed.

Every write then fails as a broken pipe, deterministically (unlike `| head -1`, where the whole
listing may fit into the pipe buffer before head exits). The command must still end with
status 0 and write nothing to standard error.
"""
import os
import subprocess
import sys


def main():
    binary = sys.argv[1]
    read_end, write_end = os.pipe()
    os.close(read_end)
    completed = subprocess.run([binary, "pilk", "explain"], stdout=write_end, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=30)
    os.close(write_end)
    if completed.returncode != 0 or completed.stderr:
        print(f"status {completed.returncode}, stderr {completed.stderr!r}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
