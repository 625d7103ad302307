// Suites whose tests come from a generated corpus register one failing
// test when the corpus is missing, so that a run without it cannot pass.
#pragma once

#include <string>

namespace testing_rastel {

// Registers `suite`.Missing, which fails saying `why`.
void RegisterMissingCorpus(const char* suite, const std::string& why);

}  // namespace testing_rastel
