#pragma once
// Glob patterns over "/"-separated paths: the one engine for configured globs and for the lines
// of ignore files. Our own matcher, because the rules here are exact: case-sensitive, backslash
// is an ordinary character, "**" crosses directories, an empty brace alternative never matches
// the empty text, an unclosed character class is an error; ignore files keep Git's syntax.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace ravlet {

enum class GlobSyntax : std::uint8_t {
  standard,
  // The pattern language of ignore files: "\" escapes the next byte, braces are ordinary
  // bytes, classes also take "[:alpha:]" and the like and "\" escapes, a reversed range
  // matches its first byte only, any run of two or more stars that is a whole component spans directories,
  // and pattern and path are compared byte by byte (a backslash in the path stays one).
  gitignore,
};

struct GlobOptions {
  // When true, "*", "?" and classes never match "/"; only "**" crosses directory levels.
  // When false, "*" also crosses "/" (the output-glob filter and boundary rules use this).
  bool literal_separator = true;
  GlobSyntax syntax = GlobSyntax::standard;
};

class Glob {
 public:
  // Fails with the matcher's own description of the fault (no pattern text in it).
  static Expected<Glob> parse(std::string_view pattern, GlobOptions options = {});

  const std::string& pattern() const;
  // Whole-path match; backslashes in `path` are compared as "/".
  bool matches(std::string_view path) const;

  ~Glob();
  Glob(Glob&&) noexcept;
  Glob& operator=(Glob&&) noexcept;
  Glob(const Glob&);
  Glob& operator=(const Glob&);

 private:
  struct Program;
  explicit Glob(std::unique_ptr<Program> program);
  std::unique_ptr<Program> program_;
  friend class GlobSet;
};

// An immutable set of globs of the standard syntax; safe to query from many threads at once.
class GlobSet {
 public:
  GlobSet();  // matches nothing
  // Any mix of options may be combined; each glob keeps its own. Building does not fail today;
  // the result type leaves room for limits on the set's size.
  static Expected<GlobSet> build(std::vector<Glob> globs);

  bool is_match(std::string_view path) const;
  bool empty() const;
  std::size_t size() const;
  // The globs in the order they were given, for building a larger set from this one.
  std::span<const Glob> globs() const;

 private:
  struct Index;
  explicit GlobSet(std::shared_ptr<const Index> index);
  // Shared so that copies handed to worker threads cost nothing; never changed after build.
  std::shared_ptr<const Index> index_;
};

// Compiles every pattern with the literal-separator options. Errors:
// "invalid glob pattern ({pattern}): {description}" for the first bad pattern, and
// "glob patterns failed to compile as a set: {description}" when the set cannot be built.
Expected<GlobSet> compile_globs(const std::vector<std::string>& patterns);

}  // namespace ravlet
