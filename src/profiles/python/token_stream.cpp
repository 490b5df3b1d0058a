/*
 * Turns syntax nodes into the 64-bit token values the duplication stream compares, and collects
 * the names a function binds so its identifiers can later be folded into kBoundNameValue.
 * classify_node_kind maps a node kind to a TokenClass. hash_expression_key then gives structural
 * classes a fixed value, and hashes operator signs and the text of literals and identifiers with
 * MultiplicativeHash. BoundNameCollector walks parameters and assignment-like targets and stores
 * each name's text_value. Its finish sorts the set, and a set must pass through finish before
 * identifier_token_value or contains can binary-search it.
 */
#include "profiles/python/token_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "profiles/cursor_walk.h"
#include "profiles/python/syntax.h"

namespace ravlet::python {
namespace {

// Several grammar kinds share a class, so their tokens compare equal: augmented assignments count
// as assignments and every literal kind as literal. Kinds missing here yield kNoTokenClass.
constexpr std::pair<std::string_view, TokenClass> kTokenClasses[] = {
    {"function_definition", TokenClass::function_definition},
    {"class_definition", TokenClass::class_definition},
    {"if_statement", TokenClass::if_statement},
    {"for_statement", TokenClass::for_statement},
    {"while_statement", TokenClass::while_statement},
    {"try_statement", TokenClass::try_statement},
    {"with_statement", TokenClass::with_statement},
    {"assignment", TokenClass::assignment},
    {"augmented_assignment", TokenClass::assignment},
    {"binary_operator", TokenClass::operator_},
    {"boolean_operator", TokenClass::operator_},
    {"comparison_operator", TokenClass::operator_},
    {"call", TokenClass::call},
    {"return_statement", TokenClass::return_statement},
    {"identifier", TokenClass::identifier},
    {"integer", TokenClass::literal},
    {"float", TokenClass::literal},
    {"string", TokenClass::literal},
    {"concatenated_string", TokenClass::literal},
    {"true", TokenClass::literal},
    {"false", TokenClass::literal},
    {"none", TokenClass::literal},
};

// Values of the classes whose value does not depend on the text.
constexpr std::uint64_t kFixedValues[] = {2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11};

// Hashed values start at 16 so they never equal a fixed class value (all below 16) or
// kBoundNameValue. Together with the range below, they fill [16, 2^62).
constexpr std::uint64_t kHashedValueBase = 16;
constexpr std::uint64_t kHashedValueRange = (std::uint64_t{1} << 62) - kHashedValueBase;
// Added as a first word before the sign, it starts operator hashes from a different state than
// text_value's.
constexpr std::uint64_t kOperatorSalt = 0x6F70;

// Defined only for bits 1..63, since a shift by 64 is undefined; the only caller passes 5.
std::uint64_t rotate_left(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// Packs at most eight bytes little-endian whatever the host order, byte i into bits 8i..8i+7, so
// values match across machines; bytes 01 02 give 0x0201.
std::uint64_t load_word(const char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return word;
}

// The set must be sorted by finish, or binary_search can miss values that are present.
bool contains(const BoundNameSet& set, std::uint64_t value) { return std::binary_search(set.begin(), set.end(), value); }

// The sign of an operator node: its "operator" field, else (comparisons) its first sign.
std::string_view operator_sign(TSNode node) {
  TSNode sign = field(node, fields().operator_);
  if (is_null(sign)) {
    std::uint32_t count = ts_node_child_count(node);
    for (std::uint32_t i = 0; i < count; ++i) {
      TSNode child = ts_node_child(node, i);
      if (!ts_node_is_named(child)) {
        sign = child;
        break;
      }
    }
  }
  // A node with neither an operator field nor an unnamed child still gets a value, hashed from the
  // text "op".
  if (is_null(sign)) return "op";
  return ts_node_type(sign);
}

}  // namespace

// A linear scan of the 22 entries; the visitor's table calls it once per grammar symbol, not once
// per node.
std::uint8_t classify_node_kind(std::string_view kind) {
  for (const auto& [name, token_class] : kTokenClasses) {
    if (name == kind) return static_cast<std::uint8_t>(token_class);
  }
  return kNoTokenClass;
}

void MultiplicativeHash::add_word(std::uint64_t word) {
  // Rotating before the xor makes the same word change the state differently at each position, and
  // the multiply spreads its bits upward.
  state_ = (rotate_left(state_, 5) ^ word) * 0x517cc1b727220a95ULL;
}

void MultiplicativeHash::add_text(std::string_view text) {
  // Example: 11 bytes hash one full word of bytes 0..7, then a 3-byte tail tagged with 3 in its
  // top byte. Empty text adds only the 0xFF terminator.
  std::size_t whole = text.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) add_word(load_word(text.data() + at, 8));
  std::size_t rest = text.size() - whole;
  // The length in the top byte keeps a tail from matching the same tail padded with zeros.
  if (rest > 0) add_word(load_word(text.data() + whole, rest) | (std::uint64_t{rest} << 56));
  add_word(0xFF);
}

std::uint64_t MultiplicativeHash::finish() const {
  // The multiply-rotate steps alone leave the low bits weak; mix before the modulo.
  std::uint64_t value = state_;
  // Each xor-shift folds high bits down and each multiply spreads them back up, so the later
  // modulo depends on all 64 bits.
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  value ^= value >> 33;
  return value;
}

std::uint64_t text_value(std::string_view text) {
  MultiplicativeHash hash;
  hash.add_text(text);
  // A finish() of exactly kHashedValueRange gives 16, the lowest hashed value.
  return kHashedValueBase + hash.finish() % kHashedValueRange;
}

std::uint64_t operator_value(std::string_view sign) {
  MultiplicativeHash hash;
  hash.add_word(kOperatorSalt);
  hash.add_text(sign);
  return kHashedValueBase + hash.finish() % kHashedValueRange;
}

std::uint64_t hash_expression_key(TSNode node, TokenClass token_class, std::string_view source,
                                  std::span<const BoundNameSet> bound_name_sets, IdentifierRole role) {
  switch (token_class) {
    case TokenClass::operator_:
      return operator_value(operator_sign(node));
    case TokenClass::literal:
      return text_value(node_text(node, source).value_or(std::string_view()));
    case TokenClass::identifier:
      // Identifiers hash their text like literals, then identifier_token_value may replace the
      // hash; a node whose text cannot be read hashes as the empty string.
      return identifier_token_value(text_value(node_text(node, source).value_or(std::string_view())), role,
                                    bound_name_sets);
    default:
      // Indexed by class number. Only classes 0..10 other than operator_ get here, because
      // operator_, identifier and literal take the cases above, so the slot at operator_'s index
      // is never read.
      return kFixedValues[static_cast<std::uint8_t>(token_class)];
  }
}

std::uint64_t identifier_token_value(std::uint64_t value, IdentifierRole role,
                                     std::span<const BoundNameSet> bound_name_sets) {
  // Attribute and keyword names are never normalised.
  if (role != IdentifierRole::plain) return value;
  // Searches the innermost set first, but any set holding the value gives the same result, so the
  // order only decides when the loop stops.
  for (auto set = bound_name_sets.rbegin(); set != bound_name_sets.rend(); ++set) {
    if (contains(*set, value)) return kBoundNameValue;
  }
  return value;
}

BoundNameCollector::BoundNameCollector(std::string_view source)
    : source_(source), cursor_(ts_tree_cursor_new(TSNode{})) {}

BoundNameCollector::~BoundNameCollector() { ts_tree_cursor_delete(&cursor_); }

void BoundNameCollector::add_parameters(TSNode parameters, BoundNameSet& names) {
  // A plain parameter is itself the identifier. A typed, defaulted or starred one contributes its
  // first identifier child, and one without any identifier child binds nothing.
  for_each_element(parameters, [&](TSNode parameter) {
    TSNode name = kind_of(parameter) == NodeKind::identifier ? parameter
                                                               : first_child_of_kind(parameter, NodeKind::identifier);
    if (!is_null(name)) add_name(name, names);
  });
}

void BoundNameCollector::add_name(TSNode name, BoundNameSet& names) {
  if (is_null(name)) return;
  // Stores the hash of the text, not the text, so the set compares directly against identifier
  // token values.
  names.push_back(text_value(node_text(name, source_).value_or(std::string_view())));
}

void BoundNameCollector::add_target(TSNode target, BoundNameSet& names) {
  switch (kind_of(target)) {
    case NodeKind::identifier:
      add_name(target, names);
      break;
    case NodeKind::list:
    case NodeKind::tuple:
    case NodeKind::pattern_list:
    case NodeKind::list_pattern:
    case NodeKind::tuple_pattern:
      // Recurses, so nested unpacking such as (a, (b, c)) binds all three names; an attribute or
      // subscript target falls to default and binds nothing.
      for_each_element(target, [&](TSNode child) { add_target(child, names); });
      break;
    default:
      break;
  }
}

void BoundNameCollector::add_child_binding(NodeKind parent_kind, TSFieldId child_field, TSNode child,
                                           BoundNameSet& names) {
  // Only the field holding the target binds a name: an assignment's right side and a for loop's
  // iterable never do.
  switch (parent_kind) {
    case NodeKind::assignment:
    case NodeKind::augmented_assignment:
    case NodeKind::for_statement:
      if (child_field == fields().left) add_target(child, names);
      break;
    case NodeKind::as_pattern:
      if (child_field == fields().alias) add_target(child, names);
      break;
    case NodeKind::named_expression:
      if (child_field == fields().name) add_name(child, names);
      break;
    default:
      break;
  }
}

// Must list exactly the kinds add_child_binding handles, since callers skip add_child_binding for
// any kind this rejects.
bool binds_children(NodeKind kind) {
  switch (kind) {
    case NodeKind::assignment:
    case NodeKind::augmented_assignment:
    case NodeKind::for_statement:
    case NodeKind::as_pattern:
    case NodeKind::named_expression:
      return true;
    default:
      return false;
  }
}

// One cursor, reused: a function body can be wide and deep.
void BoundNameCollector::add_descendants(TSNode node, BoundNameSet& names) {
  // Resets the one cursor rather than creating a new one. kinds_ starts with the walked node's
  // kind so that its direct children see it as their parent.
  ts_tree_cursor_reset(&cursor_, node);
  kinds_.assign(1, kind_of(node));
  walk_syntax_descendants(
      cursor_,
      [&](TSNode child) {
        // Unnamed children such as punctuation and keywords are neither checked nor entered.
        if (!ts_node_is_named(child)) return false;
        // kinds_.back() is the child's parent and the cursor stands on the child, so the field id
        // read is the one the child fills.
        if (binds_children(kinds_.back())) {
          add_child_binding(kinds_.back(), ts_tree_cursor_current_field_id(&cursor_), child, names);
        }
        // Lambdas and nested functions bind in their own scope.
        NodeKind kind = kind_of(child);
        // Returning false keeps the walk out of the lambda or nested function, so its own bindings
        // are not collected and nothing is pushed for it.
        if (kind == NodeKind::lambda || kind == NodeKind::function_definition) return false;
        // The kind is pushed only when the callback returns true, pairing with the pop that runs
        // when the walk leaves the child.
        kinds_.push_back(kind);
        return true;
      },
      [&] { kinds_.pop_back(); });
}

void BoundNameCollector::finish(BoundNameSet& names) {
  // std::unique drops only adjacent repeats, so the sort must come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

BoundNameSet walk_function_definition(TSNode function, std::string_view source) {
  BoundNameCollector collector(source);
  BoundNameSet names;
  // Parameters and body are looked up by field; a definition lacking either contributes only what
  // it has.
  TSNode parameters = field(function, fields().parameters);
  if (!is_null(parameters)) collector.add_parameters(parameters, names);
  TSNode body = field(function, fields().body);
  if (!is_null(body)) {
    // The body's own children are examined like every node below them.
    collector.add_descendants(body, names);
  }
  BoundNameCollector::finish(names);
  return names;
}

}  // namespace ravlet::python
