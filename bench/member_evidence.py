"""Evidence for mends of the optional dead-code passes, read with Python's own parser; used by
bench/attribute_findings.py.

  outside   a method of a class that derives, directly or through classes of the tree, from a
            base the tree does not define (and that is not one of the bases known to call
            nothing of a subclass) is no longer reported unused; a class-private `__name` still is
  reexport  an import that another file of the tree imports from the module (by name, as an
            attribute of the module or of a path of submodules, or by a star import of a module
            without `__all__`, for a public name) is no longer reported unused
  inherited a method read on a name typed (in the reading function) with a class of the tree that
            does not define it, and derives from the method's class, is used
  scoped    a name is typed by the function that reads it, else by the functions around it, else
            by the module; a function that binds it untyped hides the rest. Before, one typing
            held for the whole file: the variables' (the last binding), then the parameters' (the
            last by function name and parameter name). A method read where the two disagree, and
            the new typing uses it (untyped, its class or an ancestor typed, or inherited), is used
  path      a base spelled as a path from a name that an import binds to a module outside the tree
            (`collections.abc.Set`) is no class of the tree of the same last name, so the class
            derives from outside

Both models work from the source alone, as an independent reading of what the scan decides:
class names are matched by name, as the scan's class hierarchy does, and a file under tests,
documentation or examples, or under a folder the scan leaves out, takes part in neither.
"""
import ast
import builtins
import os
import re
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
    """Every class of the tree by name, with the base names and the methods of every class of that
    name, and the bases spelled as a path from an import of a module outside the tree."""

    def __init__(self, root, is_ignored_reader, module_of=None):
        self.bases = defaultdict(list)
        self.methods = defaultdict(set)
        self.outside_paths = defaultdict(list)  # class name -> its bases that start at an outside import
        self.files = list(scanned_python_files(root, is_ignored_reader))
        # Module names as the scan spells them: from above the root when the root is a package.
        above = os.path.dirname(root) if os.path.isfile(os.path.join(root, "__init__.py")) else root
        modules = {module_of(path, above)[0] for path in self.files} if module_of else set()
        packages = {m.rsplit(".", i)[0] for m in modules for i in range(1, m.count(".") + 1)}
        in_tree = (lambda name: name in modules or name in packages) if module_of else None
        for path in self.files:
            try:
                with open(path, "rb") as handle:
                    tree = ast.parse(handle.read())
            except (SyntaxError, ValueError, OSError):
                continue
            outside_names = outside_import_names(tree, in_tree) if in_tree else set()
            for node in ast.walk(tree):
                if isinstance(node, ast.ClassDef):
                    names = list(base_names(node))
                    self.bases[node.name].extend(names)
                    self.methods[node.name].update(item.name for item in node.body
                                                   if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)))
                    for base in names:
                        if base and "." in base and base.partition(".")[0] in outside_names:
                            self.outside_paths[node.name].append(base)
        self._outside = {}

    def ancestors(self, name):
        """Every class of the tree a class of `name` derives from, by name, depth first."""
        found, stack = [], [name]
        while stack:
            for base in self.bases.get(stack.pop(), ()):
                for parent in self.project_classes(base) if base else ():
                    if parent not in found:
                        found.append(parent)
                        stack.append(parent)
        return found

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


# ---------------------------------------------------------------- path: unused methods

def outside_import_names(tree, in_tree):
    """Names the file's imports outside functions bind to modules outside the tree."""
    names = set()
    stack = list(tree.body)
    while stack:
        node = stack.pop()
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda)):
            continue
        if isinstance(node, ast.Import):
            for alias in node.names:
                if not in_tree(alias.name):
                    names.add(alias.asname or alias.name.partition(".")[0])
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and not in_tree(node.module):
            names.update(alias.asname or alias.name for alias in node.names)
        stack.extend(ast.iter_child_nodes(node))
    return names


def path_evidence(finding, classes):
    """The base spelled from an outside import that explains a removed method finding, or None:
    on the method's class or on a class of the tree it derives from."""
    class_path, _, method = finding["symbol"].rpartition(".")
    if method.startswith("__") and not method.endswith("__"):
        return None
    name = class_path.rpartition(".")[2]
    for klass in [name] + classes.ancestors(name):
        for base in classes.outside_paths.get(klass, ()):
            if classes.project_classes(base):
                return base
    return None


# ---------------------------------------------------------------- inherited, scoped: unused methods

IDENTIFIER_WORD = re.compile(r"[\w.$]+")


def first_known_class(text, classes):
    for word in IDENTIFIER_WORD.findall(text or ""):
        for part in reversed(word.split(".")):
            if part and part in classes.bases:
                return part
    return None


def annotation_text(node, text):
    segment = ast.get_source_segment(text, node)
    return segment.strip() if segment else None


def constructed_class(value):
    """`C(...)` or `m.C(...)`: C, when it starts with an upper-case letter."""
    if isinstance(value, ast.Call):
        callee = dotted(value.func)
        if callee:
            last = callee.rpartition(".")[2]
            if last[:1].isupper():
                return last
    return None


class FileTyping:
    """The types a file's functions and its module give plain names, as written, and every read
    `name.attr` with the function that reads it (None: the module). A class body reads and types
    nothing of its own: its reads belong to the function or module around it."""

    def __init__(self, tree, text):
        self.text = text
        self.types = defaultdict(list)  # scope -> [(name, type text)] in document order
        self.binds = defaultdict(set)   # function -> names it binds
        self.enclosing = {}             # function -> the function around it
        self.reads = []                 # (scope, name, attribute)
        self.parameters = []            # (function name, parameter, type text)
        self.variables = []             # (name, type text) in document order, any scope
        for statement in tree.body:
            self._node(statement, None, False)

    def _node(self, node, scope, in_class):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            around = node.decorator_list + node.args.defaults + [d for d in node.args.kw_defaults if d is not None]
            for child in around:
                self._node(child, scope, False)
            key = id(node)
            self.enclosing[key] = scope
            arguments = node.args.posonlyargs + node.args.args + node.args.kwonlyargs
            arguments += [a for a in (node.args.vararg, node.args.kwarg) if a is not None]
            for argument in arguments:
                self.binds[key].add(argument.arg)
                annotation = annotation_text(argument.annotation, self.text) if argument.annotation else None
                if annotation:
                    self.types[key].append((argument.arg, annotation))
                    self.parameters.append((node.name, argument.arg, annotation))
            for statement in node.body:
                self._node(statement, key, False)
            return
        if isinstance(node, ast.ClassDef):
            for child in node.bases + [k.value for k in node.keywords] + node.decorator_list:
                self._node(child, scope, False)
            for statement in node.body:
                self._node(statement, scope, True)
            return
        if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name):
            self.reads.append((scope, node.value.id, node.attr))
        if scope is not None and isinstance(node, ast.Name) and isinstance(node.ctx, ast.Store):
            self.binds[scope].add(node.id)
        if scope is not None and isinstance(node, ast.ExceptHandler) and node.name:
            self.binds[scope].add(node.name)
        if not in_class:
            typed = None
            if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
                typed = (node.target.id, annotation_text(node.annotation, self.text))
            elif isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
                typed = (node.targets[0].id, constructed_class(node.value))
            if typed and typed[1]:
                self.types[scope].append(typed)
                self.variables.append(typed)
        for child in ast.iter_child_nodes(node):
            self._node(child, scope, in_class)

    def type_of(self, scope, name):
        """What `name` holds where `scope` reads it: a type text, or None."""
        while True:
            given = [t for n, t in self.types.get(scope, ()) if n == name]
            if given:
                return given[-1]
            if scope is None or name in self.binds.get(scope, ()):
                return None
            scope = self.enclosing.get(scope)

    def file_wide(self, name):
        """The one type the whole file gave `name` before: the parameter of the last (function
        name, parameter name), else the last variable binding."""
        parameters = sorted(p for p in self.parameters if p[1] == name)
        if parameters:
            return parameters[-1][2]
        variables = [t for n, t in self.variables if n == name]
        return variables[-1] if variables else None


def typing_evidence(finding, classes, sources):
    """('inherited' or 'scoped', file) for a removed method finding that a read of the method uses
    under the new typing and did not under the old, or None."""
    class_path, _, method = finding["symbol"].rpartition(".")
    owner = class_path.rpartition(".")[2]
    if not hasattr(classes, "typings"):
        classes.typings = {}
    for path in classes.files:
        typing = classes.typings.get(path)
        if typing is None:
            text = sources.text(path)
            if method not in text or sources.tree(path) is None:
                continue
            typing = classes.typings[path] = FileTyping(sources.tree(path), text)
        for scope, name, attribute in typing.reads:
            if attribute != method:
                continue
            new = first_known_class(typing.type_of(scope, name), classes)
            old = first_known_class(typing.file_wide(name), classes)
            inherits = (new is not None and owner in classes.ancestors(new)
                        and method not in classes.methods.get(new, ()))
            if inherits and new == old:
                return ("inherited", path)
            if new != old and (new is None or owner == new or new in classes.ancestors(owner) or inherits):
                return ("scoped", path)
    return None
