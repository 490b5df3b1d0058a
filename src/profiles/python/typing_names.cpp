/*
 * Holds one sorted table of 50 typing and builtin names, each tagged with role bits, and answers
 * both lookups from it by binary search. is_generic_type_name compares only the last dotted
 * segment, so a qualified name finds the same entry, while is_typing_word compares the word whole.
 */
#include "profiles/python/typing_names.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/dotted_name.h"

namespace ravlet::python {
namespace {

// What a name is: a generic whose subscript is a type, a word that names no type of the project.
enum TypingRole : std::uint8_t { kGeneric = 1, kTypingWord = 2 };

// roles is a bit mask of TypingRole values, and a name may carry both bits.
struct TypingName {
  std::string_view name;
  std::uint8_t roles;
};

// Sorted by name, for a binary search.
constexpr std::array<TypingName, 50> kTypingNames = {{
    {"AbstractSet", kGeneric}, {"Annotated", kGeneric}, {"Any", kTypingWord},
    {"AsyncContextManager", kGeneric}, {"AsyncGenerator", kGeneric}, {"AsyncIterable", kGeneric},
    {"AsyncIterator", kGeneric}, {"Awaitable", kGeneric | kTypingWord}, {"Callable", kGeneric | kTypingWord},
    {"ChainMap", kGeneric}, {"ClassVar", kGeneric}, {"Collection", kGeneric},
    {"Container", kGeneric}, {"ContextManager", kGeneric}, {"Coroutine", kGeneric},
    {"Counter", kGeneric}, {"DefaultDict", kGeneric}, {"Deque", kGeneric},
    {"Dict", kGeneric | kTypingWord}, {"Final", kGeneric}, {"FrozenSet", kGeneric | kTypingWord},
    {"Generator", kGeneric}, {"ItemsView", kGeneric}, {"Iterable", kGeneric | kTypingWord},
    {"Iterator", kGeneric | kTypingWord}, {"KeysView", kGeneric}, {"List", kGeneric | kTypingWord},
    {"Literal", kGeneric}, {"Mapping", kGeneric | kTypingWord}, {"MutableMapping", kGeneric | kTypingWord},
    {"MutableSequence", kGeneric}, {"MutableSet", kGeneric}, {"None", kTypingWord},
    {"Optional", kGeneric | kTypingWord}, {"OrderedDict", kGeneric}, {"Sequence", kGeneric | kTypingWord},
    {"Set", kGeneric | kTypingWord}, {"Tuple", kGeneric | kTypingWord}, {"Type", kGeneric},
    {"TypeGuard", kGeneric}, {"Union", kGeneric | kTypingWord}, {"ValuesView", kGeneric},
    {"defaultdict", kGeneric}, {"deque", kGeneric}, {"dict", kGeneric},
    {"frozenset", kGeneric}, {"list", kGeneric}, {"set", kGeneric},
    {"tuple", kGeneric}, {"type", kGeneric},
}};

// Checked at compile time. Byte order puts every upper-case name before the lower-case builtins,
// and an entry out of place stops the build instead of making lookups miss.
static_assert(std::is_sorted(kTypingNames.begin(), kTypingNames.end(),
                             [](const TypingName& left, const TypingName& right) { return left.name < right.name; }));

// lower_bound lands on the first entry not below name, so an exact compare is still needed: "Opt"
// lands on "Optional" and returns nullptr.
const TypingName* find_typing_name(std::string_view name) {
  auto found = std::lower_bound(kTypingNames.begin(), kTypingNames.end(), name,
                                [](const TypingName& entry, std::string_view key) { return entry.name < key; });
  return found != kTypingNames.end() && found->name == name ? &*found : nullptr;
}

}  // namespace

bool is_generic_type_name(std::string_view name) {
  // "typing.List" and "List" both reach the List entry, since only the last segment is looked up.
  const TypingName* found = find_typing_name(last_dotted_segment(name));
  return found != nullptr && (found->roles & kGeneric) != 0;
}

bool is_typing_word(std::string_view word) {
  // No dotted-segment split here, so "typing.List" returns false.
  const TypingName* found = find_typing_name(word);
  return found != nullptr && (found->roles & kTypingWord) != 0;
}

}  // namespace ravlet::python
