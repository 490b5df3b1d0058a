/*
 * Checks instance_class_name, which reduces an annotation's text to one class name. It strips
 * spaces, quotes, module prefixes, nested Optional wrappers and a None member of a union. It gives
 * nothing for builtins, Any, Callable, containers, a union of two classes, empty or malformed
 * dotted text, or a lone quote. A name in multi-byte UTF-8 comes back byte for byte.
 */
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "profiles/python/instance_bindings.h"

namespace ravlet::python {
namespace {

TEST(InstanceBindingsTest, ClassNamesOfTypeTexts) {
  struct Case {
    std::string_view type_text;
    std::optional<std::string_view> class_name;
  };
  const Case cases[] = {
      {"Order", "Order"},
      {"  models.Order ", "Order"},
      {"'Order'", "Order"},
      {"\"pkg.Order\"", "Order"},
      {"Optional[Order]", "Order"},
      {"Optional[Optional['Order']]", "Order"},
      {"Order | None", "Order"},
      {"None|Order", "Order"},
      {"\xC3\x89tat", "\xC3\x89tat"},
      {"int", std::nullopt},
      {"str | None", std::nullopt},
      {"Any", std::nullopt},
      {"Callable", std::nullopt},
      {"Optional[int]", std::nullopt},
      {"dict[str, Order]", std::nullopt},
      {"list[Order]", std::nullopt},
      {"Order | Item", std::nullopt},
      {"Order | Item | None", std::nullopt},
      {"models..Order", std::nullopt},
      {"Order.", std::nullopt},
      {"", std::nullopt},
      {"'", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(instance_class_name(c.type_text), c.class_name) << c.type_text;
}

}  // namespace
}  // namespace ravlet::python
