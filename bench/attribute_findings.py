#!/usr/bin/env python3
"""Attributes every difference between two `ravlet pilk <root> --json --all` reports of one tree.

    bench/attribute_findings.py BEFORE.json AFTER.json ROOT

The mends of findings on real code below explain the differences this script accepts; anything
else is printed as unexplained and the exit status is 1.

  dotted   after `import a.b`, a use of `a.b.f` counts f as used from a.b (dead code)
  paths    a use of `m.sub.f`, where m is bound to a module by any import and m.sub is a
           submodule, counts f as used from m.sub (dead code)
  minmax   min and max walk their argument only with exactly one positional argument
           (repeated_iteration)
  ends     a token clone's copy ends on the last line holding its code; a last token that opens a
           block counts only for the line it starts on (duplication end rows)
  guard    an import under the module's `if __name__ == "__main__":` closes no import cycle
  quoted   a type written as a string (an annotation, cast's type, a TypeVar's bound or
           constraints) uses the names it spells (dead code gone)
  spelled  a string literal that spells `module.symbol` (or a path into the symbol) keeps the
           symbol (dead code gone)
  loaded   a string literal that spells a module's name, other than a getLogger argument, makes
           the module's names at most Medium (dead code High to Medium)
  whole    a module held as a value, by its bound name or by a dotted path through a binding
           (an argument, an element, a value stored or returned), or whose `__dict__` is read,
           makes its names at most Medium (dead code High to Medium)
  own      a module that reads its own namespace whole (`globals()` anywhere, `vars()` or
           `locals()` outside functions and classes: their values, items or keys, a key it does
           not spell, iterated, handed on) makes its names at most Medium (dead code High to
           Medium); a write, a membership test and a key it spells (`globals()["name"]`) do not
  group    a string that names an entry-point group (`iter_entry_points(...)`, `group=` of
           `entry_points`, `select` or `iter_entry_points`, also through a module constant handed
           there) loads no module: its names are High again (dead code Medium to High)
  outside  a method of a class with a base the tree does not define is not an unused method
  reexport an import that another module imports from the importing module is not unused
  inherited  a method read on a name typed with a subclass that does not define it is used
  scoped   a name is typed by the function that reads it (else the functions around it, else the
           module), not by one typing for the whole file: a method read where the two disagree
           and the new one uses it is used
  path     a base spelled from an import of an outside module (`collections.abc.Set`) is no
           class of the tree of the same last name: the class derives from outside
           (these five in bench/member_evidence.py)
  subpackage  a pyproject.toml, setup.py or setup.cfg in a package whose parent folder is a
           package too marks no project: the modules below it are named from the folders above
           (import edges, cycles, dead code and module smells of the files below it)
  import   a namespace handed to `__import__` or `importlib.__import__` is not read whole: the
           module's names are High again where nothing else reads it whole (dead code Medium to
           High)
  alias    a string in a module- or class-level type alias (a typing generic or an alias of the
           file subscripted, `TypeAlias`, `NewType`'s type, inside a `TypeVar`'s bound or
           constraints) names its types (dead code gone)

Each attribution is checked against the scanned source with Python's own parser, so that a
difference is explained only where the source shows the case: a plain dotted import and the
spelled-out use, a module binding and a path from it through submodules, a two-value min or max on the iterated name, a block statement that starts on
the new end row and ends on the old one, a main-guard import of another member of the cycle, a
type string of the symbol's file naming it, a string constant outside tests spelling the path, a
module binding or path held whole. The meta must be the same but for the totals, which must
match the lists.
"""
import ast
import json
import os
import re
import sys
from collections import Counter, defaultdict

import member_evidence
from member_evidence import dotted

PILLARS = ("cycles", "dead_code", "boundaries", "duplication", "smells")
TOTALS = {"cycles": "cycles_total", "dead_code": "dead_code_total", "boundaries": "boundaries_total",
          "duplication": "duplication_total", "smells": "smells_total"}
BLOCKS = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.If, ast.For, ast.AsyncFor, ast.While,
          ast.Try, ast.With, ast.AsyncWith) + ((ast.TryStar,) if hasattr(ast, "TryStar") else ())
BLOCK_WORDS = ("def ", "async ", "class ", "if ", "for ", "while ", "try:", "with ")
ITERATING_FUNCTIONS = {"sorted", "list", "any", "all", "sum", "min", "max", "set"}
ITERATING_METHODS = {"copy", "count", "index"}


class Sources:
    """Texts and syntax trees of the scanned files, read once."""

    def __init__(self):
        self.texts = {}
        self.trees = {}

    def text(self, path):
        if path not in self.texts:
            try:
                with open(path, "rb") as handle:
                    self.texts[path] = handle.read().decode("utf-8", "replace")
            except OSError:
                self.texts[path] = ""
        return self.texts[path]

    def tree(self, path):
        if path not in self.trees:
            try:
                self.trees[path] = ast.parse(self.text(path))
            except (SyntaxError, ValueError):
                self.trees[path] = None
        return self.trees[path]


def python_files(root):
    for folder, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            if name.endswith((".py", ".pyi")):
                yield os.path.join(folder, name)


# ---------------------------------------------------------------- dotted: dead code

def plain_dotted_imports(tree):
    """Modules of `import a.b` (no alias) anywhere in the file."""
    found = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for alias in node.names:
                if alias.asname is None and "." in alias.name:
                    found.add(alias.name)
    return found


def dotted_evidence(removed, root, sources):
    """For each removed (module, symbol): a file that imports the module plainly and spells module.symbol."""
    wanted = defaultdict(set)
    for finding in removed:
        wanted[finding["module"]].add(finding["symbol"])
    evidence = {}
    for path in python_files(root):
        text = sources.text(path)
        modules = [module for module in wanted if module + "." in text]
        if not modules:
            continue
        tree = sources.tree(path)
        imported = plain_dotted_imports(tree) if tree is not None else set()
        for module in modules:
            if module not in imported:
                continue
            for symbol in wanted[module]:
                if (module, symbol) in evidence:
                    continue
                if re.search(r"(?<![\w.])" + re.escape(module) + r"\s*\.\s*" + re.escape(symbol) + r"\b", text):
                    evidence[(module, symbol)] = path
    return evidence


# ---------------------------------------------------------------- paths: dead code

IGNORED_FOLDERS = {"docs", "docs_src", "examples", "example", "tests", "test"}


def is_ignored_reader(path, root):
    """Files whose uses keep nothing alive: tests, documentation and examples."""
    parts = os.path.relpath(path, root).split(os.sep)
    name = parts[-1]
    return (bool(IGNORED_FOLDERS & set(parts[:-1])) or name == "conftest.py" or name.startswith("test_")
            or name.endswith("_test.py"))


def module_root(finding):
    """The folder the finding's module name is spelled from, or None."""
    parts = finding["module"].split(".")
    stem = os.path.splitext(finding["file"])[0]
    folders = stem.split(os.sep)
    if folders[-1] == "__init__":
        folders = folders[:-1]
    if folders[-len(parts):] != parts:
        return None
    return os.sep.join(folders[:-len(parts)])


def module_of(path, root):
    """The module name of a file under `root`, and whether it is a package's init file."""
    stem = os.path.splitext(os.path.relpath(path, root))[0].split(os.sep)
    is_package = stem[-1] == "__init__"
    return ".".join(stem[:-1] if is_package else stem), is_package


def module_bindings(tree, module_name, is_package):
    """Name -> the modules an import may bind it to; names the module also defines or assigns at
    its top level are left out, since where they are read they may hold something else."""
    bindings = defaultdict(set)
    rebound = set()
    stack = list(tree.body)
    while stack:
        node = stack.pop()
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            rebound.add(node.name)
        elif isinstance(node, (ast.Assign, ast.AnnAssign)):
            for target in node.targets if isinstance(node, ast.Assign) else [node.target]:
                rebound.update(n.id for n in ast.walk(target) if isinstance(n, ast.Name))
        if not isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.Lambda)):
            stack.extend(ast.iter_child_nodes(node))
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for alias in node.names:
                if alias.asname:
                    bindings[alias.asname].add(alias.name)
                else:
                    head = alias.name.partition(".")[0]
                    bindings[head].add(head)
        elif isinstance(node, ast.ImportFrom):
            base = from_import_base(node, module_name, is_package)
            for alias in node.names:
                if alias.name != "*":
                    bindings[alias.asname or alias.name].add((base + "." if base else "") + alias.name)
    return {name: modules for name, modules in bindings.items() if name not in rebound}


def is_package_folder(module, finding_module, finding_file):
    """Whether `module`, a dotted prefix of the finding's module, is a package with an init file."""
    levels = finding_module.count(".") - module.count(".")
    folder = os.path.dirname(finding_file)
    if os.path.basename(finding_file) != "__init__.py":
        levels -= 1
    for _ in range(levels):
        folder = os.path.dirname(folder)
    return os.path.isfile(os.path.join(folder, "__init__.py"))


def path_evidence(removed, root, sources):
    """For each removed (module, symbol): a file outside tests that binds a name to a module and
    reads symbol through a path from it that spells the finding's module."""
    wanted = defaultdict(list)
    for finding in removed:
        wanted[finding["symbol"]].append(finding)
    evidence = {}
    for path in python_files(root):
        if is_ignored_reader(path, root):
            continue
        text = sources.text(path)
        symbols = [symbol for symbol in wanted if symbol in text]
        if not symbols:
            continue
        tree = sources.tree(path)
        if tree is None:
            continue
        bindings = None
        for node in ast.walk(tree):
            if not isinstance(node, ast.Attribute) or node.attr not in symbols:
                continue
            spelled = dotted(node.value)
            if spelled is None or "." not in spelled:
                continue
            head, _, rest = spelled.partition(".")
            for finding in wanted[node.attr]:
                key = (finding["module"], finding["symbol"])
                base = module_root(finding)
                if key in evidence or base is None:
                    continue
                if bindings is None:
                    bindings = module_bindings(tree, *module_of(path, base))
                for module in bindings.get(head, ()):
                    if module + "." + rest == finding["module"] and is_package_folder(module, finding["module"],
                                                                                    finding["file"]):
                        evidence[key] = path
    return evidence


# ---------------------------------------------------------------- minmax: repeated iteration

def body_nodes(function):
    """The function's own nodes: nested functions, lambdas and classes are left out."""
    stack = list(function.body) + list(function.args.defaults) + list(function.args.kw_defaults or [])
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda, ast.ClassDef)):
            continue
        stack.extend(ast.iter_child_nodes(node))


def iteration_receiver(call):
    """(receiver, is a min or max that compares values) under the rule before the mend."""
    function = call.func
    if isinstance(function, ast.Name) and function.id in ITERATING_FUNCTIONS:
        receiver = next((text for text in map(dotted, call.args) if text is not None), None)
        return receiver, function.id in ("min", "max") and len(call.args) != 1
    if isinstance(function, ast.Attribute) and function.attr in ITERATING_METHODS:
        return dotted(function.value), False
    return None, False


def minmax_evidence(finding, root, sources):
    """A min or max of two or more values in the function, on a name iterated at the finding's line."""
    tree = sources.tree(finding["file"])
    if tree is None:
        return False
    line = finding["line"]
    for function in ast.walk(tree):
        if not isinstance(function, (ast.FunctionDef, ast.AsyncFunctionDef)) or function.name != finding["symbol"]:
            continue
        if not function.lineno <= line <= function.end_lineno:
            continue
        at_line, comparing = set(), set()
        for node in body_nodes(function):
            if not isinstance(node, ast.Call):
                continue
            receiver, compares = iteration_receiver(node)
            if receiver is None:
                continue
            if node.lineno == line:
                at_line.add(receiver)
            if compares:
                comparing.add(receiver)
        if at_line & comparing:
            return True
    return False


# ---------------------------------------------------------------- ends: clone end rows

def ends_evidence(path, new_end, old_end, sources):
    """How the source shows a block that starts on the new end row and reaches the old one."""
    lines = sources.text(path).split("\n")
    tree = sources.tree(path)
    if tree is not None:
        for node in ast.walk(tree):
            if not isinstance(node, BLOCKS) or node.lineno != new_end or node.end_lineno > old_end:
                continue
            if node.end_lineno == old_end:
                return "block"
            # The grammar's block also takes the comments that close it; Python's tree does not.
            if all(line.strip() == "" or line.lstrip().startswith("#") for line in lines[node.end_lineno:old_end]):
                return "block closed by comments"
        return None
    if 0 < new_end <= len(lines) and lines[new_end - 1].lstrip().startswith(BLOCK_WORDS):
        return "keyword, no syntax tree"
    return None


def group_key(group):
    return (group["token_length"], group.get("hint"), tuple((o["file"], o["start_row"]) for o in group["occurrences"]))


# ---------------------------------------------------------------- guard: cycles

def main_guard_imports(tree):
    """Import nodes under a module-level `if __name__ == "__main__":` body, outside functions and classes."""
    def is_guard(test):
        if not (isinstance(test, ast.Compare) and len(test.ops) == 1 and isinstance(test.ops[0], ast.Eq)):
            return False
        sides = [test.left, test.comparators[0]]
        names = [s for s in sides if isinstance(s, ast.Name) and s.id == "__name__"]
        mains = [s for s in sides if isinstance(s, ast.Constant) and s.value == "__main__"]
        return len(names) == 1 and len(mains) == 1

    found = []

    def walk(statements, guarded):
        for statement in statements:
            if isinstance(statement, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                continue
            if isinstance(statement, (ast.Import, ast.ImportFrom)):
                if guarded:
                    found.append(statement)
                continue
            if isinstance(statement, ast.If):
                walk(statement.body, guarded or is_guard(statement.test))
                walk(statement.orelse, guarded)
                continue
            for field in ("body", "orelse", "finalbody"):
                walk(getattr(statement, field, None) or [], guarded)
            for holder in (getattr(statement, "handlers", None) or []) + (getattr(statement, "cases", None) or []):
                walk(holder.body, guarded)

    walk(tree.body, False)
    return found


def from_import_base(node, module_name, is_package):
    """The absolute module of `from X import ...`."""
    base = node.module or ""
    if node.level:
        package = module_name if is_package else module_name.rpartition(".")[0]
        for _ in range(node.level - 1):
            package = package.rpartition(".")[0]
        base = package + ("." + base if base else "")
    return base


def imported_modules(node, module_name, is_package):
    """Every module name the import may reach: the module and each module.name."""
    if isinstance(node, ast.Import):
        return {alias.name for alias in node.names}
    base = from_import_base(node, module_name, is_package)
    return {base} | {base + "." + alias.name for alias in node.names}


def guard_evidence(cycle, sources):
    """A member file whose main-guard import reaches another member."""
    members = set(cycle["modules"])
    files = {edge["from_module"]: edge["file"] for edge in cycle["edges"]}
    for module, path in files.items():
        tree = sources.tree(path)
        if tree is None:
            continue
        is_package = os.path.basename(path) in ("__init__.py", "__init__.pyi")
        for node in main_guard_imports(tree):
            if imported_modules(node, module, is_package) & (members - {module} if len(members) > 1 else members):
                return True
    return False


# ---------------------------------------------------------------- strings and whole modules: dead code

NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
DOTTED = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)+")


def last_segment(node):
    text = dotted(node)
    return None if text is None else text.rpartition(".")[2]


def type_strings(tree):
    """The str constants the file writes as types: inside annotations (not the values of
    Literal, not Annotated's metadata), cast's first argument, a TypeVar's bound or constraints."""
    found = []

    def collect(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            found.append(node.value)
            return
        if isinstance(node, ast.Subscript):
            head = last_segment(node.value)
            if head == "Literal":
                return
            elements = node.slice.elts if isinstance(node.slice, ast.Tuple) else [node.slice]
            if head == "Annotated":
                elements = elements[:1]
            for element in elements:
                collect(element)
            return
        if isinstance(node, ast.Call):
            return
        for child in ast.iter_child_nodes(node):
            collect(child)

    for node in ast.walk(tree):
        if isinstance(node, ast.arg) and node.annotation is not None:
            collect(node.annotation)
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and node.returns is not None:
            collect(node.returns)
        elif isinstance(node, ast.AnnAssign):
            collect(node.annotation)
        elif isinstance(node, ast.Call):
            callee = last_segment(node.func)
            strings = []
            if callee == "cast":
                strings = node.args[:1]
            elif callee == "TypeVar":
                strings = node.args[1:] + [k.value for k in node.keywords if k.arg == "bound"]
            found.extend(n.value for n in strings if isinstance(n, ast.Constant) and isinstance(n.value, str))
    return found


def quoted_evidence(finding, sources):
    """A type string of the symbol's own file that names the symbol."""
    tree = sources.tree(finding["file"])
    if tree is None:
        return False
    return any(finding["symbol"] in NAME.findall(text) for text in type_strings(tree))


def project_dotted_strings(root, sources):
    """Every string constant outside tests, documentation and examples spelled as a dotted path,
    with a flag: only ever a getLogger argument."""
    found = {}
    for path in python_files(root):
        if is_ignored_reader(path, root):
            continue
        if not DOTTED.search(sources.text(path)):
            continue
        tree = sources.tree(path)
        if tree is None:
            continue
        logger_names = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.Call) and last_segment(node.func) == "getLogger":
                logger_names.update(id(a) for a in node.args)
        for node in ast.walk(tree):
            if isinstance(node, ast.Constant) and isinstance(node.value, str) and DOTTED.fullmatch(node.value):
                only_logger = id(node) in logger_names
                found[node.value] = found.get(node.value, True) and only_logger
    return found


def spelled_evidence(finding, strings):
    path = finding["module"] + "." + finding["symbol"]
    return next((text for text in strings if text == path or text.startswith(path + ".")), None)


def loaded_evidence(finding, strings):
    return finding["module"] in strings and not strings[finding["module"]]


def held_whole(node, parents):
    """Whether the name or path at `node` is kept or handed on whole, or its namespace read."""
    parent = parents.get(id(node))
    if isinstance(parent, ast.Attribute):
        return parent.attr == "__dict__"
    if isinstance(parent, ast.Call):
        return node is not parent.func
    return isinstance(parent, (ast.keyword, ast.Return, ast.Yield, ast.List, ast.Tuple, ast.Set, ast.Dict,
                               ast.Assign, ast.AnnAssign, ast.NamedExpr, ast.IfExp, ast.Lambda))


def whole_evidence(changed, root, sources):
    """For each (module, symbol) moved to Medium: a file outside tests whose binding or path
    through a binding spells the module and holds it whole."""
    wanted = defaultdict(list)
    for finding in changed:
        wanted[finding["module"]].append(finding)
    evidence = {}
    for path in python_files(root):
        if is_ignored_reader(path, root):
            continue
        text = sources.text(path)
        modules = [m for m in wanted if m.rpartition(".")[2] in text]
        if not modules:
            continue
        tree = sources.tree(path)
        if tree is None:
            continue
        parents = {}
        for node in ast.walk(tree):
            for child in ast.iter_child_nodes(node):
                parents[id(child)] = node
        bindings_by_base = {}
        for node in ast.walk(tree):
            if not isinstance(node, (ast.Name, ast.Attribute)) or not held_whole(node, parents):
                continue
            spelled = dotted(node)
            if spelled is None:
                continue
            head, _, rest = spelled.partition(".")
            for module in modules:
                base = module_root(wanted[module][0])
                if base is None:
                    continue
                if base not in bindings_by_base:
                    bindings_by_base[base] = module_bindings(tree, *module_of(path, base))
                for bound in bindings_by_base[base].get(head, ()):
                    if (bound + "." + rest if rest else bound) == module:
                        for finding in wanted[module]:
                            evidence.setdefault((finding["module"], finding["symbol"]), path)
    return evidence


# ---------------------------------------------------------------- own: dead code

NAMESPACE_WRITES = {"update", "clear", "__setitem__", "__delitem__", "__contains__"}
NAMESPACE_KEY_READS = {"get", "pop", "setdefault", "__getitem__"}


def namespace_calls(tree):
    """`globals()` calls anywhere, and `vars()` and `locals()` outside functions, lambdas and
    classes, without arguments, each with its parent and grandparent."""
    found = []

    def visit(node, chain, scoped):
        if (isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and not node.args and not node.keywords
                and (node.func.id == "globals" or (node.func.id in ("vars", "locals") and not scoped))):
            found.append((node, chain[-1] if chain else None, chain[-2] if len(chain) > 1 else None))
        inner = scoped or isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda, ast.ClassDef))
        for child in ast.iter_child_nodes(node):
            visit(child, chain + [node], inner)

    visit(tree, [], False)
    return found


def reads_namespace_whole(call, parent, grandparent):
    def spelled(key):
        return isinstance(key, ast.Constant) and isinstance(key.value, str) and key.value
    if isinstance(parent, ast.Subscript) and parent.value is call:
        if isinstance(parent.ctx, (ast.Store, ast.Del)):
            return False
        return not spelled(parent.slice)
    if isinstance(parent, ast.Attribute):
        if parent.attr in NAMESPACE_WRITES:
            return False
        if parent.attr in NAMESPACE_KEY_READS and isinstance(grandparent, ast.Call) and grandparent.func is parent:
            return not (grandparent.args and spelled(grandparent.args[0]))
        return True
    return not isinstance(parent, (ast.Compare, ast.Expr))


def key_evidence(finding, sources):
    """Whether the finding's module reads the symbol as a key of its own namespace."""
    tree = sources.tree(finding["file"])
    for call, parent, grandparent in namespace_calls(tree) if tree is not None else ():
        key = None
        if isinstance(parent, ast.Subscript) and isinstance(parent.ctx, ast.Load):
            key = parent.slice
        elif (isinstance(parent, ast.Attribute) and parent.attr in NAMESPACE_KEY_READS
              and isinstance(grandparent, ast.Call) and grandparent.args):
            key = grandparent.args[0]
        if isinstance(key, ast.Constant) and key.value == finding["symbol"]:
            return True
    return False


def own_evidence(finding, sources):
    """The line where the finding's module reads its own namespace whole, or None."""
    tree = sources.tree(finding["file"])
    if tree is None:
        return None
    for call, parent, grandparent in namespace_calls(tree):
        if reads_namespace_whole(call, parent, grandparent):
            return call.lineno
    return None


# ---------------------------------------------------------------- group: dead code

def entry_point_group_call(call):
    callee = dotted(call.func)
    last = callee.rpartition(".")[2] if callee else None
    if last is None and isinstance(call.func, ast.Attribute):
        last = call.func.attr
    grouped = [k.value for k in call.keywords if k.arg == "group"] if last in ("entry_points", "select",
                                                                                 "iter_entry_points") else []
    if last == "iter_entry_points" and call.args:
        grouped.append(call.args[0])
    return grouped


def group_evidence(finding, root, sources):
    """A file outside tests that names the finding's module only as an entry-point group: its
    dotted strings spelling the module all stand where a lookup takes its group, directly or as a
    module constant handed there. None when some other string spells the module."""
    module = finding["module"]
    found = None
    for path in python_files(root):
        if is_ignored_reader(path, root) or module not in sources.text(path):
            continue
        tree = sources.tree(path)
        if tree is None:
            continue
        groups = set()
        constants = {}
        for node in ast.walk(tree):
            if isinstance(node, ast.Call):
                for value in entry_point_group_call(node):
                    groups.add(id(value))
                    if isinstance(value, ast.Name):
                        groups.add(value.id)
        for node in tree.body:
            if (isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name)
                    and isinstance(node.value, ast.Constant)):
                constants[id(node.value)] = node.targets[0].id
        for node in ast.walk(tree):
            if isinstance(node, ast.Constant) and node.value == module:
                if id(node) in groups or constants.get(id(node)) in groups:
                    found = path
                else:
                    return None
    return found


# ---------------------------------------------------------------- outside, reexport: member passes

def member_dead_code_evidence(removed, root, sources):
    """id of each removed method or import finding -> the reason the source shows for it."""
    reasons = {}
    methods = [f for f in removed if f["kind"] == "method"]
    if methods:
        classes = member_evidence.Classes(root, is_ignored_reader, module_of)
        for finding in methods:
            where = f"{finding['module']}::{finding['symbol']}"
            base = member_evidence.outside_evidence(finding, classes)
            if base is not None:
                reasons[id(finding)] = "outside: method gone"
                print(f"outside: {where} below {base}")
                continue
            base = member_evidence.path_evidence(finding, classes)
            if base is not None:
                reasons[id(finding)] = "path: method gone"
                print(f"path: {where} below {base}")
                continue
            typed = member_evidence.typing_evidence(finding, classes, sources)
            if typed is not None:
                reasons[id(finding)] = f"{typed[0]}: method gone"
                print(f"{typed[0]}: {where} read in {os.path.relpath(typed[1], root)}")
    imports = [f for f in removed if f["kind"] == "import"]
    taken = member_evidence.reexport_evidence(imports, root, sources, is_ignored_reader, module_root, module_of,
                                              from_import_base)
    for finding in imports:
        found = taken.get((finding["module"], finding["symbol"], finding["file"]))
        if found is not None:
            reasons[id(finding)] = f"reexport: import gone, taken {found[0]}"
            print(f"reexport: {finding['module']}::{finding['symbol']} taken {found[0]} by "
                  f"{os.path.relpath(found[1], root)}")
    return reasons


# ---------------------------------------------------------------- subpackage, import, alias

MARKERS = ("pyproject.toml", "setup.py", "setup.cfg")


def subpackage_markers(root):
    """Folders under `root` that hold a project marker but are packages inside packages."""
    found = []
    for folder, _, names in os.walk(root):
        if (any(marker in names for marker in MARKERS) and "__init__.py" in names
                and os.path.exists(os.path.join(os.path.dirname(folder), "__init__.py"))):
            found.append(folder)
    return found


def below_marker(path, markers):
    """The marker folder `path` lies below, or None."""
    for folder in markers:
        if path.startswith(folder + os.sep):
            return folder
    return None


def imports_with_namespace(call):
    return dotted(call.func) in ("__import__", "importlib.__import__")


def import_evidence(finding, sources):
    """The line of a namespace handed to an import, when that was the module's only whole read
    under the rule before the mend; else None."""
    tree = sources.tree(finding["file"])
    if tree is None:
        return None
    handed = None
    for call, parent, grandparent in namespace_calls(tree):
        if not reads_namespace_whole(call, parent, grandparent):
            continue
        holder = grandparent if isinstance(parent, ast.keyword) else parent
        if not (isinstance(holder, ast.Call) and imports_with_namespace(holder) and holder is not call):
            return None
        handed = handed or call.lineno
    return handed


GENERICS = {"AbstractSet", "Annotated", "AsyncContextManager", "AsyncGenerator", "AsyncIterable", "AsyncIterator",
            "Awaitable", "Callable", "ChainMap", "ClassVar", "Collection", "Container", "ContextManager", "Coroutine",
            "Counter", "DefaultDict", "Deque", "Dict", "Final", "FrozenSet", "Generator", "ItemsView", "Iterable",
            "Iterator", "KeysView", "List", "Literal", "Mapping", "MutableMapping", "MutableSequence", "MutableSet",
            "Optional", "OrderedDict", "Sequence", "Set", "Tuple", "Type", "TypeGuard", "Union", "ValuesView",
            "defaultdict", "deque", "dict", "frozenset", "list", "set", "tuple", "type"}


def alias_strings(tree):
    """The str constants a module- or class-level type alias holds as types, and those nested in a
    TypeVar's bound or constraints or a NewType's type anywhere."""
    found = []

    def collect(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            found.append(node.value)
        elif isinstance(node, ast.Subscript):
            head = last_segment(node.value)
            if head == "Literal":
                return
            elements = node.slice.elts if isinstance(node.slice, ast.Tuple) else [node.slice]
            for element in elements[:1] if head == "Annotated" else elements:
                collect(element)
        elif isinstance(node, (ast.List, ast.Tuple, ast.BinOp)):
            for child in ast.iter_child_nodes(node):
                collect(child)

    def scan(body):
        aliases = set()
        for statement in body:
            if isinstance(statement, ast.ClassDef):
                scan(statement.body)
            elif isinstance(statement, (ast.If, ast.Try)):
                scan(statement.body + statement.orelse + getattr(statement, "finalbody", []))
            elif isinstance(statement, ast.AnnAssign) and statement.value is not None:
                if last_segment(statement.annotation) == "TypeAlias":
                    collect(statement.value)
                    if isinstance(statement.target, ast.Name):
                        aliases.add(statement.target.id)
            elif isinstance(statement, ast.Assign) and isinstance(statement.value, ast.Subscript):
                head = dotted(statement.value.value)
                if head is not None and (head.rpartition(".")[2] in GENERICS or head in aliases):
                    collect(statement.value)
                    aliases.update(t.id for t in statement.targets if isinstance(t, ast.Name))

    scan(tree.body)
    for node in ast.walk(tree):
        if isinstance(node, ast.Call) and last_segment(node.func) in ("TypeVar", "NewType"):
            for argument in node.args[1:] + [k.value for k in node.keywords if k.arg == "bound"]:
                if not isinstance(argument, ast.Constant):
                    collect(argument)
            if last_segment(node.func) == "NewType":
                found.extend(a.value for a in node.args[1:2] if isinstance(a, ast.Constant) and isinstance(a.value, str))
    return found


def alias_evidence(finding, sources):
    """A string of a type alias of the symbol's own file that names the symbol."""
    tree = sources.tree(finding["file"])
    return tree is not None and any(finding["symbol"] in NAME.findall(text) for text in alias_strings(tree))


# ---------------------------------------------------------------- comparison

def differences(old, new):
    """(findings of `old` that `new` lacks, findings of `new` that `old` lacks), repeats counted."""
    def unmatched(items, others):
        remaining = Counter(json.dumps(finding, sort_keys=True) for finding in others)
        left = []
        for finding in items:
            key = json.dumps(finding, sort_keys=True)
            if remaining[key]:
                remaining[key] -= 1
            else:
                left.append(finding)
        return left
    return unmatched(old, new), unmatched(new, old)


def same_order_apart_from(old, new, gone, appeared):
    gone_ids, appeared_ids = {id(f) for f in gone}, {id(f) for f in appeared}
    return [f for f in old if id(f) not in gone_ids] == [f for f in new if id(f) not in appeared_ids]


def main():
    before_path, after_path, root = sys.argv[1:4]
    with open(before_path) as handle:
        before = json.load(handle)
    with open(after_path) as handle:
        after = json.load(handle)
    sources = Sources()
    unexplained = []
    explained = Counter()

    print(f"{'pillar':<12} {'before':>7} {'after':>7}")
    for pillar in PILLARS:
        print(f"{pillar:<12} {len(before[pillar]):>7} {len(after[pillar]):>7}")

    # Meta: the same but for the totals, which follow the lists.
    meta_before = dict(before["meta"])
    meta_after = dict(after["meta"])
    for pillar, key in TOTALS.items():
        if meta_after.get(key) != len(after[pillar]):
            unexplained.append(f"meta {key} {meta_after.get(key)} does not count {len(after[pillar])} findings")
        meta_before.pop(key, None)
        meta_after.pop(key, None)
    kinds = Counter(smell["kind"] for smell in after["smells"])
    if meta_after.pop("smell_totals", {}) != dict(kinds):
        unexplained.append("meta smell_totals do not count the smells")
    meta_before.pop("smell_totals", None)
    markers = subpackage_markers(root)
    for folder in markers:
        print(f"subpackage: a project marker in the package {os.path.relpath(folder, root)}")
    for key in sorted(set(meta_before) | set(meta_after)):
        if meta_before.get(key) != meta_after.get(key):
            if markers and key in ("internal_edges", "external_edges"):
                explained[f"subpackage: {key} {meta_before.get(key)} -> {meta_after.get(key)}"] += 1
            else:
                unexplained.append(f"meta {key}: {meta_before.get(key)} -> {meta_after.get(key)}")

    if before["boundaries"] != after["boundaries"]:
        unexplained.append("boundaries differ")

    # Dead code: only disappearances, each shown by a plain dotted import and a spelled-out use, or
    # by a module binding and a path from it through submodules.
    removed_dead, added_dead = differences(before["dead_code"], after["dead_code"])
    if not same_order_apart_from(before["dead_code"], after["dead_code"], removed_dead, added_dead):
        unexplained.append("dead code: the findings kept changed order")
    # Below a marker that no longer marks a project, a module's name and importers change whole.
    for finding in removed_dead + added_dead:
        if below_marker(finding["file"], markers):
            explained["subpackage: dead code " + ("gone" if finding in removed_dead else "appeared") +
                      " below a package's marker"] += 1
    removed_dead = [f for f in removed_dead if not below_marker(f["file"], markers)]
    added_dead = [f for f in added_dead if not below_marker(f["file"], markers)]
    # A finding that only moved from High to Medium is a change of tier, not a new finding.
    def identity(finding):
        return json.dumps({k: v for k, v in finding.items() if k != "confidence"}, sort_keys=True)
    was_high = {identity(f): f for f in removed_dead if f["confidence"] == "High"}
    to_medium = [f for f in added_dead if f["confidence"] == "Medium" and identity(f) in was_high]
    was_medium = {identity(f): f for f in removed_dead if f["confidence"] == "Medium"}
    to_high = [f for f in added_dead if f["confidence"] == "High" and identity(f) in was_medium]
    moved = {identity(f) for f in to_medium + to_high}
    for finding in to_high:
        where = f"{finding['module']}::{finding['symbol']}"
        grouped = group_evidence(finding, root, sources)
        handed = import_evidence(finding, sources)
        if grouped:
            explained["group: dead code Medium to High"] += 1
            print(f"group: {where}, named as an entry-point group in {os.path.relpath(grouped, root)}")
        elif handed:
            explained["import: dead code Medium to High"] += 1
            print(f"import: {where}, its namespace handed to an import on line {handed}")
        else:
            unexplained.append(f"dead code Medium to High: {where} {finding['file']}")
    removed_dead = [f for f in removed_dead if identity(f) not in moved]
    for finding in added_dead:
        if identity(finding) not in moved:
            unexplained.append(f"dead code appeared: {json.dumps(finding)}")
    strings = project_dotted_strings(root, sources) if removed_dead or to_medium else {}
    held = whole_evidence(to_medium, root, sources)
    for finding in to_medium:
        where = f"{finding['module']}::{finding['symbol']}"
        reasons = []
        if loaded_evidence(finding, strings):
            reasons.append(("loaded", f"the string '{finding['module']}'"))
        if (finding["module"], finding["symbol"]) in held:
            reasons.append(("whole", f"held in {os.path.relpath(held[(finding['module'], finding['symbol'])], root)}"))
        own = own_evidence(finding, sources)
        if own is not None:
            reasons.append(("own", f"its namespace read whole on line {own}"))
        if reasons:
            explained[" and ".join(name for name, _ in reasons) + ": dead code High to Medium"] += 1
            print(f"{' and '.join(name for name, _ in reasons)}: {where}, {'; '.join(how for _, how in reasons)}")
        else:
            unexplained.append(f"dead code High to Medium: {where} {finding['file']}")
    evidence = dotted_evidence(removed_dead, root, sources)
    through_paths = path_evidence([f for f in removed_dead if (f["module"], f["symbol"]) not in evidence], root,
                                  sources)
    members = member_dead_code_evidence(removed_dead, root, sources)
    for finding in removed_dead:
        where = f"{finding['module']}::{finding['symbol']}"
        if finding["kind"] != "method" and alias_evidence(finding, sources):
            explained["alias: dead code gone"] += 1
            print(f"alias: {where}")
        elif finding["kind"] in ("method", "import"):
            if id(finding) in members:
                explained[members[id(finding)]] += 1
            else:
                unexplained.append(f"dead code gone: {finding['module']}::{finding['symbol']} {finding['file']}")
        elif (finding["module"], finding["symbol"]) in evidence:
            explained["dotted: dead code gone"] += 1
        elif (finding["module"], finding["symbol"]) in through_paths:
            explained["paths: dead code gone"] += 1
            print(f"paths: {where} read in "
                  f"{os.path.relpath(through_paths[(finding['module'], finding['symbol'])], root)}")
        elif key_evidence(finding, sources):
            explained["own: dead code gone, a key spelled"] += 1
            print(f"own: {where}, read as a key of its namespace")
        elif quoted_evidence(finding, sources):
            explained["quoted: dead code gone"] += 1
            print(f"quoted: {where}")
        elif spelled_evidence(finding, strings):
            explained["spelled: dead code gone"] += 1
            print(f"spelled: {where}, the string '{spelled_evidence(finding, strings)}'")
        else:
            unexplained.append(f"dead code gone: {where} {finding['file']}")

    # Smells: only repeated_iteration may go or change, where a two-value min or max was counted.
    gone, appeared = differences(before["smells"], after["smells"])
    all_gone, all_appeared = gone, appeared
    for smell in gone + appeared:
        if below_marker(smell["file"], markers):
            explained["subpackage: smell " + ("gone" if smell in gone else "appeared") + " below a package's marker"] += 1
            print(f"subpackage: {smell['kind']} {smell['symbol']} " + ("gone" if smell in gone else "appeared"))
    gone = [smell for smell in gone if not below_marker(smell["file"], markers)]
    appeared = [smell for smell in appeared if not below_marker(smell["file"], markers)]
    replaced = {}
    for smell in appeared:
        partner = next((g for g in gone if g["kind"] == smell["kind"] == "repeated_iteration"
                        and g["file"] == smell["file"] and g["symbol"] == smell["symbol"]
                        and id(g) not in replaced and smell["metric"] < g["metric"]), None)
        if partner is None:
            unexplained.append(f"smell appeared: {json.dumps(smell)}")
        else:
            replaced[id(partner)] = smell
    for smell in gone:
        if smell["kind"] == "repeated_iteration" and minmax_evidence(smell, root, sources):
            explained["minmax: repeated_iteration " + ("changed" if id(smell) in replaced else "gone")] += 1
        else:
            unexplained.append(f"smell gone or changed: {json.dumps(smell)}")
    if not same_order_apart_from(before["smells"], after["smells"], all_gone, all_appeared):
        unexplained.append("smells: the findings kept changed order")

    # Duplication: the same groups in the same order; only token groups' end rows may shrink.
    before_groups, after_groups = before["duplication"], after["duplication"]
    if [group_key(g) for g in before_groups] != [group_key(g) for g in after_groups]:
        unexplained.append("duplication: groups, copies or their order differ")
    else:
        for old, new in zip(before_groups, after_groups):
            if old == new:
                continue
            if old.get("hint") is not None or old["action"] != new["action"]:
                unexplained.append(f"duplication: a group with a hint changed: {json.dumps(old)[:200]}")
                continue
            changed = False
            for old_copy, new_copy in zip(old["occurrences"], new["occurrences"]):
                if old_copy == new_copy:
                    continue
                how = None
                if new_copy["end_row"] < old_copy["end_row"]:
                    how = ends_evidence(old_copy["file"], new_copy["end_row"], old_copy["end_row"], sources)
                if how is None:
                    unexplained.append(f"duplication end row: {old_copy} -> {new_copy}")
                else:
                    explained[f"ends: copy end row, {how} from the new end row to the old"] += 1
                    changed = True
            if changed:
                explained["ends: token groups with a copy ending earlier"] += 1

    # Cycles: a cycle goes or changes only where a member's main-guard import reaches another member.
    gone_cycles, new_cycles = differences(before["cycles"], after["cycles"])
    all_gone_cycles, all_new_cycles = gone_cycles, new_cycles
    for cycle in gone_cycles + new_cycles:
        if any(below_marker(edge["file"], markers) for edge in cycle["edges"]):
            explained["subpackage: cycle " + ("gone" if cycle in gone_cycles else "appeared") +
                      " through a package's marker"] += 1
    gone_cycles = [c for c in gone_cycles if not any(below_marker(e["file"], markers) for e in c["edges"])]
    new_cycles = [c for c in new_cycles if not any(below_marker(e["file"], markers) for e in c["edges"])]
    for cycle in gone_cycles:
        if guard_evidence(cycle, sources):
            explained["guard: cycle gone or changed"] += 1
        else:
            unexplained.append(f"cycle gone or changed: {' '.join(cycle['modules'])}")
    for cycle in new_cycles:
        wider = [g for g in gone_cycles if set(cycle["modules"]) <= set(g["modules"]) and guard_evidence(g, sources)]
        if wider:
            explained["guard: smaller or re-shown cycle left of one that changed"] += 1
        else:
            unexplained.append(f"cycle appeared: {' '.join(cycle['modules'])}")
    if not same_order_apart_from(before["cycles"], after["cycles"], all_gone_cycles, all_new_cycles):
        unexplained.append("cycles: the cycles kept changed order")

    print()
    for reason, count in sorted(explained.items()):
        print(f"{count:>6}  {reason}")
    print(f"{len(unexplained):>6}  unexplained")
    for line in unexplained:
        print("        " + line)
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
