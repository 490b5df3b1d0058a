#include "util/glob.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <utility>

#include "util/path_components.h"
#include "util/utf8_text.h"

namespace ravlet {

// Named, not anonymous: Glob::Program and GlobSet::Index, which the header declares, hold its types.
namespace glob_parts {

// Brace groups are parsed and compiled recursively; the limit keeps a hostile pattern from
// exhausting the stack.
constexpr int kMaxBraceDepth = 16;

// Bytes that do not start a valid UTF-8 sequence stand for themselves, above every code point.
constexpr std::uint32_t kInvalidByteBase = 0x110000;

// Decodes one character at `index` and moves past it. Invalid input is taken one byte at a time,
// and so is all input where the syntax compares bytes.
std::uint32_t decode_character(std::string_view text, std::size_t& index, bool bytewise = false) {
  if (bytewise) return static_cast<unsigned char>(text[index++]);
  const Utf8Character character = decode_utf8_character(text, index);
  if (character.length == 0) return kInvalidByteBase + static_cast<unsigned char>(text[index++]);
  index += character.length;
  return character.code_point;
}

struct ClassRange {
  std::uint32_t low;
  std::uint32_t high;
};

struct CharClass {
  bool negated = false;
  std::vector<ClassRange> ranges;

  bool contains(std::uint32_t character) const {
    bool inside = false;
    for (const ClassRange& range : ranges) {
      if (character >= range.low && character <= range.high) {
        inside = true;
        break;
      }
    }
    return inside != negated;
  }
};

// ---- Lexing -------------------------------------------------------------------------------

enum class TokenKind : std::uint8_t { character, any_char, star, double_star, char_class, open, comma, close };

struct Token {
  TokenKind kind;
  std::uint32_t value = 0;   // character: the code point; char_class: index into the classes
  std::uint32_t group = 0;   // open, comma, close: index of the brace group
  std::string_view bytes;    // character: its bytes in the pattern
};

struct BraceGroup {
  std::size_t open = 0;
  std::size_t close = 0;
};

struct Lexed {
  std::vector<Token> tokens;
  std::vector<BraceGroup> groups;
  std::vector<CharClass> classes;
};

Expected<CharClass> lex_class(std::string_view pattern, std::size_t& index) {
  // `index` is just past the '['.
  CharClass result;
  if (index < pattern.size() && (pattern[index] == '!' || pattern[index] == '^')) {
    result.negated = true;
    ++index;
  }
  bool first = true;
  while (true) {
    if (index >= pattern.size()) return Error("unclosed character class; missing ']'");
    if (pattern[index] == ']' && !first) {
      ++index;
      return result;
    }
    first = false;
    const std::size_t low_start = index;
    const std::uint32_t low = decode_character(pattern, index);
    const std::string_view low_text = pattern.substr(low_start, index - low_start);
    if (index + 1 < pattern.size() && pattern[index] == '-' && pattern[index + 1] != ']') {
      ++index;
      const std::size_t high_start = index;
      const std::uint32_t high = decode_character(pattern, index);
      if (low > high) {
        return Error::format("invalid character range; '{}' comes after '{}'", low_text,
                             pattern.substr(high_start, index - high_start));
      }
      result.ranges.push_back({low, high});
    } else {
      result.ranges.push_back({low, low});
    }
  }
}

// The ASCII bytes of a "[:name:]" class; false for a name Git does not know.
bool add_named_class(std::string_view name, std::vector<bool>& bytes) {
  const auto add_if = [&bytes](auto predicate) {
    for (int byte = 0; byte < 128; ++byte) {
      if (predicate(byte)) bytes[static_cast<std::size_t>(byte)] = true;
    }
  };
  const auto is_upper = [](int c) { return c >= 'A' && c <= 'Z'; };
  const auto is_lower = [](int c) { return c >= 'a' && c <= 'z'; };
  const auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
  const auto is_alpha = [&](int c) { return is_upper(c) || is_lower(c); };
  const auto is_graph = [](int c) { return c > ' ' && c < 127; };
  if (name == "alnum") add_if([&](int c) { return is_alpha(c) || is_digit(c); });
  else if (name == "alpha") add_if(is_alpha);
  else if (name == "blank") add_if([](int c) { return c == ' ' || c == '\t'; });
  else if (name == "cntrl") add_if([](int c) { return c < ' ' || c == 127; });
  else if (name == "digit") add_if(is_digit);
  else if (name == "graph") add_if(is_graph);
  else if (name == "lower") add_if(is_lower);
  else if (name == "print") add_if([](int c) { return c >= ' ' && c < 127; });
  else if (name == "punct") add_if([&](int c) { return is_graph(c) && !is_alpha(c) && !is_digit(c); });
  else if (name == "space") add_if([](int c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
  else if (name == "upper") add_if(is_upper);
  else if (name == "xdigit")
    add_if([&](int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
  else return false;
  return true;
}

// Git's character classes: "\" escapes the next byte, "[:name:]" adds an ASCII class, and a
// reversed range adds its first byte only. Bytes, not characters. `index` is just past the '['.
Expected<CharClass> lex_gitignore_class(std::string_view pattern, std::size_t& index) {
  constexpr std::string_view kUnclosed = "unclosed character class; missing ']'";
  CharClass result;
  if (index < pattern.size() && (pattern[index] == '!' || pattern[index] == '^')) {
    result.negated = true;
    ++index;
  }
  std::vector<bool> bytes(256, false);
  bool first = true;
  for (;;) {
    if (index >= pattern.size()) return Error(std::string(kUnclosed));
    char c = pattern[index];
    if (c == ']' && !first) {
      ++index;
      break;
    }
    first = false;
    if (c == '[' && index + 1 < pattern.size() && pattern[index + 1] == ':') {
      const std::size_t close = pattern.find(":]", index + 2);
      if (close != std::string_view::npos) {
        const std::string_view name = pattern.substr(index + 2, close - (index + 2));
        if (!add_named_class(name, bytes)) return Error::format("invalid character class name '{}'", name);
        index = close + 2;
        continue;
      }
    }
    if (c == '\\') {
      if (++index >= pattern.size()) return Error(std::string(kUnclosed));
      c = pattern[index];
    }
    ++index;
    const auto low = static_cast<unsigned char>(c);
    unsigned char high = low;
    if (index + 1 < pattern.size() && pattern[index] == '-' && pattern[index + 1] != ']') {
      std::size_t end = index + 1;
      if (pattern[end] == '\\' && ++end >= pattern.size()) return Error(std::string(kUnclosed));
      high = static_cast<unsigned char>(pattern[end]);
      index = end + 1;
    }
    // Git matches a range's first byte on its own before it tests the range, so a reversed
    // range still takes that one.
    bytes[low] = true;
    for (unsigned byte = low; byte <= high; ++byte) bytes[byte] = true;
  }
  for (std::uint32_t byte = 0; byte < 256;) {
    if (!bytes[byte]) {
      ++byte;
      continue;
    }
    const std::uint32_t low = byte;
    while (byte < 256 && bytes[byte]) ++byte;
    result.ranges.push_back({low, byte - 1});
  }
  return result;
}

Expected<Lexed> lex(std::string_view pattern, GlobSyntax syntax) {
  const bool gitignore = syntax == GlobSyntax::gitignore;
  Lexed lexed;
  std::vector<std::uint32_t> open_groups;
  std::size_t index = 0;
  while (index < pattern.size()) {
    const char c = pattern[index];
    Token token{TokenKind::character, 0, 0, {}};
    if (c == '?') {
      token.kind = TokenKind::any_char;
      ++index;
    } else if (c == '*') {
      std::size_t run = 0;
      while (index < pattern.size() && pattern[index] == '*') {
        ++run;
        ++index;
      }
      // In ignore files any run of two or more may span directories; elsewhere three are one "*".
      token.kind = run == 2 || (gitignore && run > 2) ? TokenKind::double_star : TokenKind::star;
    } else if (c == '\\' && gitignore) {
      if (index + 1 >= pattern.size()) return Error("dangling '\\' at the end of the pattern");
      token.bytes = pattern.substr(index + 1, 1);
      token.value = static_cast<unsigned char>(pattern[index + 1]);
      index += 2;
    } else if (c == '[') {
      ++index;
      Expected<CharClass> parsed = gitignore ? lex_gitignore_class(pattern, index) : lex_class(pattern, index);
      if (!parsed) return std::move(parsed).error();
      token.kind = TokenKind::char_class;
      token.value = static_cast<std::uint32_t>(lexed.classes.size());
      lexed.classes.push_back(std::move(*parsed));
    } else if (c == '{' && !gitignore) {
      if (open_groups.size() >= static_cast<std::size_t>(kMaxBraceDepth)) {
        return Error::format("brace groups nested too deeply; at most {} levels", kMaxBraceDepth);
      }
      token.kind = TokenKind::open;
      token.group = static_cast<std::uint32_t>(lexed.groups.size());
      lexed.groups.push_back({lexed.tokens.size(), 0});
      open_groups.push_back(token.group);
      ++index;
    } else if (c == '}' && !gitignore) {
      if (open_groups.empty()) return Error("unopened brace group; missing '{'");
      token.kind = TokenKind::close;
      token.group = open_groups.back();
      lexed.groups[token.group].close = lexed.tokens.size();
      open_groups.pop_back();
      ++index;
    } else if (c == ',' && !open_groups.empty()) {
      token.kind = TokenKind::comma;
      token.group = open_groups.back();
      ++index;
    } else {
      const std::size_t start = index;
      token.value = decode_character(pattern, index, gitignore);
      token.bytes = pattern.substr(start, index - start);
    }
    lexed.tokens.push_back(token);
  }
  if (!open_groups.empty()) return Error("unclosed brace group; missing '}'");
  return lexed;
}

// ---- Syntax tree --------------------------------------------------------------------------

enum class NodeKind : std::uint8_t {
  literal,           // `text`, matched exactly
  any_char,          // ?
  star,              // *
  char_class,        // [...]
  recursive_prefix,  // "**/": nothing, or any text that ends with "/"
  recursive_rest,    // "**" ending a component run: any text at all
  alternation,       // {a,b}
};

struct Node;
using Sequence = std::vector<Node>;

struct Node {
  NodeKind kind;
  std::string text;
  std::uint32_t class_index = 0;
  std::vector<Sequence> branches;
};

bool is_slash(const Token& token) { return token.kind == TokenKind::character && token.value == '/'; }

class Parser {
 public:
  explicit Parser(const Lexed& lexed) : lexed_(lexed), tokens_(lexed.tokens) {}

  Sequence parse() {
    std::size_t index = 0;
    return parse_sequence(index);
  }

 private:
  // Is the position just before token `index` the start of a path component? A brace group
  // passes on the boundary it sits on to each of its alternatives.
  bool starts_component(std::size_t index) const {
    if (index == 0) return true;
    const Token& previous = tokens_[index - 1];
    if (is_slash(previous)) return true;
    if (previous.kind == TokenKind::open || previous.kind == TokenKind::comma) {
      return starts_component(lexed_.groups[previous.group].open);
    }
    return false;
  }

  // Is the position at token `index` the end of a path component?
  bool ends_component(std::size_t index) const {
    if (index == tokens_.size()) return true;
    const Token& token = tokens_[index];
    if (is_slash(token)) return true;
    if (token.kind == TokenKind::close || token.kind == TokenKind::comma) {
      return ends_component(lexed_.groups[token.group].close + 1);
    }
    return false;
  }

  // Parses until the end of the tokens or a comma/close of the enclosing group.
  Sequence parse_sequence(std::size_t& index) {
    Sequence sequence;
    const auto append_literal = [&](std::string_view bytes) {
      if (sequence.empty() || sequence.back().kind != NodeKind::literal) {
        sequence.push_back(Node{NodeKind::literal, {}, 0, {}});
      }
      sequence.back().text.append(bytes);
    };
    while (index < tokens_.size()) {
      const Token& token = tokens_[index];
      switch (token.kind) {
        case TokenKind::comma:
        case TokenKind::close:
          return sequence;
        case TokenKind::character:
          append_literal(token.bytes);
          ++index;
          break;
        case TokenKind::any_char:
          sequence.push_back(Node{NodeKind::any_char, {}, 0, {}});
          ++index;
          break;
        case TokenKind::star:
          sequence.push_back(Node{NodeKind::star, {}, 0, {}});
          ++index;
          break;
        case TokenKind::char_class:
          sequence.push_back(Node{NodeKind::char_class, {}, token.value, {}});
          ++index;
          break;
        case TokenKind::double_star:
          if (starts_component(index) && ends_component(index + 1)) {
            if (index + 1 < tokens_.size() && is_slash(tokens_[index + 1])) {
              sequence.push_back(Node{NodeKind::recursive_prefix, {}, 0, {}});
              index += 2;
            } else {
              sequence.push_back(Node{NodeKind::recursive_rest, {}, 0, {}});
              ++index;
            }
          } else {
            sequence.push_back(Node{NodeKind::star, {}, 0, {}});
            ++index;
          }
          break;
        case TokenKind::open: {
          Node group{NodeKind::alternation, {}, 0, {}};
          ++index;
          while (true) {
            group.branches.push_back(parse_sequence(index));
            const TokenKind stop = tokens_[index].kind;  // the lexer saw every group closed
            ++index;
            if (stop == TokenKind::close) break;
          }
          sequence.push_back(std::move(group));
          break;
        }
      }
    }
    return sequence;
  }

  const Lexed& lexed_;
  const std::vector<Token>& tokens_;
};

// ---- Automaton ----------------------------------------------------------------------------

enum class Op : std::uint8_t { character, any_char, any_including_slash, char_class, split, fail, match };

struct State {
  Op op;
  std::uint32_t argument = 0;  // character or class index
  std::uint32_t out = 0;
  std::uint32_t alternative = 0;  // split only
};

class Compiler {
 public:
  Compiler(std::vector<State>& states, bool literal_separator, bool bytewise)
      : states_(states), literal_separator_(literal_separator), bytewise_(bytewise) {}

  // Builds back to front so that every state knows its successor when it is made.
  std::uint32_t compile(const Sequence& sequence, std::uint32_t next) {
    for (auto node = sequence.rbegin(); node != sequence.rend(); ++node) next = compile_node(*node, next);
    return next;
  }

 private:
  std::uint32_t add(State state) {
    states_.push_back(state);
    return static_cast<std::uint32_t>(states_.size() - 1);
  }

  // A loop of `op` around `next`: zero or more characters accepted by `op`.
  std::uint32_t repeat(Op op, std::uint32_t next) {
    const std::uint32_t loop = add({Op::split, 0, 0, next});
    states_[loop].out = add({op, 0, loop, 0});
    return loop;
  }

  std::uint32_t compile_node(const Node& node, std::uint32_t next) {
    switch (node.kind) {
      case NodeKind::literal: {
        std::vector<std::uint32_t> characters;
        for (std::size_t index = 0; index < node.text.size();) {
          characters.push_back(decode_character(node.text, index, bytewise_));
        }
        for (auto character = characters.rbegin(); character != characters.rend(); ++character) {
          next = add({Op::character, *character, next, 0});
        }
        return next;
      }
      case NodeKind::any_char:
        return add({Op::any_char, 0, next, 0});
      case NodeKind::star:
        return repeat(literal_separator_ ? Op::any_char : Op::any_including_slash, next);
      case NodeKind::char_class:
        return add({Op::char_class, node.class_index, next, 0});
      case NodeKind::recursive_rest:
        return repeat(Op::any_including_slash, next);
      case NodeKind::recursive_prefix: {
        // Either nothing, or any text followed by a "/".
        const std::uint32_t slash = add({Op::character, '/', next, 0});
        const std::uint32_t anything = repeat(Op::any_including_slash, slash);
        return add({Op::split, 0, next, anything});
      }
      case NodeKind::alternation: {
        std::uint32_t entry = add({Op::fail, 0, 0, 0});
        for (auto branch = node.branches.rbegin(); branch != node.branches.rend(); ++branch) {
          // An empty alternative matches nothing, not the empty text.
          if (branch->empty()) continue;
          entry = add({Op::split, 0, compile(*branch, next), entry});
        }
        return entry;
      }
    }
    return next;
  }

  std::vector<State>& states_;
  bool literal_separator_;
  bool bytewise_;
};

// ---- Fast shapes --------------------------------------------------------------------------

// Common pattern forms answered by plain string tests instead of the automaton. Each is exactly
// equivalent to the automaton for the pattern it was recognised in.
enum class Shape : std::uint8_t {
  general,
  exact,             // T
  any_path,          // **
  under_prefix,      // T**            (T ends with "/")
  rooted_name,       // **/T
  containing_run,    // **/T**         (T ends with "/")
  basename_affixes,  // **/P*S         (P and S without "/")
};

bool has_affixes(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

}  // namespace glob_parts

using namespace glob_parts;

// ---- Glob ---------------------------------------------------------------------------------

struct Glob::Program {
  std::string pattern;
  GlobOptions options;
  std::vector<CharClass> classes;
  std::vector<State> states;
  std::uint32_t start = 0;
  std::uint32_t match_state = 0;
  Shape shape = Shape::general;
  std::string first;   // exact / prefix / name / run text, or the basename prefix
  std::string second;  // basename suffix
  // Cheap necessary conditions checked before the automaton runs.
  std::string required_prefix;
  std::string required_suffix;
  std::string required_infix;  // the longest literal, which must occur somewhere

  bool bytewise() const { return options.syntax == GlobSyntax::gitignore; }
  void classify(const Sequence& sequence);
  bool matches(std::string_view path) const;  // `path` already uses "/" only
  bool run_automaton(std::string_view path) const;
  bool accepts(const State& state, std::uint32_t character) const;
};

void Glob::Program::classify(const Sequence& sequence) {
  const auto kind_at = [&](std::size_t index) { return sequence[index].kind; };
  const auto literal_at = [&](std::size_t index) {
    return index < sequence.size() && sequence[index].kind == NodeKind::literal;
  };
  if (!sequence.empty()) {
    if (literal_at(0)) required_prefix = sequence.front().text;
    if (literal_at(sequence.size() - 1)) required_suffix = sequence.back().text;
    for (std::size_t index = 1; index + 1 < sequence.size(); ++index) {
      if (literal_at(index) && sequence[index].text.size() > required_infix.size()) required_infix = sequence[index].text;
    }
  }
  // Byte tests and the automaton's character tests only agree when the pattern is valid UTF-8.
  if (!bytewise() && !is_valid_utf8(pattern)) return;

  const std::size_t size = sequence.size();
  if (size == 0) {
    shape = Shape::exact;
  } else if (size == 1 && literal_at(0)) {
    shape = Shape::exact;
    first = sequence[0].text;
  } else if (size == 1 && kind_at(0) == NodeKind::recursive_rest) {
    shape = Shape::any_path;
  } else if (size == 2 && literal_at(0) && kind_at(1) == NodeKind::recursive_rest && sequence[0].text.ends_with("/")) {
    shape = Shape::under_prefix;
    first = sequence[0].text;
  } else if (size == 2 && kind_at(0) == NodeKind::recursive_prefix && literal_at(1)) {
    shape = Shape::rooted_name;
    first = sequence[1].text;
  } else if (size == 3 && kind_at(0) == NodeKind::recursive_prefix && literal_at(1) &&
             kind_at(2) == NodeKind::recursive_rest && sequence[1].text.ends_with("/")) {
    shape = Shape::containing_run;
    first = sequence[1].text;
  } else if (size >= 2 && kind_at(0) == NodeKind::recursive_prefix) {
    // **/P*S with optional P and S.
    std::size_t index = 1;
    std::string prefix, suffix;
    if (literal_at(index)) prefix = sequence[index++].text;
    if (index < size && kind_at(index) == NodeKind::star) {
      ++index;
      if (literal_at(index)) suffix = sequence[index++].text;
      const bool no_slash = prefix.find('/') == std::string::npos && suffix.find('/') == std::string::npos;
      // Where "*" crosses "/", a prefix would have to be found at any depth, not just the basename.
      if (index == size && no_slash && (options.literal_separator || prefix.empty())) {
        shape = Shape::basename_affixes;
        first = std::move(prefix);
        second = std::move(suffix);
      }
    }
  }
}

bool Glob::Program::matches(std::string_view path) const {
  switch (shape) {
    case Shape::exact:
      return path == first;
    case Shape::any_path:
      return true;
    case Shape::under_prefix:
      return path.starts_with(first);
    case Shape::rooted_name:
      return path == first || (path.ends_with(first) && path[path.size() - first.size() - 1] == '/');
    case Shape::containing_run: {
      if (path.starts_with(first)) return true;
      for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        if (path.substr(slash + 1).starts_with(first)) return true;
      }
      return false;
    }
    case Shape::basename_affixes:
      return has_affixes(last_path_piece(path), first, second);
    case Shape::general:
      break;
  }
  if (path.size() < required_prefix.size() || path.size() < required_suffix.size()) return false;
  if (!path.starts_with(required_prefix) || !path.ends_with(required_suffix)) return false;
  if (path.find(required_infix) == std::string_view::npos) return false;
  return run_automaton(path);
}

bool Glob::Program::accepts(const State& state, std::uint32_t character) const {
  switch (state.op) {
    case Op::character:
      return character == state.argument;
    case Op::any_char:
      return !(options.literal_separator && character == '/');
    case Op::any_including_slash:
      return true;
    case Op::char_class:
      return !(options.literal_separator && character == '/') && classes[state.argument].contains(character);
    case Op::split:
    case Op::fail:
    case Op::match:
      return false;
  }
  return false;
}

// Runs the automaton over every character at once with a bit per state: time linear in the
// path, whatever the pattern, and no allocation for patterns of ordinary size.
bool Glob::Program::run_automaton(std::string_view path) const {
  const std::size_t state_count = states.size();
  const std::size_t words = (state_count + 63) / 64;
  constexpr std::size_t kInlineWords = 8;
  std::uint64_t inline_sets[2 * kInlineWords];
  std::uint32_t inline_stack[2 * 64 * kInlineWords + 1];
  std::vector<std::uint64_t> heap_sets;
  std::vector<std::uint32_t> heap_stack;
  std::uint64_t* current = inline_sets;
  std::uint32_t* stack = inline_stack;
  if (words > kInlineWords) {
    heap_sets.resize(2 * words);
    heap_stack.resize(2 * state_count + 1);
    current = heap_sets.data();
    stack = heap_stack.data();
  }
  std::uint64_t* next = current + words;
  std::fill(current, current + words, 0);

  // Adds a state and everything reachable from it without reading a character. Each state is
  // expanded once and pushes at most two others, so the stack never outgrows 2n + 1.
  const auto add = [&](std::uint64_t* set, std::uint32_t first) {
    std::size_t top = 0;
    stack[top++] = first;
    while (top > 0) {
      const std::uint32_t id = stack[--top];
      const std::uint64_t bit = std::uint64_t{1} << (id & 63);
      if (set[id >> 6] & bit) continue;
      set[id >> 6] |= bit;
      const State& state = states[id];
      if (state.op == Op::split) {
        stack[top++] = state.alternative;
        stack[top++] = state.out;
      }
    }
  };

  add(current, start);
  for (std::size_t index = 0; index < path.size();) {
    const std::uint32_t character = decode_character(path, index, bytewise());
    std::fill(next, next + words, 0);
    bool alive = false;
    for (std::size_t word = 0; word < words; ++word) {
      for (std::uint64_t bits = current[word]; bits != 0; bits &= bits - 1) {
        const auto id = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
        const State& state = states[id];
        if (accepts(state, character)) {
          add(next, state.out);
          alive = true;
        }
      }
    }
    if (!alive) return false;
    std::swap(current, next);
  }
  return (current[match_state >> 6] >> (match_state & 63)) & 1;
}

Glob::Glob(std::unique_ptr<Program> program) : program_(std::move(program)) {}
Glob::~Glob() = default;
Glob::Glob(Glob&&) noexcept = default;
Glob& Glob::operator=(Glob&&) noexcept = default;
Glob::Glob(const Glob& other) : program_(std::make_unique<Program>(*other.program_)) {}
Glob& Glob::operator=(const Glob& other) {
  if (this != &other) program_ = std::make_unique<Program>(*other.program_);
  return *this;
}

Expected<Glob> Glob::parse(std::string_view pattern, GlobOptions options) {
  Expected<Lexed> lexed = lex(pattern, options.syntax);
  if (!lexed) return std::move(lexed).error();
  const Sequence sequence = Parser(*lexed).parse();

  auto program = std::make_unique<Program>();
  program->pattern.assign(pattern);
  program->options = options;
  program->classes = std::move(lexed->classes);
  program->match_state = 0;
  program->states.push_back({Op::match, 0, 0, 0});
  program->start = Compiler(program->states, options.literal_separator, program->bytewise()).compile(sequence, program->match_state);
  program->classify(sequence);
  return Glob(std::move(program));
}

const std::string& Glob::pattern() const { return program_->pattern; }

bool Glob::matches(std::string_view path) const {
  // A backslash in a file name is an ordinary byte to Git.
  if (program_->bytewise()) return program_->matches(path);
  std::string buffer;
  return program_->matches(with_forward_slashes(path, buffer));
}

// ---- GlobSet ------------------------------------------------------------------------------

// The globs sorted into groups that are answered together: one hash lookup per group instead of
// one test per pattern for the shapes that dominate exclude lists.
struct GlobSet::Index {
  std::vector<Glob> globs;
  bool any_path = false;
  StringSet exact_paths;
  StringSet basenames;        // **/name
  StringSet directory_names;  // **/name/**
  std::vector<const Glob::Program*> basename_affixes;
  std::vector<const Glob::Program*> others;
};

GlobSet::GlobSet() = default;
GlobSet::GlobSet(std::shared_ptr<const Index> index) : index_(std::move(index)) {}

Expected<GlobSet> GlobSet::build(std::vector<Glob> globs) {
  auto index = std::make_shared<Index>();
  index->globs = std::move(globs);
  for (const Glob& glob : index->globs) {
    const Glob::Program& program = *glob.program_;
    const std::string& text = program.first;
    switch (program.shape) {
      case Shape::any_path:
        index->any_path = true;
        continue;
      case Shape::exact:
        index->exact_paths.insert(text);
        continue;
      case Shape::rooted_name:
        if (text.find('/') == std::string::npos) {
          index->basenames.insert(text);
          continue;
        }
        break;
      case Shape::containing_run: {
        const std::string_view name = std::string_view(text).substr(0, text.size() - 1);
        if (name.find('/') == std::string_view::npos) {
          index->directory_names.emplace(name);
          continue;
        }
        break;
      }
      case Shape::basename_affixes:
        index->basename_affixes.push_back(&program);
        continue;
      case Shape::under_prefix:
      case Shape::general:
        break;
    }
    index->others.push_back(&program);
  }
  return GlobSet(std::move(index));
}

bool GlobSet::is_match(std::string_view candidate) const {
  if (!index_) return false;
  const Index& index = *index_;
  if (index.any_path) return true;
  std::string buffer;
  const std::string_view path = with_forward_slashes(candidate, buffer);

  if (!index.exact_paths.empty() && index.exact_paths.contains(path)) return true;
  const std::string_view basename = last_path_piece(path);
  if (!index.basenames.empty() && index.basenames.contains(basename)) return true;
  for (const Glob::Program* program : index.basename_affixes) {
    if (has_affixes(basename, program->first, program->second)) return true;
  }
  if (!index.directory_names.empty()) {
    // Every component that a "/" follows is a directory name.
    std::size_t begin = 0;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', begin)) {
      if (index.directory_names.contains(path.substr(begin, slash - begin))) return true;
      begin = slash + 1;
    }
  }
  for (const Glob::Program* program : index.others) {
    if (program->matches(path)) return true;
  }
  return false;
}

bool GlobSet::empty() const { return !index_ || index_->globs.empty(); }
std::size_t GlobSet::size() const { return index_ ? index_->globs.size() : 0; }
std::span<const Glob> GlobSet::globs() const { return index_ ? std::span<const Glob>(index_->globs) : std::span<const Glob>(); }

Expected<GlobSet> compile_globs(const std::vector<std::string>& patterns) {
  std::vector<Glob> globs;
  globs.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    Expected<Glob> glob = Glob::parse(pattern, GlobOptions{.literal_separator = true});
    if (!glob) return Error::format("invalid glob pattern ({}): {}", pattern, glob.error().message());
    globs.push_back(std::move(*glob));
  }
  Expected<GlobSet> set = GlobSet::build(std::move(globs));
  if (!set) return Error::format("glob patterns failed to compile as a set: {}", set.error().message());
  return set;
}

}  // namespace ravlet
