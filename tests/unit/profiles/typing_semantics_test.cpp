/*
 * Checks how PythonProfile classifies annotation text: is_loose_annotation returns a kind of
 * looseness or nothing, and four predicates test for domain, mapping, primitive and bool
 * annotations.
 */
#include <optional>

#include <gtest/gtest.h>

#include "profiles/python/python_profile.h"

namespace ravlet {
namespace {

TEST(TypingSemanticsTest, LooseAnnotations) {
  PythonProfile profile;
  using L = AnnotationLooseness;
  struct Case {
    const char* annotation;
    std::optional<L> looseness;
  };
  const Case cases[] = {
      {"Any", L::any},
      {"typing.Any", L::any},
      {"dict[str, Any]", L::any},
      {"AnyStr", std::nullopt},
      {"dict", L::mapping},
      {"Dict[str, int]", L::mapping},
      {"Optional[Mapping[str, int]]", L::mapping},
      {"dict[str, int] | None", L::mapping},
      {"None | dict[str, int]", L::container},
      {"list[str]", L::container},
      {"Optional[list[int]]", L::container},
      {"tuple[int, int]", L::container},
      {"set[str] | None", L::container},
      {"dict[str, User]", std::nullopt},
      {"list[Order]", std::nullopt},
      {"Literal['a', 'b']", std::nullopt},
      {"int", std::nullopt},
      {"Optional[int]", std::nullopt},
  };
  // The cases fix the order of the rules. Any anywhere in the annotation gives any, and AnyStr is
  // not Any. A trailing None keeps a dict union as mapping, but a leading None turns it into
  // container. A builtin container or dict whose arguments name a class is not loose.
  for (const Case& c : cases) EXPECT_EQ(profile.is_loose_annotation(c.annotation), c.looseness) << c.annotation;
}

// A class such as User, Order or a non-ASCII name counts as a domain type, and so does Type. Any
// counts as a mapping but an Optional-wrapped dict does not. Trailing spaces do not stop the
// primitive check, and bool[x] still counts as bool while boolean does not.
TEST(TypingSemanticsTest, BaseNameAndDomainTypeTests) {
  PythonProfile profile;
  EXPECT_TRUE(profile.mentions_domain_type("Optional[User]"));
  EXPECT_TRUE(profile.mentions_domain_type("list[Order]"));
  EXPECT_TRUE(profile.mentions_domain_type("Type"));
  EXPECT_TRUE(profile.mentions_domain_type("list[Ärger]"));
  EXPECT_FALSE(profile.mentions_domain_type("Dict[str, Any]"));
  EXPECT_FALSE(profile.mentions_domain_type("list[str]"));
  EXPECT_FALSE(profile.mentions_domain_type("Optional[int]"));
  EXPECT_TRUE(profile.is_mapping_annotation("Any"));
  EXPECT_TRUE(profile.is_mapping_annotation("dict[str, int]"));
  EXPECT_FALSE(profile.is_mapping_annotation("Optional[dict]"));
  EXPECT_TRUE(profile.is_primitive_annotation("int"));
  EXPECT_TRUE(profile.is_primitive_annotation("str  "));
  EXPECT_FALSE(profile.is_primitive_annotation("Optional[int]"));
  EXPECT_TRUE(profile.is_bool_annotation("bool"));
  EXPECT_TRUE(profile.is_bool_annotation("bool[x]"));
  EXPECT_FALSE(profile.is_bool_annotation("boolean"));
}

}  // namespace
}  // namespace ravlet
