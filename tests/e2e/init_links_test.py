#!/usr/bin/env python3
"""`ravlet init` against repositories and homes that hold symbolic links, JSON that is not strict,
private files and files of other users, names that are not UTF-8 and files of the user's own next to
the ones it edits. Every case runs the binary in a fresh home and clone."""
import itertools
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
from case_runner import check, run_script, write  # noqa: E402

BINARY = ""


def link(path, target):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(target, path)


def snapshot(root):
    """Every entry below `root`: file bytes, link targets, folders and other kinds, by relative path."""
    entries = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                entries[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[relative] = ("folder",)
            elif not os.path.isfile(path):
                entries[relative] = ("special",)  # a named pipe would block a read
            else:
                with open(path, "rb") as handle:
                    entries[relative] = ("file", handle.read())
    return entries


def init(args, cwd, home):
    env = {key: value for key, value in os.environ.items() if not key.startswith("RAVLET_")}
    env.update(HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    done = subprocess.run([BINARY, "init", *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    # A byte that is not UTF-8 stays apart from the U+FFFD that should stand in its place.
    return done.returncode, done.stderr.decode("utf-8", "surrogateescape")


class Scratch:
    """A home holding the user's agent files, and a clone at ~/src/project."""

    def __init__(self, folder):
        self.home = os.path.realpath(folder)
        self.repo = os.path.join(self.home, "src", "project")
        os.makedirs(os.path.join(self.repo, ".git"))
        write(os.path.join(self.home, ".claude", "settings.json"), '{"theme": "mine"}')
        write(os.path.join(self.home, ".claude.json"), '{"token": "secret"}')
        write(os.path.join(self.home, ".codex", "config.toml"), '# mine\nmodel = "x"\n')
        write(os.path.join(self.home, ".ssh", "id_ed25519"), "PRIVATE KEY\n")
        for agent in (".cursor", ".cline", ".pi"):
            os.makedirs(os.path.join(self.home, agent))


def test_links_in_a_repository_stop_the_install_before_anything_is_written():
    # agent, extra flags, link in the clone, its target, the path named first and the link on its way
    cases = [
        ("claude-code", ["--gate"], ".claude", "../../.claude", ".claude/skills/ravlet", ".claude"),
        ("cursor", [], ".cursor", "../../.cursor", ".cursor/mcp.json", ".cursor"),
        ("codex", [], ".codex", "../../.codex", ".codex/config.toml", ".codex"),
        ("cline", [], ".cline", "../../.cline", ".cline/mcp.json", ".cline"),
        ("pi", [], ".pi", "../../.pi", ".pi/mcp.json", ".pi"),
        ("claude-code", [], ".mcp.json", "../../.claude.json", ".mcp.json", ".mcp.json"),
        ("codex", [], ".codex/config.toml", "{home}/.codex/config.toml", ".codex/config.toml", ".codex/config.toml"),
        ("claude-code", [], ".gitignore", "../../.ssh/id_ed25519", ".gitignore", ".gitignore"),
        ("claude-code", ["--gate"], ".claude/settings.json", "../../../.claude/settings.json",
         ".claude/settings.json", ".claude/settings.json"),
        ("pi", [], ".pi/skills/ravlet/SKILL.md", "../../../../../.bashrc", ".pi/skills/ravlet/SKILL.md",
         ".pi/skills/ravlet/SKILL.md"),
        ("cursor", [], ".ravlet", "../../.cache", ".ravlet", ".ravlet"),
    ]
    for agent, flags, name, target, written, linked in cases:
        with tempfile.TemporaryDirectory() as folder:
            scratch = Scratch(folder)
            link(os.path.join(scratch.repo, name), target.format(home=scratch.home))
            before = snapshot(scratch.home)
            status, stderr = init(["--agent", agent, "--yes", *flags], scratch.repo, scratch.home)
            path, via = os.path.join(scratch.repo, written), os.path.join(scratch.repo, linked)
            reason = f"{path}: it is a symbolic link" if path == via else f"{path} through the symbolic link {via}"
            check(f"{agent} with {name}: refused", (status, stderr), (1, f"Error: refusing to write {reason}\n"))
            check(f"{agent} with {name}: nothing written, here or in the home", snapshot(scratch.home), before)


def test_a_global_install_writes_through_dotfile_links():
    # agent, extra flags, links in the home as (path, target), and what each final file must then hold
    cases = [
        ("claude-code", ["--gate"],
         [(".claude.json", "dotfiles/claude.json"), (".claude/settings.json", "../dotfiles/settings.json")],
         {"dotfiles/claude.json": '"mcpServers"', "dotfiles/settings.json": '"pilk_gate"'}),
        ("codex", [], [(".codex/config.toml", "{home}/dotfiles/codex.toml")],
         {"dotfiles/codex.toml": "[mcp_servers.ravlet]"}),
        # A link to a link: the file at the end of the chain is the one rewritten.
        ("cursor", [], [(".cursor/mcp.json", "../dotfiles/cursor-link.json"),
                        ("dotfiles/cursor-link.json", "cursor.json")],
         {"dotfiles/cursor.json": '"mcpServers"'}),
    ]
    for agent, flags, links, holds in cases:
        with tempfile.TemporaryDirectory() as folder:
            home = os.path.realpath(folder)
            outside = os.path.join(home, "elsewhere")
            os.makedirs(outside)
            for kept in holds:
                write(os.path.join(home, kept), '{"mine": 1}' if kept.endswith(".json") else "# mine\n")
            for path, target in links:
                link(os.path.join(home, path), target.format(home=home))
            status, stderr = init(["--agent", agent, "--yes", *flags], outside, home)
            check(f"global {agent}: status", (status, stderr.startswith("warning: ")), (0, True))
            for path, target in links:
                where = os.path.join(home, path)
                check(f"global {agent}: {path} still links", os.path.islink(where) and os.readlink(where),
                      target.format(home=home))
            for kept, wanted in holds.items():
                with open(os.path.join(home, kept)) as handle:
                    text = handle.read()
                check(f"global {agent}: {kept} edited, its own entry kept",
                      (wanted in text, "mine" in text), (True, True))
            leftovers = [name for name in snapshot(home) if ".tmp" in name]
            check(f"global {agent}: no temporary file left", leftovers, [])


def test_agent_json_that_is_not_strict_json_is_refused_unchanged():
    deep = "[" * 100_000 + "]" * 100_000
    deep_error = "Error: reading {path}\n\nCaused by:\n    JSON nested 128 or more levels deep\n"
    # The JSON library's parser stops at a NUL byte as at the end of the text: what follows it
    # would be dropped from the file written back.
    nul_tail = '{"mcpServers": {}}\0{"keep-me": 1}'
    nul_error = ("Error: parsing {path} \u2014 refusing to modify an unparseable config (JSONC comments are not supported; "
                 "register ravlet manually)\n\nCaused by:\n    parse error at line 1, column {column}: syntax error while "
                 "parsing value - NUL byte after the value; expected end of input\n")
    cases = [
        ("claude-code", [], ".mcp.json", deep, deep_error),
        ("opencode", [], "opencode.jsonc", deep, deep_error),
        ("claude-code", ["--gate"], ".claude/settings.json", deep, deep_error),
        ("claude-code", [], ".mcp.json", nul_tail, nul_error),
        ("claude-code", ["--gate"], ".claude/settings.json", nul_tail.replace("mcpServers", "hooks"), nul_error),
    ]
    for agent, flags, name, content, error in cases:
        with tempfile.TemporaryDirectory() as folder:
            scratch = Scratch(folder)
            path = os.path.join(scratch.repo, name)
            write(path, content)
            status, stderr = init(["--agent", agent, "--yes", *flags], scratch.repo, scratch.home)
            column = content.find("\0") + 1
            check(f"{name} {content[:10]!r}: refused", (status, stderr), (1, error.format(path=path, column=column)))
            with open(path) as handle:
                check(f"{name} {content[:10]!r}: unchanged", handle.read() == content, True)


def test_edited_files_keep_their_modes_and_owners():
    # where init runs, agent, extra flags, the file below the home, what it holds first (None: it is
    # not there), its mode then, and its mode once init has rewritten it
    cases = [
        ("home", "claude-code", ["--gate"], ".claude.json", '{"token": "secret"}', 0o600, 0o600),
        ("home", "claude-code", ["--gate"], ".claude/settings.json", '{"theme": "mine"}', 0o600, 0o600),
        ("home", "codex", [], ".codex/config.toml", '# mine\nmodel = "x"\n', 0o600, 0o600),
        ("clone", "claude-code", [], "src/project/.mcp.json", '{"mcpServers": {}}', 0o600, 0o600),
        ("clone", "claude-code", ["--gate"], "src/project/.claude/settings.json", '{"theme": "mine"}', 0o600, 0o600),
        ("clone", "codex", [], "src/project/.codex/config.toml", '# mine\n', 0o600, 0o600),
        ("clone", "claude-code", [], "src/project/.gitignore", "*.pyc\n", 0o640, 0o640),
        # A file that init creates gets the usual mode.
        ("clone", "claude-code", [], "src/project/.mcp.json", None, None, 0o644),
    ]
    # Run with sudo, init must leave the user's files the user's: as root, each file first belongs
    # to another user and group (nobody's, or ids that name no one), and still does afterwards.
    owners = [(65534, 65534), (4242, 4343)] if os.geteuid() == 0 else []
    if not owners:
        print("owners not checked: only root can give a file to another user")
    old_umask = os.umask(0o022)
    try:
        for (place, agent, flags, name, content, mode, wanted), owner in itertools.product(cases, [None, *owners]):
            if owner and content is None:
                continue
            with tempfile.TemporaryDirectory() as folder:
                scratch = Scratch(folder)
                path = os.path.join(scratch.home, name)
                if content is not None:
                    write(path, content)
                    os.chmod(path, mode)
                if owner:
                    os.chown(path, *owner)
                cwd = scratch.repo if place == "clone" else os.path.join(scratch.home, "elsewhere")
                os.makedirs(cwd, exist_ok=True)
                status, stderr = init(["--agent", agent, "--yes", *flags], cwd, scratch.home)
                label = f"{agent} {name} owned by {owner or 'this user'}"
                check(f"{label}: status ({stderr.strip()})", status, 0)
                with open(path) as handle:
                    check(f"{label}: edited", handle.read() != content, True)
                info = os.stat(path)
                check(f"{label}: mode", oct(info.st_mode & 0o7777), oct(wanted))
                if owner:
                    check(f"{label}: owner and group", (info.st_uid, info.st_gid), owner)
    finally:
        os.umask(old_umask)


def test_a_custom_skill_whose_skill_file_is_not_a_file_is_refused():
    # what stands at skills/ravlet/SKILL.md, and how the refusal names it
    cases = [
        (lambda path: os.symlink("../../README.md", path), "symbolic link"),
        (lambda path: os.symlink("missing.md", path), "symbolic link"),
        (os.mkfifo, "named pipe"),
        (os.mkdir, "directory"),
    ]
    for make, kind in cases:
        for agent, is_global in (("claude-code", False), ("pi", True)):
            with tempfile.TemporaryDirectory() as folder:
                scratch = Scratch(folder)
                base = scratch.home if is_global else scratch.repo
                write(os.path.join(scratch.repo, "README.md"), "# not a skill\n")
                source = os.path.join(base, "skills", "ravlet")
                write(os.path.join(source, "extra.md"), "more\n")
                make(os.path.join(source, "SKILL.md"))
                cwd = os.path.join(scratch.home, "elsewhere") if is_global else scratch.repo
                os.makedirs(cwd, exist_ok=True)
                before = snapshot(scratch.repo)
                status, stderr = init(["--agent", agent, "--yes"], cwd, scratch.home)
                name = f"{agent}{' global' if is_global else ''} with a {kind} SKILL.md"
                check(f"{name}: refused", (status, (stderr.splitlines() or [""])[-1]),
                      (1, f"Error: refusing to copy the skill from {source}: {source}/SKILL.md is not a regular file "
                          f"({kind})"))
                skill_dir = os.path.join(base, ".pi/agent/skills/ravlet" if is_global else ".claude/skills/ravlet")
                check(f"{name}: no skill copied", os.path.exists(skill_dir) and sorted(os.listdir(skill_dir)), False)
                if not is_global:
                    check(f"{name}: nothing written", snapshot(scratch.repo), before)


def test_messages_show_a_folder_name_that_is_not_utf8_with_replacement_characters():
    # file in the repository, its content (None: a folder), agent, and the error after the path
    cases = [
        (".gitignore", b"dist\n\xff\n", "claude-code", "{}/.gitignore is not valid UTF-8"),
        (".gitignore", None, "claude-code", "reading {}/.gitignore\n\nCaused by:\n    Is a directory (os error 21)"),
        (".mcp.json", b'{"a": "\xff"}', "claude-code",
         "reading {}/.mcp.json\n\nCaused by:\n    file contents are not valid UTF-8"),
        (".codex/config.toml", b"a = '\xff'\n", "codex",
         "reading {}/.codex/config.toml\n\nCaused by:\n    {}/.codex/config.toml is not valid UTF-8"),
    ]
    for name, content, agent, message in cases:
        with tempfile.TemporaryDirectory() as folder:
            scratch = Scratch(folder)
            repo = os.path.join(os.fsencode(scratch.repo), b"caf\xe9")
            os.makedirs(os.path.join(repo, b".git"))
            path = os.path.join(repo, os.fsencode(name))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if content is None:
                os.mkdir(path)
            else:
                with open(path, "wb") as handle:
                    handle.write(content)
            status, stderr = init(["--agent", agent, "--yes"], repo, scratch.home)
            shown = repo.decode("utf-8", "replace")
            check(f"{name} in a folder not named in UTF-8", (status, stderr),
                  (1, "Error: " + message.format(shown, shown) + "\n"))


def test_files_of_the_user_beside_the_edited_ones_stay():
    with tempfile.TemporaryDirectory() as folder:
        scratch = Scratch(folder)
        own = [".gitignore.tmp", ".mcp.json.tmp", ".mcp.json.tmp.1", "ravlet.toml.tmp", ".claude/settings.json.tmp",
               ".claude/skills/ravlet/SKILL.md.tmp"]
        for name in own:
            write(os.path.join(scratch.repo, name), f"mine: {name}\n")
        os.symlink(os.path.join(scratch.home, ".claude.json"), os.path.join(scratch.repo, ".gitignore.tmp.1"))
        before = snapshot(scratch.home)
        status, _ = init(["--agent", "claude-code", "--gate", "--yes"], scratch.repo, scratch.home)
        check("install status", status, 0)
        after = snapshot(scratch.repo)
        for name in own:
            check(f"{name} kept", after.get(name), ("file", f"mine: {name}\n".encode()))
        check("a link at a temporary name is left alone", after.get(".gitignore.tmp.1"),
              ("link", os.path.join(scratch.home, ".claude.json")))
        check("the home is untouched", {k: v for k, v in snapshot(scratch.home).items() if not k.startswith("src")},
              {k: v for k, v in before.items() if not k.startswith("src")})
        written = sorted(name for name in after if name not in own and name != ".gitignore.tmp.1"
                         and not name.startswith(".git/") and after[name][0] == "file")
        check("only the installed files are new", written,
              [".claude/settings.json", ".claude/skills/ravlet/SKILL.md", ".gitignore", ".mcp.json",
               ".ravlet/.gitignore", "ravlet.toml"])


if __name__ == "__main__":
    sys.exit(run_script(globals(), "binary"))
