#include "tolvin/demotion.h"

#include "reporter/report.h"

namespace ravlet {

void demote_noisy_detectors(const std::string&, AnalysisReport&) {}

}  // namespace ravlet
