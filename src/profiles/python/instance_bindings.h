#pragma once
// Which class's instance a name is bound to, read from a type text.

#include <optional>
#include <string_view>

namespace ravlet::python {

// The class a name annotated or constructed with `type_text` holds an instance of: the last
// segment of a dotted name that starts with an upper-case letter and is no typing word, looking
// through quotes, `Optional[...]` and a union with `None`. Containers, builtins and other shapes
// name no single class and give nothing.
std::optional<std::string_view> instance_class_name(std::string_view type_text);

}  // namespace ravlet::python
