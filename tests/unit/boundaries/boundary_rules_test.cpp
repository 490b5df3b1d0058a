/*
 * Tests the patterns that name modules in boundary rules and then the rule matching over a module
 * graph. The graph is built from a small Python tree in which app.domain.service imports app.web
 * in several ways. match_boundary_rules takes pairs of from and to patterns. It reports one
 * violation per import edge and rule, lists the rules whose from side names no module, and counts
 * the rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graph_support/python_tree.h"
#include "grask/boundaries.h"
#include "spine/graph/module_graph.h"

namespace ravlet {
namespace {

using testing::PythonTree;

TEST(ModulePatterns, PrefixesAndGlobsOnTheThreeForms) {
  struct Case {
    const char* pattern;
    const char* name;
    const char* path;
    bool expected;
  };
  // A bare name matches itself or a dotted descendant, never a longer word such as
  // "app.core_utils". Matching is case-sensitive and does not trim spaces.
  const Case cases[] = {
      {"app.core", "app.core", "", true},
      {"app.core", "app.core.models", "", true},
      {"app.core", "app.core_utils", "", false},
      {"app", "application", "", false},
      {"app", "app", "", true},
      {"App", "app", "", false},
      {" app", "app", "", false},
      // "*" crosses the dots and the slashes alike.
      {"*.tests.*", "app.tests.test_models", "", true},
      {"app.*", "app.core.models", "", true},
      {"app/**", "app.core.models", "", true},
      {"app/*", "app.core.models", "", true},
      {"*/models.py", "app.core.models", "./app/core/models.py", true},
      {"*/models.py", "app.core.models", "", false},
      {"app.?ore", "app.core", "", true},
      {"app.[cd]ore", "app.dore", "", true},
      // A side that does not compile matches nothing.
      {"app.[core", "app.[core", "", false},
  };
  for (const Case& c : cases) {
    // A pattern that fails to compile matches nothing instead of raising an error, as the
    // "app.[core" case expects.
    const ModulePattern pattern = compile_module_pattern(c.pattern);
    std::string slash_name = c.name;
    std::replace(slash_name.begin(), slash_name.end(), '.', '/');
    EXPECT_EQ(pattern.matches(ModuleForms{c.name, slash_name, c.path, {}}), c.expected)
        << c.pattern << " on " << c.name << " / " << c.path;
  }
}

class BoundaryRules : public ::testing::Test {
 protected:
  // Each file is written before parsing, because the graph is built from the parsed files.
  void SetUp() override {
    tree_.write("app/__init__.py", "");
    tree_.write("app/domain/__init__.py", "");
    // The imports sit on known lines: requests on 1, views and routes together on 2, forms under
    // TYPE_CHECKING on 5, and app.web inside a function on 7. The violation lines below refer to
    // these.
    tree_.write("app/domain/service.py",
                "import requests\n"
                "from app.web import views, routes\n"
                "from typing import TYPE_CHECKING\n"
                "if TYPE_CHECKING:\n"
                "    from app.web import forms\n"
                "def handler():\n"
                "    import app.web\n");
    // forms is a function in the package, not a submodule, so the line-5 import is an edge to
    // app.web itself.
    tree_.write("app/web/__init__.py", "def forms(): pass\n");
    tree_.write("app/web/views.py", "import requests\n");
    tree_.write("app/web/routes.py", "");
    // The graph covers only the six listed files; requests stays an external module.
    graph_ = testing::module_graph(tree_.parse({"app/__init__.py", "app/domain/__init__.py", "app/domain/service.py",
                                             "app/web/__init__.py", "app/web/views.py", "app/web/routes.py"}),
                                {}, tree_.root_names());
  }

  BoundaryViolation violation(const char* from, const char* to, const char* file, std::uint64_t line,
                              const char* rule) const {
    // Every expected violation has the must_fix level, and its file path is resolved under the
    // tree's root.
    return BoundaryViolation{ActionLevel::must_fix, from, to, tree_.path(file), line, rule};
  }

  PythonTree tree_;
  ModuleGraph graph_;
};

TEST_F(BoundaryRules, EveryImportEdgeCountsWhateverItsFlags) {
  // The rule's label is written as "from -x-> to" in each violation.
  const BoundaryCheck check = match_boundary_rules(graph_, {{"app.domain", "app.web"}}, tree_.root());
  // One statement bringing in two submodules breaks the rule twice; the TYPE_CHECKING and the
  // function-scoped imports break it as well.
  EXPECT_EQ(
      check.violations,
      (std::vector<BoundaryViolation>{
          violation("app.domain.service", "app.web.views", "app/domain/service.py", 2, "app.domain -x-> app.web"),
          violation("app.domain.service", "app.web.routes", "app/domain/service.py", 2, "app.domain -x-> app.web"),
          violation("app.domain.service", "app.web", "app/domain/service.py", 5, "app.domain -x-> app.web"),
          violation("app.domain.service", "app.web", "app/domain/service.py", 7, "app.domain -x-> app.web"),
      }));
  EXPECT_TRUE(check.unmatched_rules.empty());
  EXPECT_EQ(check.rule_count, 1u);
}

TEST_F(BoundaryRules, ExternalTargetsAndOneViolationPerRule) {
  // Both rules fire on views' import of requests, each counted once. service does not match
  // "app.web.*", so it breaks only the first rule.
  const BoundaryCheck check = match_boundary_rules(graph_, {{"app", "requests"}, {"app.web.*", "req*"}}, tree_.root());
  EXPECT_EQ(check.violations,
            (std::vector<BoundaryViolation>{
                violation("app.domain.service", "requests", "app/domain/service.py", 1, "app -x-> requests"),
                violation("app.web.views", "requests", "app/web/views.py", 1, "app -x-> requests"),
                violation("app.web.views", "requests", "app/web/views.py", 1, "app.web.* -x-> req*"),
            }));
}

// A file glob written from the scan root holds wherever the checkout sits.
TEST_F(BoundaryRules, FileGlobsAlsoSeeThePathBelowTheRoot) {
  const BoundaryCheck check = match_boundary_rules(graph_, {{"app/domain/*.py", "app/web/v*.py"}}, tree_.root());
  EXPECT_EQ(check.violations, (std::vector<BoundaryViolation>{
                                  violation("app.domain.service", "app.web.views", "app/domain/service.py", 2,
                                            "app/domain/*.py -x-> app/web/v*.py"),
                              }));
  EXPECT_TRUE(check.unmatched_rules.empty());
}

TEST_F(BoundaryRules, RulesWhoseFromSideNamesNoModule) {
  const BoundaryCheck check = match_boundary_rules(graph_, {
                                                               {"ap.domain", "app.web"},
                                                               {"app.web", "app.domain"},
                                                               {"requests", "app"},
                                                               {"app.[web", "app"},
                                                               {"*/service.py", "nothing"},
                                                           },
                                                           tree_.root());
  EXPECT_TRUE(check.violations.empty());
  // A rule that matches modules but never fires is no typo; external modules name nothing.
  EXPECT_EQ(check.unmatched_rules,
            (std::vector<std::string>{"ap.domain -x-> app.web", "requests -x-> app", "app.[web -x-> app"}));
  // The count includes all five rules, whether or not they matched.
  EXPECT_EQ(check.rule_count, 5u);
}

TEST_F(BoundaryRules, NoRulesNoWork) {
  // An empty rule list yields an empty check with a zero count.
  const BoundaryCheck check = match_boundary_rules(graph_, {}, tree_.root());
  EXPECT_TRUE(check.violations.empty());
  EXPECT_TRUE(check.unmatched_rules.empty());
  EXPECT_EQ(check.rule_count, 0u);
}

}  // namespace
}  // namespace ravlet
