#pragma once
// Who a finding is, in the two forms that recognise it again, both computed here from the typed
// finding. The identity the metrics keep across scans: its pillar, the detector that produced
// it, a label people read and a 64-bit fingerprint that stays the same in every scan, process and
// machine. And the gate's readable key: kind, place and names, so that a finding that moves to
// other lines counts as new.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "findings/records.h"
#include "findings/smell_kind.h"

namespace ravlet {

enum class Pillar : std::uint8_t { cycles, dead_code, boundaries, duplication, smells };
inline constexpr std::array<Pillar, 5> kAllPillars = {Pillar::cycles, Pillar::dead_code, Pillar::boundaries,
                                                      Pillar::duplication, Pillar::smells};
std::string_view pillar_name(Pillar pillar);
std::optional<Pillar> pillar_from_name(std::string_view name);

struct Detector {
  struct Cycles {
    friend bool operator==(const Cycles&, const Cycles&) = default;
  };
  struct DeadCode {
    std::string symbol_kind;
    friend bool operator==(const DeadCode&, const DeadCode&) = default;
  };
  struct Boundaries {
    friend bool operator==(const Boundaries&, const Boundaries&) = default;
  };
  struct Duplication {
    friend bool operator==(const Duplication&, const Duplication&) = default;
  };
  struct Smell {
    SmellKind smell = SmellKind::long_function;
    friend bool operator==(const Smell&, const Smell&) = default;
  };
  std::variant<Cycles, DeadCode, Boundaries, Duplication, Smell> value;

  // The detector key: "cycles", "dead_code/{kind}", "boundaries", "duplication", "smells/{kind}".
  std::string fmt() const;
  friend bool operator==(const Detector&, const Detector&) = default;
};

// Whether `key` is a pillar's name or a detector key that some finding can carry: the keys under
// which findings can be accepted.
bool names_pillar_or_detector(std::string_view key);

struct Label {
  struct Cycle {
    std::string modules;
    friend bool operator==(const Cycle&, const Cycle&) = default;
  };
  struct DeadCode {
    std::string module, symbol, symbol_kind;
    friend bool operator==(const DeadCode&, const DeadCode&) = default;
  };
  struct Boundary {
    std::string from, to, rule;
    friend bool operator==(const Boundary&, const Boundary&) = default;
  };
  struct Clone {
    std::uint64_t arity = 0;
    std::string files;
    // What the copies hold, as eight hexadecimal digits: groups over the same files differ in it.
    // Labels kept by earlier versions have none.
    std::optional<std::string> copy;
    // The copy earlier detectors gave the group where they gave another; stored labels keep none.
    std::optional<std::string> earlier_copy;
    friend bool operator==(const Clone&, const Clone&) = default;
  };
  struct Smell {
    SmellKind smell = SmellKind::long_function;
    std::string file, symbol;
    friend bool operator==(const Smell&, const Smell&) = default;
  };
  std::variant<Cycle, DeadCode, Boundary, Clone, Smell> value;

  std::string fmt() const;
  // The text earlier versions gave the same finding, before functions, methods and classes were
  // named by their qualified names and clone groups by what they copy; nothing when it is the same.
  std::optional<std::string> earlier_fmt() const;
  // The text detectors of earlier versions gave a clone group, with the copy they gave it, where
  // that copy was another (`Clone::earlier_copy`); nothing otherwise.
  std::optional<std::string> earlier_copy_fmt() const;
  friend bool operator==(const Label&, const Label&) = default;
};

// Whether a text picks a finding of `pillar` whose label (as `Label::fmt` or an earlier form
// writes it, letter case lowered or not, alike for both) is `label`: the text occurs in it, other
// than where it would start inside a module's dotted name, after one of its dots or within one of
// its words. A text names a module from its first component, so that `util::helper` picks the
// module `util` and not `functions.gamma.util`, which a folder beside it holds; a text that
// starts with a dot or another sign picks any module it ends. An empty text occurs everywhere.
bool label_holds(Pillar pillar, std::string_view label, std::string_view text);

struct FindingIdentity {
  Detector detector;
  Label label;
  std::uint64_t fingerprint = 0;
  Pillar pillar = Pillar::cycles;
  // The fingerprint earlier versions gave the finding (see `Label::earlier_fmt`): the verdicts they
  // stored are keyed by it. Equal to `fingerprint` where nothing changed.
  std::uint64_t earlier_fingerprint = 0;
  // The fingerprint under `Label::earlier_copy_fmt`: verdicts given since clone groups have copies,
  // and baselines written since, keep the group under it. None where the group kept its copy.
  std::optional<std::uint64_t> earlier_copy_fingerprint;
  // The finding as earlier versions identified it where they gave one of its modules another name
  // (see `RenamedModules`), with the earlier forms of that identity: the verdicts, `[accept]` texts
  // and baselines they left keep to it. None where every module kept its name.
  std::shared_ptr<const FindingIdentity> renamed_from;
  friend bool operator==(const FindingIdentity& a, const FindingIdentity& b);
};

// A module's name to the names earlier versions gave its file, the latest version first, for the
// modules some of them named otherwise; a list shorter than another means that the versions it
// does not reach named the file as its last entry does. The version before this one named a file of
// a folder inside the tree by its plain name where no file before it in path order had that name
// (`functions/beta/util.py` was `util`); the one before that named the modules of a package that
// keeps a project file (numpy's `setup.py`) from the package's own folder (`numpy/core/numeric.py`
// was `core.numeric`).
using RenamedModules = std::unordered_map<std::string, std::vector<std::string>>;

// Every pillar has its entry, each list in the order of its section.
using IdentitiesByPillar = std::map<Pillar, std::vector<FindingIdentity>>;

// SipHash-1-3 with zero keys over the texts, each followed by the byte 0xFF.
std::uint64_t hash_key_strings(const std::vector<std::string_view>& texts);

// The identity from a finding's key texts, as its report record writes them. The typed findings
// below and their JSON records are both read through these, so the two give one identity.
FindingIdentity cycle_identity(std::vector<std::string_view> modules);
FindingIdentity dead_code_identity(std::string_view module, std::string_view symbol, std::string_view kind);
FindingIdentity boundary_identity(std::string_view from, std::string_view to, std::string_view rule);
// One file per occurrence, in any order; `copy` and `earlier_copy` as `Label::Clone` keeps them.
FindingIdentity duplication_identity(std::vector<std::string_view> files, std::optional<std::string_view> copy = {},
                                     std::optional<std::string_view> earlier_copy = {});
// `kind_text` as written enters the fingerprint; `kind` is the kind it names, or its stand-in.
FindingIdentity smell_identity(SmellKind kind, std::string_view kind_text, std::string_view file,
                               std::string_view symbol);

// The symbol earlier versions gave a finding whose symbol is now qualified: a function, method or
// class by its own name (`__init__` for `Order.__init__`), a class attribute by its class's own
// name and its name. Other symbols are returned as they are.
std::string_view earlier_smell_symbol(SmellKind kind, std::string_view symbol);
std::string_view earlier_dead_code_symbol(std::string_view kind, std::string_view symbol);

// A finding's file as identities name it: below `root`, the root as the scan was given it and the
// file's path spelled from, with "/" between the names, so that neither the spelling of the root
// nor the place of the checkout changes who a finding is. A file that does not lie below the root
// keeps its path. The text is a view into `file` or into `buffer`.
std::string_view identity_file_text(std::string_view file, std::string_view root, std::string& buffer);

// The `#copy` of a clone group's label without its "#": eight hexadecimal digits of what the
// copies hold, which the reports print beside the group. Nothing for a group built without it.
std::optional<std::string> clone_copy_text(const CloneGroup& group);

// `root`: as for identity_file_text. `renamed`: the scan's modules that earlier versions named
// otherwise, which give the identity its `renamed_from`.
FindingIdentity finding_identity(const CycleFinding& finding, std::string_view root, const RenamedModules& renamed);
FindingIdentity finding_identity(const DeadCodeFinding& finding, std::string_view root, const RenamedModules& renamed);
FindingIdentity finding_identity(const BoundaryViolation& finding, std::string_view root,
                                 const RenamedModules& renamed);
FindingIdentity finding_identity(const CloneGroup& finding, std::string_view root, const RenamedModules& renamed);
FindingIdentity finding_identity(const SmellFinding& finding, std::string_view root, const RenamedModules& renamed);

// The gate's keys, their files named as identity_file_text names them. List pieces (edges,
// copies) are sorted, so the order a finding lists them in does not matter; file names that are
// not UTF-8 are read with U+FFFD in place of bad bytes.
std::string cycle_finding_key(const CycleFinding& finding, std::string_view root);
std::string dead_code_finding_key(const DeadCodeFinding& finding, std::string_view root);
std::string boundary_finding_key(const BoundaryViolation& finding, std::string_view root);
std::string duplication_finding_key(const CloneGroup& finding, std::string_view root);
std::string smell_finding_key(const SmellFinding& finding, std::string_view root);

}  // namespace ravlet
