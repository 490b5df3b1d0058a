#!/usr/bin/env python3
"""Two builds side by side in the agent loop: one `ravlet mcp serve` of each on one Git copy of a
corpus, both with the analysis cache, and after each one-line edit a warm diff-scoped scan of
each, in turn (the order alternating), so that both meet the same load. Prints the median warm
scan of each and the median of the per-edit ratios new / before.

    bench/mcp_agent_pair.py BEFORE NEW [--edits N] [corpus]        (default: Django, 40 edits)
"""

import argparse
import json
import os
import shutil
import statistics
import tempfile
import time

from mcp_agent_loop import Server, make_repository, scan_request


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("new")
    parser.add_argument("--edits", type=int, default=40)
    parser.add_argument("corpus", nargs="?", default="/usr/lib/python3/dist-packages/django")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, os.path.basename(args.corpus))
        shutil.copytree(args.corpus, root, ignore_dangling_symlinks=True)
        make_repository(root)
        # Stamps settled, as in an agent's loop, so what is kept between scans can serve.
        time.sleep(3.5)
        env = dict(os.environ, RAVLET_ANALYSIS_CACHE="1")
        servers = {"before": Server(args.before, env), "new": Server(args.new, env)}

        def scan(name, id_):
            start = time.perf_counter()
            servers[name].send(scan_request(id_, root, diff=True))
            line = servers[name].receive_line()
            elapsed = (time.perf_counter() - start) * 1000
            assert not json.loads(line)["result"]["isError"], line
            return elapsed

        cold = {name: scan(name, 1) for name in servers}
        sources = [os.path.join(d, f) for d, _, files in sorted(os.walk(root)) if ".git" not in d.split(os.sep)
                   for f in sorted(files) if f.endswith(".py")]
        warm = {name: [] for name in servers}
        for index in range(args.edits):
            with open(sources[index * 37 % len(sources)], "a") as source:
                source.write(f"\nEDITED_BY_BENCH_{index} = 1\n")
            for name in ("before", "new") if index % 2 == 0 else ("new", "before"):
                warm[name].append(scan(name, 100 + index))
        for server in servers.values():
            server.close()

    ratios = [new / before for before, new in zip(warm["before"], warm["new"])]
    print(f"corpus {args.corpus}: cold scan before {cold['before']:.0f} ms, new {cold['new']:.0f} ms")
    print(f"warm scan, median of {args.edits}: before {statistics.median(warm['before']):.1f} ms, "
          f"new {statistics.median(warm['new']):.1f} ms; new / before per edit, median "
          f"{statistics.median(ratios):.3f}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
