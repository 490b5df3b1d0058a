"""Evidence for two mends of the optional dead-code passes, read with Python's own parser; used by
bench/attribute_findings.py.

  outside   a method of a class that derives, directly or through classes of the tree, from a
            base the tree does not define (and that is not one of the bases known to call
            nothing of a subclass) is no longer reported unused; a class-private `__name` still is
  reexport  an import that another file of the tree imports from the module (by name, as an
            attribute of the module or of a path of submodules, or by a star import of a module
            without `__all__`, for a public name) is no longer reported unused

Both models work from the source alone, as an independent reading of what the scan decides:
class names are matched by name, as the scan's class hierarchy does, and a file under tests,
documentation or examples, or under a folder the scan leaves out, takes part in neither.
"""
import ast
import builtins
import os
from collections import defaultdict

EXCLUDED_FOLDERS = {"node_modules", ".venv", "venv", "target", "dist", "build", "vendor", "_vendor", "vendors",
                    "generated", "docs"}
# Bases that call nothing of a subclass but its special methods: object, the built-in value types
# and exceptions, the typing markers.
INERT_BASES = ({"object", "int", "float", "complex", "str", "bytes", "bytearray", "list", "tuple", "dict", "set",
                "frozenset", "Generic", "Protocol", "ABC", "NamedTuple", "TypedDict"}
               | {name for name in dir(builtins) if isinstance(getattr(builtins, name), type)
                  and issubclass(getattr(builtins, name), BaseException)})


def scanned_python_files(root, is_ignored_reader):
    """The files whose classes and imports the scan's passes read."""
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f not in EXCLUDED_FOLDERS)
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.endswith((".py", ".pyi")) and not is_ignored_reader(path, root):
                yield path


def absolute_base(from_import_base, node, module_name, is_package):
    """The module of `from X import ...`; a relative import in a top-level module names X alone."""
    return from_import_base(node, module_name, is_package).lstrip(".")


def dotted(node):
    if isinstance(node, ast.Name):
        return node.id
    if isinstance(node, ast.Attribute):
        inner = dotted(node.value)
        return None if inner is None else inner + "." + node.attr
    return None


def base_names(class_node):
    """Each base as a dotted name (a subscripted base by what it subscripts), None for any other."""
    for base in class_node.bases:
        yield dotted(base.value if isinstance(base, ast.Subscript) else base)


# ---------------------------------------------------------------- outside: unused methods

class Classes:
    """Every class of the tree by name, with the base names of every class of that name."""

    def __init__(self, root, is_ignored_reader):
        self.bases = defaultdict(list)
        for path in scanned_python_files(root, is_ignored_reader):
            try:
                with open(path, "rb") as handle:
                    tree = ast.parse(handle.read())
            except (SyntaxError, ValueError, OSError):
                continue
            for node in ast.walk(tree):
                if isinstance(node, ast.ClassDef):
                    self.bases[node.name].extend(base_names(node))
        self._outside = {}

    def project_classes(self, base):
        return [part for part in base.split(".") if part in self.bases]

    def outside_base(self, name, seen=None):
        """The first base the tree does not define on the way up from class `name`, or None."""
        if name in self._outside:
            return self._outside[name]
        seen = set() if seen is None else seen
        if name in seen:
            return None
        seen.add(name)
        found = None
        for base in self.bases.get(name, ()):
            if base is None:
                found = "(an expression)"
            else:
                parents = self.project_classes(base)
                if not parents and base.split(".")[-1] not in INERT_BASES:
                    found = base
                for parent in parents:
                    found = found or self.outside_base(parent, seen)
            if found:
                break
        self._outside[name] = found
        return found


def outside_evidence(finding, classes):
    """The outside base that explains a removed method finding, or None."""
    class_path, _, method = finding["symbol"].rpartition(".")
    if method.startswith("__") and not method.endswith("__"):
        return None
    return classes.outside_base(class_path.rpartition(".")[2])


# ---------------------------------------------------------------- reexport: unused imports

def reexport_evidence(removed, root, sources, is_ignored_reader, module_root, module_of, from_import_base):
    """(module, name, file) of each removed import -> how another file takes it from the module."""
    wanted = defaultdict(list)
    for finding in removed:
        wanted[finding["symbol"]].append(finding)
    evidence = {}
    for path in scanned_python_files(root, is_ignored_reader):
        text = sources.text(path)
        symbols = [symbol for symbol in wanted if symbol in text]
        if not symbols:
            continue
        tree = sources.tree(path)
        if tree is None:
            continue
        for symbol in symbols:
            for finding in wanted[symbol]:
                key = (finding["module"], symbol, finding["file"])
                base = module_root(finding)
                if key in evidence or base is None or os.path.samefile(path, finding["file"]):
                    continue
                how = taken_from(tree, path, base, finding["module"], symbol, module_of, from_import_base)
                if how:
                    evidence[key] = (how, path)
    # A star import names no symbol: every star importer of a module without __all__ is read.
    for finding in removed:
        key = (finding["module"], finding["symbol"], finding["file"])
        if key in evidence or finding["symbol"].startswith("_"):
            continue
        tree = sources.tree(finding["file"])
        if tree is None or any(isinstance(t, ast.Name) and t.id == "__all__" for node in ast.walk(tree)
                               if isinstance(node, (ast.Assign, ast.AugAssign, ast.AnnAssign))
                               for t in (node.targets if isinstance(node, ast.Assign) else [node.target])):
            continue
        star = star_importer(finding, root, sources, is_ignored_reader, module_root, module_of, from_import_base)
        if star:
            evidence[key] = ("star", star)
    return evidence


def taken_from(tree, path, base, module, symbol, module_of, from_import_base):
    module_name, is_package = module_of(path, base)
    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom) and absolute_base(from_import_base, node, module_name, is_package) == module:
            if any(alias.name == symbol for alias in node.names):
                return "named"
    bindings = None
    for node in ast.walk(tree):
        if not isinstance(node, ast.Attribute) or node.attr != symbol:
            continue
        spelled = dotted(node.value)
        if spelled is None:
            continue
        if bindings is None:
            bindings = import_bindings(tree, module_name, is_package, from_import_base)
        head, dot, rest = spelled.partition(".")
        if any(bound + dot + rest == module for bound in bindings.get(head, ())):
            return "attribute"
    return None


def import_bindings(tree, module_name, is_package, from_import_base):
    """Name -> the modules an import anywhere in the file binds it to. A name also assigned
    (`except ImportError: ssl = None`) still holds the module where the import ran."""
    bindings = defaultdict(set)
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for alias in node.names:
                if alias.asname:
                    bindings[alias.asname].add(alias.name)
                else:
                    head = alias.name.partition(".")[0]
                    bindings[head].add(head)
        elif isinstance(node, ast.ImportFrom):
            base = absolute_base(from_import_base, node, module_name, is_package)
            for alias in node.names:
                if alias.name != "*":
                    bindings[alias.asname or alias.name].add((base + "." if base else "") + alias.name)
    return bindings


def star_importer(finding, root, sources, is_ignored_reader, module_root, module_of, from_import_base):
    base = module_root(finding)
    if base is None:
        return None
    last = finding["module"].rpartition(".")[2]
    for path in scanned_python_files(root, is_ignored_reader):
        text = sources.text(path)
        if "*" not in text or last not in text:
            continue
        tree = sources.tree(path)
        if tree is None:
            continue
        module_name, is_package = module_of(path, base)
        for node in ast.walk(tree):
            if (isinstance(node, ast.ImportFrom) and any(alias.name == "*" for alias in node.names)
                    and absolute_base(from_import_base, node, module_name, is_package) == finding["module"]):
                return path
    return None
