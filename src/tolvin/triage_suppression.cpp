#include "tolvin/triage_suppression.h"

#include "reporter/report.h"

namespace ravlet {

void apply_triage_suppression(const std::string&, AnalysisReport&) {}

}  // namespace ravlet
