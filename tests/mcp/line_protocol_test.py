#!/usr/bin/env python3
"""Line-level tests of `ravlet mcp serve`: raw request lines in, exact response lines out."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from case_runner import check, run_script, write

FRAME_LIMIT = 10 * 1024 * 1024
BINARY = ""
FIXTURES = ""


def serve(lines, raw=None, timeout=120, env=None, cwd=None):
    """Runs the server on the given lines (or raw bytes) and returns (status, stdout lines, stderr)."""
    data = raw if raw is not None else b"".join(line.encode() + b"\n" for line in lines)
    done = subprocess.run([BINARY, "mcp", "serve"], input=data, capture_output=True, timeout=timeout,
                          env=dict(os.environ, **(env or {})), cwd=cwd)
    out = done.stdout.decode()
    assert out == "" or out.endswith("\n"), out
    return done.returncode, [line for line in out.split("\n") if line], done.stderr.decode()


def serve_in_batches(lines, env=None):
    """Like `serve`, but at most eight requests per server: more at once may rightly find no free permit."""
    statuses, out, errors = [], [], []
    for start in range(0, len(lines), 8):
        status, batch_out, batch_errors = serve(lines[start:start + 8], env=env)
        statuses.append(status)
        out += batch_out
        errors.append(batch_errors)
    return max(statuses), out, errors


def by_id(responses):
    return {json.dumps(json.loads(line)["id"]): json.loads(line) for line in responses}


def request(id_, method, params=None):
    message = {"jsonrpc": "2.0", "id": id_, "method": method}
    if params is not None:
        message["params"] = params
    return json.dumps(message)


def call(id_, tool, arguments):
    return request(id_, "tools/call", {"name": tool, "arguments": arguments})


def test_initialize_versions():
    cases = [
        ("2024-11-05", "2024-11-05"),
        ("2025-03-26", "2025-03-26"),
        ("2025-06-18", "2025-06-18"),
        ("2099-01-01", "2024-11-05"),
        (5, "2024-11-05"),
    ]
    lines = [request(i, "initialize", {"protocolVersion": asked}) for i, (asked, _) in enumerate(cases)]
    lines.append(request("no-params", "initialize"))
    status, out, _ = serve_in_batches(lines)
    check("initialize status", status, 0)
    responses = by_id(out)
    for i, (asked, answered) in enumerate(cases):
        check(f"initialize {asked!r}", responses[str(i)]["result"]["protocolVersion"], answered)
    check("initialize without params", responses['"no-params"']["result"]["protocolVersion"], "2024-11-05")
    expected_line = (
        '{"id":0,"jsonrpc":"2.0","result":{"capabilities":{"prompts":{},"tools":{}},'
        '"protocolVersion":"2024-11-05","serverInfo":{"name":"ravlet","version":"0.3.1"}}}'
    )
    check("initialize line", [line for line in out if line.startswith('{"id":0,')], [expected_line])


def test_dispatch_errors():
    lines = [
        '{"jsonrpc":"2.0","id":1}',  # no method, with id
        '{"jsonrpc":"2.0"}',  # no method, no id: nothing
        request(2, "Ping"),
        '{"jsonrpc":"2.0","id":3,"method":5}',
        '{"jsonrpc":"2.0","method":"notifications/initialized"}',
        request(4, "notifications/initialized"),
        '{"jsonrpc":"2.0","id":null,"method":"ping"}',
        '{"jsonrpc":"2.0","method":"ping"}',
        request({"k": [1]}, "ping"),
        request(5, "tools/call"),
        "",
        "   \t ",
        '"just a string"',
        "42",
    ]
    status, out, errors = serve_in_batches(lines)
    check("dispatch status", status, 0)
    check("banner", set(errors), {"ravlet MCP server running on stdio\n"})
    check(
        "dispatch lines",
        sorted(out),
        sorted([
            '{"error":{"code":-32600,"message":"invalid request: missing method"},"id":1,"jsonrpc":"2.0"}',
            '{"error":{"code":-32601,"message":"method not found: Ping"},"id":2,"jsonrpc":"2.0"}',
            '{"error":{"code":-32601,"message":"method not found: 5"},"id":3,"jsonrpc":"2.0"}',
            '{"error":{"code":-32601,"message":"method not found: notifications/initialized"},"id":4,"jsonrpc":"2.0"}',
            '{"id":null,"jsonrpc":"2.0","result":{}}',
            '{"id":{"k":[1]},"jsonrpc":"2.0","result":{}}',
            '{"error":{"code":-32602,"message":"missing params"},"id":5,"jsonrpc":"2.0"}',
        ]),
    )


def test_screening_errors():
    parse_error = '{"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"}'
    batch_error = '{"error":{"code":-32600,"message":"batch requests are not supported"},"id":null,"jsonrpc":"2.0"}'
    cases = [
        ('{"jsonrpc":"2.0","id":1,', parse_error),
        ('{"id":1,"method":"ping"} {"id":2,"method":"ping"}', parse_error),
        ("[" * 128 + "]" * 128, parse_error),
        ("[]", batch_error),
        ("[" + request(1, "ping") + "]", batch_error),
        ("[" * 127 + "]" * 127, batch_error),
    ]
    for text, want in cases:
        status, out, _ = serve([text])
        check(f"screening {text[:40]!r}", (status, out), (0, [want]))


def test_line_endings_and_last_line():
    status, out, _ = serve([], raw=(request(1, "ping") + "\r\n" + request(2, "ping")).encode())
    check("CRLF and unterminated last line", (status, sorted(out)),
          (0, ['{"id":1,"jsonrpc":"2.0","result":{}}', '{"id":2,"jsonrpc":"2.0","result":{}}']))


def test_frame_limit():
    ping = request(7, "ping")
    exact = ping + " " * (FRAME_LIMIT - len(ping))
    over = ping + " " * (FRAME_LIMIT + 1 - len(ping))
    raw = (exact + "\n" + over + "\n" + " " * (FRAME_LIMIT + 5) + "\n" + exact + "\r\n").encode()
    status, out, _ = serve([], raw=raw)
    frame_error = '{"error":{"code":-32600,"message":"request exceeds maximum frame size"},"id":null,"jsonrpc":"2.0"}'
    check("frame limit", (status, sorted(out)),
          (0, sorted(['{"id":7,"jsonrpc":"2.0","result":{}}', frame_error, '{"id":7,"jsonrpc":"2.0","result":{}}'])))


def test_invalid_utf8_ends_server():
    raw = (request(1, "ping") + "\n").encode() + b'{"id":2,"method":"\xff"}\n' + (request(3, "ping") + "\n").encode()
    status, out, stderr = serve([], raw=raw)
    check("invalid UTF-8 status", status, 1)
    check("invalid UTF-8 answers before it", out, ['{"id":1,"jsonrpc":"2.0","result":{}}'])
    check("invalid UTF-8 message", "reading stdin" in stderr and "stream did not contain valid UTF-8" in stderr, True)


def test_tool_argument_errors():
    root = os.path.join(FIXTURES, "two_module_cycle")
    cases = [
        ("pilk_sniff", {"path": 5}, "invalid arguments: invalid type: integer `5`, expected a string"),
        ("pilk_sniff", {"path": root, "diff": "no"}, 'invalid arguments: invalid type: string "no", expected a boolean'),
        ("pilk_sniff", {"path": root, "limit": -1}, "invalid arguments: invalid value: integer `-1`, expected usize"),
        ("pilk_sniff", {"path": root, "limit": 2.5}, "invalid arguments: invalid type: floating point `2.5`, expected usize"),
        ("pilk_sniff", {"path": root, "limit": None}, "invalid arguments: invalid type: null, expected usize"),
        # Members are read in key order, so the smaller key's error wins.
        ("scan", {"limit": "x", "diff": 1}, "invalid arguments: invalid type: integer `1`, expected a boolean"),
        ("pilk_sniff", [root, None, 0, True, True, 1], "invalid arguments: invalid length 6, expected fewer elements in array"),
        ("pilk_sniff", "x", 'invalid arguments: invalid type: string "x", expected struct ScanArgs'),
        ("get_configuration_summary", {}, "missing 'path' argument"),
        ("get_configuration_summary", {"path": None}, "missing 'path' argument"),
        ("tolvin_report", {"path": {"x": 1}}, "missing 'path' argument"),
        ("tolvin_triage", {"path": root, "verdict": "debt"}, "missing 'pillar' argument"),
        ("pilk_explain", {"term": "Cycles"}, "unknown term 'Cycles' (omit to list all)"),
        ("pilk_explain", {"term": ""}, "unknown term '' (omit to list all)"),
        ("Scan", {}, "unknown tool: Scan"),
        (" scan", {}, "unknown tool:  scan"),
        ("", {}, "unknown tool: "),
    ]
    lines = [call(i, tool, arguments) for i, (tool, arguments, _) in enumerate(cases)]
    status, out, _ = serve_in_batches(lines)
    responses = by_id(out)
    check("argument errors status", status, 0)
    for i, (tool, arguments, message) in enumerate(cases):
        got = responses.get(str(i), {}).get("error")
        check(f"{tool} {arguments!r}", got, {"code": -32602, "message": message})


def test_nul_in_path_arguments():
    # The system would see the path only up to the NUL: every tool refuses it before any work.
    root = os.path.join(FIXTURES, "two_module_cycle")
    cut = root + "\u0000/pkg"
    cases = [
        ("pilk_sniff", {"path": cut}, "path"),
        ("scan", [cut, None, 0, False], "path"),
        ("get_configuration_summary", {"path": cut}, "path"),
        ("pilk_gate", {"path": cut}, "path"),
        ("gate", {"path": root, "transcript_path": "/tmp/t\u0000.jsonl", "session_id": "s"}, "transcript_path"),
        ("tolvin_triage", {"path": cut, "pillar": "cycles", "match": "pkg", "verdict": "debt"}, "path"),
        ("tolvin_report", {"path": cut}, "path"),
    ]
    lines = [call(i, tool, arguments) for i, (tool, arguments, _) in enumerate(cases)]
    status, out, _ = serve(lines, timeout=60)
    responses = by_id(out)
    check("NUL status", status, 0)
    for i, (tool, arguments, key) in enumerate(cases):
        check(f"{tool} with a NUL in {key}", responses.get(str(i), {}).get("error"),
              {"code": -32602, "message": f"invalid arguments: `{key}` contains a NUL character"})


def test_tools_and_prompts():
    # A copy outside this checkout, so that no enclosing repository adds a warning.
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "two_module_cycle")
        shutil.copytree(os.path.join(FIXTURES, "two_module_cycle"), root)
        check_tools_and_prompts(root)


def check_tools_and_prompts(root):
    lines = [
        request(1, "tools/list"),
        call(2, "explain", {"term": 5}),
        call(3, "pilk_explain", {"term": "cycles"}),
        call(4, "pilk_sniff", {"path": root, "diff": False, "limit": 0}),
        call(5, "scan", [os.path.join(root, "pkg"), None, 0, False]),
        call(6, "pilk_gate", {"path": root}),
        request(7, "prompts/list"),
        request(8, "prompts/get", {"name": "report"}),
        request(9, "prompts/get", {"name": "Report"}),
        request(10, "prompts/get", {"name": "report", "arguments": {"path": "C:\\repo"}}),
        call(11, "pilk_sniff", {"path": os.path.join(root, "missing"), "diff": False}),
    ]
    status, out, _ = serve_in_batches(lines)
    check("tools status", status, 0)
    responses = by_id(out)
    names = [tool["name"] for tool in responses["1"]["result"]["tools"]]
    check("tool order", names,
          ["pilk_sniff", "get_configuration_summary", "pilk_gate", "pilk_explain", "tolvin_triage", "tolvin_report"])
    check("explain all", len(json.loads(responses["2"]["result"]["content"][0]["text"])), 41)
    explained = responses["3"]["result"]
    check("explain one", (explained["isError"], [e["term"] for e in json.loads(explained["content"][0]["text"])]),
          (False, ["cycles"]))
    scan = responses["4"]["result"]
    check("scan items", (scan["isError"], len(scan["content"])), (False, 1))
    text = scan["content"][0]["text"]
    check("scan text starts", text.split("\n")[:4], ["{", '  "meta": {', '    "mode": "full",', '    "boundaries_configured": false'])
    check("scan text keys", list(json.loads(text).keys()), ["meta", "cycles", "dead_code", "boundaries", "duplication", "smells"])
    sub = responses["5"]["result"]["content"]
    check("subdirectory scan has no warning outside a repository", len(sub), 1)
    # Outside a repository and without a transcript the gate has no scope, and lets the agent stop.
    check("gate outside a repository", responses["6"]["result"],
          {"content": [{"text": "{}", "type": "text"}], "isError": False})
    check("prompt list", responses["7"]["result"]["prompts"][0]["arguments"],
          [{"description": "Absolute project root (defaults to the current workspace)", "name": "path", "required": False}])
    prompt = responses["8"]["result"]
    text = prompt["messages"][0]["content"]["text"]
    check("prompt", (prompt["description"], text.split("\n")[2], len(text)),
          ("ravlet session value report",
           "1. Call the ravlet tool `tolvin_report` with path = the absolute root of the current repository.",
           1525 - 2 + len("the absolute root of the current repository")))
    check("prompt name case", responses["9"]["error"], {"code": -32602, "message": "unknown prompt: Report"})
    check("prompt path", responses["10"]["result"]["messages"][0]["content"]["text"].split("\n")[2],
          "1. Call the ravlet tool `tolvin_report` with path = C:\\repo.")
    missing = responses["11"]["result"]
    check("scan of a missing root", (missing["isError"], missing["content"][0]["text"].startswith("scanning ")), (True, True))


def test_subdirectory_warning():
    # A folder with a configuration of its own is a project, scanned as it stands; a folder below one
    # is told to scan from the project, where that configuration holds, and others from the top.
    def warning(folder, above, kind="repository"):
        return (f"WARNING: '{folder}' is a subdirectory of the {kind} at '{above}'. Dead-code, cycle, and boundary "
                "analysis are only correct over the full import graph \u2014 findings below may include false dead-code "
                f"positives and miss cross-module issues. Rerun with path='{above}' unless a partial view is "
                "intentional.")

    with tempfile.TemporaryDirectory() as top:
        top = os.path.realpath(top)
        os.mkdir(os.path.join(top, ".git"))
        files = {
            "pkg/a.py": "x = 1\n",
            "web/ravlet.toml": "[accept]\nsmells = ['app/legacy.py::remember']\n",
            "web/app/a.py": "x = 1\n",
            "api/pyproject.toml": "[tool.ravlet.duplication]\nthreshold = 80\n",
            "docs/pyproject.toml": "[project]\nname = 'docs'\n",
        }
        for name, text in files.items():
            write(os.path.join(top, name), text)
        cases = [
            ("a folder without a configuration", "pkg", warning(f"{top}/pkg", top)),
            ("a folder with ravlet.toml", "web", None),
            ("a folder with a [tool.ravlet] table", "api", None),
            ("a folder below a project", "web/app", warning(f"{top}/web/app", f"{top}/web", "project")),
            ("a pyproject.toml without one", "docs", warning(f"{top}/docs", top)),
            ("the top", "", None),
        ]
        calls = [call(index, "pilk_sniff", {"path": os.path.join(top, folder), "diff": False})
                 for index, (_, folder, _) in enumerate(cases, 1)]
        status, out, _ = serve(calls)
        responses = by_id(out)
        for index, (name, _, expected) in enumerate(cases, 1):
            content = responses[str(index)]["result"]["content"]
            check(name, [item["text"] for item in content[:-1]], [expected] if expected else [])


def test_scan_is_recorded_and_reported():
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "two_module_cycle")
        shutil.copytree(os.path.join(FIXTURES, "two_module_cycle"), root)
        # The fingerprints are kept per branch, so the copy needs one with a commit.
        git = ["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t"]
        for args in (["init", "-q", "-b", "main"], ["add", "-A"], ["commit", "-q", "-m", "fixture"]):
            subprocess.run(git + args, check=True, timeout=60)
        status, out, _ = serve([call(1, "pilk_sniff", {"path": root, "diff": False})])
        check("recorded scan answered", (status, by_id(out)["1"]["result"]["isError"]), (0, False))
        store = os.path.join(root, ".ravlet", "local-metrics")
        for name in ["events.jsonl", "totals.json", "last-scan.json"]:
            check(f"{name} written", os.path.isfile(os.path.join(store, name)), True)
        check(".ravlet ignored", os.path.isfile(os.path.join(root, ".ravlet", ".gitignore")), True)
        status, out, _ = serve([call(2, "tolvin_report", {"path": root})])
        report = by_id(out)["2"]["result"]
        check("report answered", report["isError"], False)
        check("report is an object", isinstance(json.loads(report["content"][0]["text"]), dict), True)


def test_file_names_not_utf8():
    # A repository cannot switch off the scan with one file name: the name is spelled with U+FFFD,
    # a note before the result says so, and the scan is recorded all the same.
    with tempfile.TemporaryDirectory() as work:
        root = os.path.realpath(work)
        with open(os.path.join(root, "ravlet.toml"), "w") as config:
            config.write("[smells]\nlong_parameter_list = true\nmax_params = 3\n")
        with open(os.path.join(root.encode(), b"bad\xff.py"), "w") as source:
            source.write("def wide(a, b, c, d, e):\n    return a\n")
        git = ["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t"]
        for args in (["init", "-q", "-b", "main"], ["add", "-A"], ["commit", "-q", "-m", "fixture"]):
            subprocess.run(git + args, check=True, timeout=60)
        status, out, _ = serve([call(1, "pilk_sniff", {"path": root, "diff": False})])
        result = by_id(out)["1"]["result"]
        shown = os.path.join(root, "bad\ufffd.py")
        check("names not UTF-8 answered", (status, result["isError"], len(result["content"])), (0, False, 2))
        check("names not UTF-8 note", result["content"][0]["text"],
              f"[ravlet] discover: {shown}: file name is not valid UTF-8; reported with U+FFFD in place of its "
              "invalid bytes")
        smells = json.loads(result["content"][1]["text"])["smells"]
        check("names not UTF-8 in the result", [smell["file"] for smell in smells], [shown])
        with open(os.path.join(root, ".ravlet", "local-metrics", "last-scan.json"), "rb") as baselines:
            prints = json.loads(baselines.read().decode("utf-8"))["branches"]["main"]["prints"]
        labels = [entry["label"] for pillar in prints.values() for entry in pillar.values()]
        # The store names the file below the root, as every spelling of the root does.
        check("names not UTF-8 recorded", labels, [{"kind": "smell", "smell": "long_parameter_list",
                                                   "file": "bad\ufffd.py", "symbol": "wide"}])


def test_configuration_summary():
    root = os.path.join(FIXTURES, "two_module_cycle")
    direct = subprocess.run([BINARY, "pilk", root, "--summary"], capture_output=True, timeout=120)
    failing = subprocess.run([BINARY, "pilk", os.path.join(root, "missing"), "--summary"], capture_output=True, timeout=120)
    status, out, _ = serve([call(1, "get_configuration_summary", {"path": root}),
                            call(2, "get_configuration_summary", {"path": os.path.join(root, "missing")})])
    responses = by_id(out)
    check("summary", responses["1"]["result"], {"content": [{"text": direct.stdout.decode(), "type": "text"}], "isError": False})
    check("summary failure", responses["2"]["result"],
          {"content": [{"text": "summary command failed: " + failing.stderr.decode(), "type": "text"}], "isError": True})


def test_configuration_summary_tells_what_hides_nothing():
    # The counts leave out what the configuration accepts: the answer, failed or not, begins with the
    # notices that change that, in the command line's words for an answer that runs no scan itself.
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "project")
        shutil.copytree(os.path.join(FIXTURES, "dup_identical"), root)
        config = os.path.join(root, "ravlet.toml")
        cases = [
            ("[accept] texts that hide nothing",
             "[accept]\nduplication = ['pkg/billing.py:1-11']\nsmells = [\"pkg\\report.py\"]\n",
             [f'[ravlet] config: {config}: accept.smells: "pkg\\report.py" holds the control character \\r: between '
              "double quotes TOML reads a backslash and the letter after it as one character; write the text "
              "between single quotes, 'pkg\\report.py'",
              f'[ravlet] config: {config}: accept.duplication: "pkg/billing.py:1-11" names a copy by its lines, '
              "which move, so it accepts no clone group; a scan names the group with a copy there by its label, "
              "which keeps to it"]),
            ("a configuration set aside", '[duplication]\nthreshold = "60"\n',
             [f"[ravlet] config: {config}: parsing ravlet.toml: duplication.threshold: invalid type: expected a "
              'non-negative integer, found string "60"']),
        ]
        for name, text, notices in cases:
            write(config, text)
            direct = subprocess.run([BINARY, "pilk", root, "--summary"], capture_output=True, timeout=120)
            status, out, _ = serve([call(1, "get_configuration_summary", {"path": root})])
            result = by_id(out)["1"]["result"]
            summary = direct.stdout.decode() if direct.returncode == 0 else "summary command failed: " + direct.stderr.decode()
            check(name, result, {"content": [{"text": "\n".join(notices), "type": "text"}, {"text": summary, "type": "text"}],
                                 "isError": direct.returncode != 0})


def test_configuration_summary_of_relative_paths():
    # Relative to the server's folder, named like subcommands or options of the command line.
    with tempfile.TemporaryDirectory() as work:
        names = ["sniff", "explain", "help", "-x"]
        for name in names:
            shutil.copytree(os.path.join(FIXTURES, "two_module_cycle"), os.path.join(work, name))
        direct = subprocess.run([BINARY, "pilk", os.path.join(work, "sniff"), "--summary"], capture_output=True,
                                timeout=120)
        status, out, _ = serve([call(i, "get_configuration_summary", {"path": name}) for i, name in enumerate(names)],
                               cwd=work)
        responses = by_id(out)
        for i, name in enumerate(names):
            check(f"summary of {name!r}", responses[str(i)]["result"],
                  {"content": [{"text": direct.stdout.decode(), "type": "text"}], "isError": False})


def test_ctrl_c_and_closed_stdout():
    server = subprocess.Popen([BINARY, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    server.stdin.write((request(1, "ping") + "\n").encode())
    server.stdin.flush()
    check("answer before Ctrl-C", server.stdout.readline(), b'{"id":1,"jsonrpc":"2.0","result":{}}\n')
    server.send_signal(signal.SIGINT)
    check("Ctrl-C ends with success", server.wait(timeout=30), 0)
    server.stdout.close()
    server.stderr.close()
    server.stdin.close()

    # The writer goes silently; the loop notices only when it must queue an error of its own.
    server = subprocess.Popen([BINARY, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    server.stdout.close()
    try:
        for line in [request(1, "ping"), "garbage", "garbage"]:
            server.stdin.write((line + "\n").encode())
            server.stdin.flush()
            time.sleep(0.3)
    except BrokenPipeError:
        pass
    check("closed stdout", (server.wait(timeout=30), server.stderr.read().decode().splitlines()[-1:]),
          (1, ["Error: response channel closed"]))
    server.stderr.close()


def test_analysis_cache_reuse():
    root = os.path.join(FIXTURES, "two_module_cycle")
    scan = call(1, "pilk_sniff", {"path": root, "diff": False, "record": False})
    status, out, stderr = serve([scan, scan.replace('"id": 1', '"id": 2')],
                                env={"RAVLET_ANALYSIS_CACHE": "yes", "RAVLET_TIMING": ""})
    cache_lines = sorted(line for line in stderr.split("\n") if line.startswith("[timing] parse-cache "))
    check("both scans answered", (status, len(out)), (0, 2))
    sizes = sum(os.path.getsize(os.path.join(root, "pkg", name)) for name in os.listdir(os.path.join(root, "pkg")))
    check("cache lines", cache_lines, [
        f"[timing] parse-cache reused=0/3 bytes=0/{sizes} added=3 modified=0 deleted=0 unchanged=0",
        f"[timing] parse-cache reused=3/3 bytes={sizes}/{sizes} added=0 modified=0 deleted=0 unchanged=3",
    ])
    check("fingerprint stage", sum(line.startswith("[timing] fingerprint ") for line in stderr.split("\n")), 2)


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary", "fixtures"))
