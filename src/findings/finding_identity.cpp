/*
 * Gives each finding a stable identity: its detector, its label, a 64-bit SipHash fingerprint of
 * its key texts, and its pillar. The identity also carries fallback fingerprints for the way
 * earlier versions spelled the same finding: a symbol without its qualification, a clone group
 * without its copy tag or with an earlier one, and a chain of identities under the module names
 * from before a rename. Key texts are first made as a report record writes them, as paths below
 * the root with invalid UTF-8 turned into U+FFFD. Repaired texts are held in a `forward_list`, so
 * the views into them stay valid while an identity is built. The `*_finding_key` functions build
 * separate readable gate keys that include files and line numbers. `label_holds` tells whether a
 * text occurs in a label, with word-boundary rules inside module names.
 */
#include "findings/finding_identity.h"

#include <algorithm>
#include <forward_list>
#include <type_traits>

#include <fmt/format.h>

#include "findings/symbol_kind.h"
#include "util/path_components.h"
#include "util/siphash.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// `pillar_name` indexes this array by the `Pillar` value, so the entries must stay in the enum's
// order.
constexpr std::array<std::string_view, 5> kPillarNames = {"cycles", "dead_code", "boundaries", "duplication",
                                                          "smells"};

// No separator goes before the first part, and an empty list gives an empty string.
std::string join_views(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Pieces sorted byte-wise, so the key does not depend on the order the finding lists them in.
std::string join_sorted_pieces(std::string prefix, std::vector<std::string> pieces) {
  // Example: the prefix "cycles|" with pieces {"b:2", "a:1"} gives "cycles|a:1|b:2". Duplicate
  // pieces are kept.
  std::sort(pieces.begin(), pieces.end());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) prefix += '|';
    prefix += pieces[i];
  }
  return prefix;
}

// A finding's text as its report record writes it: bytes that are not UTF-8 become U+FFFD. So a
// typed finding and its record give one identity, and the metrics files that keep it stay UTF-8.
// A repaired text is kept in `repaired`, whose elements never move.
std::string_view record_text(std::string_view text, std::forward_list<std::string>& repaired) {
  // A valid text comes back as the same view, with no copy. A repaired text is viewed inside
  // `repaired`, so the view lasts only while the caller's list lives, which must be until the
  // texts have been copied or hashed.
  if (is_valid_utf8(text)) return text;
  return repaired.emplace_front(decode_utf8_lossy(text));
}

// Read for every copy of every clone group: a plain comparison, not the separator table's search.
constexpr bool separates(char c) { return c == '/' || (kPreferredSeparator == '\\' && c == '\\'); }

// `file` past the root's own spelling and the separator after it, or empty. A scan spells each
// file as its root joined with the path below it, so the root's text starts it, and cutting it
// off spares reading both paths component by component, which was most of the cost of the
// identities of a large tree's clone groups. An odd spelling is left to the component reader.
std::string_view below_spelled_root(std::string_view file, std::string_view root) {
  // Example: with root "/r" and file "/r/a.py", the root's last byte is not a separator and
  // file[2] is '/', so the cut starts at 3 and gives "a.py". A file equal to the root, or one like
  // "/rx/a.py", gives empty and falls back to the component reader.
  if (root.empty() || file.size() <= root.size() || file.compare(0, root.size(), root) != 0) return {};
  std::size_t at = root.size();
  if (!separates(root.back())) {
    if (!separates(file[at])) return {};
    ++at;
  }
  const std::string_view below = file.substr(at);
  const bool dot_first = below.size() >= 2 && below[0] == '.' && separates(below[1]);
  // A doubled separator or a leading "./" below the root is left to `path_within_root` to
  // normalise.
  if (below.empty() || separates(below[0]) || dot_first) return {};
  return below;
}

// The file below the root, as its report record would write it.
std::string_view identity_record_file(std::string_view file, std::string_view root,
                                      std::forward_list<std::string>& repaired) {
  // When `identity_file_text` wrote into `buffer`, the text is moved into `repaired` and the view
  // is taken again from there, because `buffer` dies on return.
  std::string buffer;
  std::string_view text = identity_file_text(file, root, buffer);
  if (!buffer.empty()) text = repaired.emplace_front(std::move(buffer));
  return record_text(text, repaired);
}

// Eight digits tell apart the groups over one set of files; the files tell apart the rest.
std::string copy_text(std::uint64_t digest) { return fmt::format("{:08x}", digest >> 32); }

// The identities earlier versions gave a finding about `modules`, the latest first, each holding
// the one before it: one per version that named some of them otherwise than the version after it
// did; none where every version named them all alike. `make` builds an identity from one list of
// module names, as texts its report record would write.
template <typename Make>
std::shared_ptr<const FindingIdentity> earlier_identities(const RenamedModules& renamed,
                                                          const std::vector<const std::string*>& modules, Make make) {
  // With no renames there is no chain, and the module lookups are skipped.
  if (renamed.empty()) return nullptr;
  std::vector<const std::vector<std::string>*> names_then;
  names_then.reserve(modules.size());
  std::size_t versions = 0;
  for (const std::string* module : modules) {
    auto found = renamed.find(*module);
    names_then.push_back(found == renamed.end() ? nullptr : &found->second);
    // `versions` is the longest rename list among these modules; modules without an entry keep
    // their current name in every version.
    if (found != renamed.end()) versions = std::max(versions, found->second.size());
  }
  // A module names itself in every version its list does not reach.
  auto name_in = [&](std::size_t module, std::size_t version) -> const std::string& {
    const std::vector<std::string>* names = names_then[module];
    if (names == nullptr || names->empty()) return *modules[module];
    // The index is clamped to the last name. Example: for a list {"b", "c"} and version 3, the
    // name is "c".
    return (*names)[std::min(version, names->size() - 1)];
  };
  std::vector<std::vector<const std::string*>> distinct;  // the latest first
  for (std::size_t version = 0; version < versions; ++version) {
    std::vector<const std::string*> names;
    names.reserve(modules.size());
    for (std::size_t module = 0; module < modules.size(); ++module) names.push_back(&name_in(module, version));
    // Each version is compared with the newest one kept so far, or with the current names when
    // none is kept yet. Example: x renamed {"y", "y", "z"} keeps [y] and [z] and drops the second
    // [y].
    const std::vector<const std::string*>& newer = distinct.empty() ? modules : distinct.back();
    const bool same = std::equal(names.begin(), names.end(), newer.begin(),
                                 [](const std::string* a, const std::string* b) { return *a == *b; });
    if (!same) distinct.push_back(std::move(names));
  }
  std::shared_ptr<const FindingIdentity> older;
  // Built from the oldest to the latest, so each identity's `renamed_from` points to the one
  // before it. In the example, the result is y, whose `renamed_from` is z.
  for (auto names = distinct.rbegin(); names != distinct.rend(); ++names) {
    std::forward_list<std::string> repaired;
    std::vector<std::string_view> texts;
    texts.reserve(names->size());
    // `repaired` lives only through this iteration, so `make` must hash or copy the texts before
    // the iteration ends.
    for (const std::string* name : *names) texts.push_back(record_text(*name, repaired));
    FindingIdentity identity = make(std::move(texts));
    identity.renamed_from = std::move(older);
    older = std::make_shared<const FindingIdentity>(std::move(identity));
  }
  return older;
}

// A smell about a whole module, whose symbol is the module's name.
bool names_module(SmellKind kind) { return kind == SmellKind::god_module || kind == SmellKind::shotgun_surgery_hazard; }

// The gate's text of a file below the root.
std::string gate_file_text(std::string_view file, std::string_view root) {
  // Unlike the identity texts, the gate text is always an owned string, with invalid UTF-8
  // replaced.
  std::string buffer;
  return decode_utf8_lossy(identity_file_text(file, root, buffer));
}

}  // namespace

std::string_view identity_file_text(std::string_view file, std::string_view root, std::string& buffer) {
  // The cheap prefix cut is tried first, and the component reader is used only when it declines.
  std::string_view below = below_spelled_root(file, root);
  if (below.empty()) below = path_within_root(file, root);
  // Only where the preferred separator is a backslash are the slashes rewritten, through `buffer`;
  // elsewhere the view is returned as it is.
  if constexpr (kPreferredSeparator == '\\') return with_forward_slashes(below, buffer);
  return below;
}

bool operator==(const FindingIdentity& a, const FindingIdentity& b) {
  // The rename chains are compared in depth by this same operator. If either side has no chain,
  // both must lack one.
  const bool same_renaming = a.renamed_from == nullptr || b.renamed_from == nullptr
                                 ? a.renamed_from == b.renamed_from
                                 : *a.renamed_from == *b.renamed_from;
  return a.detector == b.detector && a.label == b.label && a.fingerprint == b.fingerprint && a.pillar == b.pillar &&
         a.earlier_fingerprint == b.earlier_fingerprint && a.earlier_copy_fingerprint == b.earlier_copy_fingerprint &&
         same_renaming;
}

// The value is not range-checked; the caller passes a real `Pillar`.
std::string_view pillar_name(Pillar pillar) { return kPillarNames[static_cast<std::size_t>(pillar)]; }

std::optional<Pillar> pillar_from_name(std::string_view name) {
  for (Pillar pillar : kAllPillars)
    if (pillar_name(pillar) == name) return pillar;
  return std::nullopt;
}

// Accepts a bare pillar name, "smells/" followed by a smell-kind name, or "dead_code/" followed by
// one of the six listed symbol kinds' names.
bool names_pillar_or_detector(std::string_view key) {
  if (pillar_from_name(key)) return true;
  // 7 is the length of "smells/", and 10 below is the length of "dead_code/".
  if (key.starts_with("smells/")) return smell_kind_from_name(key.substr(7)).has_value();
  if (!key.starts_with("dead_code/")) return false;
  constexpr SymbolKind kSymbolKinds[] = {SymbolKind::function, SymbolKind::class_, SymbolKind::variable,
                                         SymbolKind::method,   SymbolKind::import, SymbolKind::property};
  return std::ranges::any_of(kSymbolKinds, [&](SymbolKind kind) { return symbol_kind_name(kind) == key.substr(10); });
}

namespace {

// Any byte of 0x80 or above (part of a non-ASCII UTF-8 sequence), '_', a digit or an ASCII letter.
// `| 0x20` folds upper case to lower case for the letter range check.
bool is_name_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
}

// Where the module names of a label of `pillar` lie in its text: a cycle's and a boundary's are
// made of them (a rule too is written in module patterns), a dead-code label starts with one, and
// a smell about a whole module ends with it.
std::pair<std::size_t, std::size_t> module_region(Pillar pillar, std::string_view label) {
  // The returned pair is the start and the end of the region. An empty region ({0, 0}) means the
  // label has no module names, so every match counts.
  switch (pillar) {
    case Pillar::cycles:
    case Pillar::boundaries:
      return {0, label.size()};
    case Pillar::dead_code:
      // Up to the first "::", or the whole label when it has none.
      return {0, std::min(label.find("::"), label.size())};
    case Pillar::smells:
      for (SmellKind kind : {SmellKind::god_module, SmellKind::shotgun_surgery_hazard}) {
        const std::string_view name = smell_kind_name(kind);
        if (label.size() > name.size() + 3 && label.starts_with(name) && label.substr(name.size(), 3) == " @ ") {
          const std::size_t symbol = label.rfind("::");
          if (symbol != std::string_view::npos) return {symbol + 2, label.size()};
        }
      }
      return {0, 0};
    case Pillar::duplication:
      return {0, 0};
  }
  return {0, 0};
}

}  // namespace

// An empty text is always held. For a text that starts with a name byte, a match inside the module
// region counts only when the byte before it is neither '.' nor a name byte. Example: for a cycle
// label "pkg.util", the text "util" is not held, but it would be held in "util.x". Only the byte
// before the match is checked, so "util" is held in "utils".
bool label_holds(Pillar pillar, std::string_view label, std::string_view text) {
  if (text.empty()) return true;
  const bool names_a_word = is_name_byte(text.front());
  std::optional<std::pair<std::size_t, std::size_t>> region;
  for (std::size_t at = label.find(text); at != std::string_view::npos; at = label.find(text, at + 1)) {
    if (!names_a_word || at == 0) return true;
    const char before = label[at - 1];
    if (before != '.' && !is_name_byte(before)) return true;
    // The region is worked out once, lazily, only when a match needs it.
    if (!region) region = module_region(pillar, label);
    if (at <= region->first || at >= region->second) return true;
  }
  return false;
}

// Spells the same keys that `names_pillar_or_detector` accepts, such as "dead_code/<kind>" and
// "smells/<kind>".
std::string Detector::fmt() const {
  return std::visit(
      [](const auto& variant) -> std::string {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, Cycles>) return "cycles";
        else if constexpr (std::is_same_v<T, DeadCode>) return fmt::format("dead_code/{}", variant.symbol_kind);
        else if constexpr (std::is_same_v<T, Boundaries>) return "boundaries";
        else if constexpr (std::is_same_v<T, Duplication>) return "duplication";
        else return fmt::format("smells/{}", smell_kind_name(variant.smell));
      },
      value);
}

// Example of a clone label: "clone x3: a.py + b.py #1234abcd". The arity counts occurrences before
// duplicates are removed, so it can exceed the number of files listed.
std::string Label::fmt() const {
  return std::visit(
      [](const auto& variant) -> std::string {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, Cycle>) return variant.modules;
        else if constexpr (std::is_same_v<T, DeadCode>)
          return fmt::format("{}::{} ({})", variant.module, variant.symbol, variant.symbol_kind);
        else if constexpr (std::is_same_v<T, Boundary>)
          return fmt::format("{} -> {} ({})", variant.from, variant.to, variant.rule);
        else if constexpr (std::is_same_v<T, Clone>) {
          if (variant.copy) return fmt::format("clone x{}: {} #{}", variant.arity, variant.files, *variant.copy);
          return fmt::format("clone x{}: {}", variant.arity, variant.files);
        } else return fmt::format("{} @ {}::{}", smell_kind_name(variant.smell), variant.file, variant.symbol);
      },
      value);
}

// `std::nullopt` when stripping left the symbol whole. The length check is enough because the
// earlier symbol is a suffix of the symbol. Cycles and boundaries never have an earlier form.
std::optional<std::string> Label::earlier_fmt() const {
  return std::visit(
      [](const auto& variant) -> std::optional<std::string> {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, DeadCode>) {
          std::string_view symbol = earlier_dead_code_symbol(variant.symbol_kind, variant.symbol);
          if (symbol.size() == variant.symbol.size()) return std::nullopt;
          return fmt::format("{}::{} ({})", variant.module, symbol, variant.symbol_kind);
        } else if constexpr (std::is_same_v<T, Clone>) {
          if (!variant.copy) return std::nullopt;
          return fmt::format("clone x{}: {}", variant.arity, variant.files);
        } else if constexpr (std::is_same_v<T, Smell>) {
          std::string_view symbol = earlier_smell_symbol(variant.smell, variant.symbol);
          if (symbol.size() == variant.symbol.size()) return std::nullopt;
          return fmt::format("{} @ {}::{}", smell_kind_name(variant.smell), variant.file, symbol);
        } else {
          return std::nullopt;
        }
      },
      value);
}

// Only for a clone that kept an earlier copy tag, which `duplication_identity` keeps only when it
// differs from the current one.
std::optional<std::string> Label::earlier_copy_fmt() const {
  const Clone* clone = std::get_if<Clone>(&value);
  if (clone == nullptr || !clone->earlier_copy) return std::nullopt;
  return fmt::format("clone x{}: {} #{}", clone->arity, clone->files, *clone->earlier_copy);
}

// Example: "Outer.run" gives "run". A name without a dot is returned whole.
std::string_view earlier_smell_symbol(SmellKind kind, std::string_view symbol) {
  // A module's dotted name is no qualification.
  if (names_module(kind)) return symbol;
  const std::size_t dot = symbol.rfind('.');
  return dot == std::string_view::npos ? symbol : symbol.substr(dot + 1);
}

// A method keeps only its name: "A.B.m" gives "m". Kinds other than method and property are
// returned unchanged.
std::string_view earlier_dead_code_symbol(std::string_view kind, std::string_view symbol) {
  std::size_t dot = std::string_view::npos;
  if (kind == symbol_kind_name(SymbolKind::method)) {
    dot = symbol.rfind('.');
  } else if (kind == symbol_kind_name(SymbolKind::property)) {
    // The attribute keeps its own class's name: `Inner.size` of `Outer.Inner.size`.
    const std::size_t last = symbol.rfind('.');
    // A property with a single dot, such as "C.size", has no second dot to find and stays whole.
    // `last > 0` keeps `last - 1` from wrapping around.
    if (last != std::string_view::npos && last > 0) dot = symbol.rfind('.', last - 1);
  }
  return dot == std::string_view::npos ? symbol : symbol.substr(dot + 1);
}

// Each text ends with 0xff, a byte that never occurs in UTF-8, so {"ab", "c"} and {"a", "bc"} hash
// differently. The key is constant, so the same texts give the same fingerprint in every run.
std::uint64_t hash_key_strings(const std::vector<std::string_view>& texts) {
  SipHasher13 hasher(0, 0);
  for (std::string_view text : texts) {
    hasher.write(text);
    hasher.write_byte(0xff);
  }
  return hasher.finish();
}

// The earlier fingerprint equals the fingerprint, and a cycle has no copy fingerprint.
FindingIdentity cycle_identity(std::vector<std::string_view> modules) {
  // Sorted, so the rotation a cycle is reported in does not matter.
  std::sort(modules.begin(), modules.end());
  const std::uint64_t fingerprint = hash_key_strings(modules);
  return FindingIdentity{Detector{Detector::Cycles{}}, Label{Label::Cycle{join_views(modules, " \xe2\x86\x94 ")}},
                         fingerprint, Pillar::cycles, fingerprint, std::nullopt, nullptr};
}

// Example: a method "Cls.run" also gets an earlier fingerprint over {module, "run", kind}. An
// unchanged symbol reuses the fingerprint.
FindingIdentity dead_code_identity(std::string_view module, std::string_view symbol, std::string_view kind) {
  const std::uint64_t fingerprint = hash_key_strings({module, symbol, kind});
  const std::string_view earlier = earlier_dead_code_symbol(kind, symbol);
  return FindingIdentity{Detector{Detector::DeadCode{std::string(kind)}},
                         Label{Label::DeadCode{std::string(module), std::string(symbol), std::string(kind)}},
                         fingerprint, Pillar::dead_code,
                         earlier.size() == symbol.size() ? fingerprint : hash_key_strings({module, earlier, kind}),
                         std::nullopt, nullptr};
}

FindingIdentity boundary_identity(std::string_view from, std::string_view to, std::string_view rule) {
  const std::uint64_t fingerprint = hash_key_strings({from, to, rule});
  return FindingIdentity{Detector{Detector::Boundaries{}},
                         Label{Label::Boundary{std::string(from), std::string(to), std::string(rule)}},
                         fingerprint, Pillar::boundaries, fingerprint, std::nullopt, nullptr};
}

FindingIdentity duplication_identity(std::vector<std::string_view> files, std::optional<std::string_view> copy,
                                     std::optional<std::string_view> earlier_copy) {
  // The arity is taken before duplicates are removed. Two copies in one file list that file once
  // but still count twice.
  const std::uint64_t arity = files.size();
  const std::string count = std::to_string(arity);
  if (files.size() >= 2) {
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
  }
  std::string joined = join_views(files, " + ");
  // The count is hashed as the last text, so groups over the same files with different numbers of
  // copies differ.
  files.push_back(count);
  const std::uint64_t earlier = hash_key_strings(files);
  std::uint64_t fingerprint = earlier;
  // The earlier fingerprint leaves out the copy tag, and the fingerprint appends it.
  if (copy) {
    files.push_back(*copy);
    fingerprint = hash_key_strings(files);
  }
  std::optional<std::uint64_t> earlier_copy_fingerprint;
  // The earlier copy replaces the copy in the last slot. When it is absent or equal to the copy,
  // it is dropped, so the label carries none.
  if (copy && earlier_copy && *earlier_copy != *copy) {
    files.back() = *earlier_copy;
    earlier_copy_fingerprint = hash_key_strings(files);
  } else {
    earlier_copy.reset();
  }
  std::optional<std::string> copy_text;
  if (copy) copy_text.emplace(*copy);
  std::optional<std::string> earlier_copy_text;
  if (earlier_copy) earlier_copy_text.emplace(*earlier_copy);
  Label label{Label::Clone{arity, std::move(joined), std::move(copy_text), std::move(earlier_copy_text)}};
  return FindingIdentity{Detector{Detector::Duplication{}}, std::move(label), fingerprint, Pillar::duplication, earlier,
                         earlier_copy_fingerprint, nullptr};
}

// Like `dead_code_identity`; `kind_text` is what gets hashed, and `kind` chooses how the symbol is
// stripped.
FindingIdentity smell_identity(SmellKind kind, std::string_view kind_text, std::string_view file,
                               std::string_view symbol) {
  const std::uint64_t fingerprint = hash_key_strings({kind_text, file, symbol});
  const std::string_view earlier = earlier_smell_symbol(kind, symbol);
  return FindingIdentity{Detector{Detector::Smell{kind}},
                         Label{Label::Smell{kind, std::string(file), std::string(symbol)}}, fingerprint,
                         Pillar::smells,
                         earlier.size() == symbol.size() ? fingerprint : hash_key_strings({kind_text, file, earlier}),
                         std::nullopt, nullptr};
}

std::optional<std::string> clone_copy_text(const CloneGroup& group) {
  // A digest of 0 is taken as no digest, so the group gets no copy tag.
  if (group.content_digest == 0) return std::nullopt;
  return copy_text(group.content_digest);
}

// The rename lookups use the finding's own module strings. `record_text` is applied to them only
// inside `earlier_identities`. The root is unused here.
FindingIdentity finding_identity(const CycleFinding& finding, std::string_view, const RenamedModules& renamed) {
  std::forward_list<std::string> repaired;
  std::vector<std::string_view> modules;
  std::vector<const std::string*> named;
  modules.reserve(finding.modules.size());
  named.reserve(finding.modules.size());
  for (const std::string& module : finding.modules) {
    modules.push_back(record_text(module, repaired));
    named.push_back(&module);
  }
  FindingIdentity identity = cycle_identity(std::move(modules));
  identity.renamed_from = earlier_identities(renamed, named, [](std::vector<std::string_view> names) {
    return cycle_identity(std::move(names));
  });
  return identity;
}

// Only the module can have been renamed; the symbol and the kind are held fixed through the chain.
FindingIdentity finding_identity(const DeadCodeFinding& finding, std::string_view, const RenamedModules& renamed) {
  std::forward_list<std::string> repaired;
  const std::string_view symbol = record_text(finding.symbol, repaired);
  const std::string_view kind = symbol_kind_name(finding.kind);
  FindingIdentity identity = dead_code_identity(record_text(finding.module, repaired), symbol, kind);
  identity.renamed_from = earlier_identities(renamed, {&finding.module}, [&](std::vector<std::string_view> names) {
    return dead_code_identity(names.front(), symbol, kind);
  });
  return identity;
}

// Both ends are looked up as modules, and the rule text stays the same in every earlier identity.
FindingIdentity finding_identity(const BoundaryViolation& finding, std::string_view, const RenamedModules& renamed) {
  std::forward_list<std::string> repaired;
  const std::string_view from = record_text(finding.from_module, repaired);
  const std::string_view to = record_text(finding.to_module, repaired);
  const std::string_view rule = record_text(finding.rule, repaired);
  FindingIdentity identity = boundary_identity(from, to, rule);
  identity.renamed_from = earlier_identities(renamed, {&finding.from_module, &finding.to_module},
                                             [&](std::vector<std::string_view> names) {
                                               return boundary_identity(names[0], names[1], rule);
                                             });
  return identity;
}

// Clone groups get no rename chain; their files are keyed by their paths below the root.
FindingIdentity finding_identity(const CloneGroup& finding, std::string_view root, const RenamedModules&) {
  std::forward_list<std::string> repaired;
  std::vector<std::string_view> files;
  files.reserve(finding.occurrences.size() + 1);
  for (const CloneOccurrence& occurrence : finding.occurrences) {
    files.push_back(identity_record_file(occurrence.file, root, repaired));
  }
  const std::optional<std::string> copy = clone_copy_text(finding);
  // Three cases: no digest, a copy tag only, or a copy tag with the earlier one (dropped later if
  // the two are equal).
  if (!copy) return duplication_identity(std::move(files));
  if (finding.earlier_content_digest == 0) return duplication_identity(std::move(files), *copy);
  return duplication_identity(std::move(files), *copy, copy_text(finding.earlier_content_digest));
}

FindingIdentity finding_identity(const SmellFinding& finding, std::string_view root, const RenamedModules& renamed) {
  std::forward_list<std::string> repaired;
  const std::string_view kind = smell_kind_name(finding.kind);
  const std::string_view file = identity_record_file(finding.file, root, repaired);
  FindingIdentity identity = smell_identity(finding.kind, kind, file, record_text(finding.symbol, repaired));
  // Only the module-naming smells get a chain, since their symbol is the module's name.
  if (names_module(finding.kind)) {
    identity.renamed_from = earlier_identities(renamed, {&finding.symbol}, [&](std::vector<std::string_view> names) {
      return smell_identity(finding.kind, kind, file, names.front());
    });
  }
  return identity;
}

// Each edge becomes "file:line:from>to", and the pieces are sorted so that edge order does not
// matter. Module names go in as they are; only the file goes through lossy decoding.
std::string cycle_finding_key(const CycleFinding& finding, std::string_view root) {
  std::vector<std::string> pieces;
  pieces.reserve(finding.edges.size());
  for (const CycleEdge& edge : finding.edges) {
    pieces.push_back(
        fmt::format("{}:{}:{}>{}", gate_file_text(edge.file, root), edge.line, edge.from_module, edge.to_module));
  }
  return join_sorted_pieces("cycles|", std::move(pieces));
}

// Example: "dead_code/<kind>|pkg/a.py:12|pkg.a::f".
std::string dead_code_finding_key(const DeadCodeFinding& finding, std::string_view root) {
  return fmt::format("dead_code/{}|{}:{}|{}::{}", symbol_kind_name(finding.kind), gate_file_text(finding.file, root),
                     finding.line, finding.module, finding.symbol);
}

std::string boundary_finding_key(const BoundaryViolation& finding, std::string_view root) {
  return fmt::format("boundaries|{}:{}|{}>{}|{}", gate_file_text(finding.file, root), finding.line, finding.from_module,
                     finding.to_module, finding.rule);
}

// The token length sits in the prefix, and each occurrence becomes "file:start-end".
std::string duplication_finding_key(const CloneGroup& finding, std::string_view root) {
  std::vector<std::string> pieces;
  pieces.reserve(finding.occurrences.size());
  for (const CloneOccurrence& occurrence : finding.occurrences) {
    pieces.push_back(
        fmt::format("{}:{}-{}", gate_file_text(occurrence.file, root), occurrence.start_row, occurrence.end_row));
  }
  return join_sorted_pieces(fmt::format("duplication|tokens:{}|", finding.token_length), std::move(pieces));
}

// The end is the larger of the two lines, so a line of 5 with an end line of 0 prints "5-5".
std::string smell_finding_key(const SmellFinding& finding, std::string_view root) {
  return fmt::format("smells/{}|{}:{}-{}|{}", smell_kind_name(finding.kind), gate_file_text(finding.file, root),
                     finding.line, std::max(finding.line, finding.end_line), finding.symbol);
}

}  // namespace ravlet
