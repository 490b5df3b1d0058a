#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "pilk/smells/detectors.h"

namespace ravlet {
namespace {

constexpr std::uint64_t kMinimumStubs = 2;

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

}  // namespace

void detect_refused_bequest(const SmellContext& context, const std::vector<ClassFacts>& classes, const Smells&,
                            std::vector<SmellFinding>& findings) {
  for (const ClassFacts& class_facts : classes) {
    if (class_facts.bases.empty() || class_facts.is_abstract) continue;
    std::uint64_t stubs = class_facts.stub_methods.size();
    std::uint64_t methods = std::max<std::uint64_t>(class_facts.methods.size(), 1);
    if (stubs < kMinimumStubs || 2 * stubs < methods) continue;
    findings.push_back(SmellFinding::make(
        SmellKind::refused_bequest,
        fmt::format("{} of {} methods are stubs (pass/NotImplementedError) despite inheriting {} — refused bequest",
                    stubs, methods, joined(class_facts.bases)),
        context.path, class_facts.start_line, class_facts.name, ActionLevel::warning,
        static_cast<std::uint32_t>(stubs), static_cast<std::uint32_t>(methods)));
  }
}

}  // namespace ravlet
