// Markup steps run one after the other, as the shared reading of several
// of them is held against.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/page/lines.h"
#include "core/steps/html_steps.h"

namespace tarmelin::testing {

/// What the steps gave: each one's count, and whether every run ended at
/// rest.
struct OneByOne {
  std::vector<std::size_t> counts;
  bool atRest = true;
};

/// Runs the steps on `doc` in order, each with RunMarkupStep.
inline OneByOne RunOneByOne(Document& doc, std::span<const MarkupStep> steps) {
  OneByOne out;
  for (const MarkupStep& step : steps) {
    bool atRest = true;
    out.counts.push_back(RunMarkupStep(doc, step, &atRest));
    out.atRest = out.atRest && atRest;
  }
  return out;
}

}  // namespace tarmelin::testing
