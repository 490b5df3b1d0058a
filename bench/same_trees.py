#!/usr/bin/env python3
"""Whether our patches to tree-sitter change any tree. Every .py and .pyi file under the roots, and
files generated with runs of blank, comment and continuation lines in every mixture among lines of
code, are parsed by tree_digest (our build) and tree_digest_unpatched (the sources as fetched),
which hash every subtree: symbol, extent, look-ahead, parse state, the scanner's state. Prints the
count compared and each file whose trees differ; exits 1 if any do.

  same_trees.py [--build DIR] [--generated N] [--seed S] [--jobs J] [ROOT...]

The unpatched grammar reads a run of such lines again from each of its lines, so the generated runs
stay short (a few hundred lines); the patched one's routes start from every line all the same."""
import argparse
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

NO_CODE = ["\\\n", "\\\r\n", "\t\\\n", "\f\\\n", "\r\\\n", "  \\\n", "    \\\n", "\n", "\r\n", "   \n", "\t\n", "\f\n",
           "\r", "\f", "# c\n", "    # c\n", "  # c\n", "\t# c\n", "#\n", "        # deeper\n", " " * 70 + "\\\n",
           "#" + "x" * 90 + "\n", " " * 100 + "\n", "\t" * 20 + "# tabs\n", "\\\n# c\n", "\u00a0\n"]
CODE = ["x = 1\n", "    x = 1\n", "        y = 2\n", "def f():\n", "    def g():\n", "class A:\n", "if x:\n",
        "    if y:\n", "else:\n", "try:\n", "except E:\n", "    pass\n", "x = (\n", ")\n", "x = [\n", "]\n", "d = {\n",
        "}\n", "s = '''\n", "'''\n", 's = f"{\n', '"\n', "x = 1 # c\n", "x = 1 \\\n", "    return x\n", "\\ x\n",
        "\\", "\\\r", "# end", "\t\tz = 3\n", "  w = 4\n", "print(x)", "@d\n", "for i in x:\n", "while y:\n",
        "    \\\n    x = 2\n", "f(a,\n", "  b)\n", "\\\x00\n", "\x00", "\ufeff", "lambda: \\\n"]


def generate(folder, count, seed):
    """`count` files of code with runs of lines that hold no code, of one kind or mixed, between."""
    rng = random.Random(seed)
    paths = []
    for index in range(count):
        parts = []
        for _ in range(rng.randint(1, 12)):
            parts.append("".join(rng.choices(CODE, k=rng.randint(0, 4))))
            kinds = rng.sample(NO_CODE, rng.choice([1, 1, 2, 3, 5]))
            weights = [rng.random() for _ in kinds]
            parts.append("".join(rng.choices(kinds, weights, k=rng.choice([1, 3, 10, 60, 200, 600]))))
        path = os.path.join(folder, f"generated_{seed}_{index}.py")
        with open(path, "w", newline="", encoding="utf-8") as out:
            out.write("".join(parts))
        paths.append(path)
    return paths


def sources(roots):
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                if name.endswith((".py", ".pyi")):
                    yield os.path.join(folder, name)


def digests(program, paths, jobs, folder):
    """path -> (digest, subtrees), from `jobs` processes of `program` at once."""
    runs = []
    for job in range(jobs):
        listed, printed = os.path.join(folder, f"paths{job}"), os.path.join(folder, f"digests{job}")
        with open(listed, "w", encoding="utf-8") as out:
            out.write("".join(path + "\n" for path in paths[job::jobs]))
        with open(listed, "rb") as given, open(printed, "wb") as taken:
            runs.append((subprocess.Popen([program], stdin=given, stdout=taken), printed))
    result = {}
    for run, printed in runs:
        run.wait()
        with open(printed, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                digest, subtrees, path = line.rstrip("\n").split(" ", 2)
                result[path] = (digest, subtrees)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--generated", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("roots", nargs="*")
    options = parser.parse_args()
    patched = os.path.join(options.build, "bench", "tree_digest")
    unpatched = os.path.join(options.build, "bench", "tree_digest_unpatched")
    with tempfile.TemporaryDirectory() as folder:
        paths = [p for p in sources(options.roots) if "\n" not in p]
        paths += generate(folder, options.generated, options.seed)
        ours = digests(patched, paths, options.jobs, folder)
        theirs = digests(unpatched, paths, options.jobs, folder)
        differing = [p for p in paths if ours.get(p) != theirs.get(p)]
        print(f"{len(paths)} files, {len(differing)} with other trees")
        for path in differing[:50]:
            print(f"  {path}: {ours.get(path)} against {theirs.get(path)}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
