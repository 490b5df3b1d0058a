/*
 * Renders a report as terminal text, with ANSI colors when they are enabled. TerminalWriter builds
 * one string line by line: the title, the scan issues when enabled, then the shown sections in the
 * order cycles, duplication, dead code, smells, boundaries, and finally the legend when
 * explanations are requested. Painter wraps text in SGR escapes or returns it unchanged, and text
 * taken from the scanned tree passes through shown before it is printed. color_enabled decides the
 * color setting from the environment fields.
 */
#include "reporter/terminal.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "findings/action_level.h"
#include "findings/diagnostic.h"
#include "findings/finding_identity.h"
#include "findings/smell_kind.h"
#include "findings/symbol_kind.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kTitle = "ravlet — structural maintainability report";
constexpr std::string_view kCycleGlyph = "↻";
// The members are listed in the order the search met them, which is not an import chain: the
// edges below the heading say who imports whom.
constexpr std::string_view kCycleMemberSeparator = ", ";
constexpr std::string_view kWarningGlyph = "⚠";
constexpr std::string_view kStructuralClone = "structural clone";
constexpr std::string_view kNotConfigured = "not configured";
constexpr std::string_view kLegendHeading = "What these mean";
constexpr std::string_view kMessageSeparator = " — ";

// SGR parameters of the attributes in use.
constexpr std::string_view kBold = "1";
constexpr std::string_view kDim = "2";
constexpr std::string_view kRed = "31";
constexpr std::string_view kGreen = "32";
constexpr std::string_view kYellow = "33";
constexpr std::string_view kCyan = "36";
constexpr std::string_view kBoldCyan = "1;36";
constexpr std::string_view kBoldRed = "1;31";

// With color off, Painter adds no escape sequences. With color on, text is wrapped in an SGR
// sequence followed by a reset: attributes "1;36" give ESC[1;36m, then the text, then ESC[0m.
class Painter {
 public:
  explicit Painter(bool color) : color_(color) {}

  std::string operator()(std::string_view text, std::string_view attributes) const {
    if (!color_) return std::string(text);
    return fmt::format("\x1b[{}m{}\x1b[0m", attributes, text);
  }

  std::string action(ActionLevel level) const {
    constexpr std::array<std::string_view, 4> styles = {kBoldRed, kYellow, kCyan, kDim};
    // The style is picked by the level's enum value, in the order bold red, yellow, cyan, dim.
    return (*this)(action_level_name(level), styles[static_cast<std::size_t>(level)]);
  }

  std::string confidence(Confidence confidence) const {
    constexpr std::array<std::string_view, 3> labels = {"high", "medium", "low"};
    constexpr std::array<std::string_view, 3> styles = {kRed, kYellow, kDim};
    // Label and style share one index, so high confidence shows in red, medium in yellow and low
    // dimmed.
    auto index = static_cast<std::size_t>(confidence);
    return (*this)(labels[index], styles[index]);
  }

 private:
  bool color_;
};

// Every text that comes from the scanned tree (names of files, modules and symbols, and the
// messages quoting them) goes through here: escaped, it cannot steer the terminal, and bytes
// that are not UTF-8 show as U+FFFD.
std::string shown(std::string_view text) { return escape_control_characters(decode_utf8_lossy(text)); }

// A line of 0 means no known line, so only the file is shown; otherwise the form is file:line.
std::string location(std::string_view file, std::uint64_t line) {
  if (line == 0) return shown(file);
  return fmt::format("{}:{}", shown(file), line);
}

class TerminalWriter {
 public:
  TerminalWriter(const AnalysisReport& report, const TerminalReportSettings& settings)
      : report_(report), meta_(report.meta), paint_(settings.color), show_issues_(settings.show_scan_issues) {}

  std::string render(bool explain) {
    line(paint_(kTitle, kBold));
    issues();
    if (is_shown(Pillar::cycles)) cycles();
    if (is_shown(Pillar::duplication)) duplication();
    if (is_shown(Pillar::dead_code)) dead_code();
    if (is_shown(Pillar::smells)) smells();
    if (is_shown(Pillar::boundaries)) boundaries();
    if (explain && !meta_.legend.empty()) legend();
    // out_ is moved out, so each writer renders once; render_terminal_report builds a fresh writer
    // for every call.
    return std::move(out_);
  }

 private:
  // A section hidden by a section switch is left out rather than shown with a count of findings
  // nobody sees.
  bool is_shown(Pillar section) const {
    return std::find(report_.hidden_sections.begin(), report_.hidden_sections.end(), section) ==
           report_.hidden_sections.end();
  }

  void line(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }

  // " (showing top {})" when the list holds fewer entries than the total, else nothing.
  std::string capped_note(std::uint64_t shown, std::uint64_t total) const {
    // For example, 20 shown out of a total of 57 gives " (showing top 20)" with the parenthesised
    // part dimmed; equal counts add nothing.
    if (shown >= total) return {};
    return fmt::format(" {}", paint_(fmt::format("(showing top {})", shown), kDim));
  }

  void section_heading(std::string_view title, std::size_t shown, std::uint64_t total) {
    line("");
    // The total is shown in red when the section has findings and in green when it has none.
    line(fmt::format("{} ({}){}", paint_(title, kBoldCyan), paint_(fmt::format("{}", total), total > 0 ? kRed : kGreen),
                     capped_note(shown, total)));
  }

  void issues() {
    // Nothing is printed unless files_skipped is nonzero and scan issues are enabled; the warning
    // states files_skipped as its count, while every entry of meta.issues is listed below it.
    if (meta_.files_skipped == 0 || !show_issues_) return;
    line(paint_(
        fmt::format("⚠ {} scan issue(s) reduced fidelity — findings may be incomplete", meta_.files_skipped), kYellow));
    for (const Diagnostic& issue : meta_.issues) {
      if (issue.file) {
        line(fmt::format("    {} {}: {}", stage_name(issue.stage), terminal_file_text(*issue.file),
                         terminal_message_text(issue)));
      } else {
        line(fmt::format("    {}: {}", stage_name(issue.stage), terminal_message_text(issue)));
      }
    }
  }

  void cycles() {
    section_heading("Circular imports", report_.cycles.size(), meta_.cycles_total);
    for (const CycleFinding& cycle : report_.cycles) {
      line(fmt::format("    [{}] {} {}", paint_.action(cycle.action), paint_(kCycleGlyph, kYellow),
                       shown(fmt::format("{}", fmt::join(cycle.modules, kCycleMemberSeparator)))));
      for (const CycleEdge& edge : cycle.edges) {
        line(fmt::format("        {}:{}  {} → {}", shown(edge.file), edge.line, shown(edge.from_module),
                         shown(edge.to_module)));
      }
      if (cycle.hint) line(fmt::format("        {}", paint_(shown(*cycle.hint), kDim)));
    }
  }

  void duplication() {
    section_heading("Duplication", report_.duplication.size(), meta_.duplication_total);
    for (const CloneGroup& group : report_.duplication) {
      // A group without a hint is labelled "structural clone"; the token length, when nonzero, and
      // the copy text follow the label.
      std::string label = shown(group.hint ? std::string_view(*group.hint) : kStructuralClone);
      if (group.token_length != 0) {
        label += fmt::format(" ({})", paint_(fmt::format("{}", group.token_length), kBold));
      }
      // The end of the group's label: the text that names it in `[accept]` and triage wherever
      // its copies move.
      if (const std::optional<std::string> copy = clone_copy_text(group)) label += fmt::format(" #{}", *copy);
      line(fmt::format("    [{}] {}:", paint_.action(group.action), label));
      for (const CloneOccurrence& occurrence : group.occurrences) {
        line(fmt::format("      {}:{}-{}", shown(occurrence.file), occurrence.start_row, occurrence.end_row));
      }
    }
  }

  void dead_code() {
    section_heading("Dead code candidates", report_.dead_code.size(), meta_.dead_code_total);
    for (const DeadCodeFinding& finding : report_.dead_code) {
      line(fmt::format("    [{}] {}  {}::{} ({}) [{}]", paint_.action(finding.action),
                       location(finding.file, finding.line), shown(finding.module), shown(finding.symbol),
                       symbol_kind_name(finding.kind), paint_.confidence(finding.confidence)));
    }
  }

  void smells() {
    section_heading("Code smells", report_.smells.size(), meta_.smells_total);
    std::array<std::uint64_t, kSmellKindCount> shown_per_kind{};
    // The smells are counted up front so that each kind's heading can state how many of its smells
    // are listed before any of them is printed.
    for (const SmellFinding& smell : report_.smells) ++shown_per_kind[static_cast<std::size_t>(smell.kind)];

    // Advice already shown once for a kind is not repeated.
    std::unordered_set<std::string> advice_shown;
    const SmellFinding* previous = nullptr;
    for (const SmellFinding& smell : report_.smells) {
      std::string_view kind = smell_kind_name(smell.kind);
      // A heading is printed wherever the kind differs from the previous smell's, so a kind gets
      // exactly one heading only when the list keeps its smells together.
      if (previous == nullptr || previous->kind != smell.kind) {
        std::uint64_t shown = shown_per_kind[static_cast<std::size_t>(smell.kind)];
        auto total_entry = meta_.smell_totals.find(std::string(kind));
        // A kind missing from smell_totals falls back to its shown count, which makes capped_note
        // add nothing.
        std::uint64_t total = total_entry != meta_.smell_totals.end() ? total_entry->second : shown;
        line(fmt::format("  {} ({}){}", paint_(kind, kCyan), total, capped_note(shown, total)));
      }
      previous = &smell;

      std::string_view message = smell.message;
      // The part after the first " — " is taken as the advice. Its first appearance for a kind is
      // printed in full; later smells of the same kind with the same advice print only the text
      // before the separator, so "too long — split it" becomes "too long".
      std::size_t split = message.find(kMessageSeparator);
      if (split != std::string_view::npos) {
        std::string key = fmt::format("{}::{}", kind, message.substr(split + kMessageSeparator.size()));
        if (!advice_shown.insert(std::move(key)).second) message = message.substr(0, split);
      }
      line(fmt::format("    [{}] {}  {} — {}", paint_.action(smell.action), location(smell.file, smell.line),
                       shown(smell.symbol), shown(message)));
    }
  }

  void boundaries() {
    // Without configured boundaries the heading shows "not configured" instead of a count; any
    // violations and unmatched rules are still listed below it.
    if (meta_.boundaries_configured) {
      section_heading("Boundary violations", report_.boundaries.size(), meta_.boundaries_total);
    } else {
      line("");
      line(fmt::format("{} ({})", paint_("Boundary violations", kBoldCyan), paint_(kNotConfigured, kDim)));
    }
    for (const BoundaryViolation& violation : report_.boundaries) {
      line(fmt::format("    [{}] {}:{}  {} → {} [{}]", paint_.action(violation.action), shown(violation.file),
                       violation.line, shown(violation.from_module), shown(violation.to_module),
                       shown(violation.rule)));
    }
    // Each boundary rule that matched no module gets its own warning line.
    for (const std::string& rule : meta_.unmatched_boundary_rules) {
      line(fmt::format("    {} rule matched no module (check the pattern): {}", paint_(kWarningGlyph, kYellow),
                       shown(rule)));
    }
  }

  void legend() {
    line("");
    line(paint_(kLegendHeading, kBold));
    for (const Explanation& entry : meta_.legend) {
      // Each legend entry is one line, with the title in cyan and the explanation dimmed.
      line(fmt::format("  {} — {}", paint_(entry.title, kCyan), paint_(entry.explanation, kDim)));
    }
  }

  const AnalysisReport& report_;
  const ScanMeta& meta_;
  Painter paint_;
  bool show_issues_;
  std::string out_;
};

}  // namespace

// A clicolor_force other than "0" turns color on whatever the other fields say. Otherwise a set
// no_color turns it off. Otherwise color needs standard output to be a terminal and clicolor not
// to be "0".
bool color_enabled(const ColorEnvironment& environment) {
  if (environment.clicolor_force && *environment.clicolor_force != "0") return true;
  if (environment.no_color) return false;
  return environment.stdout_is_terminal && environment.clicolor != "0";
}

std::string render_terminal_report(const AnalysisReport& report, bool explain, const TerminalReportSettings& settings) {
  return TerminalWriter(report, settings).render(explain);
}

}  // namespace ravlet
