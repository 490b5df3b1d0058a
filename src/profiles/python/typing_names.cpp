#include "profiles/python/typing_names.h"

#include <algorithm>
#include <array>

#include "util/dotted_name.h"

namespace ravlet::python {
namespace {

struct TypingName {
  std::string_view name;
  bool generic;      // its subscript is a type
  bool typing_word;  // no word of the project's types
};

// Sorted by name, for a binary search.
constexpr std::array<TypingName, 50> kTypingNames = {{
    {"AbstractSet", true, false},    {"Annotated", true, false},       {"Any", false, true},
    {"AsyncContextManager", true, false}, {"AsyncGenerator", true, false}, {"AsyncIterable", true, false},
    {"AsyncIterator", true, false},  {"Awaitable", true, true},        {"Callable", true, true},
    {"ChainMap", true, false},       {"ClassVar", true, false},        {"Collection", true, false},
    {"Container", true, false},      {"ContextManager", true, false},  {"Coroutine", true, false},
    {"Counter", true, false},        {"DefaultDict", true, false},     {"Deque", true, false},
    {"Dict", true, true},            {"Final", true, false},           {"FrozenSet", true, true},
    {"Generator", true, false},      {"ItemsView", true, false},       {"Iterable", true, true},
    {"Iterator", true, true},        {"KeysView", true, false},        {"List", true, true},
    {"Literal", true, false},        {"Mapping", true, true},          {"MutableMapping", true, true},
    {"MutableSequence", true, false}, {"MutableSet", true, false},     {"None", false, true},
    {"Optional", true, true},        {"OrderedDict", true, false},     {"Sequence", true, true},
    {"Set", true, true},             {"Tuple", true, true},            {"Type", true, false},
    {"TypeGuard", true, false},      {"Union", true, true},            {"ValuesView", true, false},
    {"defaultdict", true, false},    {"deque", true, false},           {"dict", true, false},
    {"frozenset", true, false},      {"list", true, false},            {"set", true, false},
    {"tuple", true, false},          {"type", true, false},
}};

static_assert(std::is_sorted(kTypingNames.begin(), kTypingNames.end(),
                             [](const TypingName& left, const TypingName& right) { return left.name < right.name; }));

const TypingName* find_typing_name(std::string_view name) {
  auto found = std::lower_bound(kTypingNames.begin(), kTypingNames.end(), name,
                                [](const TypingName& entry, std::string_view key) { return entry.name < key; });
  return found != kTypingNames.end() && found->name == name ? &*found : nullptr;
}

}  // namespace

bool is_generic_type_name(std::string_view name) {
  const TypingName* found = find_typing_name(last_dotted_segment(name));
  return found != nullptr && found->generic;
}

bool is_typing_word(std::string_view word) {
  const TypingName* found = find_typing_name(word);
  return found != nullptr && found->typing_word;
}

}  // namespace ravlet::python
