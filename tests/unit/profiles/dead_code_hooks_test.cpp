/*
 * Checks the Python profile's dead-code hooks against fixed inputs. The cases cover how decorator
 * lists are judged, which names count as private, test or main, which classes are data classes or
 * pydantic models, and which class attributes a framework manages. They also cover how entry-point
 * modules are read from single values and from a pyproject document, and the exact default lists.
 * Every test reaches the hooks through the registry lookup for Python, so the checks apply to the
 * hooks as the registry hands them out.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/python/python_profile.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

using Names = std::vector<std::string>;

// Each call repeats the registry lookup for Python, and the tests use the hooks only through this
// returned reference.
const DeadCodeHooks& hooks() { return profile_for(Language::Python).dead_code_hooks; }

// Builds the entry set that classify_decorators takes from the profile's own default entry
// decorators, so the verdict cases run against the same list that DefaultListsOfPython pins down.
TextSet default_entry_decorators() {
  TextSet entry;
  for (std::string_view name : hooks().defaults().entry_decorators) entry.emplace(name);
  return entry;
}

// The cases fix the order of the rules. An empty list is Undecorated, and names from the standard
// modules, bare or dotted under functools or typing, are StandardOnly. An entry name, even under
// functools, or a dotted decorator of any other module makes EntryPoint. One entry decorator
// anywhere in a list makes the whole list EntryPoint, while a custom name beside a standard one
// leaves it Custom.
TEST(DeadCodeHooksTest, DecoratorVerdicts) {
  struct Case {
    Names decorators;
    DecoratorVerdict verdict;
  };
  const Case cases[] = {
      {{}, DecoratorVerdict::Undecorated},
      {{"property"}, DecoratorVerdict::StandardOnly},
      {{"staticmethod", "wraps"}, DecoratorVerdict::StandardOnly},
      {{"functools.lru_cache"}, DecoratorVerdict::StandardOnly},
      {{"typing.no_type_check"}, DecoratorVerdict::StandardOnly},
      {{"app.route"}, DecoratorVerdict::EntryPoint},
      {{"pytest.fixture"}, DecoratorVerdict::EntryPoint},
      {{"functools.command"}, DecoratorVerdict::EntryPoint},  // an entry name wins over the module
      {{"click.group"}, DecoratorVerdict::EntryPoint},        // a dotted decorator of any other module
      {{"cli"}, DecoratorVerdict::EntryPoint},
      {{"memoize"}, DecoratorVerdict::Custom},
      {{"property", "celery_app.task_x"}, DecoratorVerdict::EntryPoint},
      {{"memoize", "route"}, DecoratorVerdict::EntryPoint},
      {{"memoize", "property"}, DecoratorVerdict::Custom},
  };
  TextSet entry = default_entry_decorators();
  for (const Case& c : cases) {
    EXPECT_EQ(hooks().classify_decorators(c.decorators, entry), c.verdict) << ::testing::PrintToString(c.decorators);
  }
  // Adding memoize to the set passed in turns the same decorator from Custom into EntryPoint, so
  // the verdict reads the given set and not only the defaults.
  TextSet configured = entry;
  configured.insert("memoize");
  EXPECT_EQ(hooks().classify_decorators(Names{"memoize"}, configured), DecoratorVerdict::EntryPoint);
}

// A leading underscore, or test_ followed by anything including nothing, marks a name. Plain test,
// testing, tester_ and the empty string do not. The main module name must be exactly __main__,
// with no suffix.
TEST(DeadCodeHooksTest, PrivateTestAndMainNames) {
  for (const char* name : {"_", "_helper", "__dunder__", "test_", "test_login"}) {
    EXPECT_TRUE(hooks().is_private_or_test_name(name)) << name;
  }
  for (const char* name : {"", "test", "testing", "tester_", "helper_"}) {
    EXPECT_FALSE(hooks().is_private_or_test_name(name)) << name;
  }
  EXPECT_TRUE(hooks().is_main_module_name("__main__"));
  EXPECT_FALSE(hooks().is_main_module_name("main"));
  EXPECT_FALSE(hooks().is_main_module_name("__main__.py"));
}

// Data classes are found either by a base such as enum.Enum, models.Model or BaseSettings, or by
// an attrs or dataclasses decorator, and total_ordering alone does not qualify. Pydantic models
// are found by base name, including GenericModel, but BaseModelish is neither, so the match is not
// by prefix.
TEST(DeadCodeHooksTest, DataClassesAndModels) {
  struct Case {
    Names bases;
    Names decorators;
    bool data_class;
    bool model;
  };
  const Case cases[] = {
      {{"enum.Enum"}, {}, true, false},
      {{"models.Model"}, {}, true, false},
      {{"pydantic_settings.BaseSettings"}, {}, true, false},
      {{"MyModelMixin"}, {}, false, false},
      {{}, {"attr.s"}, true, false},
      {{}, {"define"}, true, false},
      {{}, {"dataclasses.dataclass"}, true, false},
      {{}, {"functools.total_ordering"}, false, false},
      {{"pydantic.BaseModel"}, {}, false, true},
      {{"GenericModel"}, {}, false, true},
      {{"BaseModelish"}, {}, false, false},
  };
  for (const Case& c : cases) {
    // Only the bases are filled in, because the decorators reach is_data_class as a separate
    // argument.
    ClassFacts facts;
    facts.bases = c.bases;
    EXPECT_EQ(hooks().is_data_class(facts, c.decorators), c.data_class)
        << ::testing::PrintToString(c.bases) << ::testing::PrintToString(c.decorators);
    EXPECT_EQ(hooks().is_pydantic_model(facts), c.model) << ::testing::PrintToString(c.bases);
  }
}

// An attribute is managed when a whole name such as ConfigDict, Mapped, Relationship or Column
// appears in its annotation, even dotted, nested in Optional or in a union with tabs and spaces.
// It is also managed when its inferred type is such a name, as the lower-case relationship case
// shows. Columns and ColumnProperty do not match.
TEST(DeadCodeHooksTest, FrameworkManagedAttributes) {
  struct Case {
    const char* name;
    const char* type_text;
    std::optional<std::string> inferred;
    bool managed;
  };
  const Case cases[] = {
      {"model_config", "ConfigDict", "ConfigDict", true},
      {"id", "Mapped[int]", std::nullopt, true},
      {"items", "list[Relationship]", std::nullopt, true},
      {"name", "sa.Column", "Column", true},
      {"name", "Optional[ str|\tColumn ]", std::nullopt, true},
      {"name", "Columns", std::nullopt, false},
      {"name", "ColumnProperty", "ColumnProperty", false},
      {"owner", "int", "relationship", true},  // the inferred type counts as well
      {"count", "int", std::nullopt, false},
  };
  for (const Case& c : cases) {
    ClassAttribute attribute{c.name, c.type_text, c.inferred, 1};
    EXPECT_EQ(hooks().is_framework_managed_attribute(attribute), c.managed) << c.name << ": " << c.type_text;
  }
}

// The module is the part before the colon, trimmed of spaces. A value without a colon is all
// module, and an empty or blank module part adds nothing to the output.
TEST(DeadCodeHooksTest, EntryPointValuesKeepTheirModule) {
  struct Case {
    const char* value;
    Names modules;
  };
  const Case cases[] = {
      {"pkg.cli:main", {"pkg.cli"}},
      {"  pkg.cli : main ", {"pkg.cli"}},
      {"pkg.tool", {"pkg.tool"}},
      {":main", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    Names modules;
    // The result is written into the vector passed in, which each case starts empty.
    python::parse_entry_point_value(c.value, modules);
    EXPECT_EQ(modules, c.modules) << c.value;
  }
}

// Inside each table the modules come out in key order, so alpha precedes zeta, and the non-string
// value of skipped is passed over. Scripts come before gui-scripts, and the entry-point groups
// follow in key order too, with another ahead of demo.plugins.
TEST(DeadCodeHooksTest, PyprojectEntryPointsInKeyOrder) {
  const char* document =
             "[project]\n"
             "name = \"demo\"\n"
             "[project.scripts]\n"
             "zeta = \"demo.zeta:run\"\n"
             "alpha = \"demo.alpha:main\"\n"
             "skipped = 3\n"
             "[project.gui-scripts]\n"
             "window = \"demo.gui\"\n"
             "[project.entry-points.\"demo.plugins\"]\n"
             "one = \"demo.plugins.one:Plugin\"\n"
             "[project.entry-points.another]\n"
             "two = \"demo.two:x\"\n";
  EXPECT_EQ(hooks().pyproject_entry_points(document),
            (Names{"demo.alpha", "demo.zeta", "demo.gui", "demo.two", "demo.plugins.one"}));
}

// A document that fails to parse, has no project table, or has project or scripts of the wrong
// type yields an empty list and not an error. The empty document is checked on its own.
TEST(DeadCodeHooksTest, PyprojectProblemsYieldNoEntryPoints) {
  const char* documents[] = {
      "[project\nscripts = 1\n",            // not TOML
      "[tool.demo]\nx = \"a:b\"\n",         // no project table
      "project = \"demo\"\n",                // project is not a table
      "[project]\nscripts = \"demo:main\"\n",  // scripts is not a table
  };
  for (const char* document : documents) {
    EXPECT_TRUE(hooks().pyproject_entry_points(document).empty()) << document;
  }
  EXPECT_TRUE(hooks().pyproject_entry_points("").empty());
}

// Pins the exact contents and order of every default list. The entry globs are the ignored globs
// plus the alembic and migrations directories.
TEST(DeadCodeHooksTest, DefaultListsOfPython) {
  ProfileDefaults defaults = hooks().defaults();
  // The defaults are spans of string_view, so each list is copied into strings before it is
  // compared.
  auto names = [](std::span<const std::string_view> list) { return Names(list.begin(), list.end()); };
  EXPECT_EQ(names(defaults.entry_decorators), (Names{"route", "fixture", "task", "command", "app", "cli"}));
  EXPECT_EQ(names(defaults.entry_names), (Names{"register", "main", "setup"}));
  EXPECT_EQ(names(defaults.entry_bases), (Names{"AppConfig"}));
  EXPECT_EQ(names(defaults.entry_globs),
            (Names{"**/alembic/**", "**/docs/**", "**/docs_src/**", "**/examples/**", "**/example/**",
                   "**/migrations/**", "**/tests/**", "**/test/**", "**/conftest.py", "**/test_*.py", "**/*_test.py"}));
  EXPECT_EQ(names(defaults.ignored_globs),
            (Names{"**/docs/**", "**/docs_src/**", "**/examples/**", "**/example/**", "**/tests/**", "**/test/**",
                   "**/conftest.py", "**/test_*.py", "**/*_test.py"}));
}

}  // namespace
}  // namespace ravlet
