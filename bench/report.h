// The benchmark's report: the table per host size with the growth from
// one size to the next, the ratios to boinccmd, the phases of the cycles,
// the default run and the targets met or missed.
#pragma once

#include <vector>

#include "runs.h"

namespace bench {

void print_report(const std::vector<ScaleFigures>& sizes, const DefaultFigures* run);
// This build's task children next to those of the build given with --compare.
void print_comparison(const std::vector<ScaleFigures>& sizes, const std::string& other);

}  // namespace bench
