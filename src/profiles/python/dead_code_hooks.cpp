/*
 * Supplies the Python answers that PythonProfile gives to dead-code analysis: how a definition's
 * decorators are judged, which names, modules, classes and attributes are exempt or
 * framework-managed, whether a base class can call into a subclass, and which imports a module
 * re-exports. Most checks compare the last dotted segment of a name against a fixed constexpr
 * table, so `models.Model` and `Model` match alike. defaults hands the entry tables and the glob
 * lists to the caller.
 */
#include <algorithm>
#include <array>
#include <optional>

#include "profiles/import_record.h"
#include "profiles/python/python_profile.h"
#include "util/dotted_name.h"
#include "util/path_components.h"
#include "util/utf8_text.h"
#include "util/name_lists.h"

namespace ravlet {
namespace {

// Default entry-point decorator names; classify_decorators tests the last dotted segment of each
// decorator against the set it is given, so `app.route` would match `route`.
constexpr std::string_view kEntryDecorators[] = {"route", "fixture", "task", "command", "app", "cli"};
constexpr std::string_view kEntryNames[] = {"register", "main", "setup"};
constexpr std::string_view kEntryBases[] = {"AppConfig"};
constexpr std::string_view kEntryGlobs[] = {
    "**/alembic/**",    "**/docs/**",  "**/docs_src/**", "**/examples/**",  "**/example/**",  "**/migrations/**",
    "**/tests/**",      "**/test/**",  "**/conftest.py", "**/test_*.py",    "**/*_test.py"};
// The same globs as the entry list minus alembic and migrations.
constexpr std::string_view kIgnoredGlobs[] = {"**/docs/**", "**/docs_src/**", "**/examples/**",
                                              "**/example/**", "**/tests/**",   "**/test/**",
                                              "**/conftest.py", "**/test_*.py",  "**/*_test.py"};

// A dotted decorator from one of these modules is harmless whatever its name.
constexpr std::array<std::string_view, 7> kStandardModules = {"abc",       "enum",       "typing",     "operator",
                                                              "functools", "contextlib", "dataclasses"};
// Bare decorator names that are harmless; any other bare name makes the decoration Custom.
constexpr std::array<std::string_view, 13> kStandardDecorators = {
    "property",      "dataclass",       "classmethod", "staticmethod",        "abstractmethod",
    "contextmanager", "cached_property", "abstractproperty", "overload",       "override",
    "asynccontextmanager", "final",     "wraps"};

// Compared by last dotted segment, so `attr.s`, `attrs.define` and `dataclasses.dataclass` all
// match the decorator list.
constexpr std::array<std::string_view, 8> kDataClassBases = {"Enum",      "Model",      "Schema",     "TypedDict",
                                                             "BaseConfig", "Serializer", "NamedTuple", "BaseSettings"};
constexpr std::array<std::string_view, 6> kDataClassDecorators = {"s",       "define",    "frozen",
                                                                  "mutable", "dataclass", "immutable"};
constexpr std::array<std::string_view, 3> kModelBases = {"BaseModelWithConfig", "GenericModel", "BaseModel"};

// Outside bases that call no method of a subclass but its special ones: object, the built-in
// value types and exceptions, and the typing markers. Sorted, for a binary search.
constexpr std::array<std::string_view, 86> kInertBases = {
    "ABC", "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "BaseExceptionGroup",
    "BlockingIOError", "BrokenPipeError", "BufferError", "BytesWarning", "ChildProcessError",
    "ConnectionAbortedError", "ConnectionError", "ConnectionRefusedError", "ConnectionResetError",
    "DeprecationWarning", "EOFError", "EncodingWarning", "EnvironmentError", "Exception", "ExceptionGroup",
    "FileExistsError", "FileNotFoundError", "FloatingPointError", "FutureWarning", "GeneratorExit", "Generic",
    "IOError", "ImportError", "ImportWarning", "IndentationError", "IndexError", "InterruptedError",
    "IsADirectoryError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError", "ModuleNotFoundError",
    "NameError", "NamedTuple", "NotADirectoryError", "NotImplementedError", "OSError", "OverflowError",
    "PendingDeprecationWarning", "PermissionError", "ProcessLookupError", "Protocol", "RecursionError",
    "ReferenceError", "ResourceWarning", "RuntimeError", "RuntimeWarning", "StopAsyncIteration",
    "StopIteration", "SyntaxError", "SyntaxWarning", "SystemError", "SystemExit", "TabError", "TimeoutError",
    "TypeError", "TypedDict", "UnboundLocalError", "UnicodeDecodeError", "UnicodeEncodeError", "UnicodeError",
    "UnicodeTranslateError", "UnicodeWarning", "UserWarning", "ValueError", "Warning", "ZeroDivisionError",
    "bytearray", "bytes", "complex", "dict", "float", "frozenset", "int", "list", "object", "set", "str",
    "tuple"};
// Stops the build if an entry is added out of order, since is_inert_base relies on a binary
// search.
static_assert(std::is_sorted(kInertBases.begin(), kInertBases.end()));

constexpr std::array<std::string_view, 4> kColumnWords = {"Column", "Mapped", "relationship", "Relationship"};
// Type texts are split at these characters, so each word of `Mapped[Optional[int]]` or `sa.Column`
// is tested alone.
constexpr std::string_view kTypeDelimiters = "[], |.";
constexpr std::string_view kModelConfig = "model_config";

constexpr std::string_view kPrivatePrefix = "_";
constexpr std::string_view kTestPrefix = "test_";
constexpr std::string_view kMainModule = "__main__";

// True when the last dotted segment of any name is in the set; an empty list gives false.
template <std::size_t N>
bool any_last_segment_in(std::span<const std::string> names, const std::array<std::string_view, N>& set) {
  for (const std::string& name : names) {
    if (is_one_of(last_dotted_segment(name), set)) return true;
  }
  return false;
}

bool mentions_column_word(std::string_view type_text) {
  std::size_t start = 0;
  // start may equal the size, so the trimmed piece after a trailing delimiter is tested too; the
  // loop ends once start passes the size. Example: `sa.Column` splits at the dot into `sa` and
  // `Column`, and the second matches.
  while (start <= type_text.size()) {
    std::size_t end = type_text.find_first_of(kTypeDelimiters, start);
    if (end == std::string_view::npos) end = type_text.size();
    if (is_one_of(trim_white_space(type_text.substr(start, end - start)), kColumnWords)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

DecoratorVerdict PythonProfile::classify_decorators(std::span<const std::string> decorators,
                                                    const TextSet& entry_decorators) const {
  // An empty list is decided before the entry set is consulted.
  if (decorators.empty()) return DecoratorVerdict::Undecorated;
  bool custom = false;
  for (const std::string& name : decorators) {
    // The first decorator whose last segment is in the entry set decides at once, whatever follows
    // it.
    if (entry_decorators.contains(last_dotted_segment(name))) return DecoratorVerdict::EntryPoint;
    // A dotted name is judged by its first segment: `functools.wraps` passes, `app.get` makes an
    // entry point, and a dotted standard-module decorator never sets custom.
    if (name.find('.') != std::string::npos) {
      // A decorator reached through a third-party module usually registers its target.
      if (!is_one_of(first_dotted_segment(name), kStandardModules)) return DecoratorVerdict::EntryPoint;
    } else if (!is_one_of(std::string_view(name), kStandardDecorators)) {
      custom = true;
    }
  }
  // Example: [`property`, `my_cache`] gives Custom; [`property`, `functools.wraps`] gives
  // StandardOnly.
  return custom ? DecoratorVerdict::Custom : DecoratorVerdict::StandardOnly;
}

bool PythonProfile::is_private_or_test_name(std::string_view name) const {
  // The underscore prefix also covers dunder names such as `__init__`.
  return name.starts_with(kPrivatePrefix) || name.starts_with(kTestPrefix);
}

bool PythonProfile::is_main_module_name(std::string_view file_stem) const { return file_stem == kMainModule; }

bool PythonProfile::is_data_class(const ClassFacts& class_facts, std::span<const std::string> decorators) const {
  return any_last_segment_in(class_facts.bases, kDataClassBases) || any_last_segment_in(decorators, kDataClassDecorators);
}

bool PythonProfile::is_framework_managed_attribute(const ClassAttribute& attribute) const {
  // model_config is exempt by name alone; otherwise the annotation or the inferred constructor
  // type must mention a column word, e.g. `Mapped[int]` or `relationship(...)` typed as
  // `Relationship`.
  if (attribute.name == kModelConfig) return true;
  if (mentions_column_word(attribute.type_text)) return true;
  return attribute.inferred_type && mentions_column_word(*attribute.inferred_type);
}

bool PythonProfile::is_pydantic_model(const ClassFacts& class_facts) const {
  return any_last_segment_in(class_facts.bases, kModelBases);
}

bool PythonProfile::is_inert_base(std::string_view base) const {
  // Only the last segment is searched, so `builtins.Exception` and `typing.Generic` both hit.
  return std::binary_search(kInertBases.begin(), kInertBases.end(), last_dotted_segment(base));
}

// A package's init file offers what it imports. A stub, its package's `__init__.pyi` too, offers
// only what the typing rules for stubs export: a name imported as itself (`import X as X`, `from m
// import X as X`) or a submodule of its own package (`from . import X`); a plain import is the
// stub's own business, and type checkers hide it from its importers. `__all__` counts as a use.
bool PythonProfile::exports_imported_name(std::string_view path, const ImportRecord& record,
                                          std::size_t position) const {
  // A package init exports every import, before the stub rules are applied.
  if (is_package_init(path)) return true;
  const std::optional<std::string_view> name = final_component(path);
  // A module that is neither a package init nor a `.pyi` stub exports no imported name.
  if (!name || !name->ends_with(".pyi")) return false;
  // The size checks make a position beyond a record's lists count as not exported rather than
  // reading past them.
  if (position < record.bound_as_itself.size() && record.bound_as_itself[position]) return true;
  // `from . import X` binds X under its own name and exports it; `from . import X as Y` does not.
  return record.module == "." && position < record.names.size() && position < record.bound_names.size() &&
         record.names[position] == record.bound_names[position];
}

ProfileDefaults PythonProfile::defaults() const {
  // The tables go out in the order entry decorators, entry names, entry bases, entry globs,
  // ignored globs.
  return ProfileDefaults{kEntryDecorators, kEntryNames, kEntryBases, kEntryGlobs, kIgnoredGlobs};
}

}  // namespace ravlet
