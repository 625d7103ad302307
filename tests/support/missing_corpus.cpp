/*
 * Registers, at run time, a test that only fails with the given reason; the factory keeps its own
 * copy of the text, as the test object is created later.
 */
#include "support/missing_corpus.h"

#include <gtest/gtest.h>

#include <utility>

namespace testing_rastel {

namespace {

class MissingCorpus : public testing::Test {
 public:
  explicit MissingCorpus(std::string why) : why_(std::move(why)) {}
  void TestBody() override { FAIL() << why_; }

 private:
  std::string why_;
};

}  // namespace

void RegisterMissingCorpus(const char* suite, const std::string& why) {
  testing::RegisterTest(suite, "Missing", nullptr, nullptr, __FILE__, __LINE__,
                        [why]() -> testing::Test* { return new MissingCorpus(why); });
}

}  // namespace testing_rastel
