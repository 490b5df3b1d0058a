#!/usr/bin/env python3
"""Writes a Git repository whose change touches every finding: MODULES modules of FUNCTIONS small
functions each, every one a smell (three nested ifs), committed, then every `def` line changed in
the working tree. The project lies in PREFIX of the repository (the top itself by default).

    bench/narrowing_project.py DEST [--modules 40] [--functions 5000] [--prefix app]

`ravlet pilk DEST/PREFIX --diff`, `git -C DEST diff | ravlet pilk DEST/PREFIX --diff-from -` and
the agent tools then narrow MODULES x FUNCTIONS findings to as many changed lines, one range each.
"""

import argparse
import os
import subprocess


def function(index, changed):
    mark = "  # changed" if changed else ""
    return (f"def f{index}(a, b, c, d):{mark}\n"
            "    if a:\n"
            "        if b:\n"
            "            if c:\n"
            "                return d\n"
            "    return None\n\n\n")


def write_modules(folder, modules, functions, changed):
    for module in range(modules):
        with open(os.path.join(folder, f"m{module}.py"), "w") as handle:
            handle.write("".join(function(index, changed) for index in range(functions)))


def git(dest, *args):
    env = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
    subprocess.run(["git", "-c", "gc.auto=0", "-c", "user.name=bench", "-c", "user.email=bench@example.com",
                    *args], cwd=dest, env=env, check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dest")
    parser.add_argument("--modules", type=int, default=40)
    parser.add_argument("--functions", type=int, default=5000)
    parser.add_argument("--prefix", default="")
    options = parser.parse_args()
    package = os.path.join(options.dest, options.prefix, "pkg")
    os.makedirs(package)
    open(os.path.join(package, "__init__.py"), "w").close()
    write_modules(package, options.modules, options.functions, changed=False)
    git(options.dest, "init", "-q")
    git(options.dest, "add", "-A")
    git(options.dest, "commit", "-qm", "base")
    write_modules(package, options.modules, options.functions, changed=True)


if __name__ == "__main__":
    main()
