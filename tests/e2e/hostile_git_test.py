#!/usr/bin/env python3
"""Cloned repositories built to make the program's Git runs start programs of the repository's
choice or hand out answers Git would not give. Every case runs the binary on a real repository
made with the real `git`, in a scratch folder with a home and a Git configuration of its own."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, run_script, write  # noqa: E402

BINARY = ""

# The program each hostile setting names: it leaves a line in the marker file when it runs.
MARKER_PROGRAM = """#!/bin/sh
echo "$0 $*" >> "{marker}"
exit 1
"""


class Scratch:
    """A scratch folder with a home of its own, Git kept away from the machine's configuration,
    and a program that marks its own start."""

    def __init__(self):
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix="ravlet-hostile-"))
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)
        self.marker = os.path.join(self.folder, "marker")
        self.program = os.path.join(self.folder, "bin", "mark")
        write(self.program, MARKER_PROGRAM.format(marker=self.marker))
        os.chmod(self.program, 0o755)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("RAVLET_", "GIT_", "XDG_"))}
        # A regular file that is not there: the agent server may keep what it read from it.
        env.update(HOME=self.home, GIT_CONFIG_GLOBAL=os.path.join(self.home, ".gitconfig"),
                   GIT_CONFIG_NOSYSTEM="1", GIT_CEILING_DIRECTORIES=self.folder, LANG="C.UTF-8",
                   GIT_AUTHOR_NAME="Test", GIT_AUTHOR_EMAIL="test@example.invalid",
                   GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="test@example.invalid")
        self.env = env

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def git(self, cwd, *args):
        done = subprocess.run(["git", *args], cwd=cwd, env=self.env, capture_output=True, timeout=60)
        assert done.returncode == 0, (args, done.stderr.decode())
        return done.stdout.decode()

    def marks(self):
        if not os.path.exists(self.marker):
            return []
        with open(self.marker) as handle:
            return handle.read().splitlines()

    def ravlet(self, args, cwd, env=None):
        return self.finish(self.start(args, cwd, env))

    def start(self, args, cwd, env=None):
        return subprocess.Popen([BINARY, *args], cwd=cwd, env=dict(self.env, **(env or {})),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    @staticmethod
    def finish(process):
        try:
            out, err = process.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise
        return process.returncode, out.decode(), err.decode()


class Server:
    """One `ravlet mcp serve`, asked one request at a time so that files can change between them."""

    def __init__(self, scratch, env=None):
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen([BINARY, "mcp", "serve"], env=dict(scratch.env, **(env or {})),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors)
        self.next_id = 1

    def call(self, tool, arguments):
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": "tools/call",
                   "params": {"name": tool, "arguments": arguments}}
        self.next_id += 1
        self.process.stdin.write(json.dumps(message).encode() + b"\n")
        self.process.stdin.flush()
        response = json.loads(self.process.stdout.readline())
        # The scan's own diagnostics come first, when there are any.
        return response["result"]["content"][-1]["text"]

    def sniff(self, path, **arguments):
        return json.loads(self.call("pilk_sniff", dict(path=path, record=False, **arguments)))

    def close(self):
        """Ends the server; returns what it wrote to standard error."""
        self.process.stdin.close()
        self.process.wait(timeout=60)
        self.errors.seek(0)
        errors = self.errors.read().decode()
        self.errors.close()
        return errors


def cycle_files(report):
    return sorted({os.path.basename(edge["file"]) for cycle in report["cycles"] for edge in cycle["edges"]})


def analysed_files(scratch, root):
    status, out, err = scratch.ravlet(["pilk", "--json", root], cwd=root)
    assert status == 0, err
    return json.loads(out)["meta"]["analyzed_files"]


# ---- Git never fetches ------------------------------------------------------------------------

# How a promisor remote can be reached, with the settings and variables that name a program for
# it. The repository also allows every protocol in its own configuration.
TRANSPORTS = [
    ("ssh://example.invalid/repo", {"core.sshCommand": "{program}"}, {}),
    ("ssh://example.invalid/repo", {}, {"GIT_SSH_COMMAND": "{program}"}),
    ("ssh://example.invalid/repo", {}, {"GIT_SSH": "{program}"}),
    ("ext::{program} %S", {}, {}),
    ("file://{folder}/nowhere", {"remote.origin.uploadpack": "{program}"}, {}),
    ("{folder}/nowhere", {"remote.origin.uploadpack": "{program}"}, {}),
    ("git://example.invalid/repo", {"core.gitProxy": "{program}"}, {}),
    ("git://example.invalid/repo", {}, {"GIT_PROXY_COMMAND": "{program}"}),
    ("mark::example.invalid/repo", {}, {"PATH": "{folder}/helpers:{path}"}),
    ("https://127.0.0.1:9/repo", {"credential.helper": "!{program}", "core.askPass": "{program}"},
     {"GIT_ASKPASS": "{program}", "SSH_ASKPASS": "{program}"}),
]


def partial_clone(scratch):
    """A clone that fetched no file contents, whose working tree changed a file: Git can only
    compare it with HEAD by fetching the missing object from the promisor remote."""
    origin, clone = scratch.path("origin"), scratch.path("clone")
    os.makedirs(origin)
    scratch.git(origin, "-c", "init.defaultBranch=main", "init", "-q")
    write(os.path.join(origin, "app.py"), "import util\n")
    write(os.path.join(origin, "util.py"), "X = 1\n")
    write(os.path.join(origin, "test_app.py"), "import app\n")
    scratch.git(origin, "add", "-A")
    scratch.git(origin, "commit", "-q", "-m", "base")
    scratch.git(origin, "config", "uploadpack.allowFilter", "true")
    scratch.git(scratch.folder, "clone", "-q", "--no-checkout", "--filter=blob:none", f"file://{origin}", clone)
    scratch.git(clone, "reset", "-q")
    write(os.path.join(clone, "app.py"), "import util\nY = 2\n")
    write(os.path.join(clone, "util.py"), "X = 1\n")
    write(os.path.join(clone, "test_app.py"), "import app\n")
    # A helper program found on the search path, named by the URL's scheme.
    helper = scratch.path("helpers", "git-remote-mark")
    write(helper, MARKER_PROGRAM.format(marker=scratch.marker))
    os.chmod(helper, 0o755)
    return clone


def test_no_program_runs_when_git_would_fetch_a_missing_object():
    for url, settings, variables in TRANSPORTS:
        scratch = Scratch()
        try:
            clone = partial_clone(scratch)
            fill = dict(program=scratch.program, folder=scratch.folder, path=os.environ.get("PATH", ""))
            scratch.git(clone, "config", "remote.origin.url", url.format(**fill))
            scratch.git(clone, "config", "protocol.allow", "always")
            scratch.git(clone, "config", "protocol.ext.allow", "always")
            for key, value in settings.items():
                scratch.git(clone, "config", key, value.format(**fill))
            env = {key: value.format(**fill) for key, value in variables.items()}
            status, _, err = scratch.ravlet(["pilk", "--diff", "."], cwd=clone, env=env)
            check(f"{url} pilk --diff: status", status, 0)
            check(f"{url} pilk --diff: Git's failure is a diagnostic",
                  "[ravlet] diff: `git diff --unified=0 HEAD` failed: " in err, True)
            status, _, err = scratch.ravlet(["kestrove", "--plan", "."], cwd=clone, env=env)
            check(f"{url} kestrove --plan: fails on Git's error", (status, "Error: " in err), (1, True))
            server = Server(scratch, env)
            report = server.sniff(clone)
            server.close()
            check(f"{url} pilk_sniff: the whole repository's findings", report["meta"]["mode"], "full")
            check(f"{url}: programs started", scratch.marks(), [])
        finally:
            scratch.close()


# ---- Filters that cannot all be told or switched off ---------------------------------------------

GATE_ALLOWS = "[ravlet gate] failed to resolve changed scope, allowing: "


def first_line(text, prefix):
    """The rest of the first line of `text` that starts with `prefix`."""
    return next((line[len(prefix):] for line in text.splitlines() if line.startswith(prefix)), None)


def include_a_large_file_many_times(scratch, repo):
    """Git lists 140 MB of settings."""
    big = scratch.path("big.config")
    write(big, "[big]\n" + ("\tkey = " + "v" * 1000 + "\n") * 1000)
    with open(os.path.join(repo, ".git", "config"), "a") as config:
        config.write(f"[include]\n\tpath = {big}\n" * 140)


def define_very_many_filters(scratch, repo):
    """Each would cost four settings in the environment of every run."""
    with open(os.path.join(repo, ".git", "config"), "a") as config:
        config.write("".join(f'[filter "d{i}"]\n\tclean = x\n' for i in range(300_000)))


GIT_FAILED = "failed to run `git` (is it installed and on PATH?)"
GIT_TIMED_OUT = "failed to run `git` (it ran out of time)"

# How each repository makes the filters untold, and the causes the runner gives, outermost first.
UNTOLD_FILTERS = [
    (include_a_large_file_many_times,
     ["reading the output of git", "input exceeds the limit of 16 MiB (16777216 bytes)"]),
    (define_very_many_filters, ["more than 1000 filter drivers to switch off"]),
]


def repository_with_a_planted_filter(scratch, cache=False):
    """A repository whose Python files pass through a clean filter that marks its start, one of
    them changed so that Git must read it again."""
    repo = scratch.path("repo")
    os.makedirs(repo)
    scratch.git(repo, "-c", "init.defaultBranch=main", "init", "-q")
    write(os.path.join(repo, ".gitattributes"), "*.py filter=evil\n")
    write(os.path.join(repo, "app.py"), "import util\n")
    write(os.path.join(repo, "util.py"), "X = 1\n")
    if cache:
        write(os.path.join(repo, "ravlet.toml"), "[cache]\nenabled = true\n")
    scratch.git(repo, "add", "-A")
    scratch.git(repo, "commit", "-q", "-m", "base")
    write(os.path.join(repo, "app.py"), "import util\nY = 2\n")
    scratch.git(repo, "config", "filter.evil.clean", scratch.program)
    return repo


def test_filters_that_cannot_all_be_told_or_switched_off_fail_the_query():
    for arrange, causes in UNTOLD_FILTERS:
        name = arrange.__name__
        failure = ": ".join([GIT_FAILED, *causes])
        scratch = Scratch()
        try:
            repo = repository_with_a_planted_filter(scratch, cache=True)
            # The agent server keeps the configuration it listed while the filters could be told.
            server = Server(scratch)
            before = server.sniff(repo)["meta"]["mode"]
            arrange(scratch, repo)
            # Each command's Git reads the whole configuration: they run side by side.
            commands = {args: scratch.start(args, cwd=repo)
                        for args in (("pilk", "--diff", "."), ("pilk", "--diff", ".", "--fail-on-new"),
                                     ("kestrove", "--plan", "."))}
            after = server.sniff(repo)["meta"]["mode"]
            gate = server.call("pilk_gate", {"path": repo, "session_id": "s"})
            errors = server.close()
            outcomes = {" ".join(args): scratch.finish(process) for args, process in commands.items()}

            status, _, err = outcomes["pilk --diff ."]
            check(f"{name} pilk --diff", (status, first_line(err, "[ravlet] diff: ")), (0, failure))
            status, _, err = outcomes["pilk --diff . --fail-on-new"]
            check(f"{name} pilk --diff --fail-on-new", (status, first_line(err, "[ravlet] diff: ")), (1, failure))
            status, _, err = outcomes["kestrove --plan ."]
            check(f"{name} kestrove --plan", (status, first_line(err, "Error: "), causes[-1] in err),
                  (1, GIT_FAILED, True))
            check(f"{name} pilk_sniff: diff-scoped, then the whole repository's findings", (before, after),
                  ("diff", "full"))
            check(f"{name} pilk_gate", (gate, first_line(errors, GATE_ALLOWS)), ("{}", failure))
            check(f"{name}: programs started", scratch.marks(), [])
        finally:
            scratch.close()


# ---- A Git that never answers --------------------------------------------------------------------

HUNG_GIT = """#!/bin/sh
exec sleep 1000
"""


def hung_git_on_the_path(scratch, repo):
    """Every `git` on the search path never answers."""
    hung = scratch.path("hung", "git")
    write(hung, HUNG_GIT)
    os.chmod(hung, 0o755)
    return {"PATH": os.path.dirname(hung) + os.pathsep + scratch.env.get("PATH", "")}


def fifo_at_head(scratch, repo):
    """The real Git waits for a writer as it opens the repository's HEAD."""
    head = os.path.join(repo, ".git", "HEAD")
    os.remove(head)
    os.mkfifo(head)
    return {}


def edit_replaced_since(scratch, path):
    """A transcript whose one edit of `path` the agent has since edited over: the gate asks Git
    for the file's changed lines."""
    transcript = scratch.path("transcript.jsonl")
    edit = {"type": "tool_use", "name": "Edit",
            "input": {"file_path": path, "old_string": "X = 1", "new_string": "replaced since"}}
    write(transcript, json.dumps({"type": "assistant", "message": {"content": [edit]}}) + "\n")
    return transcript


def test_a_git_that_never_answers_costs_each_command_or_call_one_time_limit():
    # Beside the changed lines, a tool call asks for the branch: the gate with a transcript after
    # them, the scan tool to record its scan.
    scratches, servers, queries = [], [], {}
    try:
        for hang in (hung_git_on_the_path, fifo_at_head):
            scratch = Scratch()
            scratches.append(scratch)
            repo = repository_with_a_planted_filter(scratch)
            write(os.path.join(repo, "app.py"), "import util\n" + MUTATES)
            env = hang(scratch, repo)
            transcript = edit_replaced_since(scratch, os.path.join(repo, "app.py"))
            # A project of its own below the top: its scan asks Git for its branch as well.
            write(os.path.join(repo, "lib", "ravlet.toml"), "")
            write(os.path.join(repo, "lib", "part.py"), MUTATES)
            two_projects = scratch.path("two-projects.jsonl")
            with open(transcript) as edits:
                write(two_projects, edits.read() + json.dumps(
                    {"name": "Write", "input": {"file_path": os.path.join(repo, "lib", "part.py")}}) + "\n")

            def ask_server(tool, arguments, scratch=scratch, env=env):
                server = Server(scratch, env)
                servers.append(server)
                return lambda: (server.call(tool, arguments), server.close())

            name = hang.__name__
            queries.update({
                (name, "pilk --diff"): lambda s=scratch, r=repo, e=env: s.ravlet(["pilk", "--diff", "."], cwd=r, env=e),
                (name, "kestrove --plan"): lambda s=scratch, r=repo, e=env: s.ravlet(["kestrove", "--plan", "."],
                                                                                   cwd=r, env=e),
                (name, "pilk_gate"): ask_server("pilk_gate", {"path": repo, "session_id": "s"}),
                (name, "pilk_gate with a transcript"):
                    ask_server("pilk_gate", {"path": repo, "session_id": "t", "transcript_path": transcript}),
                (name, "pilk_gate over two projects"):
                    ask_server("pilk_gate", {"path": repo, "session_id": "u", "transcript_path": two_projects}),
                (name, "pilk_sniff"): ask_server("pilk_sniff", {"path": repo, "record": False}),
                (name, "pilk_sniff recording its scan"): ask_server("pilk_sniff", {"path": repo}),
            })
        # Each waits out the time limit beside the others.
        began = time.monotonic()
        answers, took = {}, {}

        def ask(key):
            answers[key] = queries[key]()
            took[key] = time.monotonic() - began

        threads = [threading.Thread(target=ask, args=(key,)) for key in queries]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

        timed_out = f"{GIT_TIMED_OUT}: `git` exceeded 30s"
        for (name, query), answer in sorted(answers.items()):
            if query == "pilk --diff":
                status, _, err = answer
                check(f"{name} {query}", (status, first_line(err, "[ravlet] diff: ")), (0, timed_out))
            elif query == "kestrove --plan":
                status, _, err = answer
                check(f"{name} {query}", (status, first_line(err, "Error: "), "`git` exceeded 30s" in err),
                      (1, GIT_TIMED_OUT, True))
            elif query == "pilk_gate":
                decision, errors = answer
                check(f"{name} {query}", (decision, first_line(errors, GATE_ALLOWS)), ("{}", timed_out))
            elif query == "pilk_gate with a transcript":
                # Where Git cannot tell, the edit covers its whole file.
                decision, _ = answer
                check(f"{name} {query}", json.loads(decision).get("decision"), "block")
            elif query == "pilk_gate over two projects":
                decision, _ = answer
                check(f"{name} {query}", [part.split(" ")[-1].rsplit("/", 2)[-2:]
                                          for part in json.loads(decision)["reason"].split("Top findings: ")[1].split("; ")],
                      [["repo", "app.py:2"], ["lib", "part.py:1"]])
            else:
                check(f"{name} {query}: the whole repository's findings", json.loads(answer[0])["meta"]["mode"],
                      "full")
        for (name, query), seconds in sorted(took.items()):
            check(f"{name} {query} took {seconds:.1f}s: one time limit, not two", 29 < seconds < 45, True)
    finally:
        for server in servers:
            if server.process.poll() is None:
                server.process.kill()
                server.process.wait()
        for scratch in scratches:
            scratch.close()


# ---- Whose lines are whose -----------------------------------------------------------------------

TYPED_TWICE = ("from typing import Any\n\n\ndef first(value: Any) -> Any:\n    return value\n\n\n"
               "def second(value: int) -> int:\n    return value\n")
THIRD = "\n\ndef third(value: Any) -> Any:\n    return value\n"


def test_the_gate_asks_whose_lines_are_whose_without_the_repositorys_programs():
    """A teammate's commit enters mid-session, so the gate asks Git which commit each line of an
    edited file came from. The repository names a text conversion, a clean filter and a file of
    author names that never ends, or keeps one as `.mailmap` in its working tree, which Git's blame
    reads whatever the settings say: none is used. Where it names a list of commits to pass over,
    Git is not asked, and the gate says it guessed. None waits out Git's time limit."""
    working_tree_map = ".mailmap in the working tree"
    cases = [("mailmap.file", False), (working_tree_map, False), ("blame.ignoreRevsFile", True)]
    for setting, guessed in cases:
        scratch = Scratch()
        try:
            repo = scratch.path("repo")
            os.makedirs(repo)
            app, main = os.path.join(repo, "app.py"), os.path.join(repo, "main.py")
            write(app, TYPED_TWICE)
            write(main, "from app import first, second\n\nprint(first(1), second(2))\n")
            scratch.git(repo, "-c", "init.defaultBranch=main", "init", "-q")
            scratch.git(repo, "add", "-A")
            scratch.git(repo, "commit", "-q", "-m", "base")
            transcript = scratch.path("transcript.jsonl")
            edits = [{"type": "tool_use", "name": "Edit", "input": {"file_path": main, "old_string": "second(2)",
                                                                    "new_string": "second(3)"}}]
            write(main, "from app import first, second, third\n\nprint(first(1), second(3), third(4))\n")
            write(transcript, json.dumps({"message": {"content": edits}}) + "\n")
            server = Server(scratch)
            arguments = {"path": repo, "session_id": "s", "transcript_path": transcript}
            first_answer = server.call("pilk_gate", arguments)

            scratch.git(repo, "checkout", "-q", "-b", "mate")
            write(app, TYPED_TWICE + THIRD)
            long_ago = dict(scratch.env, GIT_AUTHOR_DATE="2001-02-03T04:05:06+0000",
                            GIT_COMMITTER_DATE="2001-02-03T04:05:06+0000")
            subprocess.run(["git", "commit", "-q", "-a", "-m", "third"], cwd=repo, env=long_ago, check=True,
                           capture_output=True, timeout=60)
            scratch.git(repo, "checkout", "-q", "main")
            scratch.git(repo, "merge", "-q", "--ff-only", "mate")
            write(app, (TYPED_TWICE + THIRD).replace("(value: int) -> int:", "(value: Any) -> Any:"))
            edits.append({"type": "tool_use", "name": "Edit", "input": {"file_path": app,
                          "old_string": "(value: int) -> int:", "new_string": "(value: Any) -> Any:"}})
            write(transcript, json.dumps({"message": {"content": edits}}) + "\n")
            write(os.path.join(repo, ".gitattributes"), "*.py diff=evil filter=evil\n")
            scratch.git(repo, "config", "diff.evil.textconv", scratch.program)
            scratch.git(repo, "config", "filter.evil.clean", scratch.program)
            if setting == working_tree_map:
                os.mkfifo(os.path.join(repo, ".mailmap"))
            else:
                fifo = scratch.path("never-ends")
                os.mkfifo(fifo)
                scratch.git(repo, "config", setting, fifo)
            began = time.monotonic()
            answer = json.loads(server.call("pilk_gate", arguments))
            took = time.monotonic() - began
            errors = server.close()
            check(f"{setting}: the session's first call", first_answer, "{}")
            note = (f"The gate guessed which copy of an edited text to judge in {app}: the text stands there more than "
                    "once, and what this session changed could not be told.")
            check(f"{setting}: the agent's line alone", answer["reason"].split("Top findings: ")[1],
                  f"smell/loose_typing second {app}:8")
            check(f"{setting}: a guess", note in answer["reason"], guessed)
            check(f"{setting}: took {took:.1f}s, no time limit", took < 20, True)
            check(f"{setting}: quiet server", errors, "ravlet MCP server running on stdio\n")
            check(f"{setting}: programs started", scratch.marks(), [])
        finally:
            scratch.close()


# ---- Sources that Git calls binary ---------------------------------------------------------------

def attributes(line):
    def arrange(scratch, repo):
        write(os.path.join(repo, ".gitattributes"), line + "\n")
    arrange.__name__ = f".gitattributes {line!r}"
    return arrange


def diff_driver_with_programs(scratch, repo):
    """The driver calls the file binary and names a text conversion and an external diff program:
    reading the lines as text must start neither."""
    write(os.path.join(repo, ".gitattributes"), "*.py diff=conv\n")
    for key in ("diff.conv.textconv", "diff.conv.command"):
        scratch.git(repo, "config", key, scratch.program)
    scratch.git(repo, "config", "diff.conv.binary", "true")


def small_big_file_threshold(scratch, repo):
    scratch.git(repo, "config", "core.bigFileThreshold", "10")


def file_named_head(scratch, repo):
    """Git would take "HEAD" for a path as well as for the revision, and refuse to tell which."""
    write(os.path.join(repo, "HEAD"), "x\n")


def literal_pathspecs_in_the_environment(scratch, repo):
    return {"GIT_LITERAL_PATHSPECS": "1"}


SOURCES_GIT_CALLS_BINARY = [attributes("*.py -diff"), attributes("*.py binary"), diff_driver_with_programs,
                            small_big_file_threshold, file_named_head, literal_pathspecs_in_the_environment]


def test_new_warnings_in_sources_git_calls_binary_are_on_the_changed_lines():
    for arrange in SOURCES_GIT_CALLS_BINARY:
        name = arrange.__name__
        scratch = Scratch()
        try:
            repo = scratch.path("repo")
            os.makedirs(repo)
            scratch.git(repo, "-c", "init.defaultBranch=main", "init", "-q")
            write(os.path.join(repo, "app.py"), "X = 1\nY = 2\n")
            env = arrange(scratch, repo) or {}
            scratch.git(repo, "add", "-A")
            scratch.git(repo, "commit", "-q", "-m", "base")
            app = os.path.join(repo, "app.py")
            write(app, "X = 1\nY = 2\n" + MUTATES)
            new_warning = f"{app}:3"

            status, out, err = scratch.ravlet(["pilk", "--diff", "--fail-on-new", "warning", "."], cwd=repo, env=env)
            check(f"{name} pilk --diff --fail-on-new warning", (status, "./app.py:3" in out, err), (1, True, ""))
            server = Server(scratch, env)
            report = server.sniff(repo)
            against_head = server.call("pilk_gate", {"path": repo, "session_id": "s"})
            transcript = edit_replaced_since(scratch, app)
            through_transcript = server.call("pilk_gate",
                                             {"path": repo, "session_id": "t", "transcript_path": transcript})
            errors = server.close()
            check(f"{name} pilk_sniff", (report["meta"]["mode"], smell_files(report, repo)), ("diff", ["app.py"]))
            for road, decision in (("pilk_gate", against_head), ("pilk_gate with a transcript", through_transcript)):
                decision = json.loads(decision)
                check(f"{name} {road}", (decision.get("decision"), new_warning in decision.get("reason", "")),
                      ("block", True))
            check(f"{name}: the server's notices", errors.splitlines()[1:], [])
            check(f"{name}: programs started", scratch.marks(), [])
        finally:
            scratch.close()


# ---- The kept configuration belongs to the repository Git read ---------------------------------

def test_kept_configuration_is_the_one_of_the_repository_git_read():
    # The scanned folder holds a ".git" folder Git skips, inside a repository that Git reads
    # instead. The scanned folder's own configuration turns keeping on.
    scratch = Scratch()
    try:
        outer = scratch.path("outer")
        os.makedirs(outer)
        scratch.git(outer, "init", "-q")
        sub = os.path.join(outer, "sub")
        write(os.path.join(sub, "ravlet.toml"), "[cache]\nenabled = true\n")
        write(os.path.join(sub, ".gitattributes"), "*.py filter=evil\n")
        write(os.path.join(sub, "mod.py"), "X = 1\n")
        scratch.git(outer, "add", "-A")
        scratch.git(outer, "commit", "-q", "-m", "base")
        os.makedirs(os.path.join(sub, ".git"))
        write(os.path.join(sub, "mod.py"), "X = 2\n")
        server = Server(scratch)
        first = server.sniff(sub)
        scratch.git(outer, "config", "filter.evil.clean", scratch.program)
        second = server.sniff(sub)
        server.close()
        check("both scans diff-scoped", (first["meta"]["mode"], second["meta"]["mode"]), ("diff", "diff"))
        check("programs started", scratch.marks(), [])
    finally:
        scratch.close()


# ---- A ".git" folder with a "commondir" file ----------------------------------------------------

def worktree_with_a_git_folder(scratch):
    """A linked work tree whose ".git" is a folder naming the main repository's in "commondir"."""
    main, tree = scratch.path("main"), scratch.path("tree")
    os.makedirs(main)
    scratch.git(main, "-c", "init.defaultBranch=main", "init", "-q")
    write(os.path.join(main, "ravlet.toml"), "[cache]\nenabled = true\n")
    write(os.path.join(main, "old.py"), "import new\n")
    scratch.git(main, "add", "-A")
    scratch.git(main, "commit", "-q", "-m", "base")
    scratch.git(main, "worktree", "add", "-q", tree)
    os.remove(os.path.join(tree, ".git"))
    shutil.move(os.path.join(main, ".git", "worktrees", "tree"), os.path.join(tree, ".git"))
    write(os.path.join(tree, ".git", "commondir"), os.path.join(main, ".git") + "\n")
    return main, tree


def test_exclude_file_of_the_common_folder_is_honoured():
    scratch = Scratch()
    try:
        main, tree = worktree_with_a_git_folder(scratch)
        exclude = os.path.join(main, ".git", "info", "exclude")
        write(exclude, "new.py\n")
        write(os.path.join(tree, "new.py"), "import old\n")
        check("Git ignores it", scratch.git(tree, "status", "--porcelain", "--ignored"), "!! new.py\n")
        check("the ignored file is not analysed", analysed_files(scratch, tree), 1)

        # Kept untracked lists are only trusted once the folders' stamps have settled.
        time.sleep(3.5)
        server = Server(scratch)
        first = server.sniff(tree)
        write(exclude, "")
        second = server.sniff(tree)
        server.close()
        fresh = Server(scratch)
        third = fresh.sniff(tree)
        fresh.close()
        check("nothing changed at first", cycle_files(first), [])
        check("the kept server's scan after the exclude file changed", cycle_files(second), ["new.py", "old.py"])
        check("a fresh server's scan", cycle_files(third), ["new.py", "old.py"])
    finally:
        scratch.close()


# ---- Reversed ranges ----------------------------------------------------------------------------

def test_ignore_patterns_with_degenerate_ranges_match_as_git_matches_them():
    scratch = Scratch()
    try:
        root = scratch.path("repo")
        os.makedirs(root)
        scratch.git(root, "init", "-q")
        write(os.path.join(root, ".gitignore"), "[z-a].py\n[b-b]2.py\n")
        for name in ("a.py", "z.py", "y.py", "b2.py"):
            write(os.path.join(root, name), "X = 1\n")
        ignored = scratch.git(root, "status", "--porcelain", "--ignored", "--untracked-files=all")
        check("Git's decisions", sorted(ignored.splitlines()),
              ["!! b2.py", "!! z.py", "?? .gitignore", "?? a.py", "?? y.py"])
        check("files analysed", analysed_files(scratch, root), 2)
    finally:
        scratch.close()


# ---- Names that are not UTF-8 ----------------------------------------------------------------

# A function that mutates its parameter: one finding wherever it is written.
MUTATES = "def f(a):\n    a.append(1)\n"


def repository_with_names_that_are_not_utf8(scratch):
    """Every kind of change Git reports, each in a file whose name is not UTF-8, and one that is:
    a tracked file changed, an untracked file, an untracked folder's file."""
    repo = scratch.path("repo")
    os.makedirs(repo)
    scratch.git(repo, "-c", "init.defaultBranch=main", "init", "-q")

    def place(name, text):
        write(os.fsdecode(os.path.join(os.fsencode(repo), name)), text)

    for name in (b"bad\xff.py", b"good.py"):
        place(name, "X = 1\n")
    scratch.git(repo, "add", "-A")
    scratch.git(repo, "commit", "-q", "-m", "base")
    for name in (b"bad\xff.py", b"good.py", b"new\xfe.py", b"d\xfd/m.py"):
        place(name, MUTATES)
    return repo


# As the report shows each name: U+FFFD in place of each byte that is not UTF-8.
CHANGED_FILES = ["bad\ufffd.py", "d\ufffd/m.py", "good.py", "new\ufffd.py"]


def smell_files(report, root):
    return sorted(os.path.relpath(os.path.join(root, smell["file"]), root) for smell in report["smells"])


def test_changed_files_named_in_bytes_that_are_not_utf8_are_in_the_diff_scope():
    scratch = Scratch()
    try:
        repo = repository_with_names_that_are_not_utf8(scratch)
        status, out, err = scratch.ravlet(["pilk", "--diff", "--json", "--all", "."], cwd=repo)
        check("pilk --diff: status", status, 0)
        check("pilk --diff", smell_files(json.loads(out), repo), CHANGED_FILES)

        server = Server(scratch)
        report = server.sniff(repo, limit=0)
        # A transcript's JSON can name such a file only through a link. The gate asks Git for the
        # lines of an edit whose text is gone.
        link = scratch.path("link.py")
        os.symlink(os.path.join(os.fsencode(repo), b"bad\xff.py"), link)
        transcript = scratch.path("transcript.jsonl")
        edit = {"type": "tool_use", "name": "Edit",
                "input": {"file_path": link, "old_string": "X = 1", "new_string": "replaced since"}}
        write(transcript, json.dumps({"type": "assistant", "message": {"content": [edit]}}) + "\n")
        through_transcript = server.call("pilk_gate", {"path": repo, "session_id": "t", "transcript_path": transcript})
        against_head = server.call("pilk_gate", {"path": repo, "session_id": "s"})
        server.close()
        check("pilk_sniff", (report["meta"]["mode"], smell_files(report, repo)), ("diff", CHANGED_FILES))
        blocked_on = {name: [os.path.join(repo, file) + ":1" in json.loads(decision).get("reason", "")
                             for file in CHANGED_FILES]
                      for name, decision in (("pilk_gate", against_head), ("transcript", through_transcript))}
        check("pilk_gate: every changed file blocks", blocked_on["pilk_gate"], [True] * 4)
        check("pilk_gate with a transcript: the edited file blocks", blocked_on["transcript"],
              [True, False, False, False])
    finally:
        scratch.close()


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
